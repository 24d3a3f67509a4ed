// The raster store (see PM_DLRasterManager.h).
#include "PM_DLRasterManager.h"

#include <algorithm>
#include <cstring>

#include "SYS_Report.h"
#include "SYS_TempFile.h"
#include "vast/saturate.h"

const char* const PM_RASTER_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\PageManager\\src\\PM_DLRasterManager";

namespace {

int Fail(int line) {
    return SYS_ReportFailure(PM_RASTER_MODULE, line);
}

// The text goes through "%s" so that a percent sign in it would not be read as a format.
void Debug(const char* text) {
    SYS_DebugPrint(nullptr, "%s", text);
}

// The cache has one slot more than its size. Patterns with an identity use slots 0..9 through a
// modulo, and this extra one remembers the latest pattern without an identity, so the two sorts
// never evict each other.
constexpr int32_t kNoIdentitySlot = PM_DLRASTER_CACHE_SIZE; // slot 10

// The colour bytes of a packed colour: components 1, 2, 3, then 0.
void ColourBytes(uint32_t packed, uint8_t* out) {
    out[0] = uint8_t(packed >> 24);
    out[1] = uint8_t(packed >> 16);
    out[2] = uint8_t(packed >> 8);
    out[3] = 0;
}

// A colour tile takes 4 bytes a pixel and any other mode 1, so 8 x 8 needs 256 or 64 bytes. Pass a
// record's current mode, since ReducePattern can change it.
int64_t PatternBytes(int32_t mode, int64_t width, int64_t height) {
    return width * height * (mode == PM_PATTERN_COLOUR ? 4 : 1);
}

// trunc(single(value)): the store's row estimates.
int32_t Rows(double value) {
    return vast::saturate_cast<int32_t>(static_cast<float>(value));
}

// Works out the band bytes an image needs. Commits them when `commit`;
// false (nothing changed) when a band refuses the image.
bool AccountBands(PM_DLRasterManager* s, int32_t x, int32_t y, int32_t dw, int32_t dh, int32_t sw,
                  int32_t sh, bool commit) {
    const int64_t pw = s->pageWidth;
    const int64_t ph = s->pageHeight;
    // An image wholly off the page, or a store without bands, costs nothing and is accepted.
    if (s->bands == nullptr || y > ph - 1 || int64_t(y) + dh - 1 < 0 || x > pw - 1 ||
        int64_t(x) + dw - 1 < 0) {
        return true;
    }
    // Source rows per destination row, scaled by 65536 and truncated: 100 source rows shown on 200
    // give 32768, half a row each.
    const double t = double(vast::saturate_cast<int32_t>(double(sh) / double(dh) * 65536.0));
    const int32_t band = s->bandHeight;
    const int32_t first = std::max(y, 0) / band;
    // Uses the row just after the image, capped at the page's last row, so an image that ends
    // exactly on a band edge is charged to the next band too.
    const int32_t last = int32_t(std::min<int64_t>(int64_t(y) + dh, ph - 1) / band);
    const bool below = int64_t(y) + dh > ph;
    // An image inside one band and cut at neither the top nor the bottom needs all its source
    // rows, so no estimate is made.
    const bool whole = first == last && y >= 0 && !below;
    for (int32_t b = first; b <= last; ++b) {
        PM_DLBand& entry = s->bands[b];
        // Holds a band to width - 1 images: with a width of 100, the band that already has 99
        // refuses the next.
        if (entry.imageCount + 1 >= s->width) {
            return false;
        }
        int32_t u;
        int32_t v;
        if (whole) {
            u = 0;
            v = sh - 1;
        } else {
            if (b == first) {
                // The source rows above the page are skipped, with half a row of margin: y = -10
                // at equal scale gives trunc(9.5) = 9, one row before the first visible row 10.
                u = y >= 0 ? 0 : Rows((double(-int64_t(y)) - 0.5) * t / 65536.0);
            } else {
                // The source row at the band's top. With 16-row bands, y = 10 and equal scale,
                // band 1 starts at trunc(16 - 10 + 0.5) = 6.
                u = Rows((double(int64_t(b) * band - y) + 0.5) * t / 65536.0);
            }
            if (b == last) {
                // An image running off the page is needed only down to the page's last row: a
                // height of 100 and y = 90 at equal scale give trunc(9.5) = 9.
                v = below ? Rows((double(ph - y - 1) + 0.5) * t / 65536.0) : sh - 1;
            } else {
                // The source row at the band's last row. In the example of y = 10 and 16-row
                // bands, band 0 ends at trunc(5.5) = 5, so it meets band 1 without a gap.
                v = Rows((double(int64_t(b + 1) * band - y - 1) + 0.5) * t / 65536.0);
            }
        }
        // The half-row offset can carry an estimate past the last source row, so both ends are
        // held inside the source.
        u = std::min(u, sh - 1);
        v = std::min(v, sh - 1);
        // Each source pixel is counted as 4 bytes whatever the image type, so these figures differ
        // from the bytes PM_DLImageBytes gives.
        int64_t tentative = entry.committed + std::max<int64_t>(int64_t(v) - u + 1, 0) * sw * 4;
        // An image in a single band may fill the budget exactly; one that spans several bands must
        // stay below it in each.
        const bool over = first == last ? tentative > s->bandBudget : tentative >= s->bandBudget;
        if (over) {
            if (entry.committed > 0) {
                Debug("PM : DLRaster [Lack of RND Memory (Image)] \n");
                return false;
            }
            tentative = s->bandBudget; // the first image of a band always fits
        }
        // Only a proposal. If a later band refuses, the value is left behind but does no harm,
        // because each call works it out afresh from committed.
        entry.tentative = tentative;
    }
    // Runs only after every band has accepted, so an image is charged to all its bands or to none.
    if (commit) {
        for (int32_t b = first; b <= last && b < s->bandCount; ++b) {
            s->bands[b].committed = s->bands[b].tentative;
            ++s->bands[b].imageCount;
        }
    }
    return true;
}

void FreeImageEntry(PM_DLRasterManager* s, PM_DLImageEntry* e) {
    // One block holds palette and pixels in memory; a file image has at most
    // its palette block.
    uint8_t* block = e->ref.palette != nullptr ? e->ref.palette : e->ref.pixels;
    // Only the start of the block may be freed. When there is a palette the pixels lie inside the
    // same block, so their pointer must not be freed as well.
    if (block != nullptr) {
        SYS_FreeFirstFit(s->jobMemory, block);
    }
    SYS_FreeFirstFit(s->jobMemory, e);
}

void ClearBands(PM_DLRasterManager* s) {
    if (s->bands != nullptr) {
        std::memset(s->bands, 0, size_t(s->bandCount) * sizeof(PM_DLBand));
    }
}

void ClearCache(PM_DLRasterManager* s) {
    // The bound is inclusive because the array has cacheSize + 1 slots.
    for (int32_t i = 0; i <= s->cacheSize; ++i) {
        s->cache[i] = nullptr;
    }
}

void CloseImageFile(PM_DLRasterManager* s) {
    if (s->imageFile != nullptr) {
        SYS_CloseFile(s->jobMemory, s->imageFile);
        s->imageFile = nullptr;
    }
    // The size is also the offset of the next image, so it has to restart with the file.
    s->imageFileSize = 0;
}

bool WriteAll(PM_DLRasterManager* s, FILE* file, const void* data, int64_t bytes) {
    // Zero bytes succeed without touching the file; a short write counts as a failure.
    return bytes == 0 || SYS_WriteFile(s->jobMemory, data, 1, size_t(bytes), file) == long(bytes);
}

bool ReadAll(PM_DLRasterManager* s, FILE* file, void* data, int64_t bytes) {
    return bytes == 0 || SYS_ReadFile(s->jobMemory, data, 1, size_t(bytes), file) == size_t(bytes);
}

bool SamePattern(const PM_DLPatternRef& cached, const PM_Pattern& q, uint8_t code) {
    uint8_t fore[4];
    uint8_t back[4];
    ColourBytes(q.foreground, fore);
    ColourBytes(q.background, back);
    // The cached origin was already reduced into the tile, so the new one is reduced before
    // comparing: origin 10 in a tile 8 wide matches a stored 2. Width and height must not be 0
    // here, which StorePattern checks first.
    if (cached.mode != q.kind || cached.code != code || cached.width != q.width ||
        cached.height != q.height || cached.originX != q.originX % q.width ||
        cached.originY != q.originY % q.height || std::memcmp(cached.foreground, fore, 4) != 0 ||
        std::memcmp(cached.background, back, 4) != 0) {
        return false;
    }
    // Reached only when kind and size agree, so both buffers hold the number of bytes compared.
    return std::memcmp(cached.pixels, q.data, size_t(PatternBytes(q.kind, q.width, q.height))) == 0;
}

// A new pattern entry with a copy of `bytes` pixel bytes, at the front of
// the list; null when memory fails.
PM_DLPatternEntry* NewPatternEntry(PM_DLRasterManager* s, int64_t bytes) {
    auto* e =
        static_cast<PM_DLPatternEntry*>(SYS_AllocFirstFit(s->jobMemory, sizeof(PM_DLPatternEntry)));
    if (e == nullptr) {
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(SYS_AllocFirstFit(s->jobMemory, size_t(bytes)));
    // The entry is linked into the list only once both blocks exist, so a failure here needs just
    // the one free and leaves the list alone.
    if (pixels == nullptr) {
        SYS_FreeFirstFit(s->jobMemory, e);
        return nullptr;
    }
    *e = PM_DLPatternEntry{};
    e->ref.pixels = pixels;
    e->next = s->patterns;
    s->patterns = e;
    return e;
}

} // namespace

// The size rule shared by storing, saving and restoring; all three must agree or the saved files
// would be misread. An unknown type returns false and leaves both outputs unset.
bool PM_DLImageBytes(int32_t type, int64_t sw, int64_t sh, int64_t* palette, int64_t* pixels) {
    switch (type) {
    case PM_IMAGE_RGB:
        *palette = 0;
        *pixels = sw * sh * 3;
        return true;
    // Each row is padded to whole bytes: 10 pixels take 2 bytes, so 10 x 4 pixels take 8.
    case PM_IMAGE_1BIT:
        *palette = 6;
        *pixels = (sw + 7) / 8 * sh;
        return true;
    case PM_IMAGE_INDEXED:
        *palette = 768;
        *pixels = sw * sh;
        return true;
    case PM_IMAGE_RGBX:
        *palette = 0;
        *pixels = sw * sh * 4;
        return true;
    default:
        return false;
    }
}

// --- Life ------------------------------------------------------------------------------

PM_DLRasterManager* PM_DLRasterManager_Create(SYS_JobMemory* m, int32_t width, int32_t height) {
    if (m == nullptr || width < 0 || height < 0) {
        return nullptr;
    }
    auto* s = static_cast<PM_DLRasterManager*>(SYS_AllocFirstFit(m, sizeof(PM_DLRasterManager)));
    if (s == nullptr) {
        return nullptr;
    }
    *s = PM_DLRasterManager{};
    // Set before anything can fail, because Destroy frees through it.
    s->jobMemory = m;
    s->width = width;
    s->height = height;
    s->bandHeight = PM_DLRASTER_BAND_HEIGHT;
    s->bandBudget = int64_t(width) * PM_DLRASTER_BUDGET_PER_COLUMN;
    s->memoryLimit = PM_DLRASTER_MEMORY_LIMIT;
    s->fileLimit = PM_DLRASTER_FILE_LIMIT;
    s->cacheSize = PM_DLRASTER_CACHE_SIZE;
    // At least 256 bytes, so CopyFile can make progress even for a store of width 0.
    s->copyBufferSize = std::max(width, 256);
    s->cache = static_cast<PM_DLPatternRef**>(
        SYS_AllocFirstFit(m, size_t(s->cacheSize + 1) * sizeof(PM_DLPatternRef*)));
    s->copyBuffer = static_cast<uint8_t*>(SYS_AllocFirstFit(m, size_t(s->copyBufferSize)));
    // Destroy copes with a half-built store, whichever of the two blocks is missing.
    if (s->cache == nullptr || s->copyBuffer == nullptr) {
        PM_DLRasterManager_Destroy(s);
        return nullptr;
    }
    ClearCache(s);
    return s;
}

int PM_DLRasterManager_Destroy(PM_DLRasterManager* s) {
    if (s == nullptr) {
        return 0;
    }
    // EndPage clears the cache slots, so it may run only when the array exists. Without the array
    // Create never finished and there is no page to end.
    if (s->cache != nullptr) {
        PM_DLRasterManager_EndPage(s);
        SYS_FreeFirstFit(s->jobMemory, s->cache);
    }
    if (s->copyBuffer != nullptr) {
        SYS_FreeFirstFit(s->jobMemory, s->copyBuffer);
    }
    SYS_FreeFirstFit(s->jobMemory, s);
    return 0;
}

int PM_DLRasterManager_StartPage(PM_DLRasterManager* s, int32_t width, int32_t height) {
    PM_DLRasterManager_EndPage(s); // whatever a page left that did not end
    s->pageWidth = width;
    s->pageHeight = height;
    // A height of 100 gives 7 + 1 = 8 bands. AccountBands divides rows by bandHeight, so the two
    // must change together: a smaller band height would index past this array.
    s->bandCount = (height + 15) / 16 + 1;
    s->imageFile = SYS_CreateTempFile(s->jobMemory);
    if (s->imageFile == nullptr) {
        return Fail(PM_RASTER_LINE_START_FILE);
    }
    s->bands = static_cast<PM_DLBand*>(
        SYS_AllocFirstFit(s->jobMemory, size_t(s->bandCount) * sizeof(PM_DLBand)));
    // Closing the file here leaves no half-open page: StoreImage needs both the bands and the
    // file.
    if (s->bands == nullptr) {
        CloseImageFile(s);
        return Fail(PM_RASTER_LINE_START_BANDS);
    }
    ClearBands(s);
    return 0;
}

// The file is only lent. The store still owns it and closes it in EndPage or Restart.
int PM_DLRasterManager_Finish(PM_DLRasterManager* s, FILE** imageFile) {
    *imageFile = s->imageFile;
    return 0;
}

// Every step accepts a store with nothing in it, so StartPage and Destroy can call this whether or
// not a page is open. Afterwards the null bands and file make StoreImage refuse until the next
// StartPage.
int PM_DLRasterManager_EndPage(PM_DLRasterManager* s) {
    PM_DLRasterManager_FreeImages(s);
    PM_DLRasterManager_FreePatterns(s);
    PM_DLRasterManager_DiscardSaved(s);
    CloseImageFile(s);
    if (s->bands != nullptr) {
        SYS_FreeFirstFit(s->jobMemory, s->bands);
        s->bands = nullptr;
    }
    return 0;
}

// Empties the page's store but keeps the saved image and pattern files, which are what a fallback
// carries across. The band array stays allocated and is only zeroed.
int PM_DLRasterManager_Restart(PM_DLRasterManager* s) {
    PM_DLRasterManager_FreeImages(s);
    PM_DLRasterManager_FreePatterns(s);
    CloseImageFile(s);
    s->imageFile = SYS_CreateTempFile(s->jobMemory);
    // The file stays null after this failure, and both StoreImage and RestoreImage then refuse to
    // work.
    if (s->imageFile == nullptr) {
        return Fail(PM_RASTER_LINE_RESTART_FILE);
    }
    ClearBands(s);
    ClearCache(s);
    return 0;
}

int PM_DLRasterManager_FreeImages(PM_DLRasterManager* s) {
    for (PM_DLImageEntry* e = s->images; e != nullptr;) {
        // The link is read before the entry holding it is freed.
        PM_DLImageEntry* next = e->next;
        FreeImageEntry(s, e);
        e = next;
    }
    s->images = nullptr;
    return 0;
}

int PM_DLRasterManager_FreePatterns(PM_DLRasterManager* s) {
    for (PM_DLPatternEntry* e = s->patterns; e != nullptr;) {
        PM_DLPatternEntry* next = e->next;
        SYS_FreeFirstFit(s->jobMemory, e->ref.pixels);
        SYS_FreeFirstFit(s->jobMemory, e);
        e = next;
    }
    s->patterns = nullptr;
    // Every slot, the one of the patterns without identity included: none may
    // point at a freed record.
    ClearCache(s);
    return 0;
}

// --- Images ----------------------------------------------------------------------------

int PM_DLRasterManager_StoreImage(PM_DLRasterManager* s, PM_ImageRecord* r,
                                  PM_DLImageRef** reference, uint8_t code,
                                  PM_DLPatternRef* pattern) {
    *reference = nullptr;
    if (s->bands == nullptr || s->imageFile == nullptr) {
        return Fail(PM_RASTER_LINE_NO_PAGE); // no page, or one whose fallback failed
    }
    const PM_ImageArea& a = r->area;
    // Images are stored at their own size or for enlargement only. The upper limits keep width and
    // height within the 16-bit fields of the record; the source, being no larger, fits as well.
    if (r->sourceWidth <= 0 || r->sourceHeight <= 0 || a.width < r->sourceWidth ||
        a.height < r->sourceHeight || a.width >= 0xFFFF || a.height >= 0xFFFF) {
        return Fail(PM_RASTER_LINE_IMAGE_SIZE);
    }
    // Leaves x and y in -32766..32766, which fits the signed 16-bit fields.
    if (a.x >= 0x7FFF || a.y >= 0x7FFF || a.x <= -32767 || a.y <= -32767) {
        return Fail(PM_RASTER_LINE_IMAGE_POSITION);
    }
    int64_t paletteBytes;
    int64_t pixelBytes;
    if (!PM_DLImageBytes(r->type, r->sourceWidth, r->sourceHeight, &paletteBytes, &pixelBytes)) {
        return Fail(PM_RASTER_LINE_IMAGE_TYPE);
    }
    if (pixelBytes >= s->fileLimit) {
        // Too large for any image file: no fallback can make room.
        Debug("PM : DLRaster [Overflow Image File Size] \n");
        return Fail(PM_RASTER_LINE_FILE_LIMIT);
    }
    // Bands first (nothing is committed until the image is stored).
    if (!AccountBands(s, a.x, a.y, a.width, a.height, r->sourceWidth, r->sourceHeight, false)) {
        return 0;
    }
    SYS_JobMemory* m = s->jobMemory;
    uint8_t* block = nullptr;
    bool inFile = false;
    auto fileHasRoom = [&]() {
        // Only pixels are counted, since a palette stays in memory even when the image goes to the
        // file.
        if (s->imageFileSize + pixelBytes >= s->fileLimit) {
            Debug("PM : DLRaster [Overflow Image File Size] \n");
            return false;
        }
        return true;
    };
    // Small images try memory first, in one block with the palette ahead of the pixels: an indexed
    // 10 x 4 image takes 768 + 40 = 808 bytes. If that fails, the pixels go to the file and only
    // the palette needs memory.
    if (pixelBytes < s->memoryLimit) {
        block = static_cast<uint8_t*>(SYS_AllocFirstFit(m, size_t(paletteBytes + pixelBytes)));
        if (block == nullptr) {
            inFile = true;
            if (!fileHasRoom()) {
                return 0;
            }
            if (paletteBytes > 0) {
                block = static_cast<uint8_t*>(SYS_AllocFirstFit(m, size_t(paletteBytes)));
                if (block == nullptr) {
                    Debug("PM : DLRaster [Lack of Heap Memory (Image)] \n");
                    return 0;
                }
            }
        }
    } else {
        // Large images go straight to the file without trying memory.
        if (!fileHasRoom()) {
            return 0;
        }
        inFile = true;
        if (paletteBytes > 0) {
            block = static_cast<uint8_t*>(SYS_AllocFirstFit(m, size_t(paletteBytes)));
            if (block == nullptr) {
                Debug("PM : DLRaster [Lack of Heap Memory(Image)] \n");
                return 0;
            }
        }
    }
    // Allocated before the file offset or the bands are touched, so running out of memory here has
    // only the block to undo.
    auto* e = static_cast<PM_DLImageEntry*>(SYS_AllocFirstFit(m, sizeof(PM_DLImageEntry)));
    if (e == nullptr) {
        if (block != nullptr) {
            SYS_FreeFirstFit(m, block);
        }
        Debug("PM : DLRaster [Lack of Heap Memory (Image)] \n");
        return 0;
    }
    // The last step that can fail. It comes before the bands are charged, so its error path has no
    // counts to take back.
    if (inFile && SYS_SeekFile(m, s->imageFile, long(s->imageFileSize), SEEK_SET) != 0) {
        // The caller writes the pixels at the reserved place.
        if (block != nullptr) {
            SYS_FreeFirstFit(m, block);
        }
        SYS_FreeFirstFit(m, e);
        return Fail(PM_RASTER_LINE_IMAGE_SEEK);
    }
    // The result can be ignored: the same arguments were accepted above and no band has changed
    // since.
    AccountBands(s, a.x, a.y, a.width, a.height, r->sourceWidth, r->sourceHeight, true);
    *e = PM_DLImageEntry{};
    PM_DLImageRef& ref = e->ref;
    ref.kind = 1;
    ref.type = uint8_t(r->type);
    ref.code = code;
    ref.x = int16_t(a.x);
    ref.y = int16_t(a.y);
    ref.width = uint16_t(a.width);
    ref.height = uint16_t(a.height);
    ref.sourceWidth = uint16_t(r->sourceWidth);
    ref.sourceHeight = uint16_t(r->sourceHeight);
    // Only a pointer. The pattern must outlive this record, so the two are dropped together in
    // EndPage and Restart.
    ref.pattern = pattern;
    ref.rows = nullptr;
    ref.palette = paletteBytes > 0 ? block : nullptr;
    if (inFile) {
        ref.pixels = nullptr;
        ref.fileOffset = int32_t(s->imageFileSize);
        r->inFile = 1;
        // Tells the caller where its data goes: the palette, if any, into this block and the
        // pixels to the file from its current position.
        r->block = block;
        r->file = s->imageFile;
        // The space is reserved at once, before the caller has written any pixels, so the next
        // image gets the offset after this one.
        s->imageFileSize += pixelBytes;
    } else {
        ref.pixels = block + paletteBytes;
        // Marks an image that is not in the file, as 0 is a valid offset there.
        ref.fileOffset = -1;
        r->inFile = 0;
        r->block = block;
        r->file = nullptr;
    }
    e->next = s->images;
    s->images = e;
    *reference = &e->ref;
    return 0;
}

// --- Patterns ----------------------------------------------------------------------------

int PM_DLRasterManager_StorePattern(PM_DLRasterManager* s, const PM_Pattern* q,
                                    PM_DLPatternRef** reference, uint8_t code) {
    *reference = nullptr;
    // Also guards the arithmetic below: a zero width or height would divide by zero in the
    // origin's modulo.
    if (q == nullptr || q->width <= 0 || q->height <= 0 || q->originX < 0 || q->originY < 0 ||
        q->width > s->pageWidth || q->height > s->pageHeight || q->data == nullptr ||
        q->kind < PM_PATTERN_KIND_TWO_LEVEL || q->kind > PM_PATTERN_KIND_COLOUR) {
        return Fail(PM_RASTER_LINE_PATTERN);
    }
    const int64_t bytes = PatternBytes(q->kind, q->width, q->height);
    const bool identified = q->identity >= 0;
    // Identity 23 goes to slot 3 and so does 13, so each pushes the other out. The displaced entry
    // stays in the pattern list, because earlier display-list objects may still use it.
    const int32_t slot = identified ? q->identity % s->cacheSize : kNoIdentitySlot;
    PM_DLPatternRef* cached = s->cache[slot];
    if (cached != nullptr) {
        // With an identity the pixels are not compared, so a caller that changes a tile must give
        // it a new identity or it gets the old one back. Without an identity the whole contents
        // are compared.
        const bool hit = identified ? cached->identity == q->identity && cached->code == code
                                    : SamePattern(*cached, *q, code);
        if (hit) {
            *reference = cached;
            return 0;
        }
    }
    PM_DLPatternEntry* e = NewPatternEntry(s, bytes);
    if (e == nullptr) {
        Debug("PM : DLRaster [Lack of Heap Memory (Pattern)] \n");
        // As with images, 0 with a null reference means lack of memory rather than an error.
        return 0;
    }
    PM_DLPatternRef& ref = e->ref;
    ref.kind = 0;
    ref.mode = uint8_t(q->kind);
    ref.converted = 0;
    ref.code = code;
    ref.originX = int16_t(q->originX % q->width);
    ref.originY = int16_t(q->originY % q->height);
    ref.width = uint16_t(q->width);
    ref.height = uint16_t(q->height);
    ColourBytes(q->foreground, ref.foreground);
    ColourBytes(q->background, ref.background);
    // The store keeps its own copy, so q->data need not outlive the call.
    std::memcpy(ref.pixels, q->data, size_t(bytes));
    ref.identity = identified ? q->identity : -1;
    s->cache[slot] = &ref;
    // Works in place on the same record, so the cached pointer and the returned one both see the
    // reduced form.
    PM_DLRasterManager_ReducePattern(s, &ref);
    *reference = &ref;
    return 0;
}

// Turns a colour tile of at most two colours into a mask of one byte a pixel plus two colours. The
// first pixel's colour becomes the foreground: pixels red, white, white give foreground red,
// background white and the bytes PM_MASK_SET, 0, 0.
int PM_DLRasterManager_ReducePattern(PM_DLRasterManager*, PM_DLPatternRef* p) {
    if (p->mode != PM_PATTERN_COLOUR) {
        return 0;
    }
    const size_t n = size_t(p->width) * p->height;
    uint8_t colours[2][3];
    int found = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* c = p->pixels + 4 * i;
        int k = 0;
        // Compares three bytes of each pixel; the fourth is ignored and is lost if the tile is
        // reduced.
        while (k < found && std::memcmp(colours[k], c, 3) != 0) {
            ++k;
        }
        if (k == found) {
            // Nothing has been written so far, so leaving here keeps the tile intact.
            if (found == 2) {
                return 0; // a third colour: the tile stays
            }
            std::memcpy(colours[found++], c, 3);
        }
    }
    if (found == 0) {
        return 0; // no pixels: nothing to reduce
    }
    // A tile of a single colour gets the same colour as foreground and background.
    const int second = found == 2 ? 1 : 0;
    std::memcpy(p->foreground, colours[0], 3);
    p->foreground[3] = 0;
    std::memcpy(p->background, colours[second], 3);
    p->background[3] = 0;
    // One byte a pixel, in place: byte i is written after pixel i is read.
    for (size_t i = 0; i < n; ++i) {
        p->pixels[i] = std::memcmp(p->pixels + 4 * i, colours[0], 3) == 0 ? PM_MASK_SET : 0;
    }
    // From here on PatternBytes counts one byte a pixel for this record, matching what the loop
    // left. The block itself keeps its larger size.
    p->mode = PM_PATTERN_TWO_COLOUR;
    return 0;
}

// --- Across a fallback ---------------------------------------------------------------------

int PM_DLRasterManager_SavePattern(PM_DLRasterManager* s, const PM_DLPatternRef* p) {
    if (s->savedPatternFile != nullptr) {
        SYS_CloseFile(s->jobMemory, s->savedPatternFile);
    }
    // The record is copied whole, but its pixel pointer will not survive a restart. The pixels
    // therefore go to a file, and RestorePattern puts in a new pointer.
    s->savedPattern = *p;
    s->savedPatternFile = SYS_CreateTempFile(s->jobMemory);
    if (s->savedPatternFile == nullptr) {
        return Fail(PM_RASTER_LINE_SAVE_PATTERN);
    }
    if (!WriteAll(s, s->savedPatternFile, p->pixels, PatternBytes(p->mode, p->width, p->height))) {
        // Drops a saved image too, so that SaveImage never leaves an image behind without its
        // pattern.
        PM_DLRasterManager_DiscardSaved(s);
        return Fail(PM_RASTER_LINE_SAVE_PATTERN);
    }
    Debug("PM : SavePattern is succeeded \n");
    return 0;
}

int PM_DLRasterManager_RestorePattern(PM_DLRasterManager* s, PM_DLPatternRef** reference) {
    *reference = nullptr;
    FILE* file = s->savedPatternFile;
    if (file == nullptr) {
        return Fail(PM_RASTER_LINE_RESTORE_PATTERN);
    }
    const PM_DLPatternRef& saved = s->savedPattern;
    const int64_t bytes = PatternBytes(saved.mode, saved.width, saved.height);
    // The new entry is already in the list, so on a failure below it is left for FreePatterns to
    // release.
    PM_DLPatternEntry* e = NewPatternEntry(s, bytes);
    if (e == nullptr || SYS_SeekFile(s->jobMemory, file, 0, SEEK_SET) != 0 ||
        !ReadAll(s, file, e->ref.pixels, bytes)) {
        return Fail(PM_RASTER_LINE_RESTORE_PATTERN);
    }
    uint8_t* pixels = e->ref.pixels;
    // The copy overwrites the pointer to the new pixels with the stale saved one, hence the local
    // kept across it.
    e->ref = saved;
    e->ref.pixels = pixels;
    e->ref.identity = -1; // not in the cache
    // A saved pattern can be restored once; another call finds no file and fails.
    SYS_CloseFile(s->jobMemory, file);
    s->savedPatternFile = nullptr;
    *reference = &e->ref;
    Debug("PM : RestorePattern is succeeded \n");
    return 0;
}

// Must run before Restart, which frees the pixels in memory and closes the image file they may
// have to be read from.
int PM_DLRasterManager_SaveImage(PM_DLRasterManager* s, const PM_DLImageRef* image) {
    SYS_JobMemory* m = s->jobMemory;
    if (s->savedImageFile != nullptr) {
        SYS_CloseFile(m, s->savedImageFile);
    }
    s->savedImage = *image;
    s->savedImageFile = SYS_CreateTempFile(m);
    if (s->savedImageFile == nullptr) {
        return Fail(PM_RASTER_LINE_SAVE_IMAGE);
    }
    if (image->pattern != nullptr && PM_DLRasterManager_SavePattern(s, image->pattern) != 0) {
        PM_DLRasterManager_DiscardSaved(s);
        return Fail(PM_RASTER_LINE_SAVE_IMAGE_PATTERN);
    }
    int64_t paletteBytes;
    int64_t pixelBytes;
    if (!PM_DLImageBytes(image->type, image->sourceWidth, image->sourceHeight, &paletteBytes,
                         &pixelBytes)) {
        PM_DLRasterManager_DiscardSaved(s);
        return Fail(PM_RASTER_LINE_SAVE_IMAGE_TYPE);
    }
    // The palette goes first and the pixels after it, the order in which RestoreImage reads them
    // back.
    bool good = paletteBytes == 0 || WriteAll(s, s->savedImageFile, image->palette, paletteBytes);
    if (good && image->pixels != nullptr) {
        good = WriteAll(s, s->savedImageFile, image->pixels, pixelBytes);
    } else if (good) {
        // The pixels lie in the image file, so they are copied from there. The last seek puts the
        // position back at the end, where the next pixels are to be written.
        good = SYS_SeekFile(m, s->imageFile, image->fileOffset, SEEK_SET) == 0 &&
               PM_DLRasterManager_CopyFile(s, s->savedImageFile, s->imageFile, pixelBytes) == 0 &&
               SYS_SeekFile(m, s->imageFile, long(s->imageFileSize), SEEK_SET) == 0;
    }
    if (!good) {
        PM_DLRasterManager_DiscardSaved(s);
        return Fail(PM_RASTER_LINE_SAVE_IMAGE);
    }
    Debug("PM : SaveImage is succeeded \n");
    return 0;
}

// Expects a store just emptied by Restart, as it writes the pixels at the start of the image file
// and counts that file's size from 0.
int PM_DLRasterManager_RestoreImage(PM_DLRasterManager* s, PM_DLImageRef** reference) {
    *reference = nullptr;
    SYS_JobMemory* m = s->jobMemory;
    FILE* file = s->savedImageFile;
    if (file == nullptr || s->imageFile == nullptr) {
        return Fail(PM_RASTER_LINE_RESTORE_IMAGE);
    }
    const PM_DLImageRef saved = s->savedImage;
    int64_t paletteBytes;
    int64_t pixelBytes;
    if (!PM_DLImageBytes(saved.type, saved.sourceWidth, saved.sourceHeight, &paletteBytes,
                         &pixelBytes)) {
        return Fail(PM_RASTER_LINE_RESTORE_IMAGE_TYPE);
    }
    PM_DLPatternRef* pattern = nullptr;
    // The pattern comes back under a new address, which replaces the saved pointer further down.
    if (saved.pattern != nullptr && PM_DLRasterManager_RestorePattern(s, &pattern) != 0) {
        return Fail(PM_RASTER_LINE_RESTORE_IMAGE);
    }
    auto* e = static_cast<PM_DLImageEntry*>(SYS_AllocFirstFit(m, sizeof(PM_DLImageEntry)));
    if (e == nullptr) {
        return Fail(PM_RASTER_LINE_RESTORE_IMAGE);
    }
    *e = PM_DLImageEntry{};
    e->ref = saved;
    e->ref.pattern = pattern;
    // The pixels now live in the image file, even if they were in memory before. The old pointers
    // must be cleared before the entry is linked, or FreeImages would free blocks that the restart
    // has already released.
    e->ref.pixels = nullptr;
    e->ref.palette = nullptr;
    e->ref.fileOffset = 0;
    e->ref.rows = nullptr;
    e->ref.repeat = 0;
    // Linked before the steps that can fail, so a half-restored entry and its palette are still
    // freed with the rest.
    e->next = s->images;
    s->images = e;
    s->imageFileSize = 0;
    bool good =
        SYS_SeekFile(m, file, 0, SEEK_SET) == 0 && SYS_SeekFile(m, s->imageFile, 0, SEEK_SET) == 0;
    if (good && paletteBytes > 0) {
        e->ref.palette = static_cast<uint8_t*>(SYS_AllocFirstFit(m, size_t(paletteBytes)));
        good = e->ref.palette != nullptr && ReadAll(s, file, e->ref.palette, paletteBytes);
    }
    good = good && PM_DLRasterManager_CopyFile(s, s->imageFile, file, pixelBytes) == 0;
    if (!good) {
        return Fail(PM_RASTER_LINE_RESTORE_IMAGE);
    }
    // Set only once all the pixels are in the file. The next image starts right after them.
    s->imageFileSize = pixelBytes;
    // The bands were emptied by the restart: the restored image is the first
    // of each of its bands.
    AccountBands(s, saved.x, saved.y, saved.width, saved.height, saved.sourceWidth,
                 saved.sourceHeight, true);
    SYS_CloseFile(m, file);
    s->savedImageFile = nullptr;
    *reference = &e->ref;
    Debug("PM : RestoreImage is succeeded \n");
    return 0;
}

// Each file has its own test because a pattern can be saved without an image. The pointers are
// cleared so that a later save or discard does not close a file twice.
void PM_DLRasterManager_DiscardSaved(PM_DLRasterManager* s) {
    if (s->savedImageFile != nullptr) {
        SYS_CloseFile(s->jobMemory, s->savedImageFile);
        s->savedImageFile = nullptr;
    }
    if (s->savedPatternFile != nullptr) {
        SYS_CloseFile(s->jobMemory, s->savedPatternFile);
        s->savedPatternFile = nullptr;
    }
}

// Copies from and to the current positions, so the caller must seek both files first and finds
// them moved on afterwards. With a 256-byte buffer, 600 bytes go as 256, 256 and 88.
int PM_DLRasterManager_CopyFile(PM_DLRasterManager* s, FILE* destination, FILE* source,
                                int64_t count) {
    while (count > 0) {
        const size_t chunk = size_t(std::min<int64_t>(count, s->copyBufferSize));
        const size_t got = SYS_ReadFile(s->jobMemory, s->copyBuffer, 1, chunk, source);
        // A short read is accepted and the loop goes on with the rest. Reading nothing before
        // count is used up means the source ended early, and would otherwise loop for ever.
        if (got == 0 ||
            SYS_WriteFile(s->jobMemory, s->copyBuffer, 1, got, destination) != long(got)) {
            return Fail(PM_RASTER_LINE_COPY);
        }
        count -= int64_t(got);
    }
    return 0;
}
