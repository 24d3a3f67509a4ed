// The glyph cache: finished glyph images of one job, kept in one fixed block
// so that a glyph drawn again under the same conditions goes to the page
// manager without being rasterised again.
//
// Inside the block sits the glyph store: a hash table of 109 buckets over a
// pre-sized entry pool (block size x 15 / 6800 entries) and an arena of
// 8-byte units with a circular, address-ordered first-fit free list. Glyphs
// over 15360 bytes, duplicates and glyphs that find no entry or no room are
// simply not stored. When the arena has no room and more than 100 entries
// were ever handed out, the 100 oldest live entries go first (first in,
// first out).
//
// Beside the block the cache keeps 256 face-name slots so that text glyphs
// are keyed by a one-byte slot; glyphs of a 257th face are not cached.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SYS_Pool.h"

// One glyph ready for the page manager (made by the glyph generator or
// described by the cache, whose run lists and bits then point into the
// block).
struct IMG_GlyphImage {
    float yOffset; // of the image's top-left pixel from the glyph origin
    float xOffset;
    uint16_t rows;
    uint16_t width;
    // Bitmap form.
    uint16_t bytesPerRow;
    uint8_t ink; // 1: set bits are ink
    const uint8_t* bits;
    // Run-list form.
    uint8_t kind;       // 1
    uint16_t entries;   // run-count entries
    uint16_t totalRuns;
    const uint16_t* counts;
    const int16_t* runs; // x0, x1 pairs, inclusive, relative to the left column
    int32_t form;        // IMG_GLYPH_RUNS, IMG_GLYPH_BITMAP or IMG_GLYPH_NONE
    void* block;         // the job-memory block holding the data, when owned
    // Non-zero for a stored copy found by a lookup: the cache's stamp then,
    // which no later lookup gives once a stored glyph has gone.
    uint64_t stamp;
};

enum : int32_t {
    IMG_GLYPH_NONE = -1,
    IMG_GLYPH_RUNS = 0,
    IMG_GLYPH_BITMAP = 1,
};

// The head a stored glyph starts with: the first 28 bytes of the image as
// the cache keeps it (a bitmap keeps only the first 20).
struct IMG_GlyphStoredHead {
    float yOffset;
    float xOffset;
    uint16_t rows;
    uint16_t width;
    uint16_t bytesPerRow;
    uint8_t ink;
    uint8_t reserved0;
    uint32_t bitsWord; // 0
    uint8_t kind;
    uint8_t reserved1;
    uint16_t entries;
    uint16_t totalRuns;
    uint16_t reserved2;
};
static_assert(sizeof(IMG_GlyphStoredHead) == 28, "run-list head of a stored glyph");
static_assert(offsetof(IMG_GlyphStoredHead, kind) == 20, "a stored bitmap keeps 20 head bytes");
static_assert(offsetof(IMG_GlyphStoredHead, entries) == 22);
inline constexpr size_t IMG_GLYPH_BITMAP_HEAD = 20;

// The 36-byte key, compared as raw bytes: the glyph id, then 32 bytes whose
// meaning depends on the road.
//   Data glyphs (id non-zero): m2 (16.16), the emboldening code and three
//   zero bytes, m0, m1, m3 (16.16), the em size (float bits) and the record
//   size, four zero bytes.
//   Text glyphs (id 0): rotation, weight, width, height (32-bit each), the
//   italic, option, pitch-and-family and character-set bytes, the code's
//   high and low byte, the face-name size, a zero byte, and the address of
//   the face-name bytes (8 bytes from offset 28). A stored key holds the
//   font slot in place of the size and no address.
struct IMG_GlyphKey {
    uint8_t bytes[36];
};
inline constexpr size_t IMG_GLYPH_KEY_NAME_SIZE = 26;
inline constexpr size_t IMG_GLYPH_KEY_NAME_ADDRESS = 28;

// Builds a data-glyph key.
IMG_GlyphKey IMG_GlyphKey_ForData(uint32_t glyphId, const double* matrix, uint8_t embolden,
                                  float emSize, uint32_t recordSize);

inline constexpr uint32_t IMG_GLYPH_STORE_BUCKETS = 109;
inline constexpr uint32_t IMG_GLYPH_STORE_MAX_DATA = 15360;
inline constexpr uint32_t IMG_GLYPH_STORE_EVICT = 100;
inline constexpr size_t IMG_GLYPH_STORE_MIN_BLOCK = 512000;
inline constexpr size_t IMG_GLYPH_CACHE_BLOCK = 819200;
inline constexpr int32_t IMG_GLYPH_FONT_SLOTS = 256;
inline constexpr size_t IMG_GLYPH_FONT_NAME = 64;

struct IMG_GlyphStoreEntry {
    IMG_GlyphStoreEntry* next; // in the bucket chain, or in the returned list
    IMG_GlyphStoreEntry* older;
    IMG_GlyphStoreEntry* newer;
    uint8_t* data;
    uint32_t size;
    uint32_t hashId;
    uint8_t key[40];
    uint32_t keyLength;
};

struct IMG_GlyphStore {
    uint32_t rover; // arena unit the next search starts after; unit 0 is the base
    uint32_t removals; // entries removed so far (their data may be reused)
    IMG_GlyphStoreEntry** buckets;
    IMG_GlyphStoreEntry* pool;
    uint32_t capacity; // entries of the pool
    uint32_t handedOut;
    IMG_GlyphStoreEntry* returned;
    IMG_GlyphStoreEntry* oldest;
    IMG_GlyphStoreEntry* newest;
    uint8_t* arena;
    uint32_t arenaUnits; // including the base unit
    uint32_t freeUnits;  // at the start
    uint32_t usedUnits;
    uint32_t live;
};

struct IMG_GlyphStoreRequest {
    uint32_t hashId;
    const uint8_t* key;
    uint32_t keyLength; // at most 40
    uint32_t size;      // data bytes (Insert)
};

IMG_GlyphStore* IMG_GlyphStore_Create(void* block, size_t size);
// The data of the entry whose hash id and key match, or null; `size` gets
// its size when not null.
uint8_t* IMG_GlyphStore_Find(IMG_GlyphStore* store, const IMG_GlyphStoreRequest* request,
                             uint32_t* size);
// A new data block of request->size bytes for the key, or null when not
// stored (too large, duplicate, no entry, no room after eviction).
uint8_t* IMG_GlyphStore_Insert(IMG_GlyphStore* store, const IMG_GlyphStoreRequest* request);
// 0 when removed, 1 when not present.
int IMG_GlyphStore_Remove(IMG_GlyphStore* store, const IMG_GlyphStoreRequest* request);
void IMG_GlyphStore_Evict(IMG_GlyphStore* store);

// A data glyph found lately: its key and what the lookup gave, under the
// cache's stamp then.
struct IMG_GlyphRecent {
    uint64_t stamp; // 0: empty
    IMG_GlyphKey key;
    IMG_GlyphImage image;
};
inline constexpr uint32_t IMG_GLYPH_RECENT_SLOTS = 256;

struct IMG_GlyphCache {
    SYS_JobMemory* memory;
    IMG_GlyphStore* store;
    uint8_t* faceNames; // IMG_GLYPH_FONT_SLOTS x 64 bytes: size byte, then the name
    int32_t slotCapacity;
    int32_t slotsUsed;
    // Stored glyphs stay where they are and as they are until the store
    // removes one: the stamp names such a stretch (process-wide unique), and
    // changes at the first lookup after a removal.
    uint64_t stamp = 0;
    uint32_t removalsSeen = 0;
    // Data glyphs found lately, so that a repeated glyph skips the store's
    // search; valid under the current stamp only.
    IMG_GlyphRecent* recent = nullptr; // IMG_GLYPH_RECENT_SLOTS
};

IMG_GlyphCache* IMG_GlyphCache_Create(SYS_JobMemory* memory, void* block, size_t size);
void IMG_GlyphCache_Destroy(IMG_GlyphCache* cache);
// 0 (out->form tells hit or miss) or 1 for a null key or output. Run-list
// form first, then bitmap.
int IMG_GlyphCache_Lookup(IMG_GlyphCache* cache, const IMG_GlyphKey* key, IMG_GlyphImage* out);
// Stores the image (a bitmap as a run list when that is smaller) and
// describes the stored copy in `out` (form -1 when not stored: also a run
// list whose rows' counts overrun its run total); 1 only for a null key or
// image.
int IMG_GlyphCache_Insert(IMG_GlyphCache* cache, const IMG_GlyphKey* key,
                          const IMG_GlyphImage* image, IMG_GlyphImage* out);
// The slot of a face name, or -1.
int32_t IMG_GlyphCache_FindFont(IMG_GlyphCache* cache, const uint8_t* name, int32_t size);
