// Test helpers of the band output's encoders, filters and formatters: a host
// writer that collects what each handle is sent, pages of random spans with
// their pixels known, and a stage that records what a filter hands on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ES_OVRADecoder.h"
#include "ES_Stream.h"
#include "ES_Types.h"
#include "band_test_support.h"
#include "vast/bytes.h"

namespace periphery_test {

// Bytes sent to each output handle.
inline std::map<int32_t, std::string>& Sent() {
    static std::map<int32_t, std::string> sent;
    return sent;
}

// Handles whose bytes go to a file instead (large outputs).
inline std::map<int32_t, FILE*>& Files() {
    static std::map<int32_t, FILE*> files;
    return files;
}

inline BOOL Collect(HANDLE handle, LPVOID data, DWORD size, LPDWORD written) {
    const int32_t h = int32_t(reinterpret_cast<intptr_t>(handle));
    if (auto f = Files().find(h); f != Files().end()) {
        *written = DWORD(std::fwrite(data, 1, size, f->second));
        return *written == size;
    }
    Sent()[h].append(static_cast<const char*>(data), size);
    *written = size;
    return TRUE;
}

// One span of a test line: a solid colour, or raster pixels.
struct Span {
    int x0, x1;
    int flags; // object tag, raster bit, "same as above" bit
    uint32_t colour;
    std::vector<uint32_t> pixels; // raster: one value per pixel, byte 0 lowest
};

// A page of lines in a pixel format; pixel (x, y) as a 32-bit value of its
// bytes (byte 0 lowest) and its object tag.
struct Page {
    int width = 0;
    int height = 0;
    ES_PixelFormat format{};
    std::vector<std::vector<Span>> lines;

    int Bpp() const { return format.bytesPerPixel; }
    uint32_t Value(int x, int y) const {
        for (const Span& s : lines[size_t(y)]) {
            if (x >= s.x0 && x <= s.x1) {
                return (s.flags & ES_FLAG_RASTER) ? s.pixels[size_t(x - s.x0)] : s.colour;
            }
        }
        return 0;
    }
    int Tag(int x, int y) const {
        for (const Span& s : lines[size_t(y)]) {
            if (x >= s.x0 && x <= s.x1) {
                return s.flags & ES_FLAG_TAG_MASK;
            }
        }
        return -1;
    }
    // Byte b of pixel (x, y).
    uint8_t Byte(int x, int y, int b) const { return uint8_t(Value(x, y) >> (8 * b)); }

    // Writes line y into a band-store line.
    void Fill(int y, ES_Line* line) const {
        const int bpp = Bpp();
        line->edgeCount = 0;
        line->rasterMode = 0;
        for (const Span& s : lines[size_t(y)]) {
            ES_Edge& e = line->edges[line->edgeCount++];
            e.flags = s.flags;
            e.x0 = int16_t(s.x0);
            e.x1 = int16_t(s.x1);
            if (s.flags & ES_FLAG_RASTER) {
                e.paint.pixels = line->pixels + size_t(s.x0) * bpp;
                for (size_t i = 0; i < s.pixels.size(); ++i) {
                    std::memcpy(e.paint.pixels + i * bpp, &s.pixels[i], size_t(bpp));
                }
                line->rasterMode = 2;
            } else {
                std::memset(e.paint.colour, 0, 4);
                std::memcpy(e.paint.colour, &s.colour, size_t(bpp < 4 ? bpp : 4));
            }
        }
    }
};

// A page of solid colour spans from a small palette and raster spans of
// random or repeated pixels, with random object tags; with `marks`, some
// raster spans repeat the line above and say so.
inline Page RandomPage(int width, int height, ES_PixelFormat format, uint32_t seed,
                       bool marks = false) {
    Page p;
    p.width = width;
    p.height = height;
    p.format = format;
    std::mt19937 rng(seed);
    const uint32_t mask =
        format.bytesPerPixel >= 4 ? 0xFFFFFFFFu : (1u << (8 * format.bytesPerPixel)) - 1;
    const uint32_t palette[4] = {0xFFFFFFFF, 0x00102030, 0x80FFFFFF, 0x7F808182};
    for (int y = 0; y < height; ++y) {
        std::vector<Span> line;
        for (int x = 0; x < width;) {
            const int len = std::min(width - x, 1 + int(rng() % 13));
            Span s{x, x + len - 1, int(rng() % 4), 0, {}};
            const int kind = int(rng() % 4);
            if (kind == 0) {
                s.colour = palette[rng() % 4] & mask;
            } else if (kind == 3 && marks && y > 0) {
                s.flags |= ES_FLAG_RASTER | ES_FLAG_SAME_ABOVE;
                for (int i = x; i <= s.x1; ++i) {
                    s.pixels.push_back(p.Value(i, y - 1));
                }
            } else {
                s.flags |= ES_FLAG_RASTER;
                for (int i = x; i <= s.x1; ++i) {
                    const uint32_t v = kind == 2 ? palette[(i / 3) % 4] : uint32_t(rng());
                    s.pixels.push_back(v & mask);
                }
            }
            line.push_back(s);
            x += len;
        }
        p.lines.push_back(line);
    }
    return p;
}

// A page whose every line is one solid span per given colour band.
inline Page BandPage(int width, int height, ES_PixelFormat format,
                     const std::vector<std::pair<int, uint32_t>>& bands, int tag = 0) {
    Page p;
    p.width = width;
    p.height = height;
    p.format = format;
    for (int y = 0; y < height; ++y) {
        std::vector<Span> line;
        int x = 0;
        for (const auto& [len, colour] : bands) {
            line.push_back(Span{x, x + len - 1, tag, colour, {}});
            x += len;
        }
        p.lines.push_back(line);
    }
    return p;
}

// The records read back: each line's pixels as the colour bytes 0-2 of the
// pixel (blank lines white). Fails the test on a malformed record.
inline std::vector<std::vector<uint32_t>> DecodeSpans(const std::string& code, int width) {
    std::vector<std::vector<uint32_t>> rows;
    const std::vector<uint32_t> white(size_t(width), 0xFFFFFF);
    std::vector<uint32_t> above = white;
    size_t pos = 0;
    auto byte = [&](size_t at) { return at < code.size() ? uint8_t(code[at]) : uint8_t(0); };
    auto colourAt = [&](size_t at) {
        return uint32_t(byte(at + 2)) | uint32_t(byte(at + 1)) << 8 | uint32_t(byte(at)) << 16;
    };
    while (pos < code.size()) {
        EXPECT_EQ(byte(pos), 0x50) << "header at " << pos;
        EXPECT_EQ(byte(pos + 2), 0x00);
        const uint8_t kind = byte(pos + 1);
        const uint32_t length = vast::load_be32(code.data() + pos + 3);
        pos += 7;
        if (kind == 2) {
            EXPECT_EQ(byte(pos), 0x80);
            const uint32_t blank = vast::load_be32(code.data() + pos + 1);
            pos += 5;
            for (uint32_t i = 0; i < blank; ++i) {
                rows.push_back(white);
            }
            above = white;
        } else {
            EXPECT_EQ(kind, 1);
        }
        if (length == 0) {
            continue;
        }
        std::vector<uint32_t> row = above;
        const size_t end = pos + length;
        int x = 0;
        while (pos < end) {
            const uint8_t b0 = byte(pos);
            int s, n;
            if (b0 & 0x80) {
                s = (b0 >> 3) & 0x0F;
                n = b0 & 7;
                x += s;
                for (int i = 0; i < n && x < width; ++i) {
                    row[size_t(x++)] = colourAt(pos + 1);
                }
                pos += 4;
                continue;
            }
            s = (b0 & 0x0F) << 10 | byte(pos + 1) << 2 | byte(pos + 2) >> 6;
            n = (byte(pos + 2) & 0x3F) << 8 | byte(pos + 3);
            pos += 4;
            x += s;
            if ((b0 & 0xF0) == 0x40) {
                if (n > 0) {
                    EXPECT_EQ(byte(pos), 0);
                    for (int i = 0; i < n && x < width; ++i) {
                        row[size_t(x++)] = colourAt(pos + 1);
                    }
                    pos += 4;
                }
            } else {
                EXPECT_EQ(b0 & 0xF0, 0) << "record at " << pos - 4;
                for (int i = 0; i < n && x < width; ++i) {
                    row[size_t(x++)] = colourAt(pos + 3 * size_t(i));
                }
                pos += 3 * size_t(n) + size_t(n % 4);
            }
        }
        EXPECT_EQ(x, width) << "line " << rows.size();
        EXPECT_EQ(pos, end);
        rows.push_back(row);
        above = row;
    }
    return rows;
}

// The bytes of a file.
inline std::string ReadFile(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
            out.append(buffer, n);
        }
        std::fclose(f);
    }
    return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Pixels (x, y) of `page` that the stored-page decoder, reading the OVRA
// code `code` (kept in the file `path`) as samples of `format`, does not give
// back within `mask`; -1 when the decoder cannot run the page.
inline int OvraMismatches(const std::string& code, const std::string& path, const Page& page,
                          const ES_PixelFormat& format, uint32_t mask, ES_BandStore* store,
                          SYS_OutputMemory* pool) {
    WriteFile(path, code);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 4096, 4, nullptr, pool);
    ES_Stage* dec = ES_OVRADecoder_Create(8, 0, &format, 8, 0, &format, ES_BandStore_AddRef(store),
                                          in, nullptr, pool);
    int wrong = -1;
    if (in != nullptr && dec != nullptr && in->Open(in, nullptr, 0, ES_STREAM_READING, fd) == 0 &&
        dec->StartPage(dec, 0, nullptr) == 0 &&
        dec->StartRaster(dec, page.width, page.height, &format) == 0) {
        wrong = 0;
        for (int y = 0; y < page.height && wrong >= 0; ++y) {
            ES_Line* line = dec->GetLine(dec);
            if (line == nullptr) {
                wrong = -1;
                break;
            }
            const auto px = band_test::Pixels(line, page.width, format.bytesPerPixel, mask);
            for (int x = 0; x < page.width; ++x) {
                wrong += px[size_t(x)].value != (page.Value(x, y) & mask);
            }
            dec->PutLine(dec, line);
        }
        if (dec->FinishRaster(dec) != 0) {
            wrong = -1;
        }
    }
    if (dec != nullptr) {
        dec->Destroy(dec);
    }
    if (in != nullptr) {
        in->Destroy(in);
    }
    ::close(fd);
    return wrong;
}

// Runs a command and returns its standard output ("" when it fails, with the
// exit status in *status).
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) {
        out.append(buffer, n);
    }
    const int r = ::pclose(p);
    if (status != nullptr) {
        *status = r;
    }
    return out;
}

} // namespace periphery_test
