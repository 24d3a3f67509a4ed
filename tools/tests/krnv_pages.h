// Hand-made printer jobs for the tests of the job-stream reader and of the
// files written from it: page records and OVRA2 codes coded here from the
// stream's format (never by the engine), and a PNG reader (libpng) to look
// at the pictures written.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace krnv_pages {

inline void Le16(std::vector<uint8_t>* s, uint32_t v) {
    s->push_back(uint8_t(v));
    s->push_back(uint8_t(v >> 8));
}
inline void Le32(std::vector<uint8_t>* s, uint32_t v) {
    Le16(s, v & 0xFFFF);
    Le16(s, v >> 16);
}

// The job record after a PJL header.
inline std::vector<uint8_t> JobStart() {
    const std::string header = "\x1B%-12345X@PJL JOB NAME=\"t\"\r\n@PJL ENTER LANGUAGE=KRNV\r\n";
    std::vector<uint8_t> s(header.begin(), header.end());
    const uint8_t job[] = {0x41, 0x81, 0xA1, 0, 0x82, 0xA2, 7, 0, 0x83, 0xA2, 1, 0};
    s.insert(s.end(), job, job + sizeof job);
    return s;
}

// The job end and the PJL trailer.
inline void JobEnd(std::vector<uint8_t>* s) {
    s->push_back(0x42);
    const std::string trailer = "\x1B%-12345X@PJL EOJ\r\n";
    s->insert(s->end(), trailer.begin(), trailer.end());
}

// A page record and its data.
inline void AddPage(std::vector<uint8_t>* s, uint32_t number, uint32_t width, uint32_t height,
                    bool colour, const std::vector<std::vector<uint8_t>>& streams) {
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
    } else if (total < 32767) {
        s->push_back(0xA2);
        Le16(s, total);
    } else {
        s->push_back(0xA4);
        Le32(s, total);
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
inline std::vector<uint8_t> SoundJob() {
    std::vector<uint8_t> s = JobStart();
    // Symbols 10 0 00 11111 111 (+ 111); literals 010 (+ 11111).
    AddPage(&s, 1, 2, 1, false, {{0x87, 0xFF}, {0x5F}});
    // Symbols 10 10, then run index 1 (after literals: predictor 1, above)
    // 110 of length 2 010, the end 11111 111 (+ 111111); each literal
    // stream 000 001 (+ 11).
    AddPage(&s, 2, 2, 2, true, {{0xAC, 0xBF, 0xFF}, {0x07}, {0x07}, {0x07}, {0x07}});
    JobEnd(&s);
    return s;
}

// Bits most significant first, padded with 1 bits.
class BitWriter {
  public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() |= uint8_t(((value >> i) & 1u) << (7 - used_));
            used_ = (used_ + 1) % 8;
        }
    }
    std::vector<uint8_t> Done() {
        if (used_ != 0) {
            Put(0xFF, 8 - used_);
        }
        return bytes_;
    }

  private:
    std::vector<uint8_t> bytes_;
    int used_ = 0;
};

// The code of a literal difference d (mod 256) by the literal classes.
inline void PutDifference(BitWriter* w, uint8_t byte) {
    const int d = int8_t(byte);
    if (d == 0 || d == 1 || d == -1) {
        w->Put(d == 0 ? 0 : d == 1 ? 1 : 2, 3);
        return;
    }
    const int m = d < 0 ? -d : d;
    struct Class {
        int start, extra;
        uint32_t prefix;
        int prefixBits;
    };
    constexpr Class kClasses[] = {{2, 1, 3, 3},   {4, 2, 4, 3},    {8, 3, 5, 3},
                                  {16, 5, 6, 3},  {48, 5, 14, 4},  {80, 6, 15, 4}};
    for (const Class& c : kClasses) {
        if (m < c.start + (1 << c.extra)) {
            w->Put(c.prefix, c.prefixBits);
            w->Put(d < 0 ? 1 : 0, 1);
            w->Put(uint32_t(m - c.start), c.extra);
            return;
        }
    }
}

// A code of literals only: every pixel its difference from the left one
// (the background left of each line). `pixels` holds width x height values,
// one byte per component.
inline std::vector<std::vector<uint8_t>> LiteralCode(const std::vector<uint32_t>& pixels,
                                                     int32_t width, int components) {
    const uint32_t background = components == 1 ? 0 : 0xFFFFFFFF;
    BitWriter symbols;
    std::vector<BitWriter> literals(static_cast<size_t>(components));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t left = i % size_t(width) == 0 ? background : pixels[i - 1];
        symbols.Put(2, 2); // "10": a literal in table 0
        for (int j = 0; j < components; ++j) {
            PutDifference(&literals[size_t(j)],
                          uint8_t((pixels[i] >> (8 * j)) - (left >> (8 * j))));
        }
    }
    symbols.Put(0xFF, 8); // the escape and the end
    std::vector<std::vector<uint8_t>> streams{symbols.Done()};
    for (BitWriter& w : literals) {
        streams.push_back(w.Done());
    }
    while (streams.size() < 5) {
        streams.emplace_back();
    }
    return streams;
}

// A job of literal-coded pages, each width x height.
inline std::vector<uint8_t> LiteralJob(const std::vector<std::vector<uint32_t>>& pages,
                                       int32_t width, int32_t height, bool colour) {
    std::vector<uint8_t> s = JobStart();
    for (size_t k = 0; k < pages.size(); ++k) {
        AddPage(&s, uint32_t(k + 1), uint32_t(width), uint32_t(height), colour,
                LiteralCode(pages[k], width, colour ? 4 : 1));
    }
    JobEnd(&s);
    return s;
}

// An RGB PNG read back by libpng: 3 bytes a pixel; false when unreadable.
struct RgbPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
inline bool ReadRgbPng(const std::string& path, RgbPicture* picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture->width = image.width;
    picture->height = image.height;
    picture->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    const bool ok = png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

} // namespace krnv_pages
