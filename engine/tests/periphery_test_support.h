// Test helpers of the band output's encoders, filters and formatters: a host
// writer that collects what each handle is sent, pages of random spans with
// their pixels known, and a stage that records what a filter hands on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ES_Stream.h"
#include "ES_Types.h"

namespace periphery_test {

// Bytes sent to each output handle.
inline std::map<int32_t, std::string>& Sent() {
    static std::map<int32_t, std::string> sent;
    return sent;
}

inline BOOL Collect(HANDLE handle, LPVOID data, DWORD size, LPDWORD written) {
    Sent()[int32_t(reinterpret_cast<intptr_t>(handle))].append(static_cast<const char*>(data),
                                                               size);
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

// Runs a command and returns its standard output ("" when it fails, with the
// exit status in *status).
inline std::string Run(const std::string& command, int* status = nullptr) {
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
