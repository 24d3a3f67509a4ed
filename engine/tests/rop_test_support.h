// Test helpers of the ROP reduction's recorded commands: a job memory, and a
// receiving filter below the commands. The receiver is the recording filter
// of the engine's test support (every call is logged); the slots that are
// handed buffers also note each buffer's address and bytes, and free the
// buffers the call gives them, as the terminator's receivers do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "IMG_Command.h"
#include "RecordingCommandFilter.h"
#include "ShapeTestSupport.h"

namespace rop_test {

using vast::testing::RecordedCall;
using vast::testing::RecordingCommandFilter;

// One buffer a slot received.
struct Buffer {
    // Serves to compare addresses. A slot may free the buffer as soon as it is noted, so this
    // pointer must not be read through afterwards.
    const void* address;
    // Copied while the buffer is still alive; empty when the address is null or the size is 0.
    std::vector<uint8_t> bytes;
};

// One call that carried buffers.
struct Received {
    int slot;
    // In the slot's fixed order, null buffers included: DrawScanline notes the points, then the
    // 16-bit values.
    std::vector<Buffer> buffers;
};

// One list for the whole process, shared by all receivers and by successive tests; entries stay
// until a caller clears them.
inline std::vector<Received>& Log() {
    static std::vector<Received> log;
    return log;
}

// A null pointer still yields an entry, without bytes, so the positions within a call's buffers do
// not shift when one is left out. It has to run before Give on the same pointer.
inline Buffer Note(const void* p, size_t size) {
    Buffer b{p, {}};
    if (p != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        b.bytes.assign(bytes, bytes + size);
    }
    return b;
}

// Returns the buffer to the job memory of the filter's own context, so it must have been allocated
// there, as Given does. Null stands for a buffer the call did not carry.
inline void Give(IMG_CommandFilter* f, void* p) {
    if (p != nullptr) {
        SYS_Free(f->context->jobMemory, p);
    }
}

// Replacing an op also replaces its recording, so the new ops write their call log entry through
// this. The cast relies on the recording filter's base being its first member.
template <int Slot, typename... A> void Push(IMG_CommandFilter* f, A... args) {
    auto* self = reinterpret_cast<RecordingCommandFilter*>(f);
    self->log->push_back({self->name, Slot, vast::testing::detail::FormatArgs(args...)});
}

// The receiver: a recording filter at the bottom of a chain whose buffer
// slots take what they are given.
inline RecordingCommandFilter* MakeReceiver(IMG_JobContext* context,
                                            std::vector<RecordedCall>* calls) {
    RecordingCommandFilter* r = RecordingCommandFilter::Create(context, 0, nullptr, calls, "sink");
    r->forward = false;
    IMG_CommandFilterOps& ops = r->base.ops;
    // The order inside these ops matters: log the call, copy the bytes, then free. A point takes 8
    // bytes, so n = 3 notes 24 bytes.
    ops.DrawLine = [](IMG_CommandFilter* f, uint32_t n, IMG_Point* p) {
        Push<IMG_SLOT_DrawLine>(f, n, p);
        Log().push_back({IMG_SLOT_DrawLine, {Note(p, n * 8)}});
        Give(f, p);
        return 0;
    };
    ops.DrawScanline = [](IMG_CommandFilter* f, uint32_t n, IMG_Point* s, uint16_t* l) {
        Push<IMG_SLOT_DrawScanline>(f, n, s, l);
        Log().push_back({IMG_SLOT_DrawScanline, {Note(s, n * 8), Note(l, n * 2)}});
        Give(f, s);
        Give(f, l);
        return 0;
    };
    // Two counts set the sizes: the first three arrays have one entry per block, the last two one
    // per rectangle. With nrect 5 and blocks 2 the noted sizes are 4, 4, 8, 20 and 20 bytes.
    ops.DrawRectangleSet = [](IMG_CommandFilter* f, uint32_t nrect, uint32_t blocks, float v,
                              uint16_t* lines, uint16_t* columns, float* heights, float* x,
                              float* widths, int32_t keep) {
        Push<IMG_SLOT_DrawRectangleSet>(f, nrect, blocks, v, lines, columns, heights, x, widths,
                                        keep);
        Log().push_back({IMG_SLOT_DrawRectangleSet,
                         {Note(lines, blocks * 2), Note(columns, blocks * 2),
                          Note(heights, blocks * 4), Note(x, nrect * 4), Note(widths, nrect * 4)}});
        // Ownership passes only when keep is 1; with another value the arrays stay the caller's
        // and freeing them here would free them twice.
        if (keep == 1) {
            for (void* p : {(void*)lines, (void*)columns, (void*)heights, (void*)x, (void*)widths}) {
                Give(f, p);
            }
        }
        return 0;
    };
    // Here n counts curves of three points, 24 bytes each. The start point s is logged but neither
    // noted nor freed.
    ops.Bezier = [](IMG_CommandFilter* f, const IMG_Point* s, IMG_Point* p, uint32_t n) {
        Push<IMG_SLOT_Bezier>(f, s, p, n);
        Log().push_back({IMG_SLOT_Bezier, {Note(p, n * 24)}});
        Give(f, p);
        return 0;
    };
    ops.AddBezierPath = [](IMG_CommandFilter* f, IMG_Point* p, uint32_t n) {
        Push<IMG_SLOT_AddBezierPath>(f, p, n);
        Log().push_back({IMG_SLOT_AddBezierPath, {Note(p, n * 24)}});
        Give(f, p);
        return 0;
    };
    ops.AddLinePath = [](IMG_CommandFilter* f, IMG_Point* p, uint32_t n) {
        Push<IMG_SLOT_AddLinePath>(f, p, n);
        Log().push_back({IMG_SLOT_AddLinePath, {Note(p, n * 8)}}); // borrowed
        return 0;
    };
    ops.SetLineStyle = [](IMG_CommandFilter* f, int32_t style, float v, uint32_t n, float* d) {
        Push<IMG_SLOT_SetLineStyle>(f, style, v, n, d);
        Log().push_back({IMG_SLOT_SetLineStyle, {Note(d, n * 4)}});
        Give(f, d);
        return 0;
    };
    // The sizes come from the descriptor, not from the call. Both ownership marks must be 1,
    // because the three buffers are freed here.
    ops.DrawImage = [](IMG_CommandFilter* f, IMG_ImageDescriptor* r, void* m, void* p, void* i,
                       const char* file) {
        Push<IMG_SLOT_DrawImage>(f, r, m, p, i, file);
        Log().push_back({IMG_SLOT_DrawImage,
                         {Note(m, r->maskSize), Note(p, r->paletteByteSize),
                          Note(i, r->imageSize)}});
        EXPECT_EQ(r->ownsData, 1);
        EXPECT_EQ(r->ownsPalette, 1);
        Give(f, m);
        Give(f, p);
        Give(f, i);
        return 0;
    };
    ops.DrawImageMask = [](IMG_CommandFilter* f, IMG_ImageMaskDescriptor* r, void* m) {
        Push<IMG_SLOT_DrawImageMask>(f, r, m);
        Log().push_back({IMG_SLOT_DrawImageMask, {Note(m, r->dataSize)}});
        EXPECT_EQ(r->flag, 1);
        Give(f, m);
        return 0;
    };
    // The bits are freed below, so the descriptor has to say they are owned.
    ops.SetMaskPattern = [](IMG_CommandFilter* f, int32_t t, IMG_MaskPatternDescriptor* r,
                            void* bits) {
        Push<IMG_SLOT_SetMaskPattern>(f, t, r, bits);
        Log().push_back({IMG_SLOT_SetMaskPattern, {Note(bits, r->size)}});
        EXPECT_EQ(r->owned, 1);
        EXPECT_EQ(r->serial, 0);
        Give(f, bits);
        return 0;
    };
    ops.SetRasterPattern = [](IMG_CommandFilter* f, int32_t t, IMG_RasterPatternDescriptor* r,
                              void* px) {
        Push<IMG_SLOT_SetRasterPattern>(f, t, r, px);
        Log().push_back({IMG_SLOT_SetRasterPattern, {Note(px, r->size)}});
        EXPECT_EQ(r->owned, 1);
        EXPECT_EQ(r->serial, 0);
        Give(f, px);
        return 0;
    };
    return r;
}

// A job-memory buffer holding a copy of the values.
template <typename T> T* Given(IMG_JobContext* context, std::initializer_list<T> values) {
    // Taken from the memory Give frees to, so a test can hand the result to a slot that takes
    // ownership. The values are assigned into raw memory, so T should be a plain type such as a
    // point or a number.
    auto* p = static_cast<T*>(SYS_Alloc(context->jobMemory, values.size() * sizeof(T)));
    std::copy(values.begin(), values.end(), p);
    return p;
}

} // namespace rop_test
