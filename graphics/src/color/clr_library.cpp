// Colour of images: the optional outside colour library, which converts
// photographic images in groups (every image of a group is shown to it
// first, then each is converted), the plan of each image of a bit-block
// transfer with its grouping, the conversion of the images waiting in the
// pending-image queue, and the conversion of images drawn at once.
#include <cstring>

#include "graphics/color/clr.h"
#include "common/config/trc.h"
#include "common/ddd/ddd_services.h"
#include "graphics/engine/eng.h"
#include "graphics/gdi/gdi.h"

namespace {

constexpr DWORD kMaxSize = 65535;
constexpr WORD kColorMode = 270;
constexpr WORD kLibraryMode = 291;

// The library counts as usable only with all seven entry points, so a caller that has checked this
// may call any of them without a null test.
bool Bound(const COLORCTX* c) {
    return c->loadQve && c->freeQve && c->createParamBegin && c->createParam && c->createParamEnd &&
           c->deleteParam && c->colorConvert;
}

void ClearEntryPoints(COLORCTX* c) {
    c->loadQve = nullptr;
    c->freeQve = nullptr;
    c->createParamBegin = nullptr;
    c->createParam = nullptr;
    c->createParamEnd = nullptr;
    c->deleteParam = nullptr;
    c->colorConvert = nullptr;
}

// A missing export leaves the slot null instead of failing here; clr_LoadLibrary tests the whole
// set with Bound afterwards.
template <typename T> void Bind(HMODULE module, const char* name, T* slot) {
    *slot = reinterpret_cast<T>(GetProcAddress(module, name));
}

// The name comes from the PDEV's own dddMain when it is set, else from a lookup by printer. The
// caller frees it with GlobalFree.
LPWSTR FileName(PDEV* p, WORD entry) {
    return p->dddMain ? ddd_GetDLLNameFromFile(p->printer, p->dddMain, entry)
                      : ddd_GetDLLName(p->printer, entry);
}

// The pixels of a queued image: 24-bit rows the node's data must hold.
bool ImageBytes(const ENGIMAGEHEADER& block, HGLOBAL handle, DWORD* bytes) {
    // The product is formed in 64 bits because 32 would wrap: 40000 by 40000 pixels need
    // 4,800,000,000 bytes. It is then held against both the size in the header and the real size
    // of the memory block, since the steps write to the pixels in place.
    const unsigned long long n = 3ull * block.width * block.height;
    if (block.colorSpace != 4 || n > block.imageSize || n > GlobalSize(handle)) {
        return false;
    }
    *bytes = static_cast<DWORD>(n);
    return true;
}

// Runs `step` over every queued image with its pixels locked; the first
// failure stops it.
template <typename Step> int ForEachImage(IMAGEQUEUE* q, Step step) {
    // Returns 0 for an empty queue or when all images were handled, -1 when a queue or node call
    // fails or an image does not fit its data, else the step's own nonzero result.
    IMAGENODE* node = nullptr;
    int r = gdi_QueuePeek(q, GDI_QUEUE_FIRST, &node);
    while (r == 0) {
        ENGIMAGEHEADER block{};
        BYTE* data = nullptr;
        HGLOBAL handle = nullptr;
        DWORD bytes = 0;
        if (gdi_GetNodeBlock(node, &block) != 0 || gdi_LockNodeData(node, &data, &handle) != 0) {
            return -1;
        }
        int result = ImageBytes(block, handle, &bytes) ? step(block, data, bytes) : -1;
        // The data goes back to the node even after a failed step, so that the lock is not left
        // behind. A failure here is reported only if the step succeeded; otherwise the step's code
        // is kept.
        if (gdi_SetNodeData(node, data, handle) != 0 && result == 0) {
            result = -1;
        }
        if (result != 0) {
            return result;
        }
        r = gdi_QueueNext(q, &node);
    }
    return r < 0 ? -1 : 0;
}

} // namespace

// A module that is already loaded is reused and its entry points are bound again. A null
// dataFilePath still binds the module but returns -1, because without the data there is no library
// handle.
int clr_LoadLibrary(COLORCTX* c, LPCWSTR libraryPath, LPCWSTR dataFilePath) {
    if (!c || !libraryPath) {
        return -1;
    }
    if (!c->libraryModule) {
        c->libraryModule = LoadLibraryW(libraryPath);
        if (!c->libraryModule) {
            trc_Printf(u"clr_Setup: the colour library %s cannot be loaded", libraryPath);
            return -1;
        }
    }
    Bind(c->libraryModule, "QVK_LoadQVE32", &c->loadQve);
    Bind(c->libraryModule, "QVK_FreeQVE32", &c->freeQve);
    Bind(c->libraryModule, "QVK_CreateParam_Begin32", &c->createParamBegin);
    Bind(c->libraryModule, "QVK_CreateParam32", &c->createParam);
    Bind(c->libraryModule, "QVK_CreateParam_End32", &c->createParamEnd);
    Bind(c->libraryModule, "QVK_DeleteParam32", &c->deleteParam);
    Bind(c->libraryModule, "QVK_ColorConvert32", &c->colorConvert);
    // The module stays loaded until release, also when it is incomplete.
    if (!Bound(c) || !dataFilePath) {
        trc_Printf(u"clr_Setup: the colour library is incomplete and not used");
        return -1;
    }
    // This handle, not the module, is what the rest of the code tests to see whether the library
    // can be used.
    c->libraryHandle = c->loadQve(dataFilePath);
    return c->libraryHandle ? 0 : -1;
}

int clr_BindLibrary(COLORCTX* c, PDEV* p) {
    if (!c || !p) {
        return -1;
    }
    // Leaving early keeps a handle already held from being overwritten by a second load of the
    // data.
    if (c->libraryHandle) {
        return 0;
    }
    LPWSTR library = FileName(p, DDD_FILE_COLOR_LIBRARY);
    if (!library) {
        trc_Printf(u"clr_Setup: no colour library is named");
        return -1;
    }
    LPWSTR data = FileName(p, DDD_FILE_COLOR_DATA);
    const int result = clr_LoadLibrary(c, library, data);
    GlobalFree(data);
    GlobalFree(library);
    return result;
}

// The handle has to be given up before FreeLibrary, as deleteParam and freeQve are code inside the
// module. Clearing the entry points last makes Bound false, so no pointer into the unloaded module
// is used. A second call finds nothing to release.
void clr_ReleaseLibrary(COLORCTX* c) {
    if (!c) {
        return;
    }
    if (c->libraryHandle) {
        if (c->deleteParam) {
            c->deleteParam(c->libraryHandle);
        }
        if (c->freeQve) {
            c->freeQve(c->libraryHandle);
        }
        c->libraryHandle = 0;
    }
    if (c->libraryModule) {
        FreeLibrary(c->libraryModule);
        c->libraryModule = nullptr;
    }
    ClearEntryPoints(c);
}

int clr_GetImageQueueMode(const COLORCTX* c) {
    if (!c) {
        return -1;
    }
    return (c->imagePlan & CLR_IMAGE_PLAN_GROUP) ? 4 : 3;
}

// Decides whether an image belongs with the ones before it, by key, depth and position. An image
// that is no plain copy (rop 0xCC) of a suitable source stores an empty group, so the next
// suitable image starts a new one.
int clr_GroupImage(IMAGEQUEUE* q, DWORD sourceKind, DWORD rop, WORD key, DWORD bits, LONG x,
                   LONG y) {
    IMAGEGROUP g{};
    if (!(bits == 16 || bits == 24 || bits == 32) || sourceKind != 2 || rop != 0xCC) {
        return gdi_SetQueueGroup(q, &g) == 0 ? CLR_GROUP_NONE : -1;
    }
    if (gdi_GetQueueGroup(q, &g) != 0) {
        return -1;
    }
    // A column of bands keeps the common x, a row of tiles the common y; a
    // cleared (0) coordinate matches nothing.
    if (g.key == key && g.bitsPerPixel == bits) {
        // After images at (100, 200) and (100, 250), commonY is 0 and commonX stays 100: the group
        // is now a column. An image at (180, 250) then matches neither coordinate and starts a new
        // group.
        if (g.commonX != 0 && g.commonX == x) {
            if (g.commonY != y) {
                g.commonY = 0;
            }
            return gdi_SetQueueGroup(q, &g) == 0 ? CLR_GROUP_CONTINUE : -1;
        }
        if (g.commonY != 0 && g.commonY == y) {
            g.commonX = 0;
            return gdi_SetQueueGroup(q, &g) == 0 ? CLR_GROUP_CONTINUE : -1;
        }
    }
    // Both coordinates are kept at first, so the second image may extend the group along either
    // axis and thereby settles its direction.
    g = IMAGEGROUP{key, static_cast<WORD>(bits), x, y, x, y};
    return gdi_SetQueueGroup(q, &g) == 0 ? CLR_GROUP_NEW : -1;
}

int clr_PrepareImage(COLORCTX* c, IMAGEQUEUE* q, PDEV* p, SURFOBJ* source, LONG x, LONG y,
                     DWORD bits, DWORD sourceKind, DWORD rop, WORD key) {
    if (!c || !q || !p || !source) {
        return -1;
    }
    ULONG_PTR mode = 0, library = 0;
    if (!clr_ReadItem(p, kColorMode, &mode) || !clr_ReadItem(p, kLibraryMode, &library)) {
        return -1;
    }
    c->libraryMode = static_cast<BYTE>(library);
    // Only the group bit survives from the previous image; the others are rebuilt from the
    // transforms and the colour mode present now.
    WORD plan = c->imagePlan & CLR_IMAGE_PLAN_GROUP;
    if (c->imageMatrix) {
        plan |= CLR_IMAGE_PLAN_MATRIX;
    }
    if (c->standardXform) {
        plan |= CLR_IMAGE_PLAN_STANDARD;
    }
    if (c->imageProfileXform) {
        plan |= CLR_IMAGE_PLAN_PROFILE;
    }
    c->imagePlan = plan;
    int result = 0;
    if (c->libraryMode != 0 && c->libraryHandle) {
        switch (clr_GroupImage(q, sourceKind, rop, key, bits, x, y)) {
        case CLR_GROUP_NONE:
            // The flush comes before the change of the group bit, so the images already waiting
            // are flushed under the bit they were queued with. A failed flush gives -1, but the
            // plan is still brought up to date.
            result = gdi_FlushImages(p, 1) == 0 ? 0 : -1;
            c->imagePlan &= ~CLR_IMAGE_PLAN_GROUP;
            break;
        case CLR_GROUP_NEW:
            result = gdi_FlushImages(p, 1) == 0 ? 0 : -1;
            c->imagePlan |= CLR_IMAGE_PLAN_GROUP;
            break;
        case CLR_GROUP_CONTINUE:
            c->imagePlan |= CLR_IMAGE_PLAN_GROUP;
            break;
        default:
            result = -1;
            break;
        }
    }
    if (mode == 1) {
        c->imagePlan |= CLR_IMAGE_PLAN_GRAY;
    }
    return result;
}

// Two passes are needed because the library must have seen every image through createParam before
// the first colorConvert. Returns 0 on success or with nothing to do, -1 for a queue failure, -2
// without memory and -6 when the library reports an error.
int clr_ConvertQueuedImages(COLORCTX* c, IMAGEQUEUE* q, BOOL libraryAllowed) {
    if (!c || !q) {
        return -1;
    }
    if (!libraryAllowed) {
        c->imagePlan &= ~CLR_IMAGE_PLAN_GROUP;
    }
    IMAGENODE* first = nullptr;
    const int peek = gdi_QueuePeek(q, GDI_QUEUE_FIRST, &first);
    if (peek < 0) {
        return -1;
    }
    if (c->imagePlan == 0 || peek == 1) {
        return 0;
    }
    // Without a handle or a complete set of entry points the group bit is dropped, and the images
    // still get their transforms and matrix.
    const bool group = (c->imagePlan & CLR_IMAGE_PLAN_GROUP) && c->libraryHandle && Bound(c);
    if ((c->imagePlan & CLR_IMAGE_PLAN_GROUP) && !group) {
        c->imagePlan &= ~CLR_IMAGE_PLAN_GROUP;
    }
    const DWORD handle = c->libraryHandle;
    if (group && c->createParamBegin(handle, c->libraryMode) != 0) {
        return -6;
    }
    // First pass: the colour transforms, and every image shown to the
    // library.
    const WORD plan = c->imagePlan;
    // The transforms run in place before createParam, so the library is shown the transformed
    // pixels, the same ones it converts in the second pass.
    int result = ForEachImage(q, [&](const ENGIMAGEHEADER& b, BYTE* data, DWORD bytes) {
        if (plan & CLR_IMAGE_PLAN_STANDARD) {
            clr_ApplyXform(c->standardXform, data, data, bytes / 3);
        }
        if (plan & CLR_IMAGE_PLAN_PROFILE) {
            clr_ApplyXform(c->imageProfileXform, data, data, bytes / 3);
        }
        if (group && c->createParam(handle, data, b.width, b.height) != 0) {
            return -6;
        }
        return 0;
    });
    if (result == 0 && group) {
        const WORD end = c->createParamEnd(handle);
        if (end == 1) {
            c->imagePlan &= ~CLR_IMAGE_PLAN_GROUP; // declined: the group stays as it is
        } else if (end != 0) {
            result = -6;
        }
    }
    // Second pass: the library's conversion, then the image matrix.
    if (result == 0) {
        // Read again from the context rather than from plan or group, because createParamEnd may
        // just have declined and cleared the bit. The matrix is applied in either case.
        const bool convert = (c->imagePlan & CLR_IMAGE_PLAN_GROUP) != 0;
        result = ForEachImage(q, [&](const ENGIMAGEHEADER& b, BYTE* data, DWORD bytes) {
            if (convert) {
                // The library writes to a separate buffer that is copied back only on success, so
                // a failed conversion leaves that image's pixels as the first pass made them. An
                // image of no bytes asks for 1.
                auto* work = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bytes ? bytes : 1));
                if (!work) {
                    return -2;
                }
                if (c->colorConvert(handle, data, work, b.width, b.height) != 0) {
                    GlobalFree(work);
                    return -6;
                }
                std::memcpy(data, work, bytes);
                GlobalFree(work);
            }
            if (plan & CLR_IMAGE_PLAN_MATRIX) {
                clr_ApplyAdjustMatrix(c->imageMatrix, data, data, bytes / 3);
            }
            return 0;
        });
    }
    // Reached after failures in either pass too, so a group that was begun has its parameters
    // deleted.
    if (group) {
        c->deleteParam(handle);
    }
    return result;
}

// For type 4 the pixels are converted, for type 11 only the palette, and the indexed pixels are
// left to the caller. Returns 1 when the output has three bytes per colour, 2 when it has one grey
// byte, -1 for unusable arguments and -5 for a side over 65535.
int clr_ConvertImage(COLORCTX* c, const BYTE* source, BYTE* destination, DWORD width, DWORD rows,
                     const BYTE* paletteIn, BYTE* paletteOut, DWORD paletteCount, DWORD type,
                     DWORD bits, BOOL greyRequest) {
    if (!c) {
        return -1;
    }
    const BYTE* in = nullptr;
    BYTE* out = nullptr;
    size_t pixels = 0;
    if (type == 4 && bits == 24) {
        if (!source || !destination) {
            return -1;
        }
        if (width > kMaxSize || rows > kMaxSize) {
            return -5;
        }
        in = source;
        out = destination;
        pixels = size_t(width) * rows;
    } else if (type == 11 && (bits == 1 || bits == 4 || bits == 8)) {
        if (!paletteIn || !paletteOut || paletteCount > 256) {
            return -1;
        }
        if (width > kMaxSize || rows > kMaxSize) {
            return -5;
        }
        // The bit is set in the context, not just for this call, and stays until clr_PrepareImage
        // rebuilds the plan. The 24-bit branch does not look at greyRequest and turns grey only if
        // the plan already says so.
        if (greyRequest) {
            c->imagePlan |= CLR_IMAGE_PLAN_GRAY;
        }
        in = paletteIn;
        out = paletteOut;
        pixels = paletteCount;
    } else {
        return -1;
    }
    // Every step works in place on the destination.
    if (in != out) {
        // memmove, because the two buffers may overlap.
        std::memmove(out, in, pixels * 3);
    }
    const WORD plan = c->imagePlan;
    // The size limit makes this cast lossless: 65535 times 65535 is 4,294,836,225, which still
    // fits in 32 bits.
    const DWORD count = static_cast<DWORD>(pixels);
    if (plan & CLR_IMAGE_PLAN_STANDARD) {
        clr_ApplyXform(c->standardXform, out, out, count);
    }
    if (plan & CLR_IMAGE_PLAN_PROFILE) {
        clr_ApplyXform(c->imageProfileXform, out, out, count);
    }
    if (plan & CLR_IMAGE_PLAN_MATRIX) {
        clr_ApplyAdjustMatrix(c->imageMatrix, out, out, count);
    }
    if (plan & CLR_IMAGE_PLAN_GRAY) {
        // One byte per pixel; each is written after its three bytes are read.
        clr_ToGrayInverted(out, out, count, 1);
        // A palette of 16 entries now fills 16 bytes of the output instead of 48; the differing
        // result tells the caller which layout it got.
        return 2;
    }
    return 1;
}
