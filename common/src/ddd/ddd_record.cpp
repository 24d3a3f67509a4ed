// Records of the driver data file: locating them through the index, the
// reader of every record type, their release and the small accessors.
#include <cstring>

#include "common/ddd/ddd.h"
#include "ddd/ddd_internal.h"
#include "vast/bytes.h"

namespace {

// Record types in the order of the index directory.
constexpr WORD kTypeOrder[] = {3,  4,  5,  6,  17, 7,  8,  9,  10, 11, 12,
                               13, 14, 15, 16, 18, 19, 20, 21, 22, 23};
constexpr int kTypeCount = sizeof(kTypeOrder) / sizeof(kTypeOrder[0]);
constexpr DWORD kIndexEntrySize = 7;

template <typename T> T* Alloc(SIZE_T count = 1) {
    return static_cast<T*>(GlobalAlloc(GPTR, sizeof(T) * (count ? count : 1)));
}

void FreeMem(void* p) {
    if (p) {
        GlobalFree(p);
    }
}

// Sequential reads at a file's cursor; the first failure sticks.
struct Reader {
    DDDFILE* f;
    int readMode;
    int err = DDD_OK;

    DWORD Remaining() const { return f->cursor <= f->size ? f->size - f->cursor : 0; }
    void Fail(int e) {
        if (err == DDD_OK) {
            err = e;
        }
    }
    bool Ok() const { return err == DDD_OK; }
    void Bytes(void* d, DWORD n) {
        if (Ok() && n) {
            Fail(ddd_ReadBytes(f, d, n));
        }
    }
    BYTE U8() {
        BYTE v = 0;
        Bytes(&v, 1);
        return v;
    }
    WORD U16() {
        BYTE b[2] = {};
        Bytes(b, 2);
        return vast::load_le16(b);
    }
    DWORD U32() {
        BYTE b[4] = {};
        Bytes(b, 4);
        return vast::load_le32(b);
    }
    void Skip(DWORD n) {
        if (Ok() && !vast::in_bounds(f->size, f->cursor, n)) {
            Fail(DDD_ERR_ARG);
        }
        if (Ok()) {
            f->cursor += n;
        }
    }
    // A string: u16 length and that many bytes; length 0 leaves it null.
    LPWSTR String() {
        WORD n = U16();
        if (!Ok() || n == 0) {
            return nullptr;
        }
        LPWSTR s = nullptr;
        Fail(ddd_DecodeString(f, n, &s));
        return s;
    }
    // Checks that count elements of at least minSize bytes can follow.
    bool Fits(DWORD count, DWORD minSize) {
        if (Ok() && static_cast<uint64_t>(count) * minSize > Remaining()) {
            Fail(DDD_ERR_ARG);
        }
        return Ok();
    }
    // The head of a list: its u32 byte size (which must lie in the file) and
    // its element count.
    WORD ListHead() {
        DWORD size = U32();
        if (Ok() && size > Remaining()) {
            Fail(DDD_ERR_ARG);
        }
        return U16();
    }
    void SkipList() {
        DWORD size = U32();
        Skip(size);
    }
};

// The least number of stored bytes a value of a type holds: a shorter value
// would be handed out short and read past its end. 0 for types of any size
// (strings, blobs).
DWORD ValueWidth(BYTE type) {
    switch (type) {
    case 1:
    case 8:
        return 1;
    case 2:
    case 3:
    case DDD_VALUE_ARRAYREF:
        return 2;
    case 4:
    case 5:
    case 7:
    case 10:
        return 4;
    default:
        return 0;
    }
}

void ReadValue(Reader& r, DDDVALUE* v) {
    v->type = r.U8();
    WORD size = r.U16();
    if (!r.Ok()) {
        return;
    }
    v->size = size;
    if (size == 0) {
        return;
    }
    if (!vast::in_bounds(r.f->size, r.f->cursor, size) || size < ValueWidth(v->type)) {
        r.Fail(DDD_ERR_ARG);
        return;
    }
    const BYTE* p = r.f->data + r.f->cursor;
    switch (v->type) {
    case 1: {
        auto* d = Alloc<DWORD>();
        if (!d) {
            r.Fail(DDD_ERR_MEMORY);
            return;
        }
        *d = p[0] ? 1 : 0;
        v->value = d;
        v->size = 4;
        v->owned = TRUE;
        r.Skip(size);
        break;
    }
    case 6: {
        LPWSTR s = nullptr;
        r.Fail(ddd_DecodeString(r.f, size, &s));
        if (!r.Ok()) {
            return;
        }
        DWORD chars = 0;
        while (s[chars]) {
            ++chars;
        }
        v->value = s;
        v->size = (chars + 1) * 2;
        v->owned = TRUE;
        break;
    }
    case 10: {
        // Held as one 32-bit value.
        auto* d = Alloc<DWORD>();
        if (!d) {
            r.Fail(DDD_ERR_MEMORY);
            return;
        }
        std::memcpy(d, p, 4);
        v->value = d;
        v->size = 4;
        v->owned = TRUE;
        r.Skip(size);
        break;
    }
    default:
        v->value = const_cast<BYTE*>(p);
        r.Skip(size);
        break;
    }
    v->count = 1;
}

void ReadCond(Reader& r, DDDCOND* c, bool connector) {
    c->funcId = r.U16();
    c->relation = r.U8();
    c->word = r.U16();
    ReadValue(r, &c->value);
    if (connector) {
        c->connector = r.U8();
    }
}

void ReadWordList(Reader& r, DDDWORDLIST* l) {
    WORD n = r.ListHead();
    if (!r.Fits(n, 2) || n == 0) {
        return;
    }
    l->items = Alloc<WORD>(n);
    if (!l->items) {
        r.Fail(DDD_ERR_MEMORY);
        return;
    }
    l->count = n;
    for (WORD i = 0; i < n && r.Ok(); ++i) {
        l->items[i] = r.U16();
    }
}

void ReadCondList(Reader& r, DDDCONDLIST* l, bool connector) {
    WORD n = r.ListHead();
    if (!r.Fits(n, connector ? 9 : 8) || n == 0) {
        return;
    }
    l->items = Alloc<DDDCOND>(n);
    if (!l->items) {
        r.Fail(DDD_ERR_MEMORY);
        return;
    }
    l->count = n;
    for (WORD i = 0; i < n && r.Ok(); ++i) {
        ReadCond(r, &l->items[i], connector);
    }
}

void ReadValues(Reader& r, DDDVALUELIST* l, WORD n) {
    if (!r.Fits(n, 3) || n == 0) {
        return;
    }
    l->items = Alloc<DDDVALUE>(n);
    if (!l->items) {
        r.Fail(DDD_ERR_MEMORY);
        return;
    }
    l->count = n;
    for (WORD i = 0; i < n && r.Ok(); ++i) {
        ReadValue(r, &l->items[i]);
    }
}

void ReadStringList(Reader& r, DDDSTRLIST* l) {
    WORD n = r.ListHead();
    if (!r.Fits(n, 2) || n == 0) {
        return;
    }
    l->items = Alloc<LPWSTR>(n);
    if (!l->items) {
        r.Fail(DDD_ERR_MEMORY);
        return;
    }
    l->count = n;
    for (WORD i = 0; i < n && r.Ok(); ++i) {
        l->items[i] = r.String();
    }
}

// Alias list of a device font: a count, all lengths, then the strings.
void ReadAliasList(Reader& r, DDDSTRLIST* l) {
    WORD n = r.U16();
    if (!r.Fits(n, 2) || n == 0) {
        return;
    }
    WORD* lengths = Alloc<WORD>(n);
    l->items = Alloc<LPWSTR>(n);
    if (!lengths || !l->items) {
        FreeMem(lengths);
        r.Fail(DDD_ERR_MEMORY);
        return;
    }
    l->count = n;
    for (WORD i = 0; i < n && r.Ok(); ++i) {
        lengths[i] = r.U16();
    }
    for (WORD i = 0; i < n && r.Ok(); ++i) {
        if (lengths[i]) {
            r.Fail(ddd_DecodeString(r.f, lengths[i], &l->items[i]));
        }
    }
    FreeMem(lengths);
}

// Blob: u16 length and a heap copy of the bytes.
BYTE* ReadBlob16(Reader& r, WORD* size) {
    WORD n = r.U16();
    if (!r.Ok() || n == 0) {
        return nullptr;
    }
    if (!r.Fits(n, 1)) {
        return nullptr;
    }
    BYTE* b = Alloc<BYTE>(n);
    if (!b) {
        r.Fail(DDD_ERR_MEMORY);
        return nullptr;
    }
    r.Bytes(b, n);
    *size = n;
    return b;
}

// The two pairs of the type 17 record with the given key.
void FetchPairs(Reader& r, WORD key, DDDSIZE* a, DDDSIZE* b) {
    if (!r.Ok()) {
        return;
    }
    DDDREC* rec = nullptr;
    int err = ddd_ReadRecord(DDD_READ_FULL, ddd_MainOf(r.f), ddd_ChainedOf(r.f),
                             DDDREC_TYPE_SIZEPAIR, key, 0, &rec);
    if (err != DDD_OK) {
        r.Fail(err);
        return;
    }
    auto* sp = reinterpret_cast<DDDREC_SIZEPAIR*>(rec);
    *a = sp->a;
    *b = sp->b;
    ddd_FreeRecord(reinterpret_cast<void**>(&rec), DDDREC_TYPE_SIZEPAIR);
}

DDDSIZE ReadSize(Reader& r) {
    DDDSIZE s;
    s.cx = r.U16();
    s.cy = r.U16();
    return s;
}

SIZE_T RecordSize(WORD type) {
    switch (type) {
    case DDDREC_TYPE_HEADER:
        return sizeof(DDDREC_HEADER);
    case 3:
    case 4:
        return sizeof(DDDREC_FEATURE);
    case 5:
    case 6:
        return sizeof(DDDREC_SOURCE);
    case 7:
    case 8:
        return sizeof(DDDREC_RULE);
    case 9:
        return sizeof(DDDREC_T9);
    case 10:
        return sizeof(DDDREC_PAPER);
    case 11:
        return sizeof(DDDREC_FONT);
    case 12:
        return sizeof(DDDREC_IMAGE);
    case 13:
    case 14:
        return sizeof(DDDREC_OPTION);
    case 15:
        return sizeof(DDDREC_JOBATTR);
    case 16:
        return sizeof(DDDREC_T16);
    case 17:
        return sizeof(DDDREC_SIZEPAIR);
    case 18:
    case DDDREC_KIND_BLOB:
        return sizeof(DDDREC_BLOB);
    case 19:
        return sizeof(DDDREC_T19);
    case 20:
        return sizeof(DDDREC_ARRAY);
    case 21:
        return sizeof(DDDREC_SETTINGS);
    case 22:
        return sizeof(DDDREC_RESMAP);
    case 23:
        return sizeof(DDDREC_T23);
    case DDDREC_KIND_ITEMX:
        return sizeof(DDDREC_ITEMX);
    default:
        return 0;
    }
}

void ReadFields(Reader& r, DDDREC* rec) {
    const DWORD fmt = r.f->formatVersion;
    switch (rec->type) {
    case 3:
    case 4: {
        auto* x = reinterpret_cast<DDDREC_FEATURE*>(rec);
        x->name = r.String();
        x->valueType = r.U8();
        x->defaultOption = r.U16();
        x->refKey = r.U16();
        ReadWordList(r, &x->options);
        ReadWordList(r, &x->rules7);
        ReadWordList(r, &x->rules8);
        x->extraKey = r.U16();
        if (fmt >= 1024) {
            x->text2 = r.String();
        }
        break;
    }
    case 13:
    case 14: {
        auto* x = reinterpret_cast<DDDREC_OPTION*>(rec);
        x->name = r.String();
        x->linkType = r.U16();
        x->linkKey = r.U16();
        if (r.readMode == DDD_READ_FULL) {
            x->refKey = r.U16();
            ReadWordList(r, &x->rules7);
            ReadWordList(r, &x->rules8);
        } else {
            r.Skip(2);
            r.SkipList();
            r.SkipList();
        }
        ReadValue(r, &x->value);
        x->extraKey = r.U16();
        break;
    }
    case 5:
    case 6: {
        auto* x = reinterpret_cast<DDDREC_SOURCE*>(rec);
        x->name = r.String();
        x->sizeKey = r.U16();
        x->word = r.U16();
        ReadWordList(r, &x->papers);
        ReadWordList(r, &x->paperValues);
        if (fmt >= 512) {
            x->byte = r.U8();
        }
        if (fmt >= 1024) {
            x->text2 = r.String();
        }
        FetchPairs(r, x->sizeKey, &x->minSize, &x->maxSize);
        break;
    }
    case 7:
    case 8: {
        auto* x = reinterpret_cast<DDDREC_RULE*>(rec);
        ReadCond(r, &x->subject, false);
        x->flags = r.U16();
        x->message = r.String();
        ReadCondList(r, &x->conditions, true);
        ReadCondList(r, &x->results, false);
        break;
    }
    case 9: {
        auto* x = reinterpret_cast<DDDREC_T9*>(rec);
        ReadCondList(r, &x->conditions, true);
        for (WORD& w : x->triple) {
            w = r.U16();
        }
        break;
    }
    case 10: {
        auto* x = reinterpret_cast<DDDREC_PAPER*>(rec);
        x->name = r.String();
        x->paperClass = r.U8();
        x->sizeKey = r.U16();
        x->marginKey = r.U16();
        x->printKey = r.U16();
        x->flags = r.U16();
        x->word = r.U16();
        if (fmt >= 512) {
            x->extraByte = r.U8();
            x->extraKey = r.U16();
        }
        if (fmt >= 1280) {
            x->word2 = r.U16();
        }
        FetchPairs(r, x->sizeKey, &x->size, &x->maxSize);
        FetchPairs(r, x->marginKey, &x->margins1, &x->margins2);
        FetchPairs(r, x->printKey, &x->printSize, &x->maxPrintSize);
        if (fmt >= 512 && x->extraKey != 0) {
            FetchPairs(r, x->extraKey, &x->extraA, &x->extraB);
        }
        break;
    }
    case 11: {
        auto* x = reinterpret_cast<DDDREC_FONT*>(rec);
        x->name = r.String();
        x->name2 = r.String();
        ReadAliasList(r, &x->aliases);
        ReadAliasList(r, &x->aliases2);
        r.Skip(r.U16());
        DWORD size = r.U32();
        if (r.Ok() && size > r.Remaining()) {
            r.Fail(DDD_ERR_ARG);
        }
        if (r.readMode == DDD_READ_FULL && size) {
            x->data = r.Ok() ? Alloc<BYTE>(size) : nullptr;
            if (r.Ok() && !x->data) {
                r.Fail(DDD_ERR_MEMORY);
            }
            r.Bytes(x->data, size);
            x->dataSize = r.Ok() ? size : 0;
        } else {
            r.Skip(size);
        }
        x->word = r.U16();
        if (fmt >= 1024) {
            WORD n = r.U16();
            ReadValues(r, &x->values, n);
        }
        break;
    }
    case 12: {
        auto* x = reinterpret_cast<DDDREC_IMAGE*>(rec);
        x->kind = r.U8();
        x->words[0] = r.U16();
        x->words[1] = r.U16();
        r.Skip(r.U16());
        if (r.readMode == DDD_READ_FULL && r.Ok()) {
            if (x->kind != 1 && x->kind != 2) {
                r.Fail(DDD_ERR_ARG);
                break;
            }
            DWORD m = r.U32();
            if (r.Ok() && (m < 14 || m > r.Remaining())) {
                r.Fail(DDD_ERR_ARG);
            }
            r.Skip(14);
            if (r.Ok() && m > 14) {
                x->dib = Alloc<BYTE>(m - 14);
                if (!x->dib) {
                    r.Fail(DDD_ERR_MEMORY);
                }
                r.Bytes(x->dib, m - 14);
                x->dibSize = r.Ok() ? m - 14 : 0;
            }
        }
        break;
    }
    case 15: {
        auto* x = reinterpret_cast<DDDREC_JOBATTR*>(rec);
        x->funcId = r.U16();
        ReadCondList(r, &x->conditions, true);
        x->keyword = r.String();
        x->prefix = r.String();
        if (fmt >= 1280) {
            x->extraWord = r.U16();
        }
        break;
    }
    case 16: {
        auto* x = reinterpret_cast<DDDREC_T16*>(rec);
        ReadCondList(r, &x->conditions, true);
        x->bytes[0] = r.U8();
        x->bytes[1] = r.U8();
        x->blob = ReadBlob16(r, &x->blobSize);
        break;
    }
    case 17: {
        auto* x = reinterpret_cast<DDDREC_SIZEPAIR*>(rec);
        x->a = ReadSize(r);
        x->b = ReadSize(r);
        break;
    }
    case 18: {
        auto* x = reinterpret_cast<DDDREC_BLOB*>(rec);
        x->data = ReadBlob16(r, &x->size);
        break;
    }
    case 19: {
        if (fmt < 512) {
            r.Fail(DDD_ERR_ARG);
            break;
        }
        auto* x = reinterpret_cast<DDDREC_T19*>(rec);
        x->name = r.String();
        x->byte = r.U8();
        if (fmt >= 1024) {
            x->text2 = r.String();
        }
        break;
    }
    case 20: {
        auto* x = reinterpret_cast<DDDREC_ARRAY*>(rec);
        x->word = r.U16();
        x->elementType = r.U8();
        x->elementSize = r.U16();
        r.U32();
        x->count = r.U16();
        DWORD bytes = static_cast<DWORD>(x->count) * x->elementSize;
        if (r.Ok() && bytes > r.Remaining()) {
            r.Fail(DDD_ERR_ARG);
        }
        if (r.Ok()) {
            x->data = r.f->data + r.f->cursor;
            r.Skip(bytes);
        }
        break;
    }
    case 21: {
        auto* x = reinterpret_cast<DDDREC_SETTINGS*>(rec);
        x->name = r.String();
        r.U32();
        WORD n = r.U16();
        if (r.Fits(n, 5) && n) {
            x->entries = Alloc<DDDSETTING>(n);
            if (!x->entries) {
                r.Fail(DDD_ERR_MEMORY);
                break;
            }
            x->count = n;
            for (WORD i = 0; i < n && r.Ok(); ++i) {
                x->entries[i].id = r.U16();
                ReadValue(r, &x->entries[i].value);
            }
        }
        break;
    }
    case 22: {
        auto* x = reinterpret_cast<DDDREC_RESMAP*>(rec);
        x->words[0] = r.U16();
        x->words[1] = r.U16();
        x->valueType = r.U8();
        x->valueSize = r.U16();
        if (x->valueType == 1) {
            x->valueSize = 4;
        }
        x->byte = r.U8();
        x->words2[0] = r.U16();
        x->words2[1] = r.U16();
        ReadStringList(r, &x->strings);
        WORD n = r.ListHead();
        ReadValues(r, &x->values, n);
        break;
    }
    case 23: {
        auto* x = reinterpret_cast<DDDREC_T23*>(rec);
        ReadCondList(r, &x->conditions, true);
        WORD n = r.ListHead();
        if (r.Fits(n, 6) && n) {
            x->triples = static_cast<WORD(*)[3]>(GlobalAlloc(GPTR, sizeof(WORD[3]) * n));
            if (!x->triples) {
                r.Fail(DDD_ERR_MEMORY);
                break;
            }
            x->count = n;
            for (WORD i = 0; i < n && r.Ok(); ++i) {
                for (WORD& w : x->triples[i]) {
                    w = r.U16();
                }
            }
        }
        break;
    }
    default:
        r.Fail(DDD_ERR_ARG);
        break;
    }
}

void FreeCondList(DDDCONDLIST* l) {
    for (WORD i = 0; l->items && i < l->count; ++i) {
        ddd_FreeValue(&l->items[i].value);
    }
    FreeMem(l->items);
    l->items = nullptr;
    l->count = 0;
}

void FreeStrList(DDDSTRLIST* l) {
    for (WORD i = 0; l->items && i < l->count; ++i) {
        FreeMem(l->items[i]);
    }
    FreeMem(l->items);
}

void FreeValueList(DDDVALUELIST* l) {
    for (WORD i = 0; l->items && i < l->count; ++i) {
        ddd_FreeValue(&l->items[i]);
    }
    FreeMem(l->items);
}

// Frees what a record of the given type owns (not the record block).
bool FreeBody(void* p, int type) {
    switch (type) {
    case DDDREC_TYPE_HEADER: {
        auto* x = static_cast<DDDREC_HEADER*>(p);
        FreeMem(x->title);
        FreeMem(x->modelName);
        FreeMem(x->modelFile);
        return true;
    }
    case DDDREC_TYPE_NONE2:
    case 17:
    case 20:
        return true;
    case 3:
    case 4: {
        auto* x = static_cast<DDDREC_FEATURE*>(p);
        FreeMem(x->name);
        FreeMem(x->options.items);
        FreeMem(x->rules7.items);
        FreeMem(x->rules8.items);
        FreeMem(x->text2);
        return true;
    }
    case 13:
    case 14: {
        auto* x = static_cast<DDDREC_OPTION*>(p);
        FreeMem(x->name);
        FreeMem(x->rules7.items);
        FreeMem(x->rules8.items);
        ddd_FreeValue(&x->value);
        return true;
    }
    case 5:
    case 6: {
        auto* x = static_cast<DDDREC_SOURCE*>(p);
        FreeMem(x->name);
        FreeMem(x->papers.items);
        FreeMem(x->paperValues.items);
        FreeMem(x->text2);
        return true;
    }
    case 7:
    case 8: {
        auto* x = static_cast<DDDREC_RULE*>(p);
        ddd_FreeValue(&x->subject.value);
        FreeMem(x->message);
        FreeCondList(&x->conditions);
        FreeCondList(&x->results);
        return true;
    }
    case 9:
        FreeCondList(&static_cast<DDDREC_T9*>(p)->conditions);
        return true;
    case 10:
        FreeMem(static_cast<DDDREC_PAPER*>(p)->name);
        return true;
    case 11: {
        auto* x = static_cast<DDDREC_FONT*>(p);
        FreeMem(x->name);
        FreeMem(x->name2);
        FreeStrList(&x->aliases);
        FreeStrList(&x->aliases2);
        FreeMem(x->data);
        FreeValueList(&x->values);
        return true;
    }
    case 12:
        FreeMem(static_cast<DDDREC_IMAGE*>(p)->dib);
        return true;
    case 15: {
        auto* x = static_cast<DDDREC_JOBATTR*>(p);
        FreeCondList(&x->conditions);
        FreeMem(x->keyword);
        FreeMem(x->prefix);
        return true;
    }
    case 16: {
        auto* x = static_cast<DDDREC_T16*>(p);
        FreeCondList(&x->conditions);
        FreeMem(x->blob);
        return true;
    }
    case 18:
    case DDDREC_KIND_BLOB:
        FreeMem(static_cast<DDDREC_BLOB*>(p)->data);
        return true;
    case 19: {
        auto* x = static_cast<DDDREC_T19*>(p);
        FreeMem(x->name);
        FreeMem(x->text2);
        return true;
    }
    case 21: {
        auto* x = static_cast<DDDREC_SETTINGS*>(p);
        FreeMem(x->name);
        for (WORD i = 0; x->entries && i < x->count; ++i) {
            ddd_FreeValue(&x->entries[i].value);
        }
        FreeMem(x->entries);
        return true;
    }
    case 22: {
        auto* x = static_cast<DDDREC_RESMAP*>(p);
        FreeStrList(&x->strings);
        FreeValueList(&x->values);
        return true;
    }
    case 23: {
        auto* x = static_cast<DDDREC_T23*>(p);
        FreeCondList(&x->conditions);
        FreeMem(x->triples);
        return true;
    }
    case DDDREC_KIND_ITEMX: {
        auto* x = static_cast<DDDREC_ITEMX*>(p);
        FreeMem(x->name);
        ddd_FreeValue(&x->value);
        if (x->blob) {
            void* b = x->blob;
            ddd_FreeRecord(&b, DDDREC_KIND_BLOB);
        }
        return true;
    }
    default:
        return false;
    }
}

int TypePosition(WORD type) {
    for (int i = 0; i < kTypeCount; ++i) {
        if (kTypeOrder[i] == type) {
            return i;
        }
    }
    return -1;
}

// Finds an index entry of a type in a file's index, by key (position 0) or by
// 1-based position.
int FindEntry(DDDFILE* file, WORD type, bool byKey, WORD keyOrPosition, BYTE* fileNumber, WORD* key,
              DWORD* offset) {
    int err = ddd_SeekIndexTable(file, type);
    WORD count = 0;
    if (err == DDD_OK) {
        err = ddd_ReadBytes(file, &count, 2);
    }
    if (err != DDD_OK) {
        return err;
    }
    BYTE e[kIndexEntrySize];
    if (byKey) {
        // The entries are scanned in place (the file is in memory): the ones
        // the file holds whole, then, as reading on would, a short last entry
        // is an error unless the key came before it.
        const DWORD whole = (file->size - file->cursor) / kIndexEntrySize;
        const DWORD scan = count < whole ? count : whole;
        const BYTE* entry = file->data + file->cursor;
        DWORD i = 0;
        while (i < scan && vast::load_le16(entry + size_t(i) * kIndexEntrySize + 1) != keyOrPosition) {
            ++i;
        }
        if (i == count) {
            file->cursor += count * kIndexEntrySize;
            return DDD_ERR_NOTFOUND;
        }
        if (i == scan) {
            file->cursor += scan * kIndexEntrySize;
            return DDD_ERR_ARG;
        }
        std::memcpy(e, entry + size_t(i) * kIndexEntrySize, kIndexEntrySize);
        file->cursor += (i + 1) * kIndexEntrySize;
    } else {
        if (keyOrPosition == 0) {
            return DDD_ERR_ARG;
        }
        if (keyOrPosition > count) {
            return DDD_ERR_NOTFOUND;
        }
        err = ddd_SeekRelative(file, static_cast<LONG>(keyOrPosition - 1) * kIndexEntrySize);
        if (err == DDD_OK) {
            err = ddd_ReadBytes(file, e, kIndexEntrySize);
        }
        if (err != DDD_OK) {
            return err;
        }
    }
    *fileNumber = e[0];
    *key = vast::load_le16(e + 1);
    *offset = vast::load_le32(e + 3);
    return DDD_OK;
}

DDDFILE* Holder(DDDFILE* main, DDDFILE* chained, BYTE fileNumber) {
    DDDFILE* f = fileNumber == DDD_FILE_MAIN ? main : chained;
    return f && f->openMarker && f->data ? f : nullptr;
}

// The key of option n of the feature record at offset, read straight from the
// stored bytes.
int OptionKeyOf(DDDFILE* file, DWORD offset, WORD n, WORD* optionKey) {
    Reader r{file, DDD_READ_SHORT};
    r.Fail(ddd_Seek(file, offset));
    r.Skip(6);
    r.Skip(r.U16());
    r.Skip(9);
    WORD count = r.U16();
    if (!r.Ok()) {
        return r.err;
    }
    if (n > count) {
        return DDD_ERR_NOTFOUND;
    }
    r.Skip(static_cast<DWORD>(n - 1) * 2);
    *optionKey = r.U16();
    return r.err;
}

// Locates the record of a type and key through the main file's index; with
// an option number n > 0 (feature types only) the feature's n-th option
// instead, found in the index of the file that holds the feature. Gives the
// file that holds the record, its offset and its type.
int Locate(DDDFILE* main, DDDFILE* chained, WORD* type, WORD key, WORD option, DDDFILE** holder,
           DWORD* offset) {
    BYTE fileNumber = 0;
    WORD foundKey = 0;
    int err = FindEntry(main, *type, true, key, &fileNumber, &foundKey, offset);
    if (err != DDD_OK) {
        return err;
    }
    *holder = Holder(main, chained, fileNumber);
    if (!*holder) {
        return DDD_ERR_ARG;
    }
    if (option == 0) {
        return DDD_OK;
    }
    if (*type != DDDREC_TYPE_DEVFEAT && *type != DDDREC_TYPE_DMFEAT) {
        return DDD_ERR_ARG;
    }
    WORD optionKey = 0;
    err = OptionKeyOf(*holder, *offset, option, &optionKey);
    if (err != DDD_OK) {
        return err;
    }
    *type = *type == DDDREC_TYPE_DEVFEAT ? DDDREC_TYPE_DEVOPTION : DDDREC_TYPE_DMOPTION;
    err = FindEntry(*holder, *type, true, optionKey, &fileNumber, &foundKey, offset);
    if (err != DDD_OK) {
        return err;
    }
    *holder = Holder(main, chained, fileNumber);
    return *holder ? DDD_OK : DDD_ERR_ARG;
}

int ReadFound(int readMode, DDDFILE* holder, WORD type, DWORD offset, DDDREC** record) {
    int err = ddd_Seek(holder, offset);
    if (err == DDD_OK) {
        err = ddd_ReadRecordAt(readMode, holder, type, record);
    }
    return err;
}

} // namespace

// ---------------------------------------------------------------------------

int ddd_SeekIndexTable(DDDFILE* file, WORD type) {
    int pos = TypePosition(type);
    if (pos < 0) {
        return DDD_ERR_NOTFOUND;
    }
    DWORD rest = 0;
    int err = ddd_Seek(file, DDD_HEADER_SIZE);
    if (err == DDD_OK) {
        err = ddd_ReadBytes(file, &rest, 4);
    }
    if (err != DDD_OK) {
        return err;
    }
    uint64_t entry = DDD_HEADER_SIZE + 4ull + rest + 6 + static_cast<uint64_t>(pos) * 7;
    if (entry > file->size) {
        return DDD_ERR_ARG;
    }
    BYTE e[kIndexEntrySize];
    err = ddd_Seek(file, static_cast<DWORD>(entry));
    if (err == DDD_OK) {
        err = ddd_ReadBytes(file, e, kIndexEntrySize);
    }
    if (err != DDD_OK) {
        return err;
    }
    uint64_t table = static_cast<uint64_t>(vast::load_le32(e + 3)) + 4;
    if (table > file->size) {
        return DDD_ERR_ARG;
    }
    return ddd_Seek(file, static_cast<DWORD>(table));
}

int ddd_ReadRecordAt(int readMode, DDDFILE* file, WORD type, DDDREC** record) {
    *record = nullptr;
    SIZE_T size = RecordSize(type);
    if (size == 0 || type == DDDREC_TYPE_HEADER) {
        return DDD_ERR_ARG;
    }
    auto* rec = static_cast<DDDREC*>(GlobalAlloc(GPTR, size));
    if (!rec) {
        return DDD_ERR_MEMORY;
    }
    rec->type = type;
    rec->file = file;
    rec->fileNumber = file->fileNumber;
    rec->formatVersion = file->formatVersion;
    Reader r{file, readMode};
    r.U32();
    rec->key = r.U16();
    if (r.Ok()) {
        ReadFields(r, rec);
    }
    if (!r.Ok()) {
        void* p = rec;
        ddd_FreeRecord(&p, type);
        return r.err;
    }
    *record = rec;
    return DDD_OK;
}

int ddd_GetIndexEntry(DDDFILE* file, WORD type, WORD position, BYTE* fileNumber, WORD* key,
                      DWORD* offset) {
    if (!fileNumber || !key || !offset) {
        return DDD_ERR_ARG;
    }
    return FindEntry(file, type, false, position, fileNumber, key, offset);
}

int ddd_ReadRecord(int readMode, DDDFILE* main, DDDFILE* chained, WORD type, WORD key, WORD option,
                   DDDREC** record) {
    if (!record) {
        return DDD_ERR_ARG;
    }
    *record = nullptr;
    DDDFILE* holder = nullptr;
    DWORD offset = 0;
    int err = Locate(main, chained, &type, key, option, &holder, &offset);
    return err == DDD_OK ? ReadFound(readMode, holder, type, offset, record) : err;
}

int ddd_GetRecordByIndex(int readMode, DDDFILE* main, DDDFILE* chained, WORD type, WORD position,
                         DDDREC** record) {
    if (!record) {
        return DDD_ERR_ARG;
    }
    *record = nullptr;
    BYTE fileNumber = 0;
    WORD key = 0;
    DWORD offset = 0;
    int err = FindEntry(main, type, false, position, &fileNumber, &key, &offset);
    if (err != DDD_OK) {
        return err;
    }
    DDDFILE* holder = Holder(main, chained, fileNumber);
    if (!holder) {
        return DDD_ERR_ARG;
    }
    return ReadFound(readMode, holder, type, offset, record);
}

WORD ddd_GetRecordCount(DDDFILE* main, WORD type) {
    WORD count = 0;
    if (ddd_SeekIndexTable(main, type) != DDD_OK || ddd_ReadBytes(main, &count, 2) != DDD_OK) {
        return 0;
    }
    return count;
}

int ddd_ReadRecordName(DDDFILE* main, DDDFILE* chained, WORD type, WORD key, WORD option,
                       LPWSTR* name) {
    if (!name) {
        return DDD_ERR_ARG;
    }
    *name = nullptr;
    switch (type) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 10:
    case 11:
    case 13:
    case 14:
        break;
    default:
        return DDD_ERR_ARG;
    }
    DDDFILE* holder = nullptr;
    DWORD offset = 0;
    int err = Locate(main, chained, &type, key, option, &holder, &offset);
    if (err != DDD_OK) {
        return err;
    }
    Reader r{holder, DDD_READ_SHORT};
    r.Fail(ddd_Seek(holder, offset));
    r.Skip(6);
    LPWSTR s = r.String();
    if (!r.Ok()) {
        return r.err;
    }
    if (!s || !s[0]) {
        FreeMem(s);
        return DDD_ERR_NOTFOUND;
    }
    *name = s;
    return DDD_OK;
}

// ---------------------------------------------------------------------------
// Release

void ddd_FreeValue(DDDVALUE* value) {
    if (value && value->owned) {
        FreeMem(value->value);
    }
    if (value) {
        value->value = nullptr;
        value->owned = FALSE;
        value->size = 0;
        value->count = 0;
    }
}

BOOL ddd_FreeRecord(void** record, int type) {
    if (!record || !*record) {
        return FALSE;
    }
    if (type == -1) {
        type = static_cast<DDDREC*>(*record)->type;
    }
    bool ran = type == 0 || FreeBody(*record, type);
    GlobalFree(*record);
    *record = nullptr;
    return ran ? TRUE : FALSE;
}

int ddd_CopyValue(const DDDVALUE* from, DDDVALUE* to) {
    *to = *from;
    to->owned = FALSE;
    if (!from->value) {
        return DDD_OK;
    }
    SIZE_T size = from->size ? from->size : 1;
    void* copy = GlobalAlloc(GPTR, size + 2); // room for a terminator
    if (!copy) {
        to->value = nullptr;
        return DDD_ERR_MEMORY;
    }
    std::memcpy(copy, from->value, from->size);
    to->value = copy;
    to->owned = TRUE;
    return DDD_OK;
}

int ddd_LoadValueArray(DDDFILE* file, DDDCOND* item) {
    if (!file || !item) {
        return DDD_ERR_ARG;
    }
    if (item->value.type != DDD_VALUE_ARRAYREF) {
        return DDD_OK;
    }
    if (!item->value.value || item->value.size < 2) {
        return DDD_ERR_ARG;
    }
    WORD position = vast::load_le16(item->value.value);
    DDDREC* rec = nullptr;
    int err = ddd_GetRecordByIndex(DDD_READ_FULL, file, ddd_ChainedOf(file), DDDREC_TYPE_ARRAY,
                                   position, &rec);
    if (err != DDD_OK) {
        return err;
    }
    auto* arr = reinterpret_cast<DDDREC_ARRAY*>(rec);
    DDDVALUE v = {};
    v.type = arr->elementType;
    v.count = arr->count;
    // Elements narrower than their type would be read past their end (in
    // place, by whoever walks the array).
    if (arr->count > 0 && arr->elementSize < ValueWidth(arr->elementType)) {
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), DDDREC_TYPE_ARRAY);
        return DDD_ERR_ARG;
    }
    if ((arr->elementType == 1 || arr->elementType == 10) && arr->count > 0) {
        auto* values = Alloc<DWORD>(arr->count);
        if (!values) {
            ddd_FreeRecord(reinterpret_cast<void**>(&rec), DDDREC_TYPE_ARRAY);
            return DDD_ERR_MEMORY;
        }
        for (WORD i = 0; i < arr->count; ++i) {
            const BYTE* e = arr->data + static_cast<size_t>(i) * arr->elementSize;
            values[i] = arr->elementType == 1 ? (e[0] ? 1u : 0u) : vast::load_le32(e);
        }
        v.value = values;
        v.size = 4;
        v.owned = TRUE;
    } else {
        v.value = const_cast<BYTE*>(arr->data);
        v.size = arr->elementSize;
    }
    ddd_FreeRecord(reinterpret_cast<void**>(&rec), DDDREC_TYPE_ARRAY);
    ddd_FreeValue(&item->value);
    item->value = v;
    return DDD_OK;
}

// ---------------------------------------------------------------------------
// Accessors

namespace {

template <typename T> const T* As(const DDDREC* r, WORD t1, WORD t2 = 0) {
    if (!r || (r->type != t1 && (t2 == 0 || r->type != t2))) {
        return nullptr;
    }
    return reinterpret_cast<const T*>(r);
}

int WordAt(const DDDWORDLIST& l, WORD n, WORD* out) {
    if (!out) {
        return DDD_ERR_ARG;
    }
    if (n == 0 || n > l.count) {
        return DDD_ERR_NOTFOUND;
    }
    *out = l.items[n - 1];
    return DDD_OK;
}

int CopySize(const DDDREC* r, DDDSIZE* out, DDDSIZE value) {
    if (!r || !out) {
        return DDD_ERR_ARG;
    }
    *out = value;
    return DDD_OK;
}

} // namespace

int ddd_GetRecordExtraWord(const DDDREC* record, WORD* word) {
    if (!record || !word) {
        return DDD_ERR_ARG;
    }
    DWORD fmt = record->formatVersion;
    switch (record->type) {
    case 10:
        if (fmt < 1280) {
            return DDD_ERR_ARG;
        }
        *word = reinterpret_cast<const DDDREC_PAPER*>(record)->word2;
        return DDD_OK;
    case 11:
        if (fmt < 256) {
            return DDD_ERR_ARG;
        }
        *word = reinterpret_cast<const DDDREC_FONT*>(record)->word;
        return DDD_OK;
    case 15:
        if (fmt < 1280) {
            return DDD_ERR_ARG;
        }
        *word = reinterpret_cast<const DDDREC_JOBATTR*>(record)->extraWord;
        return DDD_OK;
    case 22:
        if (fmt < 4096) {
            return DDD_ERR_ARG;
        }
        *word = reinterpret_cast<const DDDREC_RESMAP*>(record)->words2[0];
        return DDD_OK;
    default:
        return DDD_ERR_ARG;
    }
}

LPCWSTR ddd_GetRecordName(const DDDREC* r) {
    if (!r) {
        return nullptr;
    }
    switch (r->type) {
    case 3:
    case 4:
        return reinterpret_cast<const DDDREC_FEATURE*>(r)->name;
    case 5:
    case 6:
        return reinterpret_cast<const DDDREC_SOURCE*>(r)->name;
    case 10:
        return reinterpret_cast<const DDDREC_PAPER*>(r)->name;
    case 11:
        return reinterpret_cast<const DDDREC_FONT*>(r)->name;
    case 13:
    case 14:
        return reinterpret_cast<const DDDREC_OPTION*>(r)->name;
    default:
        return nullptr;
    }
}

int ddd_GetTrayMinSize(const DDDREC* r, DDDSIZE* size) {
    auto* x = As<DDDREC_SOURCE>(r, 5, 6);
    return x ? CopySize(r, size, x->minSize) : DDD_ERR_ARG;
}
int ddd_GetTrayMaxSize(const DDDREC* r, DDDSIZE* size) {
    auto* x = As<DDDREC_SOURCE>(r, 5, 6);
    return x ? CopySize(r, size, x->maxSize) : DDD_ERR_ARG;
}
int ddd_GetTrayPaper(const DDDREC* r, WORD n, WORD* paper) {
    auto* x = As<DDDREC_SOURCE>(r, 5, 6);
    return x ? WordAt(x->papers, n, paper) : DDD_ERR_ARG;
}
int ddd_GetTrayPaperValue(const DDDREC* r, WORD n, WORD* value) {
    auto* x = As<DDDREC_SOURCE>(r, 5, 6);
    return x ? WordAt(x->paperValues, n, value) : DDD_ERR_ARG;
}
int ddd_GetTrayWord(const DDDREC* r, WORD* word) {
    auto* x = As<DDDREC_SOURCE>(r, 5);
    if (!x || !word) {
        return DDD_ERR_ARG;
    }
    *word = x->word;
    return DDD_OK;
}
int ddd_GetTrayByte(const DDDREC* r, BYTE* byte) {
    auto* x = As<DDDREC_SOURCE>(r, 5, 6);
    if (!x || !byte || r->formatVersion < 512) {
        return DDD_ERR_ARG;
    }
    *byte = x->byte;
    return DDD_OK;
}
int ddd_GetPaperSize(const DDDREC* r, DDDSIZE* size) {
    auto* x = As<DDDREC_PAPER>(r, 10);
    return x ? CopySize(r, size, x->size) : DDD_ERR_ARG;
}
int ddd_GetPaperMaxSize(const DDDREC* r, DDDSIZE* size) {
    auto* x = As<DDDREC_PAPER>(r, 10);
    return x ? CopySize(r, size, x->maxSize) : DDD_ERR_ARG;
}
int ddd_GetPaperMargins(const DDDREC* r, DDDSIZE* leftTop, DDDSIZE* rightBottom) {
    auto* x = As<DDDREC_PAPER>(r, 10);
    if (!x || !leftTop || !rightBottom) {
        return DDD_ERR_ARG;
    }
    *leftTop = x->margins1;
    *rightBottom = x->margins2;
    return DDD_OK;
}
int ddd_GetPaperPrintSize(const DDDREC* r, DDDSIZE* size) {
    auto* x = As<DDDREC_PAPER>(r, 10);
    return x ? CopySize(r, size, x->printSize) : DDD_ERR_ARG;
}
int ddd_GetPaperMaxPrintSize(const DDDREC* r, DDDSIZE* size) {
    auto* x = As<DDDREC_PAPER>(r, 10);
    return x ? CopySize(r, size, x->maxPrintSize) : DDD_ERR_ARG;
}
WORD ddd_GetPaperFlag(const DDDREC* r) {
    auto* x = As<DDDREC_PAPER>(r, 10);
    return x ? x->flags : 0;
}
int ddd_GetPaperExtra(const DDDREC* r, BYTE* byte, DDDSIZE* pairB, DDDSIZE* pairA) {
    auto* x = As<DDDREC_PAPER>(r, 10);
    if (!x || !byte || !pairB || !pairA || r->formatVersion < 512) {
        return DDD_ERR_ARG;
    }
    *byte = x->extraByte;
    *pairB = x->extraB;
    *pairA = x->extraA;
    return DDD_OK;
}
int ddd_GetFontAlias(const DDDREC* r, WORD n, LPCWSTR* alias) {
    auto* x = As<DDDREC_FONT>(r, 11);
    if (!x || !alias) {
        return DDD_ERR_ARG;
    }
    if (n == 0 || n > x->aliases.count) {
        return DDD_ERR_NOTFOUND;
    }
    *alias = x->aliases.items[n - 1];
    return DDD_OK;
}
DWORD ddd_GetFontDataSize(const DDDREC* r) {
    auto* x = As<DDDREC_FONT>(r, 11);
    return x ? x->dataSize : 0;
}
const BYTE* ddd_GetFontData(const DDDREC* r) {
    auto* x = As<DDDREC_FONT>(r, 11);
    return x ? x->data : nullptr;
}
WORD ddd_GetValueListCount(const DDDREC* r) {
    if (auto* f = As<DDDREC_FONT>(r, 11)) {
        return f->values.count;
    }
    if (auto* m = As<DDDREC_RESMAP>(r, 22)) {
        return m->values.count;
    }
    return 0;
}
DWORD ddd_GetValueListEntry(const DDDREC* r, WORD n, BYTE* type, const void** value) {
    const DDDVALUELIST* l = nullptr;
    if (auto* f = As<DDDREC_FONT>(r, 11)) {
        l = &f->values;
    } else if (auto* m = As<DDDREC_RESMAP>(r, 22)) {
        l = &m->values;
    }
    if (!l || n == 0 || n > l->count) {
        return 0;
    }
    const DDDVALUE& v = l->items[n - 1];
    if (type) {
        *type = v.type;
    }
    if (value) {
        *value = v.value;
    }
    return v.size;
}
LPCWSTR ddd_GetType15Text1(const DDDREC* r) {
    auto* x = As<DDDREC_JOBATTR>(r, 15);
    return x ? x->keyword : nullptr;
}
LPCWSTR ddd_GetType15Text2(const DDDREC* r) {
    auto* x = As<DDDREC_JOBATTR>(r, 15);
    return x ? x->prefix : nullptr;
}
int ddd_GetType19Byte(const DDDREC* r, BYTE* byte) {
    auto* x = As<DDDREC_T19>(r, 19);
    if (!x || !byte || r->formatVersion < 512) {
        return DDD_ERR_ARG;
    }
    *byte = x->byte;
    return DDD_OK;
}
