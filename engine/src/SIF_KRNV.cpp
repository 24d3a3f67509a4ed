// The record pieces the printer sink and the attribute sinks share (see
// SIF_KRNV.h).
#include "SIF_KRNV.h"

#include "vast/bytes.h"

// Encodes the byte forms of the KRNV records: the typed length of a data block, the default page
// parameter and the long page record. SIF_KRNVRecord::Block passes the length encoder a five-byte
// buffer, enough for its longest form: 255 gives A1 FF, 256 gives A2 00 01, and 32767 already
// takes the four-byte value. The page record is appended to whatever the caller's record holds,
// and an overflow is merely flagged, so Ok() has to be asked before writing.
int32_t SIF_KRNV_TypedLengthBytes(uint32_t length, uint8_t* out) {
    if (length < 256) {
        out[0] = 0xA1;
        out[1] = uint8_t(length);
        return 2;
    }
    if (length < 32767) {
        out[0] = 0xA2;
        vast::store_le16(out + 1, uint16_t(length));
        return 3;
    }
    out[0] = 0xA4;
    vast::store_le32(out + 1, length);
    return 5;
}

void SIF_KRNV_DefaultPageRecord(ES_PageRecord* record) {
    *record = ES_PageRecord{};
    record->size = sizeof(ES_PageRecord);
    record->paperCode = 2;
    record->sizeUnit = 3;
}

void SIF_KRNV_PageRecord(SIF_KRNVRecord& r, const ES_PageRecord& p, const SIF_KRNVPageValues& v) {
    const bool custom = p.paperCode == 255;
    // A custom 5000 by 3000 page is wide: orientation 0 becomes 1, any other value becomes 0, and
    // the sides go out as 3000, 5000.
    const bool wide = custom && p.customWidth > p.customHeight;
    uint32_t orientation = p.orientation;
    if (wide) {
        orientation = orientation == 0 ? 1 : 0;
    }
    uint32_t shorter = 0;
    uint32_t longer = 0;
    if (custom) {
        shorter = (wide ? p.customHeight : p.customWidth) & 0xFFFF;
        longer = (wide ? p.customWidth : p.customHeight) & 0xFFFF;
    }
    // These calls append 79 bytes, so an empty 160-byte record holds them.
    r.Byte(0x43)
        .U8(0x91, orientation)
        .U8(0x92, p.selectors[0])
        .U8(0x93, p.selectors[1])
        .U8(0x94, p.paperCode)
        .Pair16(0x95, 0xC2, shorter, longer)
        .U8(0x96, p.sizeUnit)
        .Pair16(0x97, 0xC3, 0, 0)
        .U8(0x98, p.duplexSide)
        .U32(0x99, v.pageNumber)
        .Pair32(0x9A, v.width, v.height)
        .U8(0x9B, p.selectors[2])
        .U8(0x9C, v.encoderCode)
        .U8(0x9D, v.dataFormat)
        .U8(0x9E, v.layoutCode)
        .U8(0x9F, v.streamCount)
        .U8(0xA0, v.bitsPerPixel)
        .U8(0xA1, p.reserved)
        .Pair32(0xA2, v.width, v.height)
        .Byte(0x51);
}
