// The painters' context: tag tables, the dual table and the tag writers.
#include "RND_PaintContext.h"

// Sets up the state span painters share and writes 2-bit tags into the tag plane a word at a time.
// RND_PaintContext_Init must run before either tag writer, because both take their edge masks and
// tag words from the tables it fills. RND_FillTag and RND_XorTag drop empty spans, then share one
// template that overwrites or XORs.
void RND_FillTagTables(RND_TagTables* tables) {
    for (int i = 0; i < 16; ++i) {
        tables->startMasks[i] = 0xFFFFFFFFu >> (2 * i);
        tables->endMasks[i] = 0xFFFFFFFFu << (30 - 2 * i);
    }
    for (uint32_t t = 0; t < 4; ++t) {
        tables->tagWords[t] = t * 0x55555555u;
    }
    tables->tagMask = 3;
    tables->bitsPerTag = 2;
    tables->bitsPerWord = 32;
    tables->tagsPerWord = 16;
    tables->tagsPerByte = 4;
    tables->tagValues = 4;
}

void RND_FillDualTable(uint8_t* table) {
    for (unsigned c = 0; c < 16; ++c) {
        // Reverses the four bits: c = 8 gives 1, so its entry is 14.
        const unsigned reversed = ((c & 1) << 3) | ((c & 2) << 1) | ((c & 4) >> 1) | ((c & 8) >> 3);
        table[c] = uint8_t(15 - reversed);
    }
}

uint8_t RND_DualRop3(const uint8_t* dualTable, uint8_t code) {
    // Code 0x88 (AND) becomes 0xEE (OR).
    return uint8_t((dualTable[code & 15] << 4) | dualTable[code >> 4]);
}

void RND_PaintContext_Init(RND_PaintContext* context, uint32_t* tagPlane, uint32_t* saveRow,
                           uint32_t* penRow, uint32_t* patternRow, int32_t capacity) {
    *context = RND_PaintContext{};
    // The context keeps the caller's pointers, so the buffers must outlive it.
    context->tagPlane = tagPlane;
    RND_FillTagTables(&context->tags);
    context->saveRow = saveRow;
    context->penRow = penRow;
    context->patternRow = patternRow;
    context->capacity = capacity;
    context->solidColourMask = 0xFFFFFFFFu;
    context->pixelMask = 0xFFFFFFFFu;
    RND_FillDualTable(context->dualTable);
}

namespace {

// Writes tag `tag` into pixels x0..x1 (x0 <= x1): the two edge words under
// their masks, whole words in between. `Xor` selects the XOR form.
template <bool Xor> void WriteTags(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag) {
    const RND_TagTables& t = context->tags;
    uint32_t* plane = context->tagPlane;
    // x0 and x1 index the plane and masks unchecked: they must be non-negative and within the
    // line.
    const int32_t first = x0 / 16;
    const int32_t last = x1 / 16;
    const uint32_t s = t.startMasks[x0 % 16];
    const uint32_t e = t.endMasks[x1 % 16];
    // The mask would turn RND_NO_TAG into tag 3, so callers must test for it first.
    const uint32_t v = t.tagWords[tag & 3];
    auto put = [&](uint32_t& w, uint32_t mask) {
        if constexpr (Xor) {
            w ^= v & mask;
        } else {
            w = (w & ~mask) | (v & mask);
        }
    };
    if (first == last) {
        // One word needs both masks at once: pixels 3..5 give 0x03FFFFFF & 0xFFF00000 =
        // 0x03F00000. Two separate puts would spill outside the span and XOR the shared pixels
        // twice.
        put(plane[first], s & e);
        return;
    }
    put(plane[first], s);
    for (int32_t k = first + 1; k < last; ++k) {
        if constexpr (Xor) {
            plane[k] ^= v;
        } else {
            plane[k] = v;
        }
    }
    put(plane[last], e);
}

} // namespace

int RND_FillTag(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag) {
    if (x0 <= x1) {
        WriteTags<false>(context, x0, x1, tag);
    }
    return 0;
}

// Repeating a call with the same span and tag restores the earlier tags; tag 0 changes nothing.
int RND_XorTag(RND_PaintContext* context, int32_t x0, int32_t x1, int32_t tag) {
    if (x0 <= x1) {
        WriteTags<true>(context, x0, x1, tag);
    }
    return 0;
}
