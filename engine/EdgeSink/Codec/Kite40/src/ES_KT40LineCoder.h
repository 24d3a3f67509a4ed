// The KT40 line coder: the coder state of one page (`ES_KT40LineCoder`), its
// pixel types and tolerance rules, the element line encoders that turn one
// band row into KT40 line code, and the self-contained block-mode core that
// codes a whole page through a block callback.
//
// A page is coded line by line. Every pixel is either part of a run copied
// from one of five candidates (left, above, above-left, above-right and a
// fifth one) or a literal whose channels are coded as differences to the left
// pixel. Within a tolerance that falls as the pending run grows, a pixel may
// be replaced by a near candidate; the replacement error is spread onto later
// literal pixels. The line slots keep the coded values, so a decoder that
// follows the code rebuilds exactly the lines the encoder saw.
//
// Use of the block-mode core, one record per page:
//   Create, SetBlockCallback, [SetFifthDistance, a tolerance setting],
//   WriteHeader, ResetCandidates, EncodeLine for each of the height rows,
//   Finish, Destroy.
#pragma once

#include <cstdint>

#include "ES_KT40CpuFeatures.h"

// Steps of the per-pixel loops, inlined whatever the optimiser's size estimate.
#define ES_KT40_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------------------
// Record

inline constexpr int32_t ES_KT40_LEFT_MARGIN = 128; // pixels in front of a line in its slot
inline constexpr int32_t ES_KT40_RIGHT_MARGIN = 12; // pixels behind it
inline constexpr int32_t ES_KT40_SLOT_EXTRA = ES_KT40_LEFT_MARGIN + ES_KT40_RIGHT_MARGIN;
inline constexpr int32_t ES_KT40_BLOCK_SIZE = 32768; // bytes handed to the block callback
inline constexpr int32_t ES_KT40_MAX_RUN = 17057;    // the longest run one symbol carries
inline constexpr int32_t ES_KT40_MAX_FIFTH = 32;     // the setter's cap of the fifth distance
inline constexpr int32_t ES_KT40_SENTINEL_ZONE = 32; // pixels before the line end where the
                                                     // run-stopper is rebuilt before a search

// One of the five candidates: its number (0 left, 1 above, 2 above-left,
// 3 above-right, 4 fifth) and its offset from the current pixel in working
// pixels.
struct ES_KT40Candidate {
    int32_t number;
    int32_t offset;
};

// Tolerance rule: (tolerance value, index 0..63, user value); the low byte of
// the result becomes the tolerance-table entry.
using ES_KT40ToleranceRule = int32_t (*)(int32_t value, int32_t index, void* user);
// Block callback: (block, byte count, user value). Only
// `ES_KT40LineCoder_WriteWord` passes its result on.
using ES_KT40BlockCallback = int32_t (*)(const uint8_t* block, int32_t count, void* user);

struct ES_KT40LineCoder {
    // The page.
    int32_t width;          // pixels per row
    int32_t height;         // rows per page
    int32_t toleranceValue; // input of the tolerance rule
    uint32_t pixelType;     // element type
    int32_t orderSign;      // -1, 0, +1: which end of a four-byte source pixel is dropped
    int32_t sourceBytes;    // bytes per pixel of a source row
    int32_t workBytes;      // bytes per pixel in the line slots: 1, 2 or 4
    uint32_t fillByte;      // 0 or 255: the slots' content at creation, margins included
    int32_t fifthDistance;  // 1: above and two to the right; else that many to the left

    // Owned storage and the bit writer.
    uint8_t* lineBuffer;  // two slots of (width + 140) working pixels
    uint8_t* errorBuffer; // the same, signed coding errors (input minus coded)
    uint32_t errorClean;  // bit s: error slot s (the line number's parity) is known to be
                          // all 0, so the line encoders need not clear it; whoever writes
                          // errors other than through them clears the bits
    uint8_t* block;       // code waiting for the block callback (or the caller's buffer)
    int32_t blockPos;     // bytes filled in the block
    uint32_t bitAcc;      // low byte: the partly filled byte, first bit in bit 7
    int32_t bitCount;     // 0..7 bits used in that byte

    // Adaptive state of the line encoders (kept together: the encoder stage
    // saves and restores this stretch of the record as one piece).
    uint8_t* curLine;
    uint8_t* prevLine;
    uint8_t* curError;
    uint8_t* prevError;
    ES_KT40Candidate candidates[5];
    ES_KT40Candidate* mtf[5]; // move-to-front list, most recently matched first
    int32_t diffusion[4];     // error offsets: left, above, above + 1, above + 3
    int32_t lineNumber;       // rows coded so far; its parity picks the slots
    int32_t pendingRun;       // pixels of the run not yet written
    int32_t modeIndex;        // mode-code column of the pending run
    int32_t lastRun;          // 1 after a written run shorter than 17057
    int32_t codeRow;          // 0 or 1: the row of the mode codes in use

    // Settings.
    uint8_t tolerance[64]; // largest accepted channel distance by pending run length
    ES_KT40ToleranceRule toleranceRule;
    void* toleranceUser;
    ES_KT40BlockCallback blockCallback;
    void* blockUser;
};

// What a pixel type is made of (the types without an entry have none).
struct ES_KT40PixelTypeInfo {
    int32_t sourceBytes;
    int32_t workBytes;
    uint32_t fillByte;
    int32_t fifthDefault;
    int32_t orderSign;
    int32_t headerBits; // bits per pixel in the page header
    int32_t headerTags; // tag bits in the page header
};

// The entry of `type`, or null for a type without a line encoder.
const ES_KT40PixelTypeInfo* ES_KT40GetPixelType(uint32_t type);

// ---------------------------------------------------------------------------
// Tolerance rules and record settings

int32_t ES_KT40ToleranceDefault(int32_t value, int32_t index, void* user);
int32_t ES_KT40ToleranceLinear(int32_t value, int32_t index, void* user);
// Byte `index` of the tolerance table of the record given as user value.
int32_t ES_KT40ToleranceFromTable(int32_t value, int32_t index, void* user);

// Clamps to 0..32, 0 meaning the type's default; stores and returns it. The
// record must not be null.
int32_t ES_KT40LineCoder_SetFifthDistance(ES_KT40LineCoder* coder, int32_t distance);
// Stores the rule and its user value and rebuilds the table.
void ES_KT40LineCoder_SetToleranceRule(ES_KT40LineCoder* coder, ES_KT40ToleranceRule rule,
                                       void* user);
// Copies 64 bytes into the table; the rule becomes `ES_KT40ToleranceFromTable`.
void ES_KT40LineCoder_SetToleranceTable(ES_KT40LineCoder* coder, const uint8_t* table);
// Entry i = low byte of rule(tolerance value, i, user value); no rule means
// the default rule.
void ES_KT40LineCoder_BuildToleranceTable(ES_KT40LineCoder* coder);

// ---------------------------------------------------------------------------
// Element line encoders and their companions

// Codes one source row (width pixels of the source bytes each) and leaves the
// run state, the row and the incremented line number in the record.
using ES_KT40LineEncoder = void (*)(ES_KT40LineCoder* coder, const uint8_t* row);

// Places the lines for the coming row and sets the candidate and diffusion
// offsets.
void ES_KT40LineCoder_PrepareLine(ES_KT40LineCoder* coder);
// Copies the row into the current line slot and clears the current error line.
void ES_KT40LineCoder_LoadRow(ES_KT40LineCoder* coder, const uint8_t* row);
// Writes the run-stopper byte (the first byte of pixel `position` of the
// current line): bit k is the complement of bit k of candidate k's pixel.
void ES_KT40LineCoder_SetSentinel(ES_KT40LineCoder* coder, int32_t position);
// Numbers the candidates 0 to 4 and puts the list in that order.
ES_KT40LineCoder* ES_KT40LineCoder_InitCandidates(ES_KT40LineCoder* coder);
void ES_KT40LineCoder_GetFillByte(const ES_KT40LineCoder* coder, uint8_t* fill);
void ES_KT40LineCoder_SetRunState(ES_KT40LineCoder* coder, int32_t pending, int32_t mode,
                                  int32_t lastRun);
void ES_KT40LineCoder_GetRunState(const ES_KT40LineCoder* coder, int32_t* pending, int32_t* mode,
                                  int32_t* lastRun);
// Moves entry `index` of a five-entry list to the front.
void ES_KT40MoveToFront(int32_t index, int32_t* list);

// Line encoders: the bit writer appends to the block with no test of its
// fill level (the caller leaves room for a line's worst case and 8 bytes more).
void ES_KT40LineCoder_EncodeType0(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType1(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType1Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType1Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType2(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType2Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType2Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType3(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType3Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType3Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType9(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType10(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType31(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType31Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType31Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType55(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType55Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType55Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType130(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType130Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_EncodeType130Sse(ES_KT40LineCoder* coder, const uint8_t* row);

// Block-mode encoders: the same code; every full block of 32,768 bytes goes
// to the block callback and the block starts again at 0.
void ES_KT40LineCoder_BlockEncodeType0(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType1(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType1Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType1Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType2(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType2Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType2Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType3(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType3Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType3Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType9(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType10(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType31(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType31Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType31Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType55(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType55Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType55Sse(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType130(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType130Mmx(ES_KT40LineCoder* coder, const uint8_t* row);
void ES_KT40LineCoder_BlockEncodeType130Sse(ES_KT40LineCoder* coder, const uint8_t* row);

// The line encoder of a pixel type for a feature set (the SSE form when the
// SSE bit is set, else the MMX form when the MMX bit is set, else the plain
// form), or null for a type without one. Reports nothing.
ES_KT40LineEncoder ES_KT40LineCoder_FindLineEncoder(uint32_t features, uint32_t type);
// The block-mode encoder chosen by the same table, or null.
ES_KT40LineEncoder ES_KT40LineCoder_SelectBlockEncoder(uint32_t features, uint32_t type);

// ---------------------------------------------------------------------------
// Block-mode core

// A zeroed record for the page with its buffers and the default tolerance
// rule, or null (type without an encoder, negative or too large a size, no
// memory).
ES_KT40LineCoder* ES_KT40LineCoder_Create(int32_t width, int32_t height, int32_t toleranceValue,
                                          uint32_t type);
void ES_KT40LineCoder_Destroy(ES_KT40LineCoder* coder);
void ES_KT40LineCoder_SetBlockCallback(ES_KT40LineCoder* coder, ES_KT40BlockCallback callback,
                                       void* user);
// Hands the 16-byte page header to the block callback in four 4-byte pieces.
void ES_KT40LineCoder_WriteHeader(ES_KT40LineCoder* coder);
ES_KT40LineCoder* ES_KT40LineCoder_ResetCandidates(ES_KT40LineCoder* coder);
// Codes one row with the block-mode encoder of the type and the features.
void ES_KT40LineCoder_EncodeLine(ES_KT40LineCoder* coder, const uint8_t* row);
// Writes the end of data and hands the last partial block to the callback.
void ES_KT40LineCoder_Finish(ES_KT40LineCoder* coder);
// Hands `value` as four big-endian bytes to the callback; its result, or -1
// without a record or a callback.
int32_t ES_KT40LineCoder_WriteWord(ES_KT40LineCoder* coder, uint32_t value);
