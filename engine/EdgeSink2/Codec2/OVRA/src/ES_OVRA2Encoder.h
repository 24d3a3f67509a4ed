// The OVRA2 line encoder (encoder type 0x2001): the last stage of the
// printer sink's chain. It models each rendered line against itself and the
// line above with five predictors in a move-to-front list and hands the
// resulting symbols (runs, literals, table switches) to a Huffman back-end,
// which writes the page's code streams.
//
// The symbol stream (one per page), which a decoder mirrors:
// - pixels in raster order; pixel 0 of every line is a solid 0xFF pixel
//   (flags 0) put in front of the line's own pixels 1..width-1;
// - Run(index, length 1..17057): `length` pixels each equal to the reference
//   of the predictor at list position index + continuation flag; runs go on
//   across line ends; the predictor moves to the front of the list;
// - Literal: one pixel as the difference of each component to the left
//   pixel;
// - SwitchTable: the back-end toggles its symbol-code table (at most once a
//   line, at its end).
// The continuation flag is 1 after a run shorter than 17057 pixels and 0
// after a run of exactly 17057 and after a literal. References outside the
// page read the background: 0 for one-byte pixels, 0xFF in every byte for
// four-byte pixels under layouts 1 and 5.
#pragma once

#include <cstdint>

#include "ES_EdgeSink2Mgr.h"
#include "ES_OVRA2Coder.h"
#include "ES_OVRA2EncodeStrictMatch.h"
#include "ES_Types.h"
#include "SYS_Pool.h"

// Null when the pool is exhausted, the configurations are missing or their
// layouts have no back-end. The configurations are copied (the layout value,
// when not 0, into word 0 of both copies).
ES_Stage* ES_OVRA2Encoder_Create(
    int32_t layout, const ES_StageInfo* info, int32_t mode, int32_t firstBits, uint32_t firstDepth,
    const ES_PixelFormat* firstFormat, const ES_OVRA2PredictorConfig* firstConfig,
    int32_t secondBits, uint32_t secondDepth, const ES_PixelFormat* secondFormat,
    const ES_OVRA2PredictorConfig* secondConfig, ES_BandStore* store, ENG_StreamSet* streams,
    int32_t reserved, const uint8_t* tagToLevel, const uint8_t* levelToTag, SYS_OutputMemory* pool);
void ES_OVRA2Encoder_SetSlots(ES_Stage* encoder);

// What the OVRA2 and LRLE2 encoders share at the start of a page.
//
// The pixel size (1 for colour types 0 and 1, 4 for 2..4) and background (0
// for one-byte pixels; 255 under layouts 1 and 5, 0 under layout 4 for
// four-byte pixels) of a page; false for a page the encoders cannot code:
// another colour type or layout, bytes per pixel that differ from the pixel
// size, a distance outside 1..32 or beyond the left margin, or a band store
// whose lines cannot hold the page and the stage's margins.
bool ES_OVRA2_PageModel(const ES_PixelFormat* format, const ES_OVRA2PredictorConfig* predictor,
                        const ES_StageInfo* info, const ES_BandStore* store, int32_t width,
                        int32_t height, int32_t* pixelSize, uint8_t* background);
// The line above the first line of a page: a band-store line of one
// background span with background spans over both margins; null when the
// store has no free line.
ES_Line* ES_OVRA2_BackgroundLine(ES_BandStore* store, const ES_StageInfo* info, int32_t width,
                                 uint8_t tag, uint8_t background);

// What the two encoders share at the end of a page and of their life; E is
// either encoder's record (store, previous, stage, coder, pool, pagesFinished).
//
// The line held as the line above goes back to the band store.
template <typename E> void ES_Encoder2_ReleasePrevious(E* e) {
    if (e->previous != nullptr) {
        ES_BandStore_ReleaseLine(e->store, e->previous);
        e->previous = nullptr;
    }
}
// The stage and the back-end finish the page even after a failure (`failed`
// not 0), so nothing stays open: the page's code bytes, or -1.
template <typename E> int ES_Encoder2_FinishPage(E* e, int failed) {
    if (e->stage->Finish(e->stage) != 0) {
        failed = -1;
    }
    const int n = e->coder->Finish(e->coder);
    ES_Encoder2_ReleasePrevious(e);
    if (failed != 0 || n < 0) {
        return -1;
    }
    ++e->pagesFinished;
    return n;
}
template <typename E> int ES_Encoder2_Destroy(E* e) {
    ES_Encoder2_ReleasePrevious(e);
    ES_BandStore_Release(e->store);
    if (e->stage != nullptr) {
        e->stage->Destroy(e->stage);
    }
    if (e->coder != nullptr) {
        e->coder->Destroy(e->coder);
    }
    SYS_OutputFree(e->pool, e);
    return 0;
}
