// The `KRNV` record form that the printer sink and the attribute sinks
// write: a command byte, then attributes {attribute byte, type byte, value},
// little-endian. Type 0xA1 u8, 0xA2 u16, 0xA4 u32, 0xC2 and 0xC3 two u16,
// 0xC4 two u32, 0xB1 a data block (its length as a typed value: 0xA1 below
// 256, 0xA2 below 32767, else 0xA4; then the data).
//
// A record is assembled in a small fixed area and handed to its writer in
// one piece; each sink decides where it goes (the engine's output object or
// one of its streams).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ES_Types.h"

// The typed length of a data block: its type byte and value; the bytes written.
int32_t SIF_KRNV_TypedLengthBytes(uint32_t length, uint8_t* out);

class SIF_KRNVRecord {
  public:
    SIF_KRNVRecord& Byte(uint8_t b) {
        if (used_ < sizeof bytes_) {
            bytes_[used_++] = b;
        } else {
            overflow_ = true;
        }
        return *this;
    }
    SIF_KRNVRecord& U8(uint8_t attribute, uint32_t v) {
        return Byte(attribute).Byte(0xA1).Byte(uint8_t(v));
    }
    SIF_KRNVRecord& U16(uint8_t attribute, uint32_t v) {
        return Byte(attribute).Byte(0xA2).Le16(v);
    }
    SIF_KRNVRecord& U32(uint8_t attribute, uint32_t v) {
        return Byte(attribute).Byte(0xA4).Le32(v);
    }
    SIF_KRNVRecord& Pair16(uint8_t attribute, uint8_t type, uint32_t a, uint32_t b) {
        return Byte(attribute).Byte(type).Le16(a).Le16(b);
    }
    SIF_KRNVRecord& Pair32(uint8_t attribute, uint32_t a, uint32_t b) {
        return Byte(attribute).Byte(0xC4).Le32(a).Le32(b);
    }
    SIF_KRNVRecord& Le16(uint32_t v) { return Byte(uint8_t(v)).Byte(uint8_t(v >> 8)); }
    SIF_KRNVRecord& Le32(uint32_t v) { return Le16(v & 0xFFFF).Le16(v >> 16); }
    SIF_KRNVRecord& Raw(const uint8_t* data, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            Byte(data[i]);
        }
        return *this;
    }
    // Attribute `attribute` as a data block of `length` bytes: the block's
    // type byte and its typed length (the data follows the record).
    SIF_KRNVRecord& Block(uint8_t attribute, uint32_t length) {
        uint8_t typed[5];
        Byte(attribute).Byte(0xB1);
        return Raw(typed, SIF_KRNV_TypedLengthBytes(length, typed));
    }

    const uint8_t* Bytes() const { return bytes_; }
    int32_t Size() const { return int32_t(used_); }
    // False when the record outgrew its area (nothing must be written then).
    bool Ok() const { return !overflow_; }

  private:
    uint8_t bytes_[160];
    size_t used_ = 0;
    bool overflow_ = false;
};

// The page record's defaults until the first StartPage: orientation 0, paper
// code 2, size unit 3, everything else 0.
void SIF_KRNV_DefaultPageRecord(ES_PageRecord* record);

// The values of the long page record that differ between the sinks.
struct SIF_KRNVPageValues {
    uint32_t pageNumber; // in the job, from 1
    uint32_t width;
    uint32_t height;
    uint32_t encoderCode;  // 0x9C
    uint32_t dataFormat;   // 0x9D
    uint32_t layoutCode;   // 0x9E
    uint32_t streamCount;  // 0x9F
    uint32_t bitsPerPixel; // 0xA0
};

// Appends the long page record, 0x43 up to 0x51: the page parameter's
// orientation, selectors, paper and size unit (a custom size shorter side
// first, the orientation inverted for a wide one), duplex side and reserved
// word, and the given values.
void SIF_KRNV_PageRecord(SIF_KRNVRecord& r, const ES_PageRecord& page, const SIF_KRNVPageValues& v);
