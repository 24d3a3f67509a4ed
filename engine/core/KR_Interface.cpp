// The exported drawing interface (see KR_Interface.h).
#include "KR_Interface.h"

#include <cstdlib>

#include "ENG_Context.h"
#include "IMG_Imager.h"
#include "PM_PageManager.h"
#include "RND_Renderer.h"
#include "win32/crt.h"

namespace {

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// The unit's own word holds the engine's mode: the six exception masks set
// (bits 0-5), 64-bit precision (bits 8-9: 3) and rounding to nearest (bits
// 10-11: 0). Read straight from the unit on every call, so a caller that
// changes its word between calls is always seen; the usual caller, already
// in the engine's mode, costs one store of the word instead of a library
// call that translates it.
bool UnitHoldsEngineMode() {
    // Only the bits under 0x0F3F count, so a difference elsewhere never forces a rewrite. A word
    // of 0x037F gives 0x033F and passes; 0x027F, with 53-bit precision, gives 0x023F and fails.
    unsigned short word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return (word & 0x0F3Fu) == 0x033Fu;
}
#else
// With another compiler or processor the word comes through the library. A zero mask makes
// _controlfp change nothing and return the current word, in its abstract form and not the unit's
// own bit layout, hence the different constants.
bool UnitHoldsEngineMode() {
    return (_controlfp(0, 0) & ENG_FPU_MASK) == ENG_FPU_MODE;
}
#endif

} // namespace

// A caller already in the engine's mode (the usual case: every export of a
// job runs under the same caller word) costs no write and no restore; else
// its word is read once, the engine's mode written and the word restored at
// the end.
ENG_FpuMode::ENG_FpuMode() : saved_(0) {
    // Returning here leaves changed_ at its false default, which is what keeps the destructor from
    // writing the zero in saved_ to the unit.
    if (UnitHoldsEngineMode()) {
        return;
    }
    saved_ = _controlfp(0, 0);
    // The decision is made on the abstract word, the same form that is written back later. For
    // example, 0x9001F under the mask 0xB031F stays 0x9001F, which differs from 0x8001F, so the
    // mode is written and changed_ records that a restore is due.
    changed_ = (saved_ & ENG_FPU_MASK) != ENG_FPU_MODE;
    if (changed_) {
        // The mask limits the write to the exception, rounding and precision bits; the caller's
        // other control bits stay as they are during the call.
        _controlfp(ENG_FPU_MODE, ENG_FPU_MASK);
    }
}

// Being a destructor, this also runs when the forwarded call leaves by an exception, so the caller
// gets its own word back on that path too.
ENG_FpuMode::~ENG_FpuMode() {
    if (changed_) {
        // The full mask puts back the whole saved word, so a control bit that the engine changed
        // during the call is undone as well.
        _controlfp(saved_, 0xFFFFFFFFu);
    }
}

namespace {

// The common form of an export: -1 for a null handle (the x87 unit is not
// touched), else the call in the engine's x87 mode.
template <typename Call> int32_t Forward(KR_Handle* handle, Call call) {
    if (handle == nullptr) {
        return -1;
    }
    // This must be a named local: it then lives until the call has produced its result. An unnamed
    // temporary would be destroyed at the end of its own statement, and the call would run in the
    // caller's mode.
    ENG_FpuMode mode;
    // The job pointer is passed on untested. That holds for handles from KR_Initialize, which
    // returns one only when both job and context exist; a bare record from KR_NewHandle has
    // neither.
    return call(handle->job);
}

// Twin of Forward for calls that work on the engine context. The two differ only in the handle
// member they pass, so the lambda's parameter type must match the helper chosen.
template <typename Call> int32_t ForwardContext(KR_Handle* handle, Call call) {
    if (handle == nullptr) {
        return -1;
    }
    ENG_FpuMode mode;
    return call(handle->context);
}

// Keeps the low 16 bits and reads them as signed: 40000 becomes -25536, and 65537 becomes 1.
// Nothing reports the loss, so a caller must stay within -32768 to 32767.
int16_t I16(int32_t v) {
    return static_cast<int16_t>(v);
}
// Keeps the low 16 bits as an unsigned value, so 65535 is the largest that survives: 65536 becomes
// 0 and -1 becomes 65535.
uint16_t U16(int32_t v) {
    return static_cast<uint16_t>(v);
}
// Keeps the low 8 bits as an unsigned value: 255 passes, 256 becomes 0 and -1 becomes 255.
uint8_t U8(int32_t v) {
    return static_cast<uint8_t>(v);
}

// Destroys the job (its temporary files and descriptors with it), then the
// engine context, then frees the buffers.
int32_t Finalize(KR_Handle* handle) {
    if (handle == nullptr) {
        return -1;
    }
    // The job goes first because it was created with the edge sink set and colour parameter
    // obtained from the context, and it works in buffers A and C. The pointer can be null here
    // when KR_Initialize gives up after the context was made but without a job.
    if (handle->job != nullptr) {
        IMG_Imager_DestroyJob(handle->job);
        handle->job = nullptr;
    }
    // The context goes before the buffers because its output memory was set up on buffer B, which
    // KR_FreeHandle releases below.
    if (handle->context != nullptr) {
        ENG_DestroyContext(handle->context);
        handle->context = nullptr;
    }
    // The record itself is freed here, so the caller's pointer is dead after a return of 0 and
    // must not be passed to any entry again.
    KR_FreeHandle(handle);
    return 0;
}

} // namespace

KR_Handle* KR_NewHandle(const KR_EngineParameter* p) {
    // The zero fill matters: job, context and the three buffer pointers start as null, so
    // KR_FreeHandle and Finalize can run on a record that is only partly built.
    auto* handle = static_cast<KR_Handle*>(std::calloc(1, sizeof(KR_Handle)));
    if (handle == nullptr) {
        return nullptr;
    }
    // The sizes are taken as given, so ENG_SetDefaultMemorySizes must have run on the block
    // before. A size of zero may make malloc return null, which would count as a failure below.
    // The block pointer is not tested.
    handle->sizeA = p->displayListSize;
    handle->sizeB = p->outputSize;
    handle->sizeC = p->rasterSize;
    handle->bufferA = std::malloc(handle->sizeA);
    // Each allocation is tried only if the one before it succeeded. A failure on A therefore
    // leaves B and C null as well, and the single test of buffer C below covers all three.
    handle->bufferB = handle->bufferA != nullptr ? std::malloc(handle->sizeB) : nullptr;
    handle->bufferC = handle->bufferB != nullptr ? std::malloc(handle->sizeC) : nullptr;
    if (handle->bufferC == nullptr) {
        KR_FreeHandle(handle);
        return nullptr;
    }
    return handle;
}

void KR_FreeHandle(KR_Handle* handle) {
    if (handle == nullptr) {
        return;
    }
    // Frees memory only and does not destroy a job or context, so those must be gone or never
    // created. Buffers that were not allocated are null, which free accepts. The record goes last
    // because the buffer pointers are read from it.
    std::free(handle->bufferA);
    std::free(handle->bufferB);
    std::free(handle->bufferC);
    std::free(handle);
}

// --- Life cycle ------------------------------------------------------------------------------

KR_Handle* KR_Initialize(const KR_EngineParameter* engineParameter,
                         const KR_OutputDescriptor* outputDescriptor,
                         const KR_EdgeSinkParameter* edgeSinkParameter,
                         const KR_ColorParameter* colorParameter,
                         const KR_DebugFileName* debugFileName,
                         const KR_ResourceLibraryName* resourceLibraryName) {
    // Set up before the argument test, so the whole start-up, including the clean-up on each
    // failure path, runs in the engine's mode, and each return restores the caller's word.
    ENG_FpuMode mode;
    // Five of the six pointers are required. The debug file name is left out of the test and goes
    // on to ENG_CreateContext as it came, null included.
    if (engineParameter == nullptr || outputDescriptor == nullptr || edgeSinkParameter == nullptr ||
        colorParameter == nullptr || resourceLibraryName == nullptr) {
        return nullptr;
    }
    // A local copy, so that ending the directory string and filling in default sizes do not alter
    // the caller's const block.
    KR_EngineParameter p = *engineParameter;
    // Forces an end to the string whatever the caller supplied. A name that fills the whole array
    // loses its last character; a shorter one is unchanged.
    p.tempDirectory[sizeof(p.tempDirectory) - 1] = 0;
    // Must come before KR_NewHandle, which allocates the three buffers at exactly the sizes found
    // in the block.
    ENG_SetDefaultMemorySizes(&p);
    KR_Handle* handle = KR_NewHandle(&p);
    if (handle == nullptr) {
        return nullptr;
    }
    // Locals are passed by address in place of the handle's members: sizeB there is 32 bits wide
    // while a size_t may be wider, and the handle's own buffer pointer stays untouched for the
    // later free.
    void* bufferB = handle->bufferB;
    size_t sizeB = handle->sizeB;
    SYS_OutputMemory* outputMemory = SYS_CreateOutputMemory(&bufferB, &sizeB, 1, p.tempDirectory);
    if (outputMemory == nullptr) {
        KR_FreeHandle(handle);
        return nullptr;
    }
    handle->context = ENG_CreateContext(outputMemory, &p, outputDescriptor, edgeSinkParameter,
                                        colorParameter, debugFileName, resourceLibraryName);
    // Without a context nothing else releases the output memory, so it is destroyed here, and
    // before the handle is freed because it was created on buffer B. Once the context exists,
    // Finalize makes no separate call for it.
    if (handle->context == nullptr) {
        SYS_DestroyOutputMemory(outputMemory);
        KR_FreeHandle(handle);
        return nullptr;
    }
    // The context has to exist before the job, because the job is built from the edge sink set and
    // colour parameter fetched from it here.
    ES_Distributor* edgeSinkSet = ENG_GetEdgeSinkSet(handle->context);
    CM_ColorParameter* colour = ENG_GetColorParameter(handle->context);
    // With no edge sink set, job creation is skipped and handle->job stays null from the zero
    // fill. The test below then treats a missing set and a failed creation alike.
    if (edgeSinkSet != nullptr) {
        handle->job = IMG_Imager_CreateJob(handle->bufferA, handle->sizeA, handle->bufferC,
                                           handle->sizeC, p.outputResolutionX, p.outputResolutionY,
                                           p.inputResolutionX, p.inputResolutionY,
                                           p.imageResolutionX, p.imageResolutionY, p.maxPageWidth,
                                           p.maxPageHeight, p.tempDirectory, edgeSinkSet, colour);
    }
    if (handle->job == nullptr) {
        // From this point a context exists, so the full teardown is needed; KR_FreeHandle alone
        // would leave the context undestroyed.
        Finalize(handle);
        return nullptr;
    }
    // Closes the circle: the context was created without a job, so it is told of it only now that
    // creation has succeeded.
    ENG_SetImagerJob(handle->context, handle->job);
    return handle;
}

int32_t KR_Finalize(KR_Handle* handle) {
    // No ENG_FpuMode is created on this path, so the teardown runs under the caller's x87 word,
    // unlike the forwarded calls.
    return Finalize(handle);
}

int32_t KR_ErrorFinalize(KR_Handle* handle) {
    return Finalize(handle);
}

int32_t KR_GetMemSize(int32_t unused1, int32_t unused2, uint32_t* size1, uint32_t* size2) {
    ENG_FpuMode mode;
    // Both queries are made before the output pointers are tested, so they run even when the
    // function goes on to return -1.
    const int32_t renderer = RND_GetMemSize(unused1, unused2);
    const int32_t pageManager = PM_GetMemSize(unused1, unused2);
    // A zero from either query counts as failure. The page manager's value is used for this test
    // alone and does not enter the results, and on failure neither output is written.
    if (renderer == 0 || pageManager == 0 || size1 == nullptr || size2 == nullptr) {
        return -1;
    }
    *size1 = 0xFF0000u;
    *size2 = uint32_t(renderer);
    return 0;
}

// --- Engine-context operations -------------------------------------------------------------

int32_t KR_StartJob(KR_Handle* h, int32_t patternMode) {
    // Pattern modes that differ only above bit 15 look the same to the engine: 0x10001 arrives as
    // 1.
    return ForwardContext(h, [&](ENG_Context* c) { return ENG_StartJob(c, I16(patternMode)); });
}

int32_t KR_EndJob(KR_Handle* h) {
    return ForwardContext(h, [&](ENG_Context* c) { return ENG_EndJob(c); });
}

int32_t KR_StartPage(KR_Handle* h, const KR_PageInfo* pageInfo,
                     const KR_OutputDescriptor* outputDescriptor,
                     const KR_PageParameter* pageParameter) {
    // The three block pointers are not tested at this level; they reach ENG_StartPage exactly as
    // the caller gave them.
    return ForwardContext(h, [&](ENG_Context* c) {
        return ENG_StartPage(c, pageInfo, outputDescriptor, pageParameter);
    });
}

int32_t KR_EndPage(KR_Handle* h, int32_t pageEndCode) {
    return ForwardContext(h, [&](ENG_Context* c) { return ENG_EndPage(c, pageEndCode); });
}

int32_t KR_ShowPage(KR_Handle* h) {
    return ForwardContext(h, [&](ENG_Context* c) { return ENG_ShowPage(c); });
}

int32_t KR_SetAxis(KR_Handle* h, float a, float b, float c, float d, float tx, float ty) {
    return ForwardContext(
        h, [&](ENG_Context* context) { return ENG_SetAxis(context, a, b, c, d, tx, ty); });
}

int32_t KR_SetColorParameter(KR_Handle* h, const KR_ColorParameter* colorParameter) {
    return ForwardContext(h,
                          [&](ENG_Context* c) { return ENG_SetColorParameter(c, colorParameter); });
}

int32_t KR_SendJobHeader(KR_Handle* h, const JOBTEXTBLOB* blob) {
    return ForwardContext(h, [&](ENG_Context* c) { return ENG_SendJobHeader(c, blob); });
}

int32_t KR_SendJobTrailer(KR_Handle* h, const JOBTEXTBLOB* blob) {
    // Unlike the header entry, this one forwards to a call named Save, so do not assume that the
    // trailer is output before the function returns.
    return ForwardContext(h, [&](ENG_Context* c) { return ENG_SaveJobTrailer(c, blob); });
}

// --- Drawing operations -----------------------------------------------------------------------

int32_t KR_SetPatternResolution(KR_Handle* h, int32_t resolution) {
    return Forward(h,
                   [&](IMG_Job* j) { return IMG_Imager_SetPatternResolution(j, I16(resolution)); });
}

int32_t KR_SetRasterSmoothingMode(KR_Handle* h, int32_t mode, int32_t parameter) {
    // The two values are narrowed differently: a mode of -1 stays -1, but a parameter of -1
    // arrives as 255.
    return Forward(h, [&](IMG_Job* j) {
        return IMG_Imager_SetRasterSmoothingMode(j, I16(mode), U8(parameter));
    });
}

int32_t KR_SetLineWidth(KR_Handle* h, float width) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_SetLineWidth(j, width); });
}

int32_t KR_SetLineCap(KR_Handle* h, int32_t cap) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_SetLineCap(j, I16(cap)); });
}

int32_t KR_SetLineJoin(KR_Handle* h, int32_t join) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_SetLineJoin(j, I16(join)); });
}

int32_t KR_SetMiterLimit(KR_Handle* h, float limit) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_SetMiterLimit(j, limit); });
}

int32_t KR_SetLineType(KR_Handle* h, int32_t line, float value, int32_t count,
                       const float* values) {
    // Only the line type is narrowed. The count goes through at 32 bits, and nothing here checks
    // it against the length of the values array.
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_SetLineType(j, U16(line), value, count, values); });
}

int32_t KR_AdjustStroke(KR_Handle* h, int32_t strokeMode) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_AdjustStroke(j, strokeMode); });
}

int32_t KR_SetFillMode(KR_Handle* h, int32_t fillMode) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_SetFillMode(j, I16(fillMode)); });
}

int32_t KR_SetDrawMode(KR_Handle* h, int32_t drawMethod) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_SetDrawMode(j, I16(drawMethod)); });
}

int32_t KR_SetRopMode(KR_Handle* h, int32_t ropModeValue, int32_t rop) {
    // The raster operation keeps all 32 bits while the mode keeps its low byte. Narrowing rop in
    // the same way would drop its upper bytes.
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_SetRopMode(j, U8(ropModeValue), rop); });
}

int32_t KR_SetSolidColor(KR_Handle* h, int32_t drawMethod, int32_t colorSpace,
                         const uint8_t* data) {
    return Forward(h, [&](IMG_Job* j) {
        return IMG_Imager_SetSolidColor(j, I16(drawMethod), I16(colorSpace), data);
    });
}

int32_t KR_SetHatchPattern(KR_Handle* h, const int32_t* startPoint, int32_t drawMethod,
                           int32_t foregroundColorSpace, int32_t backgroundColorSpace,
                           int32_t polarity, const uint8_t* foregroundColor,
                           const uint8_t* backgroundColor, int32_t transparency, int32_t hatch) {
    return Forward(h, [&](IMG_Job* j) {
        // Polarity is passed at full width between narrowed neighbours, and the hatch number is
        // cut to 8 bits, so 256 would arrive as 0.
        return IMG_Imager_SetHatchPattern(j, startPoint, I16(drawMethod), I16(foregroundColorSpace),
                                          I16(backgroundColorSpace), polarity, foregroundColor,
                                          backgroundColor, I16(transparency), U8(hatch));
    });
}

int32_t KR_SetMaskPattern(KR_Handle* h, const int32_t* startPoint, int32_t drawMethod,
                          int32_t foregroundColorSpace, int32_t backgroundColorSpace,
                          int32_t polarity, const uint8_t* foregroundColor,
                          const uint8_t* backgroundColor, int32_t transparency, int32_t width,
                          int32_t height, const uint8_t* pattern) {
    return Forward(h, [&](IMG_Job* j) {
        // Width and height are unsigned 16-bit values, and no byte count goes with the pattern, so
        // the caller must supply data to suit the dimensions that remain after narrowing.
        return IMG_Imager_SetMaskPattern(j, startPoint, I16(drawMethod), I16(foregroundColorSpace),
                                         I16(backgroundColorSpace), polarity, foregroundColor,
                                         backgroundColor, I16(transparency), U16(width),
                                         U16(height), pattern);
    });
}

int32_t KR_SetRasterPattern(KR_Handle* h, const int32_t* startPoint, int32_t drawMethod,
                            int32_t colorSpace, int32_t depth, int32_t width, int32_t height,
                            int32_t order, int32_t size, const uint8_t* pattern) {
    return Forward(h, [&](IMG_Job* j) {
        // Here a size does travel with the pattern, and it is passed at 32 bits although the
        // dimensions beside it are cut to 16. Nothing compares the two.
        return IMG_Imager_SetRasterPattern(j, startPoint, I16(drawMethod), I16(colorSpace),
                                           I16(depth), U16(width), U16(height), I16(order), size,
                                           pattern);
    });
}

int32_t KR_SetGraphicsMode(KR_Handle* h, int32_t fill, int32_t line) {
    return Forward(h,
                   [&](IMG_Job* j) { return IMG_Imager_SetGraphicsMode(j, I16(fill), I16(line)); });
}

int32_t KR_InitClip(KR_Handle* h) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_InitClip(j); });
}

int32_t KR_SetRectangleClip(KR_Handle* h, int32_t clipMode, const int32_t* point1,
                            const int32_t* point2) {
    return Forward(h, [&](IMG_Job* j) {
        return IMG_Imager_SetRectangleClip(j, I16(clipMode), point1, point2);
    });
}

int32_t KR_ClipPath(KR_Handle* h, int32_t clipMode) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_ClipPath(j, I16(clipMode)); });
}

int32_t KR_InitPath(KR_Handle* h) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_InitPath(j); });
}

int32_t KR_ClosePath(KR_Handle* h) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_ClosePath(j); });
}

int32_t KR_MovePoint(KR_Handle* h, float x, float y) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_MovePoint(j, x, y); });
}

int32_t KR_DrawPath(KR_Handle* h) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_DrawPath(j); });
}

int32_t KR_AddLinePath(KR_Handle* h, int32_t count, const float* points) {
    // The count is cut to 16 bits, so a longer path loses points without an error from this layer:
    // 65537 arrives as 1. KR_DrawLine, by contrast, passes its count at full width.
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_AddLinePath(j, U16(count), points); });
}

int32_t KR_AddBezierPath(KR_Handle* h, int32_t count, const float* points) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_AddBezierPath(j, U16(count), points); });
}

int32_t KR_AddRectanglePath(KR_Handle* h, float x, float y) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_AddRectanglePath(j, x, y); });
}

int32_t KR_AddRoundRectanglePath(KR_Handle* h, float x1, float y1, float x2, float y2, float rx,
                                 float ry) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_AddRoundRectanglePath(j, x1, y1, x2, y2, rx, ry); });
}

int32_t KR_AddEllipseArcPath(KR_Handle* h, float x, float y, float rx, float ry, float sangle,
                             float eangle) {
    return Forward(h, [&](IMG_Job* j) {
        // The arc, chord and pie entries take identical argument lists, so forwarding to the wrong
        // one of the three would still compile; check the name when editing.
        return IMG_Imager_AddEllipseArcPath(j, x, y, rx, ry, sangle, eangle);
    });
}

int32_t KR_AddEllipseChordPath(KR_Handle* h, float x, float y, float rx, float ry, float sangle,
                               float eangle) {
    return Forward(h, [&](IMG_Job* j) {
        return IMG_Imager_AddEllipseChordPath(j, x, y, rx, ry, sangle, eangle);
    });
}

int32_t KR_AddEllipsePiePath(KR_Handle* h, float x, float y, float rx, float ry, float sangle,
                             float eangle) {
    return Forward(h, [&](IMG_Job* j) {
        return IMG_Imager_AddEllipsePiePath(j, x, y, rx, ry, sangle, eangle);
    });
}

int32_t KR_DrawLine(KR_Handle* h, int32_t count, const int16_t* points) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_DrawLine(j, count, points); });
}

int32_t KR_DrawScanline(KR_Handle* h, int32_t count, const int16_t* points,
                        const uint16_t* lengths) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_DrawScanline(j, U16(count), points, lengths); });
}

int32_t KR_DrawRectangle(KR_Handle* h, float x1, float y1, float x2, float y2, int32_t mode) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_DrawRectangle(j, x1, y1, x2, y2, I16(mode)); });
}

int32_t KR_DrawCircleArc(KR_Handle* h, float x, float y, float r, float sangle, float eangle) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_DrawCircleArc(j, x, y, r, sangle, eangle); });
}

int32_t KR_DrawCirclePie(KR_Handle* h, float x, float y, float r, float sangle, float eangle) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_DrawCirclePie(j, x, y, r, sangle, eangle); });
}

int32_t KR_DrawEllipseArc(KR_Handle* h, float x, float y, float rx, float ry, float sangle,
                          float eangle) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_DrawEllipseArc(j, x, y, rx, ry, sangle, eangle); });
}

int32_t KR_DrawEllipseChord(KR_Handle* h, float x, float y, float rx, float ry, float sangle,
                            float eangle) {
    return Forward(h, [&](IMG_Job* j) {
        return IMG_Imager_DrawEllipseChord(j, x, y, rx, ry, sangle, eangle);
    });
}

int32_t KR_DrawEllipsePie(KR_Handle* h, float x, float y, float rx, float ry, float sangle,
                          float eangle) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_DrawEllipsePie(j, x, y, rx, ry, sangle, eangle); });
}

int32_t KR_DrawBezier(KR_Handle* h, int32_t count, float x, float y, const float* points) {
    // The count is not narrowed, unlike that of KR_AddBezierPath, and the point x, y travels apart
    // from the array, so it is not one of its entries.
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_DrawBezier(j, count, x, y, points); });
}

int32_t KR_DrawRoundRectangle(KR_Handle* h, float x1, float y1, float x2, float y2, float rx,
                              float ry) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_DrawRoundRectangle(j, x1, y1, x2, y2, rx, ry); });
}

int32_t KR_DrawImageMask(KR_Handle* h, float x, float y, float a, float b, float c, float d,
                         float tx, float ty, int32_t width, int32_t height, int32_t polarity,
                         uint32_t dataSize, const void* maskData) {
    return Forward(h, [&](IMG_Job* j) {
        // The dimensions are limited to 65535 while the data size keeps 32 bits. A width of 65536
        // would arrive as 0 with the size unchanged.
        return IMG_Imager_DrawImageMask(j, x, y, a, b, c, d, tx, ty, U16(width), U16(height),
                                        polarity, dataSize, maskData);
    });
}

int32_t KR_DrawImage(KR_Handle* h, float x, float y, float a, float b, float c, float d, float tx,
                     float ty, int32_t width, int32_t height, int32_t mask, int32_t polarity,
                     uint32_t maskSize, int32_t image, int32_t colorSpace, int32_t colorDepth,
                     int32_t paletteEntries, uint32_t paletteByteSize, const void* paletteData,
                     int32_t order, int32_t imageDataDepth, int32_t compressionMethod,
                     uint32_t imageSize, const void* maskData, const void* imageData,
                     const char* dataFileName) {
    return Forward(h, [&](IMG_Job* j) {
        // The byte sizes of mask, palette and image stay at 32 bits, while the palette entry count
        // is cut to 16. The mask, polarity and image values are passed whole, so a value with only
        // high bits set is still nonzero when it arrives.
        return IMG_Imager_DrawImage(j, x, y, a, b, c, d, tx, ty, U16(width), U16(height), mask,
                                    polarity, maskSize, image, I16(colorSpace), I16(colorDepth),
                                    U16(paletteEntries), paletteByteSize, paletteData, I16(order),
                                    I16(imageDataDepth), I16(compressionMethod), imageSize,
                                    maskData, imageData, dataFileName);
    });
}

int32_t KR_DrawFont(KR_Handle* h, const int32_t* point, void* glyph) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_DrawFont(j, point, glyph); });
}

int32_t KR_SetLogFont(KR_Handle* h, int32_t height, int32_t width, int32_t escapement,
                      int32_t orientation, int32_t weight, int32_t italic, int32_t underline,
                      int32_t strikeOut, int32_t charSet, int32_t outPrecision,
                      int32_t clipPrecision, int32_t quality, int32_t pitchAndFamily,
                      int32_t lfFaceNameSize, const uint8_t* lfFaceName, int32_t option1,
                      int32_t option2, uint8_t* result) {
    return Forward(h, [&](IMG_Job* j) {
        // The first five values keep 32 bits and the next eight become bytes, the same widths as
        // in the Windows LOGFONT structure. A negative height therefore keeps its sign, and a
        // character set of 128 stays 128. The face name size is a byte too, so 256 would arrive as
        // 0.
        return IMG_Imager_SetLogFont(
            j, height, width, escapement, orientation, weight, U8(italic), U8(underline),
            U8(strikeOut), U8(charSet), U8(outPrecision), U8(clipPrecision), U8(quality),
            U8(pitchAndFamily), U8(lfFaceNameSize), lfFaceName, U8(option1), U8(option2), result);
    });
}

int32_t KR_DrawCodeFont(KR_Handle* h, float x, float y, int32_t pitchMode, int32_t pitchLength,
                        const void* pitchData, int32_t codeSize, const void* codes,
                        int32_t byteValue, int32_t wordValue, int32_t bkTransparency,
                        int32_t bkColorSpace, const uint8_t* bkColor, int32_t value, float r0,
                        float r1, float r2, float r3) {
    return Forward(h, [&](IMG_Job* j) {
        // The pitch length and code size are cut to 16 bits, so the caller must split any data
        // larger than 65535 in those units. The four trailing floats are passed in order and
        // unchanged.
        return IMG_Imager_DrawCodeFont(j, x, y, U8(pitchMode), U16(pitchLength), pitchData,
                                       U16(codeSize), codes, U8(byteValue), U16(wordValue),
                                       I16(bkTransparency), I16(bkColorSpace), bkColor, U16(value),
                                       r0, r1, r2, r3);
    });
}

int32_t KR_DrawDataFont(KR_Handle* h, float x, float y, int32_t value, const void* data) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_DrawDataFont(j, x, y, value, data); });
}

int32_t KR_StartFontRegister(KR_Handle* h) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_StartFontRegister(j); });
}

int32_t KR_EndFontRegister(KR_Handle* h) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_EndFontRegister(j); });
}

int32_t KR_GetFontRegister(KR_Handle* h, void* dataAddress, int32_t* numOfChar) {
    // The caller provides both addresses; neither is tested before it is passed on.
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_GetFontRegister(j, dataAddress, numOfChar); });
}

// --- Entry points without an export ---------------------------------------------------------

int32_t KR_SetMaskSmoothingMode(KR_Handle* h, int32_t mode, int32_t parameter) {
    return Forward(h, [&](IMG_Job* j) {
        // Narrowed exactly as in KR_SetRasterSmoothingMode, so the two entries accept the same
        // ranges.
        return IMG_Imager_SetMaskSmoothingMode(j, I16(mode), U8(parameter));
    });
}

int32_t KR_SetClipRegion(KR_Handle* h, int32_t clipMode, int32_t num, const float* data) {
    return Forward(
        h, [&](IMG_Job* j) { return IMG_Imager_SetClipRegion(j, I16(clipMode), U16(num), data); });
}

int32_t KR_OffsetClip(KR_Handle* h, float dx, float dy) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_OffsetClip(j, dx, dy); });
}

int32_t KR_SaveClip(KR_Handle* h) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_SaveClip(j); });
}

int32_t KR_RestoreClip(KR_Handle* h) {
    return Forward(h, [&](IMG_Job* j) { return IMG_Imager_RestoreClip(j); });
}

int32_t KR_DrawRectangleSet(KR_Handle* h, int32_t nrect, int32_t blocks, float value,
                            uint16_t* lines, uint16_t* columns, float* height, float* x,
                            float* width) {
    return Forward(h, [&](IMG_Job* j) {
        // The arrays are passed as writable pointers, so a caller should not assume that their
        // contents survive the call. Both counts are cut to 16 bits.
        return IMG_Imager_DrawRectangleSet(j, U16(nrect), U16(blocks), value, lines, columns,
                                           height, x, width);
    });
}
