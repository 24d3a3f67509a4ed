// Requests to the resource-parameter library (category, index) and the small
// functions through which the image filters, the printer sink, the colour
// module and the KT40 coder ask for them; also the colour defaults.
//
// Categories: 100 page limits, KT40 strategies and budgets; 101 colour
// tables; 102 halftone screens (3000 + screen); 103 tone curves (4000, and
// 4500 + curve); 104 trapping, 105 edge-enhancement and 106 digital-filter
// parameters.
#pragma once

#include <cstdint>

// The two entries of the resource library, bound by name at engine start.
typedef void* (*RES_GetBufferFn)(int32_t category, int32_t index);
typedef int32_t (*RES_GetNumberFn)(int32_t category, int32_t index);

// One request to the resource library: a category and an index.
struct RES_Category {
    int32_t category;
    int32_t index;
};

inline constexpr int32_t RES_CATEGORY_LIMITS = 100;
inline constexpr int32_t RES_CATEGORY_COLOUR_TABLE = 101;
inline constexpr int32_t RES_CATEGORY_SCREEN = 102;
inline constexpr int32_t RES_CATEGORY_TONE_CURVE = 103;
inline constexpr int32_t RES_CATEGORY_TRAPPING = 104;
inline constexpr int32_t RES_CATEGORY_EDGE_ENHANCE = 105;
inline constexpr int32_t RES_CATEGORY_DIGITAL_FILTER = 106;

inline constexpr int32_t SIF_KT40_SET_BYTES = 204;
inline constexpr int32_t SIF_KT40_SETS = 4;

// What these functions need of the engine context: the bound entries and,
// for the KT40 strategy table, its parameter area and page geometry. The
// engine context keeps one of these.
struct SIF_ResourceHost {
    RES_GetBufferFn getBuffer;
    RES_GetNumberFn getNumber;
    uint8_t kt40Parameters[SIF_KT40_SET_BYTES * SIF_KT40_SETS];
    int32_t kt40BudgetIndex;
    uint16_t pageWidth;
    uint16_t pageHeight;
    struct {
        int32_t sizeWord; // first size word of the render format set
        uint8_t depth;
    } renderSets[2];
};

// Asks the resource library for a table or a number (the host's bound
// entries; a null host gives null or 0).
void* SIF_RequestBuffer(const SIF_ResourceHost* host, RES_Category request);
int32_t SIF_RequestNumber(const SIF_ResourceHost* host, RES_Category request);

// Stage kinds of SIF_GetFilterParameters.
inline constexpr int32_t SIF_KIND_SCREEN = 8;
inline constexpr int32_t SIF_KIND_TRAPPING = 0x3001;
inline constexpr int32_t SIF_KIND_EDGE_ENHANCE = 0x3002;
inline constexpr int32_t SIF_KIND_DIGITAL_FILTER = 0x3004;

// The parameter block of a filter kind; for other kinds the index itself,
// returned in place of an address. Null for a null host.
void* SIF_GetFilterParameters(int32_t index, const SIF_ResourceHost* host, int32_t kind);
// Kind 0: the 1,024-byte table of four curves (any number); kind 1: curve
// `number` (256 bytes); other kinds null.
void* SIF_GetToneCurve(const SIF_ResourceHost* host, int32_t number, int32_t kind);
void* SIF_GetColorTable(const SIF_ResourceHost* host, int32_t number);
// Copies strategy `strategy` into the host's parameter area, sets the page
// ratio of all four sets from the page budget (when a budget index is set),
// and returns set `setIndex` of the copy; null for a null host, a mode other
// than 2 or a set index outside 0-3.
uint8_t* SIF_GetKT40StrategyTable(SIF_ResourceHost* host, int32_t mode, int32_t strategy,
                                  int32_t setIndex);
uint8_t* SIF_ClearColorAdjust(uint8_t* adjust);
// Four curves of 33 input and 33 output points, all identity; 24 level
// bytes of 6.
int SIF_SetDefaultToneCurves(uint8_t* curves, uint8_t* levels);
inline constexpr int32_t SIF_COLOR_PARAMETER_BYTES = 14380;
void SIF_SetDefaultColorSetting(uint8_t* block);
