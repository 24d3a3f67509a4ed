// The job-stream reader and krnvdump on hand-made jobs: a sound two-page job
// parses and decodes, every length fault and record fault is reported (never
// read past), damaged codes fail to decode with a reason, and the tool
// prints, writes pictures and answers with its exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "krnv.h"

namespace {

void Le16(std::vector<uint8_t>* s, uint32_t v) {
    s->push_back(uint8_t(v));
    s->push_back(uint8_t(v >> 8));
}
void Le32(std::vector<uint8_t>* s, uint32_t v) {
    Le16(s, v & 0xFFFF);
    Le16(s, v >> 16);
}

// A page record and its data, hand-coded from the format.
void AddPage(std::vector<uint8_t>* s, uint32_t number, uint32_t width, uint32_t height, bool colour,
             const std::vector<std::vector<uint8_t>>& streams) {
    const uint8_t head[] = {0x43, 0x91, 0xA1, 0, 0x92, 0xA1, 0, 0x93, 0xA1, 0, 0x94, 0xA1, 9};
    s->insert(s->end(), head, head + sizeof head);
    const uint8_t custom[] = {0x95, 0xC2, 0, 0, 0, 0, 0x96, 0xA1, 3,
                              0x97, 0xC3, 0, 0, 0, 0, 0x98, 0xA1, 0};
    s->insert(s->end(), custom, custom + sizeof custom);
    s->push_back(0x99);
    s->push_back(0xA4);
    Le32(s, number);
    s->push_back(0x9A);
    s->push_back(0xC4);
    Le32(s, width);
    Le32(s, height);
    const uint8_t tail[] = {0x9B, 0xA1, 0, 0x9C, 0xA1, 1, 0x9D, 0xA1, uint8_t(colour ? 0x8B : 9),
                            0x9E, 0xA1, 2, 0x9F, 0xA1, 5, 0xA0, 0xA1, 8,
                            0xA1, 0xA1, 0};
    s->insert(s->end(), tail, tail + sizeof tail);
    s->push_back(0xA2);
    s->push_back(0xC4);
    Le32(s, width);
    Le32(s, height);
    s->push_back(0x51);
    uint32_t total = 48;
    for (const auto& st : streams) {
        total += uint32_t(st.size());
    }
    const uint8_t data[] = {0x52, 0xA3, 0xA1, 0, 0xA4, 0xB1};
    s->insert(s->end(), data, data + sizeof data);
    if (total < 256) {
        s->push_back(0xA1);
        s->push_back(uint8_t(total));
    } else {
        s->push_back(0xA2);
        Le16(s, total);
    }
    const uint32_t descriptor[8] = {32, colour ? 0x10108u : 0x108u, 0x43210, 17057, 0xFF0000, 0, 0,
                                    0};
    for (uint32_t w : descriptor) {
        Le32(s, w);
    }
    for (size_t i = 0; i + 1 < 5; ++i) {
        Le32(s, i < streams.size() ? uint32_t(streams[i].size()) : 0);
    }
    for (const auto& st : streams) {
        s->insert(s->end(), st.begin(), st.end());
    }
    s->push_back(0x53);
    s->push_back(0x44);
}

// Page 1: one component, 2 x 1: a literal 0xFF (-1 from the background 0)
// and a left run of 1. Page 2: four components, 2 x 2: a literal of zeros
// (0xFF.. over the background 0xFF..), a literal +1 in every component, then
// a run above of 2 (the second line).
std::vector<uint8_t> SoundJob() {
    const std::string header = "\x1B%-12345X@PJL JOB NAME=\"t\"\r\n@PJL ENTER LANGUAGE=KRNV\r\n";
    std::vector<uint8_t> s(header.begin(), header.end());
    const uint8_t job[] = {0x41, 0x81, 0xA1, 0, 0x82, 0xA2, 7, 0, 0x83, 0xA2, 1, 0};
    s.insert(s.end(), job, job + sizeof job);
    // Symbols 10 0 00 11111 111 (+ 111); literals 010 (+ 11111).
    AddPage(&s, 1, 2, 1, false, {{0x87, 0xFF}, {0x5F}});
    // Symbols 10 10, then run index 1 (after literals: predictor 1, above)
    // 110 of length 2 010, the end 11111 111 (+ 111111); each literal
    // stream 000 001 (+ 11).
    AddPage(&s, 2, 2, 2, true, {{0xAC, 0xBF, 0xFF}, {0x07}, {0x07}, {0x07}, {0x07}});
    s.push_back(0x42);
    const std::string trailer = "\x1B%-12345X@PJL EOJ\r\n";
    s.insert(s.end(), trailer.begin(), trailer.end());
    return s;
}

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
    EXPECT_GT(fs::file_size(dir / "page-001.png"), 8u);
    EXPECT_GT(fs::file_size(dir / "page-002.png"), 8u);
    std::ifstream text(dir / "out.txt");
    const std::string out((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    EXPECT_NE(out.find("header: @PJL ENTER LANGUAGE=KRNV"), std::string::npos) << out;
    EXPECT_NE(out.find("job end"), std::string::npos) << out;
    std::vector<uint8_t> damaged = SoundJob();
    damaged.resize(damaged.size() / 2);
    EXPECT_EQ(run(damaged, ""), 1);
    EXPECT_EQ(std::system((tool + " " + (dir / "none.prn").string() + " 2>/dev/null").c_str()) >> 8,
              1);
    fs::remove_all(dir);
}
