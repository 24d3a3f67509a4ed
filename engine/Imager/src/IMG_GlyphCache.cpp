// The glyph cache and its store (see IMG_GlyphCache.h).
#include "IMG_GlyphCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>

#include "IMG_GlyphGenerator.h"
#include "vast/saturate.h"

namespace {

// An arena run's header unit: the next free run and the run's size, in units.
struct Unit {
    // Unit index of the next free run, not a byte offset; 0 leads back to the base unit, which
    // closes the circle.
    uint32_t next;
    // Counts the header unit as well as the data, so a run at unit q ends right before unit q +
    // units.
    uint32_t units;
};
static_assert(sizeof(Unit) == 8, "the arena counts in 8-byte units");

// Unit indexes count 8-byte steps from the arena's start, so one stays meaningful as a 32-bit
// number where a pointer would take a whole unit.
Unit& At(IMG_GlyphStore* s, uint32_t unit) {
    return *reinterpret_cast<Unit*>(s->arena + size_t(unit) * 8);
}

size_t Align(size_t v, size_t a) {
    return (v + a - 1) / a * a;
}

// First fit over the circular free list, starting behind the rover. The bytes are rounded up to
// units and one header unit is added: 20 bytes need 3 + 1 = 4 units. The base unit has size 0 and
// so can never be chosen, which keeps the list from becoming empty.
uint8_t* ArenaAlloc(IMG_GlyphStore* s, uint32_t bytes) {
    const uint32_t units = (bytes + 7) / 8 + 1;
    uint32_t p = s->rover;
    for (;;) {
        const uint32_t q = At(s, p).next;
        Unit& run = At(s, q);
        if (run.units >= units) {
            uint32_t taken = q;
            if (run.units == units) {
                At(s, p).next = run.next;
            } else {
                // The tail of the run is handed out, so the free run keeps its place and its link
                // and only shrinks. A run of 100 units at unit 1 asked for 4 becomes 96 long; the
                // taken piece starts at unit 97 and its data at unit 98.
                run.units -= units;
                taken = q + run.units;
                At(s, taken).units = units;
            }
            At(s, taken).next = 0;
            // The rover must rest on a unit that is still in the free list. With an exact fit q
            // has just been unlinked, so its predecessor is kept.
            s->rover = p;
            s->usedUnits += units;
            return s->arena + (size_t(taken) + 1) * 8;
        }
        if (q == s->rover) {
            return nullptr; // a full circle without a fit
        }
        p = q;
    }
}

// Puts a run back in address order and joins it with free neighbours on both sides. `data` must be
// a pointer that ArenaAlloc returned, since the header is read from the unit right before it.
void ArenaFree(IMG_GlyphStore* s, uint8_t* data) {
    const uint32_t q = uint32_t((data - s->arena) / 8) - 1;
    // Read before any joining, because run.units may grow below while usedUnits must drop by the
    // freed run's own size only.
    const uint32_t units = At(s, q).units;
    uint32_t p = 0;
    // The free run before q in address order (the list is circular).
    for (;;) {
        const uint32_t n = At(s, p).next;
        // Stops when q lies between p and n, or when n wraps round to the base and q therefore
        // lies behind the last free run.
        if ((p < q && (q < n || n <= p)) || (n <= p && q < n)) {
            break;
        }
        p = n;
    }
    const uint32_t n = At(s, p).next;
    Unit& run = At(s, q);
    // Joining with the following run comes first, so that the join with the preceding run below
    // carries the combined size and the right link.
    if (n != 0 && q + run.units == n) {
        run.units += At(s, n).units;
        run.next = At(s, n).next;
    } else {
        run.next = n;
    }
    Unit& before = At(s, p);
    if (p != 0 && p + before.units == q) {
        before.units += run.units;
        before.next = run.next;
    } else {
        before.next = q;
    }
    s->usedUnits -= units;
    // Joining may have swallowed the run the rover stood on; p is in the list in either case.
    s->rover = p;
}

// Different keys can share a hash id, as the two forms of one glyph do, so the key bytes decide.
bool Matches(const IMG_GlyphStoreEntry* e, const IMG_GlyphStoreRequest* r) {
    return e->hashId == r->hashId && std::memcmp(e->key, r->key, r->keyLength) == 0;
}

IMG_GlyphStoreEntry* FindEntry(IMG_GlyphStore* s, const IMG_GlyphStoreRequest* r) {
    for (IMG_GlyphStoreEntry* e = s->buckets[r->hashId % IMG_GLYPH_STORE_BUCKETS]; e != nullptr;
         e = e->next) {
        if (Matches(e, r)) {
            return e;
        }
    }
    return nullptr;
}

// Takes an entry out of its bucket chain, the arena and the age list, then puts the record on the
// returned list for reuse. The entry must be live: the bucket walk has no end test. Pointers to
// its data are void afterwards.
void RemoveEntry(IMG_GlyphStore* s, IMG_GlyphStoreEntry* e) {
    IMG_GlyphStoreEntry** link = &s->buckets[e->hashId % IMG_GLYPH_STORE_BUCKETS];
    while (*link != e) {
        link = &(*link)->next;
    }
    *link = e->next;
    ArenaFree(s, e->data);
    // Caches compare this counter with the value they last saw to learn that image pointers they
    // remember may be stale.
    ++s->removals;
    (e->older != nullptr ? e->older->newer : s->oldest) = e->newer;
    (e->newer != nullptr ? e->newer->older : s->newest) = e->older;
    // `next` now links the returned list, so this has to follow the unlinking from the bucket.
    e->next = s->returned;
    s->returned = e;
    e->data = nullptr;
    --s->live;
}

} // namespace

// Lays out the whole store inside the caller's block: the store record, the buckets, the entry
// pool, then the arena in what remains. Offsets are aligned relative to the block's start, so the
// block itself must be suitably aligned, and it must outlive the store.
IMG_GlyphStore* IMG_GlyphStore_Create(void* block, size_t size) {
    if (block == nullptr || size < IMG_GLYPH_STORE_MIN_BLOCK || size > 0x7FFFFFFF) {
        return nullptr;
    }
    auto* base = static_cast<uint8_t*>(block);
    size_t at = Align(sizeof(IMG_GlyphStore), 8);
    auto* s = new (base) IMG_GlyphStore{};
    s->buckets = reinterpret_cast<IMG_GlyphStoreEntry**>(base + at);
    std::memset(s->buckets, 0, sizeof(IMG_GlyphStoreEntry*) * IMG_GLYPH_STORE_BUCKETS);
    at += sizeof(IMG_GlyphStoreEntry*) * IMG_GLYPH_STORE_BUCKETS;
    at = Align(at, alignof(IMG_GlyphStoreEntry));
    // The entry count grows with the block: 680000 bytes give 680000 * 15 / 6800 = 1500 entries.
    s->capacity = uint32_t(size * 15 / 6800);
    s->pool = reinterpret_cast<IMG_GlyphStoreEntry*>(base + at);
    at += sizeof(IMG_GlyphStoreEntry) * s->capacity;
    at = Align(at, 8);
    s->arena = base + at;
    s->arenaUnits = uint32_t((size - at) / 8);
    // One unit less than the arena has, because unit 0 serves as the base of the free list.
    s->freeUnits = s->arenaUnits - 1;
    // Unit 0 is the zero-size base of the circular list; one free run follows.
    At(s, 0) = {1, 0};
    At(s, 1) = {0, s->freeUnits};
    s->rover = 0;
    return s;
}

// Returns a pointer into the arena, not a copy; it holds until the entry is removed. A find does
// not move the entry in the age list, so eviction goes by order of insertion and not by last use.
uint8_t* IMG_GlyphStore_Find(IMG_GlyphStore* s, const IMG_GlyphStoreRequest* r, uint32_t* size) {
    if (s == nullptr || r == nullptr || r->keyLength > 40) {
        return nullptr;
    }
    IMG_GlyphStoreEntry* e = FindEntry(s, r);
    if (e == nullptr) {
        return nullptr;
    }
    if (size != nullptr) {
        *size = e->size;
    }
    return e->data;
}

// Drops up to IMG_GLYPH_STORE_EVICT of the oldest entries in one go. handedOut counts records ever
// taken from the pool and does not fall on removal, so a store that has used few records so far is
// left alone.
void IMG_GlyphStore_Evict(IMG_GlyphStore* s) {
    if (s == nullptr || s->handedOut <= IMG_GLYPH_STORE_EVICT) {
        return;
    }
    for (uint32_t i = 0; i < IMG_GLYPH_STORE_EVICT && s->oldest != nullptr; ++i) {
        RemoveEntry(s, s->oldest);
    }
}

// Reserves room for r->size bytes under the key and returns it unfilled; the caller writes the
// data. Null when the key is already present, a limit is exceeded or no room is found. The call
// may evict, so data pointers obtained earlier may be void afterwards.
uint8_t* IMG_GlyphStore_Insert(IMG_GlyphStore* s, const IMG_GlyphStoreRequest* r) {
    if (s == nullptr || r == nullptr || r->keyLength > 40 || r->size > IMG_GLYPH_STORE_MAX_DATA ||
        FindEntry(s, r) != nullptr) {
        return nullptr;
    }
    // Records given back are used before fresh ones from the pool.
    IMG_GlyphStoreEntry* e = s->returned;
    if (e != nullptr) {
        s->returned = e->next;
    } else if (s->handedOut < s->capacity) {
        e = &s->pool[s->handedOut++];
    } else {
        return nullptr;
    }
    uint8_t* data = ArenaAlloc(s, r->size);
    if (data == nullptr) {
        // One eviction and one more try; the freed runs may still be too scattered for the
        // request.
        IMG_GlyphStore_Evict(s);
        data = ArenaAlloc(s, r->size);
    }
    if (data == nullptr) {
        // The record goes to the returned list even if it came fresh from the pool, so a failed
        // insert does not lose it.
        e->next = s->returned;
        s->returned = e;
        return nullptr;
    }
    *e = IMG_GlyphStoreEntry{};
    e->data = data;
    e->size = r->size;
    e->hashId = r->hashId;
    std::memcpy(e->key, r->key, r->keyLength);
    e->keyLength = r->keyLength;
    IMG_GlyphStoreEntry*& head = s->buckets[r->hashId % IMG_GLYPH_STORE_BUCKETS];
    e->next = head;
    head = e;
    // The new entry becomes the newest; in an empty store it becomes the oldest too.
    e->older = s->newest;
    (s->newest != nullptr ? s->newest->newer : s->oldest) = e;
    s->newest = e;
    ++s->live;
    return data;
}

// Returns 0 when an entry was removed and 1 when there was none or an argument is null.
int IMG_GlyphStore_Remove(IMG_GlyphStore* s, const IMG_GlyphStoreRequest* r) {
    IMG_GlyphStoreEntry* e = s != nullptr && r != nullptr ? FindEntry(s, r) : nullptr;
    if (e == nullptr) {
        return 1;
    }
    RemoveEntry(s, e);
    return 0;
}

// --- Keys -----------------------------------------------------------------------------------

IMG_GlyphKey IMG_GlyphKey_ForData(uint32_t glyphId, const double* m, uint8_t embolden,
                                  float emSize, uint32_t recordSize) {
    IMG_GlyphKey key{};
    // Matrix values are keyed as 16.16 fixed point: 0.5 becomes 32768. Differences too small for
    // that scale therefore share one key.
    auto fixed = [](double v) { return vast::saturate_cast<int32_t>(v * 65536.0); };
    // The order is that of the key's bytes: m[2] goes to byte 4, the other three to bytes 12 to
    // 23. Bytes not written stay zero from the initialisation, which matters because keys are
    // compared as raw bytes.
    const int32_t words[4] = {fixed(m[2]), fixed(m[0]), fixed(m[1]), fixed(m[3])};
    std::memcpy(key.bytes, &glyphId, 4);
    std::memcpy(key.bytes + 4, &words[0], 4);
    key.bytes[8] = embolden;
    std::memcpy(key.bytes + 12, &words[1], 12);
    std::memcpy(key.bytes + 24, &emSize, 4);
    std::memcpy(key.bytes + 28, &recordSize, 4);
    return key;
}

// --- Cache ----------------------------------------------------------------------------------

namespace {

// The id also tells the two kinds of key apart: 0 means a text glyph, found through its face name,
// and any other value a data glyph.
uint32_t GlyphId(const IMG_GlyphKey* key) {
    uint32_t id;
    std::memcpy(&id, key->bytes, 4);
    return id;
}

// The face-name slot of a text-glyph key, appending the name when missing;
// -1 when the name is unusable or every slot is taken.
int32_t SlotOf(IMG_GlyphCache* c, const IMG_GlyphKey* key, bool append, bool* appended) {
    const uint8_t size = key->bytes[IMG_GLYPH_KEY_NAME_SIZE];
    const uint8_t* name;
    // The key holds the address of the name and not its text, so the name must still be readable
    // during the call.
    std::memcpy(&name, key->bytes + IMG_GLYPH_KEY_NAME_ADDRESS, sizeof(name));
    if (name == nullptr && size != 0) {
        return -1;
    }
    int32_t slot = IMG_GlyphCache_FindFont(c, name, size);
    *appended = false;
    // A name needs one byte less than the slot size because the slot's first byte holds the
    // length. Without an append, `slot` is returned as found, which is -1 for an unknown name.
    if (slot >= 0 || !append || size >= IMG_GLYPH_FONT_NAME || c->slotsUsed >= c->slotCapacity) {
        return slot;
    }
    // Slots are handed out in rising order and not taken back here, so a slot number in a stored
    // key keeps meaning the same face.
    slot = c->slotsUsed++;
    uint8_t* entry = c->faceNames + size_t(slot) * IMG_GLYPH_FONT_NAME;
    entry[0] = size;
    if (size != 0) {
        std::memcpy(entry + 1, name, size);
    }
    *appended = true;
    return slot;
}

// The store key (form byte + key as stored) and the hash id.
void StoreKey(const IMG_GlyphKey* key, int32_t slot, uint8_t form, uint8_t* out,
              uint32_t* hashId) {
    out[0] = form;
    std::memcpy(out + 1, key->bytes, 36);
    const uint32_t id = GlyphId(key);
    if (id != 0) {
        *hashId = id;
        return;
    }
    // For a text glyph the slot number replaces the name's size and the address is cleared, so the
    // same face matches wherever its name lies in memory.
    out[1 + IMG_GLYPH_KEY_NAME_SIZE] = uint8_t(slot);
    std::memset(out + 1 + IMG_GLYPH_KEY_NAME_ADDRESS, 0, 8);
    *hashId = (uint32_t(slot) << 16) | (uint32_t(key->bytes[24]) << 8) | key->bytes[25];
}

// Fills an image whose pointers lead into the stored data, without copying. A run list is laid out
// as head, 2-byte counts, then 4 bytes per run: with 10 entries the runs start 20 bytes after the
// head. The image is good only as long as the store entry.
void Describe(uint8_t* data, uint8_t form, IMG_GlyphImage* out) {
    IMG_GlyphStoredHead head{};
    std::memcpy(&head, data, form == IMG_GLYPH_RUNS ? sizeof(head) : IMG_GLYPH_BITMAP_HEAD);
    *out = IMG_GlyphImage{};
    out->yOffset = head.yOffset;
    out->xOffset = head.xOffset;
    out->rows = head.rows;
    out->width = head.width;
    if (form == IMG_GLYPH_RUNS) {
        out->kind = head.kind;
        out->entries = head.entries;
        out->totalRuns = head.totalRuns;
        out->counts = reinterpret_cast<const uint16_t*>(data + sizeof(head));
        out->runs = reinterpret_cast<const int16_t*>(data + sizeof(head) + 2 * size_t(head.entries));
    } else {
        out->bytesPerRow = head.bytesPerRow;
        out->ink = head.ink;
        out->bits = data + IMG_GLYPH_BITMAP_HEAD;
    }
    out->form = form;
}

// A stamp no cache of the process has used.
uint64_t NewStamp() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The recent slot of a data-glyph key: its id and its first matrix word.
uint32_t RecentSlot(const IMG_GlyphKey* key) {
    uint32_t id;
    uint32_t m2;
    std::memcpy(&id, key->bytes, 4);
    std::memcpy(&m2, key->bytes + 4, 4);
    // The multiplication spreads the mixed bits upwards and the shift keeps the top eight, giving
    // 0 to 255. Two keys may land on one slot; Lookup compares the whole key, so the later one
    // simply replaces the earlier.
    return ((id ^ (m2 >> 7)) * 0x9E3779B1u) >> (32 - 8);
}
static_assert(IMG_GLYPH_RECENT_SLOTS == 256, "RecentSlot gives eight bits");

} // namespace

// Builds the store in the caller's block and takes the cache record, the name slots and the recent
// table from job memory. Whatever was obtained is freed again if one of the three fails.
IMG_GlyphCache* IMG_GlyphCache_Create(SYS_JobMemory* memory, void* block, size_t size) {
    if (memory == nullptr) {
        return nullptr;
    }
    IMG_GlyphStore* store = IMG_GlyphStore_Create(block, size);
    if (store == nullptr) {
        return nullptr;
    }
    void* c = SYS_Alloc(memory, sizeof(IMG_GlyphCache));
    void* names = SYS_Alloc(memory, IMG_GLYPH_FONT_SLOTS * IMG_GLYPH_FONT_NAME);
    void* recent = SYS_Alloc(memory, sizeof(IMG_GlyphRecent) * IMG_GLYPH_RECENT_SLOTS);
    if (c == nullptr || names == nullptr || recent == nullptr) {
        for (void* p : {c, names, recent}) {
            if (p != nullptr) {
                SYS_Free(memory, p);
            }
        }
        return nullptr;
    }
    std::memset(names, 0, IMG_GLYPH_FONT_SLOTS * IMG_GLYPH_FONT_NAME);
    auto* slots = static_cast<IMG_GlyphRecent*>(recent);
    for (uint32_t i = 0; i < IMG_GLYPH_RECENT_SLOTS; ++i) {
        new (&slots[i]) IMG_GlyphRecent{};
    }
    auto* cache = new (c) IMG_GlyphCache{memory, store, static_cast<uint8_t*>(names),
                                         IMG_GLYPH_FONT_SLOTS, 0};
    cache->stamp = NewStamp();
    cache->removalsSeen = store->removals;
    cache->recent = slots;
    return cache;
}

// The store lives in the block the caller passed to Create, so that block is not freed here.
void IMG_GlyphCache_Destroy(IMG_GlyphCache* c) {
    if (c == nullptr) {
        return;
    }
    SYS_Free(c->memory, c->faceNames);
    SYS_Free(c->memory, c->recent);
    SYS_Free(c->memory, c);
}

int32_t IMG_GlyphCache_FindFont(IMG_GlyphCache* c, const uint8_t* name, int32_t size) {
    if (c == nullptr || size < 0) {
        return -1;
    }
    for (int32_t i = 0; i < c->slotsUsed; ++i) {
        const uint8_t* entry = c->faceNames + size_t(i) * IMG_GLYPH_FONT_NAME;
        // An empty name matches by length alone, so `name` may be null when size is 0.
        if (entry[0] == size && (size == 0 || std::memcmp(entry + 1, name, size_t(size)) == 0)) {
            return i;
        }
    }
    return -1;
}

// A miss is not an error: the result is 0 with the form IMG_GLYPH_NONE, and 1 is returned only for
// a null key or out. Data glyphs try the recent table before the store; text glyphs go through
// their face slot.
int IMG_GlyphCache_Lookup(IMG_GlyphCache* c, const IMG_GlyphKey* key, IMG_GlyphImage* out) {
    if (key == nullptr || out == nullptr) {
        return 1;
    }
    out->form = IMG_GLYPH_NONE;
    if (c == nullptr) {
        return 0;
    }
    // This must precede the recent table: a new stamp voids all its slots at once, without walking
    // them.
    if (c->store->removals != c->removalsSeen) {
        // A stored glyph has gone: its place may hold another by now.
        c->removalsSeen = c->store->removals;
        c->stamp = NewStamp();
    }
    int32_t slot = 0;
    IMG_GlyphRecent* recent = nullptr;
    if (GlyphId(key) == 0) {
        bool appended = false;
        slot = SlotOf(c, key, true, &appended);
        if (slot < 0 || appended) {
            return 0; // a new (or uncacheable) face has no cached glyphs
        }
    } else {
        // Only data glyphs use the recent table. A text key contains a name address, and equal
        // addresses do not prove equal names.
        recent = &c->recent[RecentSlot(key)];
        if (recent->stamp == c->stamp &&
            std::memcmp(recent->key.bytes, key->bytes, sizeof(key->bytes)) == 0) {
            *out = recent->image;
            return 0;
        }
    }
    for (uint8_t form : {uint8_t(IMG_GLYPH_RUNS), uint8_t(IMG_GLYPH_BITMAP)}) {
        uint8_t stored[37];
        IMG_GlyphStoreRequest r{0, stored, 37, 0};
        StoreKey(key, slot, form, stored, &r.hashId);
        if (uint8_t* data = IMG_GlyphStore_Find(c->store, &r, nullptr)) {
            Describe(data, form, out);
            // Set before the copy below, so that images served from the recent table carry the
            // stamp too.
            out->stamp = c->stamp;
            if (recent != nullptr) {
                *recent = IMG_GlyphRecent{c->stamp, *key, *out};
            }
            return 0;
        }
    }
    return 0;
}

// Stores a glyph, as a run list where the bitmap can be converted. Returns 0 also when nothing was
// stored; the caller learns that from out->form staying IMG_GLYPH_NONE. As the store may evict,
// images described earlier may lose their data.
int IMG_GlyphCache_Insert(IMG_GlyphCache* c, const IMG_GlyphKey* key, const IMG_GlyphImage* image,
                          IMG_GlyphImage* out) {
    if (key == nullptr || image == nullptr) {
        return 1;
    }
    if (out != nullptr) {
        out->form = IMG_GLYPH_NONE;
    }
    if (c == nullptr || (image->form != IMG_GLYPH_RUNS && image->form != IMG_GLYPH_BITMAP)) {
        return 0;
    }
    int32_t slot = 0;
    if (GlyphId(key) == 0) {
        bool appended = false;
        slot = SlotOf(c, key, true, &appended);
        if (slot < 0) {
            return 0;
        }
    }
    IMG_GlyphImage converted{};
    const IMG_GlyphImage* source = image;
    if (image->form == IMG_GLYPH_BITMAP) {
        // If the conversion fails or yields another form, `source` stays on the bitmap and that is
        // stored instead.
        if (IMG_GlyphBitmap_ToRunList(c->memory, image, &converted) == 0 &&
            converted.form == IMG_GLYPH_RUNS) {
            source = &converted;
        }
    }
    const uint8_t form = uint8_t(source->form);
    if (form == IMG_GLYPH_RUNS) {
        // A stored list's counts are summed here once: its stamped copies
        // go to the page manager without the sum.
        uint32_t pairs = 0;
        for (uint32_t j = 0; j < source->entries && source->counts != nullptr; ++j) {
            pairs += source->counts[j];
        }
        if (pairs > source->totalRuns || (source->entries != 0 && source->counts == nullptr) ||
            (source->totalRuns != 0 && source->runs == nullptr)) {
            IMG_GlyphImage_Free(c->memory, &converted);
            return 0; // not stored
        }
    }
    size_t size;
    if (form == IMG_GLYPH_RUNS) {
        // Each entry takes a 2-byte count and each run 4 bytes: 10 entries with 25 runs need 20 +
        // 100 = 120 bytes beyond the head.
        size = sizeof(IMG_GlyphStoredHead) + 2 * size_t(source->entries) +
               4 * size_t(source->totalRuns);
    } else {
        size = IMG_GLYPH_BITMAP_HEAD + size_t(source->rows) * source->bytesPerRow;
    }
    uint8_t stored[37];
    // The size is clamped only to fit the request's field; the limit below is tested on the full
    // value.
    IMG_GlyphStoreRequest r{0, stored, 37, uint32_t(std::min<size_t>(size, 0xFFFFFFFFu))};
    StoreKey(key, slot, form, stored, &r.hashId);
    uint8_t* data = size <= IMG_GLYPH_STORE_MAX_DATA ? IMG_GlyphStore_Insert(c->store, &r) : nullptr;
    if (data != nullptr) {
        IMG_GlyphStoredHead head{};
        head.yOffset = source->yOffset;
        head.xOffset = source->xOffset;
        head.rows = source->rows;
        head.width = source->width;
        if (form == IMG_GLYPH_RUNS) {
            // A stored run list gets kind 1 whatever kind the source names.
            head.kind = 1;
            head.entries = source->entries;
            head.totalRuns = source->totalRuns;
            std::memcpy(data, &head, sizeof(head));
            if (source->entries != 0) {
                std::memcpy(data + sizeof(head), source->counts, 2 * size_t(source->entries));
            }
            if (source->totalRuns != 0) {
                std::memcpy(data + sizeof(head) + 2 * size_t(source->entries), source->runs,
                            4 * size_t(source->totalRuns));
            }
        } else {
            head.bytesPerRow = source->bytesPerRow;
            head.ink = source->ink;
            std::memcpy(data, &head, IMG_GLYPH_BITMAP_HEAD);
            std::memcpy(data + IMG_GLYPH_BITMAP_HEAD, source->bits,
                        size_t(source->rows) * source->bytesPerRow);
        }
        if (out != nullptr) {
            // `out` points at the stored copy and not at the caller's image or the converted one,
            // which is freed below. Unlike Lookup, this does not put the cache's stamp on it.
            Describe(data, form, out);
        }
        if (GlyphId(key) != 0) {
            // The key may have been found lately in the other form: the
            // store's search now gives this one first.
            c->recent[RecentSlot(key)].stamp = 0;
        }
    }
    IMG_GlyphImage_Free(c->memory, &converted);
    return 0;
}
