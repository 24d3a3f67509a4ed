// The colour-parameter block: the 14,380-byte record through which the
// graphics library configures colour matching (KR_Initialize,
// KR_SetColorParameter), and the engine's private copy of it that colour
// matching reads and, at each set-up, partly rewrites.
//
// The block is byte-exact and little-endian. The words the 32-bit product
// kept engine addresses in (profile contexts, colour tables, pool, engine
// context, self) stay 0 in our copy; the engine keeps its pointers beside the
// block in CM_ColorParameter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CM_ColorTable.h"

struct SYS_OutputMemory;
struct CM_ProfileContext;

// Object classes of colour matching (any other value counts as graphics).
inline constexpr int32_t CM_CLASS_GRAPHICS = 0;
inline constexpr int32_t CM_CLASS_TEXT = 1;
inline constexpr int32_t CM_CLASS_IMAGE = 2;
inline constexpr int32_t CM_CLASSES = 3;

// Bits of a class word.
inline constexpr uint32_t CM_CLASS_ENABLE = 0x1;         // enables 0x18, 0x380, 0x20, 0x40
inline constexpr uint32_t CM_CLASS_GRAY_LUMINANCE = 0x2; // gray colour replaced by its luminance
inline constexpr uint32_t CM_CLASS_BLACK_RULE = 0x4;     // non-white gray becomes black
inline constexpr uint32_t CM_CLASS_INPUT_CORRECTION = 0x18;
inline constexpr uint32_t CM_CLASS_PROFILE1 = 0x20; // source profile 1 on single colours
inline constexpr uint32_t CM_CLASS_PROFILE2 = 0x40; // source profile 2 on runs
inline constexpr uint32_t CM_CLASS_ADJUSTMENT = 0x380;
inline constexpr uint32_t CM_CLASS_KEEP_CURVES = 0x400;   // curve building leaves the curves
inline constexpr uint32_t CM_CLASS_NO_CURVES = 0x800;     // no output curves
inline constexpr uint32_t CM_CLASS_SIMPLE_BLACK = 0x1000; // simple black, no colour table

// Bits of the global flags.
inline constexpr uint32_t CM_GLOBAL_SKIP_SETUP = 0x3;    // both set: set-up does nothing
inline constexpr uint32_t CM_GLOBAL_NO_CONVERSION = 0x4; // colours stay RGB or gray

// Output modes (offset 54).
inline constexpr uint16_t CM_OUTPUT_RGB0 = 0;
inline constexpr uint16_t CM_OUTPUT_RGB1 = 1;
inline constexpr uint16_t CM_OUTPUT_CMYK = 3;  // any value other than 0, 1, 4 and 5
inline constexpr uint16_t CM_OUTPUT_BLACK = 4; // one channel: amount of black
inline constexpr uint16_t CM_OUTPUT_GRAY = 5;  // one channel: gray level

// Curves of one class's tone-curve set.
inline constexpr int CM_CURVE_K = 0;
inline constexpr int CM_CURVE_Y = 1;
inline constexpr int CM_CURVE_M = 2;
inline constexpr int CM_CURVE_C = 3;
inline constexpr int CM_CURVE_GRAY = 4;

// Colour temperature and gamma code of one class.
struct CM_Temperature {
    uint32_t temperature; // 0 or 6500 (neutral), 5000, 9300
    uint32_t gammaCode;   // 0 or 10 (gamma 1.0), 14, 18, 22, 26
};
static_assert(sizeof(CM_Temperature) == 8);

// Brightness, contrast and saturation of one class, -100..100.
struct CM_AdjustmentBytes {
    int8_t brightness;
    int8_t contrast;
    int8_t saturation;
    uint8_t unused;
};
static_assert(sizeof(CM_AdjustmentBytes) == 4);

// Level parameters of one curve: how far the shadow end and the points at 85
// and 170 move.
struct CM_LevelGroup {
    int8_t shadow;
    int8_t point85;
    int8_t point170;
    uint8_t unused;
};
static_assert(sizeof(CM_LevelGroup) == 4);

// Input correction of one class, computed at set-up (1,688 bytes).
struct CM_InputCorrection {
    uint16_t curves[3][256]; // linearising curves of blue, green, red
    int32_t matrix[12];      // 3x4, 16.16: rows red, green, blue out; columns R, G, B in, offset
    int32_t reserved;        // 0
    // outputs (red, green, blue) of the corners LLL, HLL, LHL, HHL, LLH, HLH,
    // LHH, HHH (red, green, blue at 0xEFFF or 0xFFFF)
    int32_t highlight[24];
    int32_t highlightFlag; // 1 when the cube is used
};
static_assert(sizeof(CM_InputCorrection) == 1688);
static_assert(offsetof(CM_InputCorrection, matrix) == 1536);
static_assert(offsetof(CM_InputCorrection, reserved) == 1584);
static_assert(offsetof(CM_InputCorrection, highlight) == 1588);
static_assert(offsetof(CM_InputCorrection, highlightFlag) == 1684);

// Brightness, contrast and saturation matrix and gray gain of one class,
// computed at set-up (56 bytes).
struct CM_Adjustment {
    int32_t matrix[12]; // 3x4, 16.16; the offset column's integer part is used
    int32_t grayGain;   // 16.16
    int32_t grayOffset; // 16.16, integer part used
};
static_assert(sizeof(CM_Adjustment) == 56);
static_assert(offsetof(CM_Adjustment, grayGain) == 48);

// K, Y, M, C and gray curves of one class (1,280 bytes).
struct CM_ToneCurves {
    uint8_t curve[5][256]; // CM_CURVE_*
};
static_assert(sizeof(CM_ToneCurves) == 1280);

// The words at 10284..10307 that the 32-bit engine filled with addresses.
// They share their bytes with the start of the curve work area; curve
// building saves and restores them.
struct CM_EngineWords {
    uint32_t colourTables[3];
    uint32_t pool;
    uint32_t engineContext;
    uint32_t self;
};
static_assert(sizeof(CM_EngineWords) == 24);

struct KR_ColorParameter {
    uint32_t globalFlags;              // 0
    uint32_t classWords[3];            // 4 + 4n
    CM_Temperature temperature[3];     // 16 + 8n
    CM_AdjustmentBytes adjustment[3];  // 40 + 4n
    uint16_t mappingWord;              // 52
    uint16_t outputMode;               // 54, CM_OUTPUT_*
    uint32_t tableSelectors[3];        // 56 + 4n: byte 0 colour table, byte 1 gray curve
    uint8_t density[3][4];             // 68 + 4n: byte 0 the density
    CM_LevelGroup levels[3][4];        // 80 + 16n: K, Y, M, C
    CM_InputCorrection correction[3];  // 128 + 1688n
    CM_Adjustment adjustmentRecord[3]; // 5192 + 56n
    uint8_t workArea[52];              // 5360
    char profilePath1[512];            // 5412, zero-terminated; empty for none
    char profilePath2[512];            // 5924
    uint32_t profileContext1;          // 6436, engine-owned: 0
    uint32_t profileContext2;          // 6440, engine-owned: 0
    CM_ToneCurves toneCurves[3];       // 6444 + 1280n
    union {
        uint8_t curveWork[3][1280]; // 10284: curve building's three curve sets
        CM_EngineWords engine;      // engine-owned: 0
    };
    uint8_t lastTable[256]; // 14124, not read
};
static_assert(sizeof(KR_ColorParameter) == 14380);
static_assert(offsetof(KR_ColorParameter, classWords) == 4);
static_assert(offsetof(KR_ColorParameter, temperature) == 16);
static_assert(offsetof(KR_ColorParameter, adjustment) == 40);
static_assert(offsetof(KR_ColorParameter, mappingWord) == 52);
static_assert(offsetof(KR_ColorParameter, outputMode) == 54);
static_assert(offsetof(KR_ColorParameter, tableSelectors) == 56);
static_assert(offsetof(KR_ColorParameter, density) == 68);
static_assert(offsetof(KR_ColorParameter, levels) == 80);
static_assert(offsetof(KR_ColorParameter, correction) == 128);
static_assert(offsetof(KR_ColorParameter, adjustmentRecord) == 5192);
static_assert(offsetof(KR_ColorParameter, workArea) == 5360);
static_assert(offsetof(KR_ColorParameter, profilePath1) == 5412);
static_assert(offsetof(KR_ColorParameter, profilePath2) == 5924);
static_assert(offsetof(KR_ColorParameter, profileContext1) == 6436);
static_assert(offsetof(KR_ColorParameter, profileContext2) == 6440);
static_assert(offsetof(KR_ColorParameter, toneCurves) == 6444);
static_assert(offsetof(KR_ColorParameter, curveWork) == 10284);
static_assert(offsetof(KR_ColorParameter, engine) == 10284);
static_assert(offsetof(KR_ColorParameter, lastTable) == 14124);

// The colour-parameter object: the engine's copy of the block and, beside it,
// what the engine owns.
struct CM_ColorParameter {
    KR_ColorParameter block;
    SYS_OutputMemory* pool; // the output memory that holds the object
    void* engineContext;    // through which resource tables are requested
    CM_ProfileContext* profiles[2];
    const CM_ColorTable* colourTables[3];
    CM_TableAxes axes[3]; // the tables' folded curves, made on first use
};

// The object from a (mapped) block: a copy in the output memory `pool`, with
// the pool and the engine context kept beside it. Null for a null block or
// pool, or when the pool has no room.
CM_ColorParameter* CM_ColorParameter_Create(const KR_ColorParameter* block, SYS_OutputMemory* pool,
                                            void* engineContext);
// Copies a new block over the object except the engine's words (the
// colour-table references, pool, engine context and self words, and the two
// profile-context words), which keep their values. Always -1; with a null
// argument nothing is copied.
int32_t CM_ColorParameter_Update(CM_ColorParameter* object, const KR_ColorParameter* block);
// Returns the object to its pool; 0.
int32_t CM_ColorParameter_Destroy(CM_ColorParameter* object);
