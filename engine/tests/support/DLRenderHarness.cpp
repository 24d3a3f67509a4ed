/*
 * Builds the rendering chain in memory and captures what comes out of it: paints recorded through
 * the page manager are played by the renderer into the distributor, whose sink keeps each line as
 * runs of equal pixels. The constructor creates the parts in order of dependence and stops at the
 * first failure, leaving the later pointers null, so a caller has to check them before use. A test
 * starts a page, paints, calls Render, then reads the result with Pixels or At. The captured lines
 * last until the next raster starts, which clears them.
 */
#include "DLRenderHarness.h"

#include <cstring>

// The benchmark that builds this harness has no test framework.
#ifndef DLTEST_WITHOUT_GTEST
#include <gtest/gtest.h>
#endif

#include "ENG_Settings.h"
#include "ES_Factory.h"
#include "ES_OVRADecoder.h"
#include "SYS_TempFile.h"

namespace dltest {

namespace {

// The distributor is handed the address of ops, so this cast holds only while ops sits at the very
// start of CaptureSink.
CaptureSink* Self(ES_EdgeSink* s) {
    return reinterpret_cast<CaptureSink*>(s);
}

// Keeps a line as runs of equal pixels; checks that its spans tile the page
// and that raster spans point at their own pixels of the row.
void Keep(CaptureSink* c, const ES_Line* line) {
    const int32_t bpp = c->format.bytesPerPixel;
    std::vector<Run> runs;
    int32_t next = 0;
    bool good = true;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        // Span ends are inclusive and must follow on without gap or overlap. For a width of 10,
        // spans 0..3 and 4..9 move next from 0 to 4 to 10, which the check after the loop compares
        // with the width.
        if (e.x0 != next || e.x1 < e.x0) {
            good = false;
        }
        next = e.x1 + 1;
        const bool raster = (e.flags & ES_FLAG_RASTER) != 0;
        // A raster span with a wrong pointer is not read at all. Its pixels get no run, so At and
        // Pixels later report them with the marker value.
        if (raster && e.paint.pixels != line->pixels + size_t(e.x0) * bpp) {
            good = false;
            continue;
        }
        // A span marked as repeating the line above must hold its pixels.
        const bool sameAbove = (e.flags & ES_FLAG_SAME_ABOVE) != 0;
        if (sameAbove) {
            ++c->markedSpans;
        }
        // Stopping at the page width keeps an overlong span from reading beyond the row; such a
        // line is still counted as bad because next overshoots the width.
        for (int32_t x = e.x0; x <= e.x1 && x < c->width; ++x) {
            const uint8_t* p = raster ? e.paint.pixels + size_t(x - e.x0) * bpp : e.paint.colour;
            uint32_t v = 0;
            for (int32_t b = 0; b < bpp && b < 4; ++b) {
                // The first byte becomes the lowest: bytes 0x11, 0x22, 0x33 give 0x332211. Bytes
                // past the fourth are ignored.
                v |= uint32_t(p[b]) << (8 * b);
            }
            v &= c->mask;
            const int32_t tag = e.flags & ES_FLAG_TAG_MASK;
            // Runs merge across span borders, so the stored runs do not depend on how the line was
            // cut into spans. The tag must match too, since equal colours may carry different
            // tags.
            if (!runs.empty() && runs.back().x1 + 1 == x && runs.back().value == v &&
                runs.back().tag == tag) {
                runs.back().x1 = x;
            } else {
                runs.push_back({x, x, v, tag});
            }
            // The current line is appended only at the end of this function, so the last stored
            // line is the one above. On the first line of a raster there is nothing to compare
            // with. Mismatches are counted per pixel, and a pixel with no run above counts as one.
            if (sameAbove && !c->lines.empty()) {
                const std::vector<Run>& above = c->lines.back();
                bool equal = false;
                for (const Run& r : above) {
                    if (x >= r.x0 && x <= r.x1) {
                        equal = r.value == v;
                        break;
                    }
                }
                if (!equal) {
                    ++c->wrongSameAbove;
                }
            }
        }
    }
    if (next != c->width) {
        good = false;
    }
    if (!good) {
        ++c->badLines;
    }
    c->lines.push_back(std::move(runs));
    c->edgeCounts.push_back(line->edgeCount);
    c->rasterModes.push_back(line->rasterMode);
}

} // namespace

CaptureSink::CaptureSink() {
    std::memset(&ops, 0, sizeof(ops));
    ops.StartJob = [](ES_EdgeSink*, void*, int32_t) { return 0; };
    ops.EndJob = [](ES_EdgeSink*, int32_t) { return 0; };
    ops.StartPage = [](ES_EdgeSink*, int32_t, const ES_PageRecord*) { return 0; };
    ops.EndPage = [](ES_EdgeSink*, int32_t) { return 0; };
    // Only the per-raster captures and linesPut start afresh here; the counters of rasters, bad
    // lines and marked spans run on. The hook runs after the reset and before any forwarding.
    ops.StartRaster = [](ES_EdgeSink* s, void*, int32_t, int32_t width, int32_t height,
                         const ES_PixelFormat* format, const int32_t*, int32_t*,
                         const void*) {
        CaptureSink* c = Self(s);
        ++c->startRasters;
        c->width = width;
        c->height = height;
        c->format = *format;
        c->lines.clear();
        c->edgeCounts.clear();
        c->rasterModes.clear();
        c->linesPut = 0;
        if (c->onStartRaster) {
            c->onStartRaster();
        }
        return c->forward != nullptr ? c->forward->StartRaster(c->forward, width, height, format)
                                     : 0;
    };
    ops.FinishRaster = [](ES_EdgeSink* s) {
        CaptureSink* c = Self(s);
        ++c->finishRasters;
        // Only a negative result from the forward sink is passed on as failure; a positive one
        // becomes 0.
        return c->forward != nullptr && c->forward->FinishRaster(c->forward) < 0 ? -1 : 0;
    };
    ops.GetLine = [](ES_EdgeSink*) -> ES_Line* { return nullptr; };
    ops.PutLine = [](ES_EdgeSink* s, ES_Line* line) {
        CaptureSink* c = Self(s);
        // The comparison uses the count before the increment, so failPutAt is zero-based: 0 fails
        // the first line of a raster.
        const bool fail = c->linesPut++ == c->failPutAt;
        if (c->keepLines) {
            Keep(c, line);
        }
        // The line is handed on even when a failure is simulated: to the forward sink if there is
        // one, otherwise back to the store it came from.
        if (c->forward != nullptr) {
            return c->forward->PutLine(c->forward, line) != 0 || fail ? 1 : 0;
        }
        ES_BandStore_ReleaseLine(c->store, line);
        return fail ? 1 : 0;
    };
    ops.Destroy = [](ES_EdgeSink*) { return 0; };
}

// Sizes are in bytes and the blocks are counted in units of 8, hence the divisions here and the
// multiplications below. A maxWidth of 1000 gives the raster block 1048576 + 640000 = 1688576
// bytes, or 211072 units.
Harness::Harness(int32_t maxWidth, int32_t maxHeight, const std::string& tempDirectory,
                 size_t displayListBytes)
    // The renderer's buffers grow with the width, its image rows too; the
    // output memory has room for an OVRA2 encoder's 5 MiB of code buffers.
    : displayList_(displayListBytes / 8), raster_(((size_t(1) << 20) + size_t(maxWidth) * 640) / 8),
      outputBlock_(((size_t(8) << 20) + size_t(maxWidth) * 400) / 8) {
    void* addresses[2] = {displayList_.data(), raster_.data()};
    const size_t sizes[2] = {displayList_.size() * 8, raster_.size() * 8};
    memory = SYS_CreateJobMemory(addresses, sizes, 2, tempDirectory.c_str());
    void* outAddress = outputBlock_.data();
    size_t outSize = outputBlock_.size() * 8;
    output = SYS_CreateOutputMemory(&outAddress, &outSize, 1, tempDirectory.c_str());
    if (memory == nullptr || output == nullptr) {
        return;
    }
    colour.block.outputMode = 0; // colours pass through unchanged
    // Margins of the OVRA2 encoder, which a test may put behind the sink.
    const ES_StageInfo lines = {1, 0, 8, 0, 32, 3, 1, 1};
    store = ES_BandStore_Create(output, maxWidth, maxHeight, 4, &lines);
    sinkSettings_.sinkType = 0x7000; // none of the band output's own sinks
    ENG_DefaultFormatterSettings(&formatterSettings_);
    if (store == nullptr) {
        return;
    }
    sink.store = store;
    // The formatter and the decoder each receive a reference of their own, while the harness keeps
    // the one from creation and releases it in the destructor.
    formatter = ES_CreateEdgeSink(&formatterSettings_, ES_BandStore_AddRef(store), 0, nullptr, 600,
                                  600, output);
    const int32_t capacity =
        ES_GetEncoderOutputFactor(formatterSettings_.encoderType) * maxWidth * 4;
    reader = ES_CreateStream(ES_STREAM_FILE_READER, capacity, 4, nullptr, output);
    const ES_FormatSet& f = formatterSettings_.first;
    const ES_FormatSet& g = formatterSettings_.second;
    decoder =
        ES_OVRADecoder_Create(f.bitsPerComponent, f.depth, &f.format, g.bitsPerComponent, g.depth,
                              &g.format, ES_BandStore_AddRef(store), reader, nullptr, output);
    if (formatter == nullptr || reader == nullptr || decoder == nullptr) {
        return;
    }
    ES_OVRADecoder_SetSlots(decoder, &formatterSettings_);
    distributor = ES_Distributor_Create(&sinkSettings_, &sink.ops, &formatterSettings_, formatter,
                                        reader, decoder, store, output);
    renderer = RND_Renderer_Create(memory, 1, 1, maxWidth, maxHeight, &colour);
    if (distributor == nullptr || renderer == nullptr) {
        return;
    }
    ES_Distributor_StartJob(distributor, nullptr, 0);
    RND_Renderer_StartJob(renderer);
    pageManager = PM_PageManager_Create(memory, renderer, distributor, 1, 1, maxWidth, maxHeight,
                                        PM_MAX_CLIP_SAVE_LEVEL);
    generator = pageManager != nullptr ? pageManager->generator : nullptr;
    if (generator != nullptr) {
        // The levels are taken once everything is built, so the check in the destructor sees only
        // what pages left behind, not the chain's own allocations.
        heldJob_.Take(memory);
        heldOutput_.Take(output);
    }
}

Harness::~Harness() {
    // The page a test left open ends as a job's last page ends; the memories
    // then hold what they held before the first page.
    if (pageManager != nullptr) {
        PM_EndPage(pageManager);
    }
    const std::string job = heldJob_.Check(), out = heldOutput_.Check();
#ifndef DLTEST_WITHOUT_GTEST
    EXPECT_EQ(job, "") << "job memory";
    EXPECT_EQ(out, "") << "output memory";
#endif
    // Teardown runs in the reverse order of creation, with the memories last because the other
    // objects were created from them. The null checks cover a constructor that stopped early.
    if (pageManager != nullptr) {
        PM_PageManager_Destroy(pageManager);
    }
    if (renderer != nullptr) {
        RND_Renderer_EndJob(renderer);
        RND_Renderer_Destroy(renderer);
    }
    if (distributor != nullptr) {
        ES_Distributor_Destroy(distributor);
    }
    if (decoder != nullptr) {
        decoder->Destroy(decoder);
    }
    if (reader != nullptr) {
        reader->Destroy(reader);
    }
    if (formatter != nullptr) {
        formatter->Destroy(formatter);
    }
    if (store != nullptr) {
        ES_BandStore_Release(store);
    }
    if (output != nullptr) {
        SYS_DestroyOutputMemory(output);
    }
    if (memory != nullptr) {
        SYS_DestroyJobMemory(memory);
    }
}

int Harness::StartPage(int32_t width, int32_t height, int32_t colourType) {
    const int32_t parameter[4] = {colourType, 0, 0, 0};
    return PM_StartPage(pageManager, width, height, 0, parameter);
}

int Harness::StartPaint(uint32_t kind, uint32_t colourWord, uint32_t code) {
    return PM_Generator_StartPaint(generator, kind, colourWord, nullptr,
                                   PM_RopWord(PM_ROP_KIND_R2, code));
}

int Harness::EndPaint() {
    return PM_Generator_EndPaint(generator);
}

// Returns -1 if the page cannot be finished, otherwise the renderer's result. With keep the page
// stays open for inspection, also after a failure, and ending it falls to the caller or the
// destructor.
int Harness::Render(const RND_RenderParameter& parameter, bool keep) {
    page = nullptr;
    if (PM_FinishPage(pageManager, &page) != 0) {
        if (!keep) {
            PM_EndPage(pageManager);
        }
        return -1;
    }
    const RND_OutputLocation location = {-1, -1};
    const int r = RND_Renderer_Render(renderer, distributor, page, &parameter, 0, &location);
    if (!keep) {
        PM_EndPage(pageManager);
    }
    return r;
}

// Renders with the page's two targets set to the caller's files. The page is left open.
int Harness::RenderInto(FILE* target[2]) {
    page = nullptr;
    if (PM_FinishPage(pageManager, &page) != 0) {
        return -1;
    }
    page->target[0] = target[0];
    page->target[1] = target[1];
    page->fallbackFlag = 1;
    const int r = RND_Renderer_Render(renderer, distributor, page, nullptr, 0, nullptr);
    // The files belong to the caller, so the page, which outlives this call, must not keep
    // pointers to them.
    page->target[0] = page->target[1] = nullptr;
    return r;
}

// Expands the runs into a full page, row by row. Pixels that no run covers keep the marker
// 0xDEADBEEF with tag 3, so missing output shows up in a comparison; with keepLines off, that is
// the whole page.
std::vector<refraster::Pixel> Harness::Pixels() const {
    std::vector<refraster::Pixel> out(size_t(sink.width) * sink.height,
                                      refraster::Pixel{0xDEADBEEF, 3});
    for (size_t y = 0; y < sink.lines.size() && y < size_t(sink.height); ++y) {
        for (const Run& r : sink.lines[y]) {
            for (int32_t x = r.x0; x <= r.x1; ++x) {
                out[y * sink.width + x] = refraster::Pixel{r.value, r.tag};
            }
        }
    }
    return out;
}

// Looks up one pixel without expanding the page, and returns the same marker as Pixels for a
// position outside the captured lines or runs.
refraster::Pixel Harness::At(int32_t x, int32_t y) const {
    if (y >= 0 && size_t(y) < sink.lines.size()) {
        for (const Run& r : sink.lines[size_t(y)]) {
            if (x >= r.x0 && x <= r.x1) {
                return {r.value, r.tag};
            }
        }
    }
    return {0xDEADBEEF, 3};
}

} // namespace dltest
