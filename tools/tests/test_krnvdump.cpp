// The job-stream reader and krnvdump on hand-made jobs: a sound two-page job
// parses and decodes, every length fault and record fault is reported (never
// read past), damaged codes fail to decode with a reason, a page larger than
// its code can fill is refused before decoding, pictures show the pixels
// (read back by libpng) and average them when scaled, files are written
// whole or not at all, and the tool follows the command-line conventions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "krnv.h"
#include "krnv_pages.h"

namespace {

using namespace krnv_pages;

size_t Find(const std::vector<uint8_t>& s, std::initializer_list<uint8_t> bytes, size_t from = 0) {
    return size_t(
        std::search(s.begin() + std::ptrdiff_t(from), s.end(), bytes.begin(), bytes.end()) -
        s.begin());
}

} // namespace

TEST(Krnv, SoundJobParsesAndDecodes) {
    const krnv::Job job = krnv::Parse(SoundJob());
    ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
    EXPECT_EQ(job.header.size(), 2u);
    EXPECT_EQ(job.header[1], "@PJL ENTER LANGUAGE=KRNV");
    EXPECT_EQ(job.trailer.size(), 1u);
    EXPECT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[0].streams[0], (std::vector<uint8_t>{0x87, 0xFF}));
    EXPECT_TRUE(job.pages[0].streams[2].empty());
    krnv::Image image;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &image, &error)) << error;
    EXPECT_EQ(image.components, 1);
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF, 0xFF}));
    ASSERT_TRUE(krnv::DecodePage(job.pages[1], &image, &error)) << error;
    EXPECT_EQ(image.components, 4);
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFFFFFFFF, 0, 0xFFFFFFFF, 0}));
    const std::string text = krnv::Describe(job);
    EXPECT_NE(text.find("page 2 at"), std::string::npos);
    EXPECT_NE(text.find("streams 3 1 1 1 1"), std::string::npos);
}

// Faults of the records: each reported, none read past.
TEST(Krnv, RecordFaultsAreReported) {
    const std::vector<uint8_t> sound = SoundJob();
    const size_t page2 = Find(sound, {0x53, 0x44}) + 2;
    const size_t block1 = Find(sound, {0xA4, 0xB1});
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>*)> damage;
        const char* message;
    } cases[] = {
        {"cut inside a data block", [&](std::vector<uint8_t>* s) { s->resize(block1 + 10); },
         "runs past the stream"},
        {"block one byte longer than the stream",
         [&](std::vector<uint8_t>* s) {
             s->resize(block1 + 4 + 51);
             (*s)[block1 + 3] = 52;
         },
         "runs past the stream"},
        {"bad length type", [&](std::vector<uint8_t>* s) { (*s)[block1 + 2] = 0xA3; },
         "bad length"},
        {"unknown attribute type",
         [](std::vector<uint8_t>* s) { (*s)[Find(*s, {0x91}) + 1] = 0x77; }, "unknown type"},
        {"sizes beyond the block", [&](std::vector<uint8_t>* s) { (*s)[block1 + 4 + 32] = 200; },
         "stream sizes total"},
        {"descriptor length", [&](std::vector<uint8_t>* s) { (*s)[block1 + 4] = 31; },
         "descriptor length"},
        {"no job end",
         [](std::vector<uint8_t>* s) {
             (*s)[Find(*s, {0x42, 0x1B})] = 0x1B;
         },
         "no end record"},
        {"page before the job record",
         [](std::vector<uint8_t>* s) {
             (*s)[Find(*s, {0x41, 0x81})] = 0x53;
         },
         "page before the job record"},
        {"page numbers out of order",
         [&](std::vector<uint8_t>* s) {
             (*s)[Find(*s, {0x99, 0xA4}, page2) + 2] = 5;
         },
         "page number 5"},
        {"raster sizes differ",
         [&](std::vector<uint8_t>* s) {
             (*s)[Find(*s, {0xA2, 0xC4}, page2) + 2] = 3;
         },
         "raster sizes differ"},
        {"data without a page end",
         [&](std::vector<uint8_t>* s) {
             (*s)[Find(*s, {0x53, 0x44}) + 1] = 0x53;
         },
         "data end without data"},
        // A stray attribute end after a page's data does not open the page
        // for a second data record: that record would split its block into
        // the page's streams again, with the first record's size list.
        {"second data record after an attribute end",
         [&](std::vector<uint8_t>* s) {
             const size_t data = Find(*s, {0x52, 0xA3});
             const size_t end = Find(*s, {0x53, 0x44}, data);
             std::vector<uint8_t> again = {0x51};
             again.insert(again.end(), s->begin() + std::ptrdiff_t(data),
                          s->begin() + std::ptrdiff_t(end));
             s->insert(s->begin() + std::ptrdiff_t(end + 1), again.begin(), again.end());
         },
         "page data outside a page"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = sound;
        c.damage(&s);
        const krnv::Job job = krnv::Parse(s);
        bool found = false;
        for (const std::string& e : job.errors) {
            found |= e.find(c.message) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.name << "\n" << krnv::Describe(job);
    }
}

// Damaged codes fail to decode, each with its reason.
TEST(Krnv, DamagedCodesFailToDecode) {
    krnv::CodeForm mono{1, 0, 8};
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> streams;
        int32_t width, height;
        const char* message;
    } cases[] = {
        {"sound", {{0x87, 0xFF}, {0x5F}}, 2, 1, ""},
        {"run past the page", {{0x87, 0xFF}, {0x5F}}, 1, 1, "past the end"},
        {"code ends early", {{0x87}, {0x5F}}, 2, 1, "ends"},
        {"page longer than the code",
         {{0x87, 0xFF}, {0x5F}},
         2,
         2,
         "the code ends at pixel 0 of line 1"},
        {"bytes after the code", {{0x87, 0xFF, 0x00}, {0x5F}}, 2, 1, "bytes after"},
        {"literal stream left over", {{0x87, 0xFF}, {0x5F, 0x12}}, 2, 1, "stream 1"},
        // 10 + 1111 0 111111 (an unused code +143), padded.
        {"unused literal code", {{0xBF, 0xFF}, {0xF7, 0xFF}}, 1, 1, "unused literal code"},
        // A literal, a run of 1, then a run of index 4 right after it
        // (list position 5): 10 0 00 11110 00.
        {"run index past the list", {{0x87, 0x8F, 0xFF}, {0x5F}}, 40, 1, "names no predictor"},
        // The printer settles its run state on a first literal: a page that
        // begins with a run (0 00, then the end) or a table switch (11111 0,
        // then a literal 0 of table 1 and the end) is refused.
        {"first symbol a run",
         {{0x1F, 0xFF}, {}},
         1,
         1,
         "first symbol of a page must be a literal"},
        {"first symbol a table switch",
         {{0xF9, 0xFF}, {0x5F}},
         1,
         1,
         "first symbol of a page must be a literal"},
    };
    for (const Case& c : cases) {
        krnv::Image image;
        std::string error;
        const bool ok = krnv::Decode(c.streams, c.width, c.height, mono, &image, &error);
        if (*c.message == 0) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        }
    }
}

// The tool: records and pictures of a sound job (exit 0), faults of a
// damaged one (exit 1), no file (exit 2).
// Pixels as paper shows them: toner amounts over white, black in byte 0 of
// a colour pixel, then cyan, magenta and yellow; column 0 (the encoder's
// leading pixel, 0xFF in every byte) is paper.
TEST(Krnv, PixelsShowAsTonerOnPaper) {
    krnv::Image colour;
    colour.width = 2;
    colour.height = 1;
    colour.components = 4;
    colour.pixels = {0xFFFFFFFF, 0};
    struct Case { uint32_t value; krnv::Rgb rgb; };
    const Case cases[] = {
        {0x00000000, {255, 255, 255}}, {0x000000FF, {0, 0, 0}},     {0x0000FF00, {0, 255, 255}},
        {0x00FF0000, {255, 0, 255}},   {0xFF000000, {255, 255, 0}}, {0x00000040, {191, 191, 191}},
        {0x0000C080, {0, 127, 127}},
    };
    for (const Case& c : cases) {
        colour.pixels[1] = c.value;
        EXPECT_EQ(krnv::PixelRgb(colour, 1, 0), c.rgb) << std::hex << c.value;
    }
    EXPECT_EQ(krnv::PixelRgb(colour, 0, 0), (krnv::Rgb{255, 255, 255}));

    krnv::Image mono = colour;
    mono.components = 1;
    mono.pixels = {0xFF, 0x40};
    EXPECT_EQ(krnv::PixelRgb(mono, 0, 0), (krnv::Rgb{255, 255, 255}));
    EXPECT_EQ(krnv::PixelRgb(mono, 1, 0), (krnv::Rgb{191, 191, 191}));
}

TEST(Krnv, DumpTool) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("krnvdump_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tool = VAST_KRNVDUMP;
    const auto run = [&](const std::vector<uint8_t>& job, const std::string& args) {
        {
            std::ofstream(dir / "job.prn", std::ios::binary)
                .write(reinterpret_cast<const char*>(job.data()), std::streamsize(job.size()));
        }
        const std::string command = tool + " " + args + " " + (dir / "job.prn").string() + " > " +
                                    (dir / "out.txt").string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(SoundJob(), "--png " + dir.string()), 0);
    EXPECT_GT(fs::file_size(dir / "side-001.png"), 8u);
    EXPECT_GT(fs::file_size(dir / "side-002.png"), 8u);
    std::ifstream text(dir / "out.txt");
    const std::string out((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    EXPECT_NE(out.find("header: @PJL ENTER LANGUAGE=KRNV"), std::string::npos) << out;
    EXPECT_NE(out.find("job end"), std::string::npos) << out;
    std::vector<uint8_t> damaged = SoundJob();
    damaged.resize(damaged.size() / 2);
    // Streams that are no sound job fail with their reason on standard error.
    const std::string garbage = "not a job\x01\x02";
    const std::vector<uint8_t> sound = SoundJob();
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* args;
        const char* message;
    } faults[] = {
        {"half a job", damaged, "", "not a sound job: "},
        {"empty", {}, "", "the job stream is empty"},
        {"empty, with --png", {}, "--png", "the job stream is empty"},
        {"garbage, with --png", std::vector<uint8_t>(garbage.begin(), garbage.end()), "--png",
         "not a sound job: "},
        {"PJL lines only", std::vector<uint8_t>(sound.begin(), sound.begin() + 10), "",
         "no job records"},
    };
    for (const auto& f : faults) {
        const std::string args = std::string(f.args) + (f.args[0] ? " " + (dir / "pngs").string() : "") +
                                 " 2>" + (dir / "err.txt").string();
        EXPECT_EQ(run(f.bytes, args), 1) << f.what;
        std::ifstream in(dir / "err.txt");
        const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(err.rfind("krnvdump: ", 0), 0u) << f.what << ": " << err;
        EXPECT_NE(err.find(f.message), std::string::npos) << f.what << ": " << err;
    }
    EXPECT_EQ(std::system((tool + " " + (dir / "none.prn").string() + " 2>/dev/null").c_str()) >> 8,
              1);
    fs::remove_all(dir);
}

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed at its end.
class KrnvFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("krnv_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    struct Result {
        int status = -1;
        std::string out, err;
    };
    // krnvdump with shell arguments; `limit` sets a file size limit (KiB)
    // with the signal it raises ignored, so that a write past it fails.
    Result Tool(const std::string& args, int limitKiB = 0) const {
        std::string command = std::string(VAST_KRNVDUMP) + " " + args + " > '" + Path("out.txt") +
                              "' 2> '" + Path("err.txt") + "'";
        if (limitKiB > 0) {
            // The listing goes to files too: they stay far below the limit.
            command = "trap '' XFSZ; ulimit -f " + std::to_string(limitKiB * 2) + "; " + command;
        }
        const int status = std::system(("sh -c \"" + command + "\"").c_str());
        Result r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Read("out.txt");
        r.err = Read("err.txt");
        fs::remove(dir_ / "out.txt");
        fs::remove(dir_ / "err.txt");
        return r;
    }

    fs::path dir_;
};

// Pseudo-random pixels (a fixed sequence): noise packs badly, so its
// pictures are large.
std::vector<uint32_t> Noise(size_t count, uint32_t seed) {
    std::vector<uint32_t> v(count);
    for (uint32_t& p : v) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    return v;
}

} // namespace

// A page larger than its code can fill is refused from its header, before
// anything is allocated for it; a code as dense as the format allows is
// not. 32767 x 32767 over a few bytes took gigabytes and most of a minute.
TEST(Krnv, OversizedPagesAreRefusedBeforeDecoding) {
    std::vector<uint8_t> s = JobStart();
    AddPage(&s, 1, 32767, 32767, false, {{0x87, 0xFF}, {0x5F}});
    JobEnd(&s);
    const krnv::Job job = krnv::Parse(s);
    ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
    krnv::Image image;
    std::string error;
    EXPECT_FALSE(krnv::DecodePage(job.pages[0], &image, &error));
    EXPECT_NE(error.find("32767 x 32767 pixels is more than its 2-byte code can fill"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("refused before decoding"), std::string::npos) << error;
    EXPECT_EQ(image.pixels.capacity(), 0u);

    // A literal, then three runs of the longest piece (17057 pixels, 21
    // bits each): the most pixels per bit the code has.
    BitWriter symbols;
    symbols.Put(2, 2);
    for (int i = 0; i < 3; ++i) {
        symbols.Put(0, 1);      // run index 0: the left pixel
        symbols.Put(0x3F, 6);   // length class 7
        symbols.Put(0x3FFF, 14); // 674 + 16383
    }
    symbols.Put(0xFF, 8);
    BitWriter literal;
    PutDifference(&literal, 0xFF);
    const std::vector<std::vector<uint8_t>> dense{symbols.Done(), literal.Done()};
    const int32_t width = 1 + 3 * 17057;
    ASSERT_LE(uint64_t(width), krnv::MostPixels(dense[0].size()));
    ASSERT_TRUE(krnv::Decode(dense, width, 1, krnv::CodeForm{1, 0, 8}, &image, &error)) << error;
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0xFFu), width);
    EXPECT_FALSE(krnv::Decode(dense, width + 1, 1, krnv::CodeForm{1, 0, 8}, &image, &error) &&
                 error.find("refused") == std::string::npos);
}

namespace {

// Raw blocks written from their layouts: two letters, big-endian operands.
struct Blocks {
    std::vector<uint8_t> b;
    Blocks& Code(const char* c) { return U8(uint8_t(c[0])).U8(uint8_t(c[1])); }
    Blocks& U8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Blocks& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    Blocks& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    Blocks& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    Blocks& Text(const std::string& t) {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    Blocks& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // "Dd" with one advance per byte of the text.
    Blocks& Dd(float x, float y, const std::string& text) {
        Code("Dd").F32(x).F32(y).U8(2).U16(uint32_t(text.size()));
        for (size_t i = 0; i < text.size(); ++i) {
            F32(41.5f + float(i));
        }
        return U16(uint32_t(text.size())).Text(text);
    }
    Blocks& Matrix(float a) {
        for (float v : {a, 0.0f, 0.0f, -a, 10.0f, 20.0f}) {
            F32(v);
        }
        return *this;
    }
};

// A cover's blocks: the pen, a font and its text matrix, a text, then the
// zero fill of a block counted larger than written.
Blocks CoverBlocks() {
    Blocks c;
    c.Code("AR").Code("AK").U8(2).Code("AL").U8(1).U32(13);
    c.Code("AM").U8(2).U8(4).U8(0x10).U8(0x20).U8(0x30);
    c.Code("DA").U16(6).Code("Db").Matrix(83.3f).Dd(1200.5f, 300.25f, "Ann").Zeros(4);
    return c;
}
// A form reference and a grey pen.
Blocks FormBlocks() {
    Blocks f;
    f.Code("Eg").U16(4).Text("Form").Matrix(1.0f).U8(0).Code("AM").U8(2).U8(3).U8(0x80);
    return f;
}

// SoundJob with `first` before its job record and `second` after its first
// page's end.
std::vector<uint8_t> BlockJob(const std::vector<uint8_t>& first,
                              const std::vector<uint8_t>& second) {
    std::vector<uint8_t> s = SoundJob();
    const size_t page2 = Find(s, {0x53, 0x44}) + 2;
    s.insert(s.begin() + std::ptrdiff_t(page2), second.begin(), second.end());
    const size_t job = Find(s, {0x41, 0x81});
    s.insert(s.begin() + std::ptrdiff_t(job), first.begin(), first.end());
    return s;
}

std::string Codes(const krnv::Page& page) {
    std::string codes;
    for (const krnv::RawBlock& b : page.raw) {
        codes += (codes.empty() ? "" : " ") + b.code;
    }
    return codes;
}

} // namespace

// Raw blocks stand where a record may begin outside a page and belong to the
// page record after them, each read by its layout; the pages still decode.
TEST(Krnv, RawBlocksBelongToThePageAfterThem) {
    const std::vector<uint8_t> s = BlockJob(CoverBlocks().b, FormBlocks().b);
    const krnv::Job job = krnv::Parse(s);
    ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_TRUE(job.ended);
    const krnv::Page& cover = job.pages[0];
    ASSERT_EQ(Codes(cover), "AR AK AL AM DA Db Dd");
    const size_t at = Find(s, {'A', 'R'});
    EXPECT_EQ(cover.raw[0].offset, at);
    const size_t sizes[] = {2, 3, 7, 7, 4, 26, 15 + 3 * 4 + 3};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(cover.raw[i].size, sizes[i]) << cover.raw[i].code;
    }
    EXPECT_EQ(cover.raw[1].values, (std::vector<uint32_t>{2}));
    EXPECT_EQ(cover.raw[2].values, (std::vector<uint32_t>{1, 13}));
    EXPECT_EQ(cover.raw[3].values, (std::vector<uint32_t>{2, 4, 0x102030}));
    EXPECT_EQ(cover.raw[4].values, (std::vector<uint32_t>{6}));
    EXPECT_EQ(cover.raw[5].floats, (std::vector<float>{83.3f, 0, 0, -83.3f, 10, 20}));
    EXPECT_EQ(cover.raw[6].floats, (std::vector<float>{1200.5f, 300.25f, 41.5f, 42.5f, 43.5f}));
    EXPECT_EQ(cover.raw[6].values, (std::vector<uint32_t>{2}));
    EXPECT_EQ(cover.raw[6].text, "Ann");
    // The fill ends where the job record begins.
    EXPECT_EQ(job.jobRecord.offset, at + 2 + 3 + 7 + 7 + 4 + 26 + 30 + 4);
    const krnv::Page& second = job.pages[1];
    ASSERT_EQ(Codes(second), "Eg AM");
    EXPECT_EQ(second.raw[0].text, "Form");
    EXPECT_EQ(second.raw[0].size, 29u + 4u);
    EXPECT_EQ(second.raw[0].values, (std::vector<uint32_t>{0}));
    EXPECT_EQ(second.raw[1].values, (std::vector<uint32_t>{2, 3, 0x80}));
    EXPECT_EQ(second.raw[1].size, 5u);
    krnv::Image image;
    std::string error;
    for (const krnv::Page& p : job.pages) {
        EXPECT_TRUE(krnv::DecodePage(p, &image, &error)) << error;
    }
    const std::string text = krnv::Describe(job);
    EXPECT_NE(text.find("raw block Dd at"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Ann\""), std::string::npos) << text;
    // Blocks read alone, as a spool job of blocks only holds them.
    size_t end = 0;
    std::vector<krnv::RawBlock> alone;
    const std::vector<uint8_t> cover2 = CoverBlocks().b;
    ASSERT_TRUE(krnv::ReadRawBlocks(cover2, &end, &alone, &error)) << error;
    EXPECT_EQ(end, cover2.size());
    EXPECT_EQ(alone.size(), 7u);
}

// Damaged blocks and blocks out of place are reported, never read past.
TEST(Krnv, RawBlockFaultsAreReported) {
    const std::vector<uint8_t> cover = CoverBlocks().b;
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        const char* message;
    };
    auto before = [](const Blocks& b) { return BlockJob(b.b, {}); };
    const std::vector<uint8_t> sound = SoundJob();
    const size_t jobEnd = Find(sound, {0x42, 0x1B});
    auto at = [&](size_t where, const std::vector<uint8_t>& b) {
        std::vector<uint8_t> s = sound;
        s.insert(s.begin() + std::ptrdiff_t(where), b.begin(), b.end());
        return s;
    };
    // The stream up to `where`, then `b` and nothing after it.
    auto cutAfter = [&](size_t where, std::vector<uint8_t> b) {
        b.insert(b.begin(), sound.begin(), sound.begin() + std::ptrdiff_t(where));
        return b;
    };
    const Case cases[] = {
        {"AL cut by the stream's end", cutAfter(Find(sound, {0x41, 0x81}), {'A', 'L', 1, 0, 0}),
         "raw block \"AL\" at"},
        {"Dd advances past the stream", before(Blocks().Code("Dd").F32(1).F32(2).U8(2).U16(0xFFFF)),
         "runs past the stream"},
        {"Dd text past the stream",
         before(Blocks().Code("Dd").F32(1).F32(2).U8(2).U16(0).U16(0xFFFF)),
         "runs past the stream"},
        {"Dd with more advances than bytes",
         before(
             Blocks().Code("Dd").F32(1).F32(2).U8(2).U16(3).F32(1).F32(1).F32(1).U16(2).Text("ab")),
         "3 advances for 2 bytes"},
        {"Dd without its 2", before(Blocks().Code("Dd").F32(1).F32(2).U8(7).U16(0).U16(0)),
         "has 7 where its layout has 2"},
        {"AM of colour kind 5", before(Blocks().Code("AM").U8(2).U8(5).U8(0)), "colour kind 5"},
        {"AM of target 1", before(Blocks().Code("AM").U8(1).U8(3).U8(0)), "target 1"},
        {"Eg name past the stream", before(Blocks().Code("Eg").U16(0xFFFF).Text("Form")),
         "runs past the stream"},
        {"blocks before the job end", at(jobEnd, cover), "stand before no page"},
        {"blocks after the job end", at(jobEnd + 1, cover), "bytes after the job end"},
        {"a block inside a page", at(Find(sound, {0x51, 0x52}) + 1, FormBlocks().b),
         "a raw block inside a page"},
        {"blocks before no record", at(sound.size(), cover), "bytes after the job end"},
    };
    for (const Case& c : cases) {
        const krnv::Job job = krnv::Parse(c.stream);
        bool found = false;
        for (const std::string& e : job.errors) {
            found |= e.find(c.message) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.name << "\n" << krnv::Describe(job);
    }
    // A stream of blocks alone: the reader stops at what begins no block, and
    // a damaged block fails.
    std::vector<uint8_t> s = cover;
    s.push_back(0x41);
    s.push_back(0x81);
    size_t end = 0;
    std::vector<krnv::RawBlock> blocks;
    std::string error;
    ASSERT_TRUE(krnv::ReadRawBlocks(s, &end, &blocks, &error)) << error;
    EXPECT_EQ(end, cover.size());
    s.resize(cover.size() - 6);
    end = 0;
    EXPECT_FALSE(krnv::ReadRawBlocks(s, &end, &blocks, &error));
    EXPECT_NE(error.find("raw block \"Dd\""), std::string::npos) << error;
}

// Hostile streams: every cut of a job with blocks and seeded random damage
// to it parse without reading past the stream (the sanitizers watch); every
// cut before the job's end is reported.
TEST(Krnv, DamagedBlockStreamsNeverReadPast) {
    const std::vector<uint8_t> sound = BlockJob(CoverBlocks().b, FormBlocks().b);
    const size_t jobEnd = Find(sound, {0x42, 0x1B});
    for (size_t n = 0; n < sound.size(); ++n) {
        const std::vector<uint8_t> cut(sound.begin(), sound.begin() + std::ptrdiff_t(n));
        const krnv::Job job = krnv::Parse(cut);
        if (n > Find(sound, {'A', 'R'}) && n <= jobEnd) {
            EXPECT_FALSE(job.errors.empty()) << "cut at " << n;
        }
    }
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> s = sound;
        for (uint32_t k = 0, n = 1 + next() % 4; k < n; ++k) {
            s[next() % s.size()] = uint8_t(next());
        }
        const krnv::Job job = krnv::Parse(s);
        for (const krnv::Page& p : job.pages) {
            for (const krnv::RawBlock& b : p.raw) {
                ASSERT_LE(b.offset + b.size, s.size());
            }
        }
        krnv::Describe(job);
    }
}

// Parse keeps the bytes with the pages (they outlive the caller's vector);
// ParseView reads them where they lie, copying no code.
TEST(Krnv, PagesViewTheParsedBytes) {
    std::vector<krnv::Page> pages;
    {
        const std::vector<uint8_t> bytes = SoundJob();
        pages = krnv::Parse(bytes).pages;
    }
    ASSERT_EQ(pages.size(), 2u);
    krnv::Image image;
    std::string error;
    EXPECT_TRUE(krnv::DecodePage(pages[1], &image, &error)) << error;

    const std::vector<uint8_t> bytes = SoundJob();
    const krnv::Job job = krnv::ParseView(bytes);
    ASSERT_TRUE(job.errors.empty());
    for (const krnv::Page& p : job.pages) {
        EXPECT_EQ(p.owner, nullptr);
        for (const krnv::ByteView& v : p.streams) {
            EXPECT_TRUE(v.empty() || (v.data() >= bytes.data() &&
                                      v.data() + v.size() <= bytes.data() + bytes.size()));
        }
    }
}

// A picture shows every pixel as PixelRgb does; libpng reads it back.
TEST_F(KrnvFiles, PicturesShowEveryPixel) {
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "mono");
        const int32_t width = 13, height = 9;
        std::vector<uint32_t> pixels = Noise(size_t(width) * size_t(height), 7);
        if (!colour) {
            for (uint32_t& p : pixels) {
                p &= 0xFF;
            }
        }
        const krnv::Job job = krnv::Parse(LiteralJob({pixels}, width, height, colour));
        ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
        krnv::Image image;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(job.pages[0], &image, &error)) << error;
        ASSERT_EQ(image.pixels, pixels);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(
            krnv::WritePagePng(job.pages[0], Path("p.png"), krnv::PictureOptions{}, &w, &h, &error))
            << error;
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        RgbPicture png;
        ASSERT_TRUE(ReadRgbPng(Path("p.png"), &png));
        ASSERT_EQ(png.width, uint32_t(width));
        ASSERT_EQ(png.height, uint32_t(height));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const krnv::Rgb want = krnv::PixelRgb(image, x, y);
                const uint8_t* got = &png.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
                ASSERT_EQ(krnv::Rgb({got[0], got[1], got[2]}), want) << x << "," << y;
            }
        }
    }
}

// At another resolution each picture pixel is the mean of the page's pixels
// under its footprint, each weighted by the area it covers (computed here
// in doubles from the footprint alone), so a thin line greys instead of
// vanishing. Downscales by whole and by broken ratios, and an upscale.
TEST_F(KrnvFiles, ScaledPicturesAverageTheAreaUnderEachPixel) {
    const int32_t width = 23, height = 17;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // A one-pixel line every 5 columns over a gradient.
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                x % 5 == 2 ? 0xFF : uint32_t((x * 7 + y * 11) & 0xFF);
        }
    }
    const krnv::Job job = krnv::Parse(LiteralJob({pixels}, width, height, false));
    ASSERT_TRUE(job.errors.empty());
    krnv::Image image;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &image, &error)) << error;
    for (const unsigned dpi : {150u, 200u, 420u, 1000u}) {
        SCOPED_TRACE(dpi);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(krnv::WritePagePng(job.pages[0], Path("s.png"), krnv::PictureOptions{dpi, 600},
                                       &w, &h, &error))
            << error;
        EXPECT_EQ(w, int32_t(std::lround(width * dpi / 600.0)));
        EXPECT_EQ(h, int32_t(std::lround(height * dpi / 600.0)));
        RgbPicture png;
        ASSERT_TRUE(ReadRgbPng(Path("s.png"), &png));
        ASSERT_EQ(png.width, uint32_t(w));
        const double sx = double(width) / w, sy = double(height) / h;
        const auto overlap = [](double a0, double a1, double b0, double b1) {
            return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
        };
        for (int32_t j = 0; j < h; ++j) {
            for (int32_t i = 0; i < w; ++i) {
                double sum = 0;
                for (int32_t y = 0; y < height; ++y) {
                    for (int32_t x = 0; x < width; ++x) {
                        sum += krnv::PixelRgb(image, x, y)[0] *
                               overlap(x, x + 1, i * sx, (i + 1) * sx) *
                               overlap(y, y + 1, j * sy, (j + 1) * sy);
                    }
                }
                const double want = sum / (sx * sy);
                const int got = png.rgb[(size_t(j) * size_t(w) + size_t(i)) * 3];
                ASSERT_NEAR(got, want, 0.51) << i << "," << j;
            }
        }
    }
}

// Output files are whole or absent. A write that fails part way (a file
// size limit in a child process) leaves neither NAME nor NAME.tmp, and an
// earlier NAME as it was; a folder that does not exist is named in the
// error; a device is written where it is, never replaced; a link's target
// is replaced and the link stays.
TEST_F(KrnvFiles, OutputFilesAreWholeOrAbsent) {
    const std::vector<uint8_t> big(256 * 1024, 0x5A);
    const auto write = [&](const std::string& path, std::string* error) {
        krnv::OutputFile f;
        return f.Open(path, error) && f.Write(big.data(), big.size(), error) && f.Commit(error);
    };
    const auto limited = [&](const std::string& path) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            ::_exit(write(path, &error) ? 0 : error.find("File too large") != std::string::npos ? 1
                                                                                               : 3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(limited(Path("new.bin")), 1);
    Write("old.bin", {'o', 'l', 'd'});
    EXPECT_EQ(limited(Path("old.bin")), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"old.bin"}));
    EXPECT_EQ(Read("old.bin"), "old");

    std::string error;
    EXPECT_FALSE(write(Path("gone/x.png"), &error));
    EXPECT_NE(error.find(Path("gone/x.png")), std::string::npos) << error;
    EXPECT_FALSE(write("/dev/full", &error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    Write("target.bin", {'t'});
    fs::create_symlink(Path("target.bin"), Path("link.bin"));
    ASSERT_TRUE(write(Path("link.bin"), &error)) << error;
    EXPECT_TRUE(fs::is_symlink(Path("link.bin")));
    EXPECT_EQ(fs::file_size(Path("target.bin")), big.size());
    EXPECT_EQ(Names(), (std::vector<std::string>{"link.bin", "old.bin", "target.bin"}));
}

// The tool's pictures, one per side: zero-padded names; a re-run leaves no side of an
// earlier, longer job (other files stay); a failed write leaves no part of
// the picture and exits 1; an oversized page is refused with its reason.
TEST_F(KrnvFiles, ToolPicturesAreWholeAndCurrent) {
    const int32_t width = 300, height = 300;
    Write("three.prn", LiteralJob({Noise(90000, 1), Noise(90000, 2), Noise(90000, 3)}, width,
                                  height, true));
    Write("two.prn", SoundJob());
    const std::string pages = "'" + Path("pages") + "'";
    Result r = Tool("--png " + pages + " '" + Path("three.prn") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("side 3: " + Path("pages") + "/side-003.png\n"), std::string::npos)
        << r.out;
    // Larger than the file size limit below.
    ASSERT_GT(fs::file_size(dir_ / "pages" / "side-001.png"), 64u * 1024);
    std::ofstream(dir_ / "pages" / "notes.txt") << "mine";
    r = Tool("--png=" + pages + " '" + Path("two.prn") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "pages")) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "side-001.png", "side-002.png"}));

    r = Tool("--png " + pages + " '" + Path("three.prn") + "'", 64);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("krnvdump: side 1: cannot write"), std::string::npos) << r.err;
    names.clear();
    for (const auto& e : fs::directory_iterator(dir_ / "pages")) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt"}));

    std::vector<uint8_t> huge = JobStart();
    AddPage(&huge, 1, 32767, 32767, false, {{0x87, 0xFF}, {0x5F}});
    JobEnd(&huge);
    Write("huge.prn", huge);
    r = Tool("--png " + pages + " '" + Path("huge.prn") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refused before decoding"), std::string::npos) << r.err;
}

// The shared command-line conventions: help and version on standard output
// with exit 0, a usage error in one line naming the argument with exit 2,
// "-" for standard input, a failed job exit 1.
TEST_F(KrnvFiles, ToolFollowsTheCommandLineConventions) {
    Result r = Tool("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--png DIR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FILE"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    r = Tool("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("krnvdump"), std::string::npos) << r.out;
    for (const char* bad : {"--bogus", "--png", ""}) {
        r = Tool(std::string(bad));
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << bad << ": " << r.err;
        EXPECT_NE(r.err.find(*bad ? bad : "FILE"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << bad;
    }
    Write("job.prn", SoundJob());
    const Result file = Tool("'" + Path("job.prn") + "'");
    r = Tool("- < '" + Path("job.prn") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, file.out);
    r = Tool("'" + Path("none.prn") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read " + Path("none.prn")), std::string::npos) << r.err;
}

namespace {

// The records of a job stream: from after its ENTER LANGUAGE line up to the
// UEL of its trailer, as a printer's language section holds them.
std::vector<uint8_t> Records(const std::vector<uint8_t>& s) {
    const std::string enter = "ENTER LANGUAGE=KRNV\r\n";
    const auto from = std::search(s.begin(), s.end(), enter.begin(), enter.end()) + enter.size();
    const std::string uel = "\x1B%-12345X";
    const auto to = std::find_end(from, s.end(), uel.begin(), uel.end());
    return std::vector<uint8_t>(from, to);
}

} // namespace

// The page counter that reads a job as its bytes stream agrees with the
// parser on the pages of sound jobs, raw blocks before pages included, and
// on the record faults that make a job unsound, whatever the pieces the
// bytes come in.
TEST(Krnv, PageCounterAgreesWithTheParserInPiecesOfAnySize) {
    const std::vector<uint8_t> sound = SoundJob();
    const size_t block1 = Find(sound, {0xA4, 0xB1});
    struct Case {
        const char* name;
        std::vector<uint8_t> job;
    };
    std::vector<Case> cases = {
        {"sound", sound},
        {"raw blocks before the job record and after a page", BlockJob(CoverBlocks().b, FormBlocks().b)},
    };
    auto damaged = [&](const char* name, const std::function<void(std::vector<uint8_t>*)>& f) {
        std::vector<uint8_t> s = sound;
        f(&s);
        cases.push_back({name, s});
    };
    damaged("cut inside a data block", [&](std::vector<uint8_t>* s) {
        s->resize(block1 + 10);
        const std::string uel = "\x1B%-12345X";
        s->insert(s->end(), uel.begin(), uel.end());
    });
    damaged("bad length type", [&](std::vector<uint8_t>* s) { (*s)[block1 + 2] = 0xA3; });
    damaged("unknown attribute type",
            [](std::vector<uint8_t>* s) { (*s)[Find(*s, {0x91}) + 1] = 0x77; });
    damaged("no job end", [](std::vector<uint8_t>* s) { s->erase(s->begin() + std::ptrdiff_t(Find(*s, {0x42, 0x1B}))); });
    damaged("page before the job record",
            [](std::vector<uint8_t>* s) { (*s)[Find(*s, {0x41, 0x81})] = 0x53; });
    damaged("data without a page end",
            [](std::vector<uint8_t>* s) { (*s)[Find(*s, {0x53, 0x44}) + 1] = 0x53; });
    damaged("raw blocks before no page", [](std::vector<uint8_t>* s) {
        const std::vector<uint8_t> pen = {'A', 'K', 2};
        s->insert(s->begin() + std::ptrdiff_t(Find(*s, {0x42, 0x1B})), pen.begin(), pen.end());
    });
    for (const Case& c : cases) {
        const krnv::Job parsed = krnv::Parse(c.job);
        const std::vector<uint8_t> records = Records(c.job);
        for (size_t piece : {size_t(1), size_t(3), size_t(64), records.size()}) {
            krnv::PageCounter counter;
            for (size_t at = 0; at < records.size(); at += piece) {
                counter.Feed(records.data() + at, std::min(piece, records.size() - at));
            }
            const bool sound = counter.Finish();
            EXPECT_EQ(sound, parsed.errors.empty())
                << c.name << ", pieces of " << piece << ": " << counter.Error();
            if (sound) {
                EXPECT_EQ(counter.Pages(), parsed.pages.size()) << c.name << ", pieces of " << piece;
            }
        }
    }
}
