// The BMP reader and the DIB helpers. Every fixture is written here byte by
// byte and decoded by Pillow, the independent reader: the DIB we load,
// wrapped back into a file, must decode to the same pixels (1, 4, 8, 16,
// 24 and 32 bits, a 12-byte core header, BI_BITFIELDS, a zero image size
// and colour count, bottom-up and top-down rows), and in grey mode to the
// grey formula of Pillow's own colours. Damaged headers are refused with
// message 9363 and no picture, a file that is no BMP with 9364, each path
// warned about once; seeded damage of a valid file never reads astray.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "ui/util/dib.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace {

void Put16(std::vector<BYTE>& b, size_t at, uint32_t v) {
    b[at] = BYTE(v), b[at + 1] = BYTE(v >> 8);
}
void Put32(std::vector<BYTE>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = BYTE(v >> (8 * i));
    }
}

// What a fixture holds.
struct Spec {
    const char* name;
    WORD bits;
    bool core = false;       // 12-byte header, 3-byte colour entries
    bool topDown = false;
    bool zeroSizes = false;  // image size and colour count left 0
    DWORD masks[3] = {};     // BI_BITFIELDS when set
    DWORD colours = 0;       // colour count written (0: all the bits name)
};

// A BMP file of w x h pixels with pseudo-random pixel values (and colour
// table, for 8 bits or fewer).
std::vector<BYTE> MakeBmp(const Spec& s, int w, int h, uint32_t seed) {
    std::mt19937 random(seed);
    const bool fields = s.masks[0] || s.masks[1] || s.masks[2];
    const DWORD headerBytes = s.core ? 12 : 40;
    const DWORD maskBytes = fields ? 12 : 0;
    const DWORD tableCount = s.bits <= 8 ? (s.colours ? s.colours : 1u << s.bits) : 0;
    const DWORD entry = s.core ? 3 : 4;
    const DWORD stride = (DWORD(w) * s.bits + 31) / 32 * 4;
    const DWORD offset = 14 + headerBytes + maskBytes + tableCount * entry;
    std::vector<BYTE> b(offset + stride * DWORD(h), 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 2, DWORD(b.size()));
    Put32(b, 10, offset);
    Put32(b, 14, headerBytes);
    if (s.core) {
        Put16(b, 18, DWORD(w)), Put16(b, 20, DWORD(h)), Put16(b, 22, 1), Put16(b, 24, s.bits);
    } else {
        Put32(b, 18, DWORD(w)), Put32(b, 22, DWORD(s.topDown ? -h : h)), Put16(b, 26, 1);
        Put16(b, 28, s.bits), Put32(b, 30, fields ? BI_BITFIELDS : BI_RGB);
        Put32(b, 34, s.zeroSizes ? 0 : stride * DWORD(h));
        Put32(b, 38, 2835), Put32(b, 42, 2835);
        Put32(b, 46, s.zeroSizes ? 0 : tableCount);
    }
    size_t at = 14 + headerBytes;
    for (int i = 0; i < 3 && fields; ++i, at += 4) {
        Put32(b, at, s.masks[i]);
    }
    for (DWORD i = 0; i < tableCount; ++i, at += entry) {
        for (DWORD c = 0; c < 3; ++c) {
            b[at + c] = BYTE(random());
        }
        if (i == 1) { // one grey entry: equal channels keep their value
            b[at] = b[at + 1] = b[at + 2] = 0x5A;
        }
    }
    const DWORD pixelBits = s.bits;
    for (int y = 0; y < h; ++y) {
        BYTE* row = b.data() + offset + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            uint32_t v = random();
            if (pixelBits <= 8) {
                v %= tableCount;
                const int shift = 8 - int(pixelBits) - int((DWORD(x) * pixelBits) % 8);
                row[DWORD(x) * pixelBits / 8] |= BYTE(v << shift);
            } else {
                for (DWORD i = 0; i < pixelBits / 8; ++i) {
                    row[DWORD(x) * pixelBits / 8 + i] = BYTE(v >> (8 * i));
                }
                if (x == 0 && pixelBits >= 24) { // a grey pixel
                    row[0] = row[1] = row[2] = 0x77;
                }
            }
        }
    }
    return b;
}

// The DIB of a global block as a BMP file.
std::vector<BYTE> AsFile(HGLOBAL dib) {
    const auto* p = static_cast<const BYTE*>(GlobalLock(dib));
    const size_t size = GlobalSize(dib);
    BITMAPINFOHEADER h = {};
    std::memcpy(&h, p, sizeof(h));
    const DWORD table = bmp_GetColorTableBytes(&h);
    std::vector<BYTE> out(14 + size);
    out[0] = 'B', out[1] = 'M';
    Put32(out, 2, DWORD(out.size()));
    Put32(out, 10, 14 + 40 + table);
    std::memcpy(out.data() + 14, p, size);
    GlobalUnlock(dib);
    return out;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB, rows top first
};

class Bmp : public vast::testing::PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        namespace fs = std::filesystem;
        std::ifstream in(fs::path(vast::testing::BinaryDir()) / "share" / "vastres" / "test" /
                         "vastres.vrb.strings");
        std::stringstream strings;
        strings << in.rdbuf();
        ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), strings.str()));
        fs::create_directories(HostFile("c/pics"));
        vast::testing::ClearMessageBoxes();
    }
    std::u16string Write(const std::string& name, const std::vector<BYTE>& bytes) {
        std::ofstream(HostFile("c/pics/" + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return u"C:\\pics\\" + std::u16string(name.begin(), name.end());
    }
    Picture Decode(const std::vector<BYTE>& file) {
        const std::string path = HostFile("decode.bmp");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        auto r = RunTool("/usr/bin/python3", "'" + vast::testing::SourceDir() +
                                                 "/tools/tests/decode_picture.py' '" + path + "'");
        Picture p;
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream in(r.out);
        std::string pixels;
        in >> p.w >> p.h >> pixels;
        for (size_t i = 0; i + 8 <= pixels.size(); i += 8) {
            p.rgb.push_back(uint32_t(std::stoul(pixels.substr(i, 6), nullptr, 16)));
        }
        return p;
    }
    std::vector<vast::testing::MessageBoxRecord> Boxes() {
        return vast::testing::MessageBoxTranscript();
    }
};

const Spec kFixtures[] = {
    {"1-bit", 1},
    {"4-bit", 4},
    {"8-bit", 8},
    {"8-bit 100 colours, top-down", 8, false, true, false, {}, 100},
    {"16-bit 5-5-5", 16},
    {"16-bit 5-6-5 bitfields", 16, false, false, false, {0xF800, 0x7E0, 0x1F}},
    {"24-bit", 24},
    {"24-bit top-down", 24, false, true},
    {"32-bit", 32},
    {"32-bit bitfields", 32, false, false, false, {0xFF0000, 0xFF00, 0xFF}},
    {"core 1-bit", 1, true},
    {"core 4-bit", 4, true},
    {"core 8-bit", 8, true},
    {"core 24-bit", 24, true},
    {"8-bit zero sizes", 8, false, false, true},
    {"4-bit zero sizes", 4, false, false, true},
    {"24-bit zero sizes", 24, false, false, true},
};

TEST_F(Bmp, LoadsEveryFormatAsPillowReadsIt) {
    int n = 0;
    for (const Spec& s : kFixtures) {
        const std::vector<BYTE> file = MakeBmp(s, 13, 7, uint32_t(100 + n));
        const std::u16string path = Write("f" + std::to_string(n++) + ".bmp", file);
        const Picture expected = Decode(file);
        ASSERT_EQ(expected.rgb.size(), 13u * 7u) << s.name;
        for (BOOL grey : {FALSE, TRUE}) {
            HGLOBAL dib = bmp_LoadFile(path.c_str(), nullptr, grey);
            ASSERT_NE(dib, nullptr) << s.name;
            BITMAPINFOHEADER h = {};
            ASSERT_TRUE(bmp_ReadInfoHeader(GlobalLock(dib), &h));
            GlobalUnlock(dib);
            const DWORD stride = (13 * DWORD(s.bits) + 31) / 32 * 4;
            EXPECT_EQ(h.biSize, 40u) << s.name;
            EXPECT_EQ(h.biSizeImage, stride * 7) << s.name;
            EXPECT_EQ(h.biClrUsed, s.bits <= 8 ? (s.colours ? s.colours : 1u << s.bits) : 0u)
                << s.name;
            const Picture got = Decode(AsFile(dib));
            GlobalFree(dib);
            ASSERT_EQ(got.rgb.size(), expected.rgb.size()) << s.name;
            for (size_t i = 0; i < got.rgb.size(); ++i) {
                const uint32_t e = expected.rgb[i];
                uint32_t want = e;
                if (s.bits == 16) {
                    // Compared at the channels' own widths, whatever scale
                    // Pillow widens them by. In grey mode the channels are
                    // scaled to 0..255 for the formula and the grey written
                    // back at each width.
                    const int gbits = s.masks[1] == 0x7E0 ? 6 : 5;
                    const uint32_t max[3] = {31, (1u << gbits) - 1, 31};
                    auto raw = [&](uint32_t c, int i) {
                        return (c >> (16 - 8 * i) & 0xFF) >> (i == 1 ? 8 - gbits : 3);
                    };
                    uint32_t want16[3] = {raw(e, 0), raw(e, 1), raw(e, 2)};
                    BYTE level[3];
                    for (int c = 0; c < 3; ++c) {
                        level[c] = BYTE((want16[c] * 255 + max[c] / 2) / max[c]);
                    }
                    if (grey && !(level[0] == level[1] && level[1] == level[2])) {
                        const uint32_t g =
                            ((uint32_t(level[0]) + level[2]) * 85 + level[1] * 86u) / 256;
                        for (int c = 0; c < 3; ++c) {
                            want16[c] = (g * max[c] + 127) / 255;
                        }
                    }
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(raw(got.rgb[i], c), want16[c])
                            << s.name << " grey " << grey << " pixel " << i << " channel " << c;
                    }
                    continue;
                } else if (grey) {
                    const uint32_t r = e >> 16 & 0xFF, g = e >> 8 & 0xFF, b = e & 0xFF;
                    const uint32_t v = (r == g && g == b) ? r : ((r + b) * 85 + g * 86) / 256;
                    want = v << 16 | v << 8 | v;
                }
                ASSERT_EQ(got.rgb[i], want) << s.name << " grey " << grey << " pixel " << i;
            }
        }
    }
    EXPECT_TRUE(Boxes().empty());
}

// A damaged field of a valid 8-bit file (the offsets of its info header).
struct Damage {
    const char* name;
    size_t at;
    int bytes; // 2 or 4
    uint32_t value;
    LONG message;
};

TEST_F(Bmp, RefusesUnsoundHeadersWithOneWarningEach) {
    const Spec eight = {"8-bit", 8};
    const std::vector<BYTE> valid = MakeBmp(eight, 9, 5, 7);
    const DWORD stride = 12;
    const Damage cases[] = {
        {"signature", 0, 2, 0x4D41, 9364},
        {"header size 64", 14, 4, 64, 9363},
        {"header size 108", 14, 4, 108, 9363},
        {"width 0", 18, 4, 0, 9363},
        {"negative width", 18, 4, uint32_t(-9), 9363},
        {"height 0", 22, 4, 0, 9363},
        {"bit count 3", 28, 2, 3, 9363},
        {"bit count 64", 28, 2, 64, 9363},
        {"run-length compression", 30, 4, BI_RLE8, 9363},
        {"bitfields on 8 bits", 30, 4, BI_BITFIELDS, 9363},
        {"image size short of the rows", 34, 4, stride * 5 - 1, 9363},
        {"257 colours", 46, 4, 257, 9363},
        {"bits past the end", 10, 4, uint32_t(valid.size()), 9363},
        {"bits inside the colour table", 10, 4, 14 + 40 + 10, 9363},
        {"huge width", 18, 4, 0x7FFFFFFF, 9363},
        {"huge height", 22, 4, 0x7FFFFFFF, 9363},
        {"width times height over the cap", 18, 4, 30000, 9363},
    };
    int n = 0;
    for (const Damage& d : cases) {
        std::vector<BYTE> file = valid;
        if (d.bytes == 2) {
            Put16(file, d.at, d.value);
        } else {
            Put32(file, d.at, d.value);
        }
        if (std::string(d.name) == "width times height over the cap") {
            Put32(file, 22, 30000);
        }
        const std::u16string path = Write("d" + std::to_string(n++) + ".bmp", file);
        vast::testing::ClearMessageBoxes();
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(bmp_LoadFile(path.c_str(), nullptr, FALSE), nullptr) << d.name;
        }
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << d.name;
        const std::string id = std::to_string(d.message);
        EXPECT_EQ(boxes[0].text, u"[" + std::u16string(id.begin(), id.end()) + u" " + path + u"]")
            << d.name;
        EXPECT_EQ(boxes[0].caption, u"[9365]");
    }
    // A file cut inside its rows, and one cut inside its colour table.
    for (size_t keep : {valid.size() - 3, size_t(14 + 40 + 100)}) {
        const std::u16string path = Write("cut" + std::to_string(keep) + ".bmp",
                                          std::vector<BYTE>(valid.begin(), valid.begin() + ptrdiff_t(keep)));
        EXPECT_EQ(bmp_LoadFile(path.c_str(), nullptr, FALSE), nullptr) << keep;
    }
}

TEST_F(Bmp, WarnsOncePerPath) {
    const std::u16string a = u"C:\\pics\\missing-a.bmp", b = u"C:\\pics\\missing-b.bmp";
    for (const std::u16string* p : {&a, &a, &b, &a, &b}) {
        EXPECT_EQ(bmp_LoadFile(p->c_str(), nullptr, FALSE), nullptr);
    }
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"[9364 " + a + u"]");
    EXPECT_EQ(boxes[1].text, u"[9364 " + b + u"]");
    // A file the reader cannot open because it is held without sharing.
    const std::u16string held = Write("held.bmp", MakeBmp({"24-bit", 24}, 2, 2, 1));
    HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(bmp_LoadFile(held.c_str(), nullptr, FALSE), nullptr);
    CloseHandle(h);
    EXPECT_EQ(Boxes().size(), 3u);
}

TEST_F(Bmp, SeededDamageNeverReadsAstray) {
    const Spec specs[] = {{"8-bit", 8}, {"core 4-bit", 4, true}, {"16 fields", 16, false, false, false, {0xF800, 0x7E0, 0x1F}}};
    std::mt19937 random(54);
    int n = 0;
    for (const Spec& s : specs) {
        const std::vector<BYTE> valid = MakeBmp(s, 11, 6, 3);
        for (int round = 0; round < 60; ++round) {
            std::vector<BYTE> file = valid;
            for (int hits = 1 + int(random() % 4); hits > 0; --hits) {
                file[random() % 70 % file.size()] = BYTE(random());
            }
            if (random() % 4 == 0) {
                file.resize(random() % file.size());
            }
            const std::u16string path = Write("r" + std::to_string(n++) + ".bmp", file);
            HGLOBAL dib = bmp_LoadFile(path.c_str(), nullptr, round % 2);
            if (dib) {
                // What is loaded is a whole DIB: its parts fit its block.
                BITMAPINFOHEADER h = {};
                ASSERT_TRUE(bmp_ReadInfoHeader(GlobalLock(dib), &h));
                GlobalUnlock(dib);
                EXPECT_EQ(GlobalSize(dib), 40 + bmp_GetColorTableBytes(&h) + h.biSizeImage);
                GlobalFree(dib);
            }
        }
    }
}

TEST(DibHelpers, HeaderSizesFromTheirFields) {
    struct Case {
        DWORD size;
        WORD bits;
        DWORD compression, clrUsed, sizeImage;
        LONG width, height;
        DWORD masks, palette, table, image;
    };
    const Case cases[] = {
        {40, 1, BI_RGB, 0, 0, 10, 3, 0, 2, 8, 12},
        {40, 4, BI_RGB, 0, 0, 9, -2, 0, 16, 64, 16},
        {40, 8, BI_RGB, 20, 0, 3, 3, 0, 20, 80, 12},
        {40, 8, BI_RGB, 0, 99, 3, 3, 0, 256, 1024, 99}, // a given image size stays
        {40, 16, BI_BITFIELDS, 0, 0, 3, 2, 12, 0, 12, 16},
        {40, 24, BI_RGB, 0, 0, 5, 4, 0, 0, 0, 64},
        {40, 32, BI_BITFIELDS, 0, 0, 1, 1, 12, 0, 12, 4},
    };
    for (const Case& c : cases) {
        BITMAPINFOHEADER in = {c.size, c.width, c.height, 1, c.bits, c.compression, c.sizeImage,
                               0, 0, c.clrUsed, 0};
        BITMAPINFOHEADER out = {};
        ASSERT_TRUE(bmp_ReadInfoHeader(&in, &out));
        EXPECT_EQ(out.biSizeImage, c.image) << c.bits;
        EXPECT_EQ(bmp_GetMaskBytes(&out), c.masks) << c.bits;
        EXPECT_EQ(bmp_GetPaletteCount(&out), c.palette) << c.bits;
        EXPECT_EQ(bmp_GetColorTableBytes(&out), c.table) << c.bits;
    }
    // A core header: 3-byte entries, no more than its 12 bytes read.
    const BITMAPCOREHEADER core = {12, 4, 4, 1, 8};
    BITMAPINFOHEADER out = {};
    ASSERT_TRUE(bmp_ReadInfoHeader(&core, &out));
    EXPECT_EQ(out.biSize, 12u);
    EXPECT_EQ(bmp_GetPaletteCount(&out), 256u);
    EXPECT_EQ(bmp_GetColorTableBytes(&out), 768u);
    EXPECT_FALSE(bmp_ReadInfoHeader(nullptr, &out));
}

// A packed DIB is whole with every byte its header announces (sizes worked
// out by hand: header, masks, colour table, rows padded to four bytes or a
// compressed image's own size) and not with one byte less; nothing is read
// past the bytes given.
TEST(DibHelpers, WholeOnlyWithEveryByteItAnnounces) {
    struct Case {
        WORD bits;
        DWORD compression, clrUsed, sizeImage;
        LONG width, height;
        DWORD whole;
    };
    const Case cases[] = {
        {1, BI_RGB, 0, 0, 10, 3, 40 + 8 + 4 * 3},
        {24, BI_RGB, 0, 0, 5, -4, 40 + 16 * 4},
        {16, BI_BITFIELDS, 0, 0, 3, 2, 40 + 12 + 8 * 2},
        {8, BI_RGB, 20, 0, 3, 3, 40 + 80 + 4 * 3},
        {8, BI_RLE8, 0, 30, 16, 16, 40 + 1024 + 30},
    };
    for (const Case& c : cases) {
        const BITMAPINFOHEADER h = {40, c.width, c.height, 1, c.bits, c.compression,
                                    c.sizeImage, 0, 0, c.clrUsed, 0};
        for (const DWORD size : {c.whole, c.whole - 1}) {
            std::vector<BYTE> dib(size);
            std::memcpy(dib.data(), &h, sizeof h);
            EXPECT_EQ(bmp_IsWholeDib(dib.data(), size), size == c.whole) << c.bits << " " << size;
        }
    }
    // A core header: 3-byte entries, 4 x 4 8-bit rows.
    const BITMAPCOREHEADER core = {12, 4, 4, 1, 8};
    std::vector<BYTE> dib(12 + 768 + 16);
    std::memcpy(dib.data(), &core, sizeof core);
    EXPECT_TRUE(bmp_IsWholeDib(dib.data(), DWORD(dib.size())));
    EXPECT_FALSE(bmp_IsWholeDib(dib.data(), DWORD(dib.size() - 1)));
    // Less than the header it names, or nothing.
    std::vector<BYTE> cut(39);
    const DWORD forty = 40;
    std::memcpy(cut.data(), &forty, 4);
    EXPECT_FALSE(bmp_IsWholeDib(cut.data(), 39));
    EXPECT_FALSE(bmp_IsWholeDib(nullptr, 100));
}

TEST(DibHelpers, MaskedToGrayAveragesItsChannelsAndSkipsZeroMasks) {
    const DWORD k565[3] = {0xF800, 0x7E0, 0x1F};
    const DWORD k888[3] = {0xFF0000, 0xFF00, 0xFF};
    const DWORD kNoGreen[3] = {0xFF0000, 0, 0xFF};
    const DWORD kNone[3] = {0, 0, 0};
    struct Case {
        const DWORD* masks;
        DWORD pixel, grey;
    };
    const Case cases[] = {
        {k888, 0x00FF0000, 0x00555555},          // 1/3 of red
        {k888, 0xAB808080, 0xAB808080},          // equal channels, alpha kept
        {k888, 0x00FFFFFF, 0x00FFFFFF},
        {k565, 0xF800, (10u << 11) | (21u << 5) | 10u}, // 1/3 at 5, 6 and 5 bits
        {k565, 0xFFFF, 0xFFFF},
        {kNoGreen, 0x00FF0000, 0x00800080},      // the mean of the two channels there
        {kNone, 0x12345678, 0x12345678},         // no channel: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bmp_MaskedToGray(c.pixel, c.masks), c.grey) << std::hex << c.pixel;
    }
}

} // namespace
