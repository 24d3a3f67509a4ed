// Resource requests and colour defaults (see SIF_Resource.h).
#include "SIF_Resource.h"

#include <cstring>

#include "vast/bytes.h"

// Translates requests for filter, curve, colour and KT40 parameters into category and index pairs
// for the resource library, and fills the default colour blocks. The host's two entries must be
// bound before the first request, as a null host is the one case checked. Buffers are passed back
// just as the library returns them, except the KT40 table: that is copied into the host and
// adjusted there, so the next successful call overwrites what earlier pointers show.
void* SIF_RequestBuffer(const SIF_ResourceHost* host, RES_Category request) {
    return host != nullptr ? host->getBuffer(request.category, request.index) : nullptr;
}

int32_t SIF_RequestNumber(const SIF_ResourceHost* host, RES_Category request) {
    return host != nullptr ? host->getNumber(request.category, request.index) : 0;
}

void* SIF_GetFilterParameters(int32_t index, const SIF_ResourceHost* host, int32_t kind) {
    if (host == nullptr) {
        return nullptr;
    }
    switch (kind) {
    case SIF_KIND_SCREEN:
        return SIF_RequestBuffer(host, {RES_CATEGORY_SCREEN, index + 3000});
    case SIF_KIND_TRAPPING:
        return SIF_RequestBuffer(host, {RES_CATEGORY_TRAPPING, index});
    case SIF_KIND_EDGE_ENHANCE:
        return SIF_RequestBuffer(host, {RES_CATEGORY_EDGE_ENHANCE, index});
    case SIF_KIND_DIGITAL_FILTER:
        return SIF_RequestBuffer(host, {RES_CATEGORY_DIGITAL_FILTER, index});
    default:
        // The caller takes the index itself in place of a block.
        return reinterpret_cast<void*>(intptr_t(index));
    }
}

void* SIF_GetToneCurve(const SIF_ResourceHost* host, int32_t number, int32_t kind) {
    if (host == nullptr) {
        return nullptr;
    }
    if (kind == 0) {
        return SIF_RequestBuffer(host, {RES_CATEGORY_TONE_CURVE, 4000});
    }
    if (kind == 1) {
        // Curve 2 is requested as index 4502.
        return SIF_RequestBuffer(host, {RES_CATEGORY_TONE_CURVE, 4500 + number});
    }
    return nullptr;
}

void* SIF_GetColorTable(const SIF_ResourceHost* host, int32_t number) {
    return SIF_RequestBuffer(host, {RES_CATEGORY_COLOUR_TABLE, number});
}

uint8_t* SIF_GetKT40StrategyTable(SIF_ResourceHost* host, int32_t mode, int32_t strategy,
                                  int32_t setIndex) {
    if (host == nullptr || mode != 2 || setIndex < 0 || setIndex >= SIF_KT40_SETS) {
        return nullptr;
    }
    const void* source = SIF_RequestBuffer(host, {RES_CATEGORY_LIMITS, 1000 + strategy});
    if (source == nullptr) {
        return nullptr;
    }
    // Copies all four sets, 816 bytes, so the source block must be at least that long. The ratios
    // below are written to the copy and leave the library's block unchanged.
    std::memcpy(host->kt40Parameters, source, sizeof(host->kt40Parameters));
    // Strategy 0 reads render set 1; every other strategy reads set 0.
    const auto& set = host->renderSets[strategy != 0 ? 0 : 1];
    const uint32_t d = uint32_t(set.sizeWord) + (set.depth != 0 ? 1u : 0u);
    if (host->kt40BudgetIndex != 0) {
        const uint32_t budget =
            uint32_t(SIF_RequestNumber(host, {RES_CATEGORY_LIMITS, host->kt40BudgetIndex}));
        // Both in 64 bits: a large page or budget overflows 32.
        const uint64_t numerator = uint64_t(host->pageWidth) * host->pageHeight * d;
        // The halving drops an odd unit, so a budget of 1 counts as zero. A 5000 by 7000 page with
        // d = 4 and budget 64 gives 140000000 / 33554432, about 4.17.
        const uint64_t denominator = uint64_t(budget / 2) << 20;
        // A zero budget leaves the ratios as the library gave them.
        if (denominator != 0) {
            const float ratio = float(double(numerator) / double(denominator));
            uint32_t bits;
            std::memcpy(&bits, &ratio, 4);
            for (int32_t k = 0; k < SIF_KT40_SETS; ++k) {
                // The float's bit pattern goes to byte 4 of each set, at offsets 4, 208, 412 and
                // 616.
                vast::store_le32(host->kt40Parameters + k * SIF_KT40_SET_BYTES + 4, bits);
            }
        }
    }
    return host->kt40Parameters + setIndex * SIF_KT40_SET_BYTES;
}

uint8_t* SIF_ClearColorAdjust(uint8_t* adjust) {
    std::memset(adjust, 0, 4);
    return adjust;
}

int SIF_SetDefaultToneCurves(uint8_t* curves, uint8_t* levels) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* curve = curves + c * 66;
        for (int half = 0; half < 2; ++half) {
            for (int i = 0; i < 33; ++i) {
                // Point 31 is 248; point 32 would be 256, which a byte would wrap to 0, so it is
                // set to 255.
                curve[half * 33 + i] = i == 32 ? 255 : uint8_t(8 * i);
            }
        }
    }
    std::memset(levels, 6, 24);
    return 0;
}

void SIF_SetDefaultColorSetting(uint8_t* block) {
    if (block == nullptr) {
        return;
    }
    // Clearing must come first, since the stores below fill in just the non-zero defaults. The
    // block must hold all 14380 bytes.
    std::memset(block, 0, SIF_COLOR_PARAMETER_BYTES);
    for (int i = 0; i < 3; ++i) {
        vast::store_le32(block + 16 + 8 * i, 6500);
        vast::store_le32(block + 20 + 8 * i, 10);
    }
    vast::store_le16(block + 52, 1);
    vast::store_le16(block + 54, 3);
    vast::store_le32(block + 56, 0x101);
    vast::store_le32(block + 60, 0x101);
    vast::store_le32(block + 64, 0x102);
}
