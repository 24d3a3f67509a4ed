// The font manager (see IMG_FontManager.h).
#include "IMG_FontManager.h"

#include <algorithm>

#include <cstring>
#include <new>

#include "IMG_CommandFilter.h"
#include "IMG_GlyphCache.h"
#include "IMG_GlyphGenerator.h"
#include "IMG_OutlineRasterizer.h"
#include "PM_PageManager.h"
#include "vast/bytes.h"
#include "vast/saturate.h"
#include "win32/system.h"

// --- Registration list ----------------------------------------------------------------------

IMG_FontRegister* IMG_FontRegister_Create(SYS_JobMemory* jobMemory) {
    // The list remembers the job memory it came from, so Clear and Destroy need only the list to
    // free it. The value-initialised list starts without blocks and inactive, and Add refuses
    // entries until the active flag is set.
    void* memory = SYS_Alloc(jobMemory, sizeof(IMG_FontRegister));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* list = new (memory) IMG_FontRegister{};
    list->jobMemory = jobMemory;
    return list;
}

// Frees the blocks but keeps the list itself usable. Entries live inside the blocks, so pointers
// handed out by IMG_FontManager_GetFontRegister dangle after this call. It also drops the active
// flag, so registration has to be started again before the next Add.
void IMG_FontRegister_Clear(IMG_FontRegister* list) {
    if (list == nullptr) {
        return;
    }
    for (IMG_FontRegisterBlock* b = list->first; b != nullptr;) {
        // The link is read before the block that holds it is freed.
        IMG_FontRegisterBlock* next = b->next;
        SYS_Free(list->jobMemory, b);
        b = next;
    }
    list->first = nullptr;
    list->last = nullptr;
    list->active = 0;
}

void IMG_FontRegister_Destroy(IMG_FontRegister* list) {
    if (list == nullptr) {
        return;
    }
    IMG_FontRegister_Clear(list);
    SYS_Free(list->jobMemory, list);
}

// Appends one entry; corners must hold eight doubles. Returns 1 and leaves the list unchanged when
// it is null or inactive, when corners is null or when a new block can't be allocated.
int IMG_FontRegister_Add(IMG_FontRegister* list, int32_t codeType, int32_t code,
                         const double* corners) {
    if (list == nullptr || !list->active || corners == nullptr) {
        return 1;
    }
    IMG_FontRegisterBlock* block = list->last;
    // A new block is chained on only when there is none yet or the last one is full. Entries
    // already stored never move, and walking the blocks from first to last gives them in the order
    // they were added.
    if (block == nullptr || block->used == block->capacity) {
        void* memory = SYS_Alloc(list->jobMemory, sizeof(IMG_FontRegisterBlock));
        if (memory == nullptr) {
            return 1;
        }
        block = new (memory) IMG_FontRegisterBlock{};
        block->capacity = IMG_FONT_REGISTER_BLOCK;
        if (list->last != nullptr) {
            list->last->next = block;
        } else {
            list->first = block;
        }
        list->last = block;
    }
    IMG_FontRegisterEntry& e = block->entries[block->used++];
    e = IMG_FontRegisterEntry{};
    e.codeType = codeType;
    e.code = code;
    for (int i = 0; i < 8; ++i) {
        e.corners[i] = vast::saturate_cast<int32_t>(corners[i]);
    }
    return 0;
}

// --- Manager --------------------------------------------------------------------------------

int32_t IMG_FontManager_GetOSVersion() {
    // The extended structure first, then the plain one.
    OSVERSIONINFOEXA extended{};
    // GetVersionExA tells the two structures apart by this size field, so it must be set before
    // the call.
    extended.dwOSVersionInfoSize = sizeof(extended);
    OSVERSIONINFOA info{};
    if (GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&extended))) {
        // The extended structure begins with the fields of the plain one, so copying the shorter
        // size carries over all that is read below.
        std::memcpy(&info, &extended, sizeof(info));
    } else {
        info.dwOSVersionInfoSize = sizeof(info);
        if (!GetVersionExA(&info)) {
            return 0;
        }
    }
    // Windows 95, 98 and Me (4.0, 4.10, 4.90) become 1, 2 and 3, NT 4.0 becomes 4, 2000 and XP
    // (5.0, 5.1) become 5 and 6. Other versions, such as 5.2 or 6.0, give 0, the same value as a
    // failed query.
    const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && major == 4) {
        return minor == 0 ? 1 : minor == 10 ? 2 : minor == 90 ? 3 : 0;
    }
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (major == 4 && minor == 0) {
            return 4;
        }
        if (major == 5) {
            return minor == 0 ? 5 : minor == 1 ? 6 : 0;
        }
    }
    return 0;
}

// Builds the manager with the list, rasterizer, generator and cache it owns. The page manager is
// only stored, and Destroy leaves it alone. Returns null if the job memory is null or one of the
// parts can't be made.
IMG_FontManager* IMG_FontManager_Create(SYS_JobMemory* jobMemory, PM_PageManager* pageManager,
                                        int32_t resolutionX, int32_t resolutionY) {
    if (jobMemory == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(jobMemory, sizeof(IMG_FontManager));
    if (memory == nullptr) {
        return nullptr;
    }
    // Value-initialisation leaves the handles and pointers null, which lets Destroy run on a
    // manager that is only partly built.
    auto* m = new (memory) IMG_FontManager{};
    m->jobMemory = jobMemory;
    m->pageManager = pageManager;
    m->registration = IMG_FontRegister_Create(jobMemory);
    m->rasterizer = IMG_OutlineRasterizer_Create(jobMemory, resolutionX, resolutionY);
    m->generator = IMG_GlyphGenerator_Create(jobMemory, m->rasterizer);
    m->cacheBlock = static_cast<uint8_t*>(SYS_Alloc(jobMemory, IMG_GLYPH_CACHE_BLOCK));
    m->cache = IMG_GlyphCache_Create(jobMemory, m->cacheBlock, IMG_GLYPH_CACHE_BLOCK);
    // The parts are checked together once all have been tried, so a single Destroy call releases
    // whichever were made.
    if (m->registration == nullptr || m->rasterizer == nullptr || m->generator == nullptr ||
        m->cache == nullptr) {
        IMG_FontManager_Destroy(m);
        return nullptr;
    }
    m->resolutionX = resolutionX;
    m->resolutionY = resolutionY;
    m->paint.rop = 12;
    m->systemVersion = IMG_FontManager_GetOSVersion();
    // Codes 1 to 3, the Windows 9x line, select option 3. Outlines are switched off for NT 4.0 and
    // for an unrecognised system (0), so they stay on for codes 1, 2, 3, 5 and 6.
    m->defaultOption = m->systemVersion >= 1 && m->systemVersion <= 3 ? 3 : 0;
    m->outlinesOff = m->systemVersion == 0 || m->systemVersion == 4 ? 1 : 0;
    return m;
}

void IMG_FontManager_Destroy(IMG_FontManager* m) {
    if (m == nullptr) {
        return;
    }
    // This comes first because EndPage still clears the registration list, which the next call
    // frees.
    IMG_FontManager_EndPage(m); // device contexts of a page never ended
    IMG_FontRegister_Destroy(m->registration);
    IMG_OutlineRasterizer_Destroy(m->rasterizer);
    IMG_GlyphGenerator_Destroy(m->generator);
    // The cache was created over cacheBlock, so it is destroyed before that memory is freed.
    IMG_GlyphCache_Destroy(m->cache);
    if (m->cacheBlock != nullptr) {
        SYS_Free(m->jobMemory, m->cacheBlock);
    }
    SYS_Free(m->jobMemory, m);
}

// Resets the state kept per page and opens new device contexts. The record must be at least as
// long as pageRecord, which is copied whole. Registration is off afterwards, even if it was on
// before.
int IMG_FontManager_StartPage(IMG_FontManager* m, const int32_t* record) {
    if (m == nullptr || record == nullptr) {
        return 1;
    }
    std::memcpy(m->pageRecord, record, sizeof(m->pageRecord));
    m->alignment = 22;
    m->registrationOn = 0;
    IMG_FontRegister_Clear(m->registration);
    // A page that was not ended still holds its contexts: they go first.
    if (m->memoryContext != nullptr || m->displayContext != nullptr) {
        IMG_FontManager_EndPage(m);
    }
    m->displayContext = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // If the display context could not be created this passes null, which GDI takes as the current
    // screen.
    m->memoryContext = CreateCompatibleDC(m->displayContext);
    if (m->displayContext != nullptr) {
        SetMapMode(m->displayContext, MM_TEXT);
    }
    m->savedFont = nullptr;
    return 0;
}

// Releases what StartPage opened. The handles are nulled as they go, so a second call does no
// harm; StartPage and Destroy both rely on that. A null manager counts as success.
int IMG_FontManager_EndPage(IMG_FontManager* m) {
    if (m == nullptr) {
        return 0;
    }
    if (m->memoryContext != nullptr && m->savedFont != nullptr) {
        // GDI can't delete a font while it is selected into a context. Selecting the saved font
        // back releases the current one, which is then deleted, before the context itself goes.
        HGDIOBJ font = SelectObject(m->memoryContext, m->savedFont);
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
    m->savedFont = nullptr;
    if (m->memoryContext != nullptr) {
        DeleteDC(m->memoryContext);
        m->memoryContext = nullptr;
    }
    if (m->displayContext != nullptr) {
        DeleteDC(m->displayContext);
        m->displayContext = nullptr;
    }
    m->registrationOn = 0;
    IMG_FontRegister_Clear(m->registration);
    return 0;
}

// Keeps the paint in the manager and opens it in the page manager. The stored copy changes even
// when PM_StartPaint fails, and any nonzero result from there is returned as 1.
int IMG_FontManager_StartPaint(IMG_FontManager* m, const IMG_TextPaint* paint) {
    if (m == nullptr || paint == nullptr) {
        return 1;
    }
    // Text always copies, whatever raster operation the paint carries.
    m->paint = {paint->kind, paint->colour, paint->pattern, 12};
    return PM_StartPaint(m->pageManager, uint32_t(paint->kind), paint->colour, paint->pattern,
                         12) == 0
               ? 0
               : 1;
}

int IMG_FontManager_EndPaint(IMG_FontManager* m) {
    if (m == nullptr) {
        return 1;
    }
    return PM_EndPaint(m->pageManager) == 0 ? 0 : 1;
}

namespace {

// The glyph's corner along one axis: the truncated position plus the
// truncated offset, summed wide and kept in range (a glyph placed at the
// largest integer lies off the page whatever its offset).
int32_t Corner(double position, float offset) {
    // Position 10.7 with offset 2.6 gives 10 + 2 = 12, where truncating the sum 13.3 would give
    // 13. The 64-bit sum can't overflow, as both terms fit in 32 bits.
    const int64_t sum =
        int64_t(vast::saturate_cast<int32_t>(position)) + vast::saturate_cast<int32_t>(offset);
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Hands a glyph image to the page manager at the device position; each term
// is truncated toward zero on its own.
int FillGlyph(IMG_FontManager* m, double px, double py, const IMG_GlyphImage& image) {
    const int32_t x = Corner(px, image.xOffset);
    const int32_t y = Corner(py, image.yOffset);
    // Every form other than runs is passed on as a bitmap, so callers must rule out IMG_GLYPH_NONE
    // first. Both descriptors point into the image's own arrays, which must stay alive during the
    // call.
    if (image.form == IMG_GLYPH_RUNS) {
        const PM_RunList list{x,
                              y,
                              image.rows,
                              image.width,
                              image.kind,
                              image.entries,
                              image.totalRuns,
                              image.counts,
                              image.runs,
                              image.stamp};
        return PM_FillRunList(m->pageManager, &list) == 0 ? 0 : 1;
    }
    const PM_Bitmap bitmap{x, y, image.rows, image.width, 1, image.bits};
    return PM_FillBitmap(m->pageManager, &bitmap) == 0 ? 0 : 1;
}

} // namespace

// Draws one data glyph: from the cache if its image is there, otherwise by generating it, as runs
// if possible and else as a bitmap. Returns 0 when drawn or empty, 1 on failure.
int IMG_FontManager_DrawCodeFont(IMG_FontManager* m, void* position, void* glyph, void* matrix) {
    if (m == nullptr || position == nullptr || glyph == nullptr || matrix == nullptr) {
        return 1;
    }
    const auto* pos = static_cast<const double*>(position);
    const auto* pair = static_cast<const IMG_DataGlyphRef*>(glyph);
    const auto* t = static_cast<const double*>(matrix);
    const auto* record = static_cast<const uint8_t*>(pair->data);
    if (record == nullptr) {
        return 1;
    }
    // The matrix is six doubles, the last two being the translation. With {2, 0, 0, 2, 100, 50}
    // the position (10, 20) lands at px = 20 + 100 = 120 and py = 40 + 50 = 90.
    const double px = t[0] * pos[0] + t[2] * pos[1] + t[4];
    const double py = t[1] * pos[0] + t[3] * pos[1] + t[5];
    const uint32_t size = vast::load_le32(record + 4);
    if (size == 0) {
        return 0; // an empty glyph
    }
    const uint32_t id = uint32_t(pair->value);
    IMG_GlyphKey key{};
    // Id 0 marks a glyph that bypasses the cache: it is neither looked up here nor inserted below.
    if (id != 0) {
        float em = 0;
        // The float at offset 8 is read only if the record is an outline long enough to hold its
        // head; for others em stays 0 in the key.
        if (record[0] == IMG_DATA_GLYPH_OUTLINE && size >= IMG_DATA_GLYPH_OUTLINE_HEAD) {
            const uint32_t bits = vast::load_le32(record + 8);
            std::memcpy(&em, &bits, 4);
        }
        key = IMG_GlyphKey_ForData(id, t, record[1], em, size);
        IMG_GlyphImage hit{};
        if (IMG_GlyphCache_Lookup(m->cache, &key, &hit) != 0) {
            return 1;
        }
        // A lookup can succeed without finding anything; the form tells a hit from a miss. A hit
        // is drawn without being freed here, unlike the generated image below.
        if (hit.form != IMG_GLYPH_NONE) {
            return FillGlyph(m, px, py, hit);
        }
    }
    IMG_GlyphImage image{};
    if (IMG_GlyphGenerator_RunList(m->generator, record, t, &image) != 0) {
        return 1;
    }
    // RunList may return 0 and still leave the form at none, which is the signal to fall back to a
    // bitmap.
    if (image.form == IMG_GLYPH_NONE &&
        IMG_GlyphGenerator_Bitmap(m->generator, record, t, &image) != 0) {
        return 1;
    }
    int result = 0;
    if (image.rows != 0 && image.width != 0) {
        if (id != 0) {
            IMG_GlyphImage stored{};
            // The result is ignored because the drawing uses the generated image, not the stored
            // one, so a glyph that can't be cached still appears.
            IMG_GlyphCache_Insert(m->cache, &key, &image, &stored);
        }
        result = FillGlyph(m, px, py, image);
    }
    IMG_GlyphImage_Free(m->jobMemory, &image);
    return result;
}

// Opens registration without clearing the list, so a repeated call keeps the entries added so far.
int IMG_FontManager_StartFontRegister(IMG_FontManager* m) {
    if (m == nullptr || m->registration == nullptr) {
        return 1;
    }
    m->registrationOn = 1;
    m->registration->active = 1;
    return 0;
}

// Discards the entries as well as ending registration, so they have to be fetched and used before
// this call.
int IMG_FontManager_EndFontRegister(IMG_FontManager* m) {
    if (m == nullptr || m->registration == nullptr) {
        return 1;
    }
    m->registrationOn = 0;
    IMG_FontRegister_Clear(m->registration);
    return 0;
}

// Returns the first entry through list and the number of entries through count. An active but
// empty list succeeds with null and 0.
int IMG_FontManager_GetFontRegister(IMG_FontManager* m, void* list, void* count) {
    if (m == nullptr || m->registration == nullptr || !m->registration->active || list == nullptr ||
        count == nullptr) {
        return 1;
    }
    IMG_FontRegister* r = m->registration;
    auto* first = static_cast<IMG_FontRegisterEntry**>(list);
    auto* total = static_cast<int32_t*>(count);
    *first = nullptr;
    *total = 0;
    IMG_FontRegisterEntry* previous = nullptr;
    for (IMG_FontRegisterBlock* b = r->first; b != nullptr; b = b->next) {
        for (int32_t i = 0; i < b->used; ++i) {
            IMG_FontRegisterEntry* e = &b->entries[i];
            // The links are rebuilt on each call, joining the last entry of one block to the first
            // of the next. Entries added later are linked in only by another call.
            e->next = nullptr;
            if (previous != nullptr) {
                previous->next = e;
            } else {
                *first = e;
            }
            previous = e;
        }
        *total += b->used;
    }
    return 0;
}
