// Raster-operation kernels over runs of 32-bit words and of bytes.
//
// ROP2 code 0..15 (the Windows binary raster operation minus one): the result
// bit for pen bit p and destination bit d is bit 2p + d of the code; codes 16
// and above leave the destination unchanged. ROP3 code 0..255 (the Windows
// ternary raster-operation index): the result bit for pattern bit p, source
// bit s and destination bit d is bit 4p + 2s + d of the code. Only the low 8
// bits of a code argument count. Each kernel picks one dedicated loop per code
// and runs it over the whole run; the context is not used. All return 0.
#pragma once

#include <cstdint>

struct RND_PaintContext;

// ROP2 codes with their own handling in the painters.
inline constexpr int32_t RND_ROP2_COPY = 12; // R2_COPYPEN
inline constexpr int32_t RND_ROP2_XOR = 6;   // R2_XORPEN
inline constexpr int32_t RND_ROP2_AND = 8;   // R2_MASKPEN
inline constexpr int32_t RND_ROP2_NOP = 10;  // R2_NOP
// ROP3 codes with fixed meanings.
inline constexpr int32_t RND_ROP3_SRCCOPY = 0xCC;
inline constexpr int32_t RND_ROP3_PATCOPY = 0xF0;
inline constexpr int32_t RND_ROP3_DSTCOPY = 0xAA;

// destination[i] = ROP2(pen[i], destination[i]), i < count
int RND_Rop2Words(RND_PaintContext* context, int32_t count, uint32_t* destination,
                  const uint32_t* pen, int32_t code);
// destination[i] = ROP2(pen, destination[i])
int RND_Rop2WordsConst(RND_PaintContext* context, int32_t count, uint32_t* destination,
                       uint32_t pen, int32_t code);
int RND_Rop2Bytes(RND_PaintContext* context, int32_t count, uint8_t* destination,
                  const uint8_t* pen, int32_t code);
// destination[i] = ROP3(pattern[i], source[i], destination[i])
int RND_Rop3Words(RND_PaintContext* context, int32_t count, uint32_t* destination,
                  const uint32_t* source, const uint32_t* pattern, int32_t code);
int RND_Rop3Bytes(RND_PaintContext* context, int32_t count, uint8_t* destination,
                  const uint8_t* source, const uint8_t* pattern, int32_t code);
