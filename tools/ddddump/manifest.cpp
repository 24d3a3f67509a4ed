// The manifest of a driver data file as the C++ reader sees it: every general
// table, every index entry and every record with its decoded fields, in the
// same text form that the generator writes.
#include "manifest.h"

#include <cstdio>
#include <cstring>

#include "common/ddd/ddd.h"
#include "common/services/mod.h"

namespace {

std::string Quote(LPCWSTR s) {
    if (!s) {
        return "null";
    }
    std::string out = "\"";
    char buf[8];
    for (; *s; ++s) {
        char16_t u = *s;
        if (u == u'"') {
            out += "\\\"";
        } else if (u == u'\\') {
            out += "\\\\";
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            std::snprintf(buf, sizeof(buf), "\\u%04X", static_cast<unsigned>(u));
            out += buf;
        }
    }
    return out + "\"";
}

std::string Num(long long v) {
    return std::to_string(v);
}

std::string Hex(const void* data, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    const auto* b = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// 32-bit FNV-1a: each byte is XORed in before the multiplication, and the unsigned product wraps
// modulo 2^32. The order of the two steps matters, as swapping them gives a different hash. With n
// of 0 the data is not touched and the result is the start value, 811C9DC5.
std::string Fnv(const void* data, size_t n) {
    uint32_t h = 0x811C9DC5u;
    const auto* b = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= b[i];
        h *= 0x01000193u;
    }
    char buf[12];
    std::snprintf(buf, sizeof(buf), "%08X", h);
    return buf;
}

// Length and hash stand in for the bytes, so large fonts and images stay short in the manifest. An
// empty blob prints as 0:811C9DC5.
std::string Blob(const void* data, size_t n) {
    return Num(static_cast<long long>(n)) + ":" + Fnv(data, n);
}

std::string Words(const DDDWORDLIST& l) {
    std::string out = "[";
    for (WORD i = 0; i < l.count; ++i) {
        out += (i ? "," : "") + Num(l.items[i]);
    }
    return out + "]";
}

// The prefix is the value's type, so equal bytes of different types stay apart. A missing or empty
// value is "-", whatever its type. Type 1 is reduced to 0 or 1, so a stored 5 prints as 1:1; type
// 10 is signed, so four FF bytes print as 10:-1. Another type falls back to its raw bytes: type 2
// with bytes 0A FF gives 2:#0AFF.
std::string Value(const DDDVALUE& v) {
    if (!v.value || v.size == 0) {
        return "-";
    }
    switch (v.type) {
    case 1:
        return "1:" + Num(*static_cast<const DWORD*>(v.value) ? 1 : 0);
    case 6:
        return "6:" + Quote(static_cast<LPCWSTR>(v.value));
    case 10: {
        int32_t x = 0;
        // Copied rather than dereferenced, so the value need not be aligned for a 32-bit read.
        std::memcpy(&x, v.value, 4);
        return "10:" + Num(x);
    }
    default:
        return Num(v.type) + ":#" + Hex(v.value, v.size);
    }
}

// The connector is printed only on request. Fields asks for it in lists of conditions and leaves
// it out for a rule's subject and results.
std::string Cond(const DDDCOND& c, bool connector) {
    std::string out =
        "{" + Num(c.funcId) + "," + Num(c.relation) + "," + Num(c.word) + "," + Value(c.value);
    if (connector) {
        out += "," + Num(c.connector);
    }
    return out + "}";
}

std::string Conds(const DDDCONDLIST& l, bool connector) {
    std::string out = "[";
    for (WORD i = 0; i < l.count; ++i) {
        // Conditions are separated by semicolons because commas already part the fields inside
        // each one.
        out += (i ? ";" : "") + Cond(l.items[i], connector);
    }
    return out + "]";
}

std::string Strings(const DDDSTRLIST& l) {
    std::string out = "[";
    for (WORD i = 0; i < l.count; ++i) {
        out += (i ? "," : "") + Quote(l.items[i]);
    }
    return out + "]";
}

std::string Values(const DDDVALUELIST& l) {
    std::string out = "[";
    for (WORD i = 0; i < l.count; ++i) {
        // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
        // short literal joined to a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        out += (i ? "," : "") + Value(l.items[i]);
#pragma GCC diagnostic pop
    }
    return out + "]";
}

std::string Size(DDDSIZE s) {
    return Num(s.cx) + "x" + Num(s.cy);
}

// The record's type picks the structure it is cast to, so the type must match what the reader
// allocated. Fields that depend on the format version are left out below their threshold instead
// of printed with a default, so a missing name means the format lacks it.
std::string Fields(const DDDREC* r) {
    const DWORD fmt = r->formatVersion;
    switch (r->type) {
    case 3:
    case 4: {
        auto* x = reinterpret_cast<const DDDREC_FEATURE*>(r);
        std::string s = "name=" + Quote(x->name) + " vtype=" + Num(x->valueType) +
                        " default=" + Num(x->defaultOption) + " ref=" + Num(x->refKey) +
                        " options=" + Words(x->options) + " r7=" + Words(x->rules7) +
                        " r8=" + Words(x->rules8) + " extra=" + Num(x->extraKey);
        if (fmt >= 1024) {
            s += " text2=" + Quote(x->text2);
        }
        return s;
    }
    case 13:
    case 14: {
        auto* x = reinterpret_cast<const DDDREC_OPTION*>(r);
        return "name=" + Quote(x->name) + " ltype=" + Num(x->linkType) +
               " lkey=" + Num(x->linkKey) + " ref=" + Num(x->refKey) + " r7=" + Words(x->rules7) +
               " r8=" + Words(x->rules8) + " value=" + Value(x->value) +
               " extra=" + Num(x->extraKey);
    }
    case 5:
    case 6: {
        auto* x = reinterpret_cast<const DDDREC_SOURCE*>(r);
        std::string s = "name=" + Quote(x->name) + " sizekey=" + Num(x->sizeKey) +
                        " min=" + Size(x->minSize) + " max=" + Size(x->maxSize) +
                        " word=" + Num(x->word) + " papers=" + Words(x->papers) +
                        " pvalues=" + Words(x->paperValues);
        // The thresholds add up: format 1024 passes this test and the next, so it prints both byte
        // and text2, while format 512 prints only byte.
        if (fmt >= 512) {
            s += " byte=" + Num(x->byte);
        }
        if (fmt >= 1024) {
            s += " text2=" + Quote(x->text2);
        }
        return s;
    }
    case 7:
    case 8: {
        auto* x = reinterpret_cast<const DDDREC_RULE*>(r);
        return "subject=" + Cond(x->subject, false) + " flags=" + Num(x->flags) +
               " msg=" + Quote(x->message) + " conds=" + Conds(x->conditions, true) +
               " results=" + Conds(x->results, false);
    }
    case 9: {
        auto* x = reinterpret_cast<const DDDREC_T9*>(r);
        return "conds=" + Conds(x->conditions, true) + " triple=" + Num(x->triple[0]) + "," +
               Num(x->triple[1]) + "," + Num(x->triple[2]);
    }
    case 10: {
        auto* x = reinterpret_cast<const DDDREC_PAPER*>(r);
        std::string s =
            "name=" + Quote(x->name) + " class=" + Num(x->paperClass) + " size=" + Size(x->size) +
            "/" + Size(x->maxSize) + " margins=" + Num(x->margins1.cx) + "," + Num(x->margins1.cy) +
            "/" + Num(x->margins2.cx) + "," + Num(x->margins2.cy) + " print=" + Size(x->printSize) +
            "/" + Size(x->maxPrintSize) + " flags=" + Num(x->flags) + " word=" + Num(x->word);
        // A paper of format 1024 gets this group but not word2, which starts at 1280.
        if (fmt >= 512) {
            s += " xbyte=" + Num(x->extraByte) + " xkey=" + Num(x->extraKey) +
                 " xa=" + Size(x->extraA) + " xb=" + Size(x->extraB);
        }
        if (fmt >= 1280) {
            s += " word2=" + Num(x->word2);
        }
        return s;
    }
    case 11: {
        auto* x = reinterpret_cast<const DDDREC_FONT*>(r);
        std::string s = "name=" + Quote(x->name) + " name2=" + Quote(x->name2) +
                        " alias=" + Strings(x->aliases) + " alias2=" + Strings(x->aliases2) +
                        " data=" + Blob(x->data, x->dataSize) + " word=" + Num(x->word);
        if (fmt >= 1024) {
            s += " values=" + Values(x->values);
        }
        return s;
    }
    case 12: {
        auto* x = reinterpret_cast<const DDDREC_IMAGE*>(r);
        return "kind=" + Num(x->kind) + " w=" + Num(x->words[0]) + "," + Num(x->words[1]) +
               " dib=" + Blob(x->dib, x->dibSize);
    }
    case 15: {
        auto* x = reinterpret_cast<const DDDREC_JOBATTR*>(r);
        std::string s = "fid=" + Num(x->funcId) + " conds=" + Conds(x->conditions, true) +
                        " kw=" + Quote(x->keyword) + " prefix=" + Quote(x->prefix);
        if (fmt >= 1280) {
            s += " xword=" + Num(x->extraWord);
        }
        return s;
    }
    case 16: {
        auto* x = reinterpret_cast<const DDDREC_T16*>(r);
        return "conds=" + Conds(x->conditions, true) + " bytes=" + Num(x->bytes[0]) + "," +
               Num(x->bytes[1]) + " blob=" + Blob(x->blob, x->blobSize);
    }
    case 17: {
        auto* x = reinterpret_cast<const DDDREC_SIZEPAIR*>(r);
        return "a=" + Size(x->a) + " b=" + Size(x->b);
    }
    case 18: {
        auto* x = reinterpret_cast<const DDDREC_BLOB*>(r);
        return "blob=" + Blob(x->data, x->size);
    }
    case 19: {
        auto* x = reinterpret_cast<const DDDREC_T19*>(r);
        std::string s = "name=" + Quote(x->name) + " byte=" + Num(x->byte);
        if (fmt >= 1024) {
            s += " text2=" + Quote(x->text2);
        }
        return s;
    }
    case 20: {
        auto* x = reinterpret_cast<const DDDREC_ARRAY*>(r);
        // The elements form one run of hex digits without separators; esize tells where to cut it.
        // Three elements of 2 bytes give 12 digits.
        return "word=" + Num(x->word) + " etype=" + Num(x->elementType) +
               " esize=" + Num(x->elementSize) + " count=" + Num(x->count) + " data=#" +
               Hex(x->data, static_cast<size_t>(x->count) * x->elementSize);
    }
    case 21: {
        auto* x = reinterpret_cast<const DDDREC_SETTINGS*>(r);
        std::string s = "name=" + Quote(x->name) + " entries=[";
        for (WORD i = 0; i < x->count; ++i) {
            s += (i ? "," : "") + Num(x->entries[i].id) + ":" + Value(x->entries[i].value);
        }
        return s + "]";
    }
    case 22: {
        auto* x = reinterpret_cast<const DDDREC_RESMAP*>(r);
        std::string strs;
        for (WORD i = 0; i < x->strings.count; ++i) {
            strs += (i ? "," : "") + Quote(x->strings.items[i]);
        }
        std::string vals;
        for (WORD i = 0; i < x->values.count; ++i) {
            vals += (i ? "," : "") + Value(x->values.items[i]);
        }
        return "w=" + Num(x->words[0]) + "," + Num(x->words[1]) + " vtype=" + Num(x->valueType) +
               " vsize=" + Num(x->valueSize) + " byte=" + Num(x->byte) +
               " w2=" + Num(x->words2[0]) + "," + Num(x->words2[1]) + " strings=[" + strs +
               "] values=[" + vals + "]";
    }
    case 23: {
        auto* x = reinterpret_cast<const DDDREC_T23*>(r);
        std::string s = "conds=" + Conds(x->conditions, true) + " triples=[";
        for (WORD i = 0; i < x->count; ++i) {
            s += (i ? ";" : "") + Num(x->triples[i][0]) + "," + Num(x->triples[i][1]) + "," +
                 Num(x->triples[i][2]);
        }
        return s + "]";
    }
    default:
        // Each type in kTypeOrder has a case above, so a type added to that list needs one here
        // too, or its records print only this mark.
        return "?";
    }
}

// Both loops of ddd_DumpManifest walk this list, so it fixes the order of the output. Type 17
// comes before 7 here; sorting the list would move whole sections and break a textual comparison
// with the generator's manifest.
constexpr WORD kTypeOrder[] = {3,  4,  5,  6,  17, 7,  8,  9,  10, 11, 12,
                               13, 14, 15, 16, 18, 19, 20, 21, 22, 23};

// Keeps what follows the last slash or backslash, so the manifest does not depend on the folder
// the file lies in. The result is already quoted.
std::string BaseName(LPCWSTR path) {
    LPCWSTR base = path;
    for (LPCWSTR p = path; *p; ++p) {
        if (*p == u'\\' || *p == u'/') {
            base = p + 1;
        }
    }
    return Quote(base);
}

// `name` must arrive quoted, since it is inserted as it is. When the header cannot be read,
// nothing is appended; otherwise the record is released here once its strings have been copied
// into `out`.
bool Header(std::string& out, DDDFILE* f, const char* which, const std::string& name) {
    DDDREC_HEADER* h = nullptr;
    if (ddd_ReadHeader(f, &h) != DDD_OK) {
        return false;
    }
    out += std::string("file ") + which + " name=" + name + " size=" + Num(f->size) + "\n";
    out += std::string("header ") + which + " title=" + Quote(h->title) +
           " major=" + Num(h->major) + " minor=" + Num(h->minor) + " build=" + Num(h->build) +
           " format=" + Num(h->formatVersion) + " model=" + Quote(h->modelName) +
           " modelfile=" + Quote(h->modelFile) + "\n";
    ddd_FreeRecord(reinterpret_cast<void**>(&h), DDDREC_TYPE_HEADER);
    return true;
}

std::string Tables(DDDFILE* f) {
    std::string out;
    for (WORD t = 0; t < DDD_GENERAL_TABLES; ++t) {
        BYTE size = 0;
        // The shape decides how the table is read: a non-zero size is the width handed to
        // ddd_GetNumber, while 0 marks a table of strings. A count of 0 still prints the table
        // with empty brackets.
        ddd_GetTableShape(t, nullptr, &size);
        WORD count = ddd_GetTableCount(f, t);
        out += "table " + Num(t) + " count=" + Num(count) + " [";
        for (WORD i = 0; i < count; ++i) {
            out += i ? "," : "";
            if (size) {
                out += Num(ddd_GetNumber(f, t, size, i));
            } else {
                LPWSTR s = nullptr;
                ddd_ReadString(f, t, i, &s);
                // A string that yields no pointer prints as an empty one, not as null.
                out += Quote(s ? s : u"");
                if (s) {
                    // The string belongs to this loop after the read, so it is released for each
                    // entry.
                    GlobalFree(s);
                }
            }
        }
        out += "]\n";
    }
    return out;
}

// The reader looks for its string libraries in the driver's directory; a
// data file read on its own is taken as installed in its own directory.
struct DriverDirectoryOf {
    explicit DriverDirectoryOf(LPCWSTR dataFile) {
        // Clears whatever module state an earlier user left before the data file's own path is
        // set.
        mod_Shutdown();
        mod_Init(nullptr, dataFile);
    }
    // The state ends shut down; what was set before the constructor ran is not restored.
    ~DriverDirectoryOf() { mod_Shutdown(); }
    // A copy would shut the module down at its own end, while the first object still relied on it.
    DriverDirectoryOf(const DriverDirectoryOf&) = delete;
    DriverDirectoryOf& operator=(const DriverDirectoryOf&) = delete;
};

} // namespace

// On success the manifest is the head line, the headers and tables, an index line and records per
// type, then the chained file's index. When a record fails, all the text gathered is dropped and
// only the head and one line remain, for example "expect record-fails 10 4".
std::string ddd_DumpManifest(LPCWSTR path) {
    const std::string head = "dddgen-manifest 1\n";
    // Must stand before ddd_OpenFiles, which may need the string libraries. Being declared first,
    // it is also destroyed last, after both files are closed, and on the early return as well.
    DriverDirectoryOf driverDirectory(path);
    DDDFILE main = {};
    DDDFILE chained = {};
    if (ddd_OpenFiles(path, &main, &chained) != DDD_OK) {
        return head + "expect open-fails\n";
    }
    std::string out = head;
    Header(out, &main, "main", BaseName(path));
    out += Tables(&main);
    DDDREC_HEADER* mh = nullptr;
    ddd_ReadHeader(&main, &mh);
    if (chained.data) {
        // The chained file's name comes from the main file's header, so that header is read again
        // here and may be freed only after this line. Without it the name is empty.
        Header(out, &chained, "chained", Quote(mh ? mh->modelFile : u""));
    }
    ddd_FreeRecord(reinterpret_cast<void**>(&mh), DDDREC_TYPE_HEADER);
    std::string failure;
    for (WORD t : kTypeOrder) {
        WORD count = ddd_GetRecordCount(&main, t);
        out += "index " + Num(t) + " count=" + Num(count) + "\n";
        // Positions in an index count from 1. After a failure the outer loop still visits the
        // remaining types, but this test keeps their records from being read.
        for (WORD pos = 1; pos <= count && failure.empty(); ++pos) {
            BYTE fileNumber = 0;
            WORD key = 0;
            DWORD offset = 0;
            DDDREC* rec = nullptr;
            if (ddd_GetIndexEntry(&main, t, pos, &fileNumber, &key, &offset) != DDD_OK ||
                ddd_GetRecordByIndex(DDD_READ_FULL, &main, &chained, t, pos, &rec) != DDD_OK) {
                failure = "expect record-fails " + Num(t) + " " + Num(pos) + "\n";
                break;
            }
            // The key comes from the decoded record, whereas file number and offset come from the
            // index entry.
            out += "rec " + Num(t) + " pos=" + Num(pos) + " key=" + Num(rec->key) +
                   " file=" + Num(fileNumber) + " off=" + Num(offset) + " " + Fields(rec) + "\n";
            ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
        }
    }
    // Only the index of the chained file is listed; its records are not decoded here. A failure
    // above skips this part, since its text would be dropped anyway.
    if (chained.data && failure.empty()) {
        for (WORD t : kTypeOrder) {
            WORD count = ddd_GetRecordCount(&chained, t);
            out += "cindex " + Num(t) + " count=" + Num(count) + "\n";
            for (WORD pos = 1; pos <= count; ++pos) {
                BYTE fileNumber = 0;
                WORD key = 0;
                DWORD offset = 0;
                ddd_GetIndexEntry(&chained, t, pos, &fileNumber, &key, &offset);
                out += "centry " + Num(t) + " pos=" + Num(pos) + " key=" + Num(key) +
                       " file=" + Num(fileNumber) + " off=" + Num(offset) + "\n";
            }
        }
    }
    ddd_CloseFile(&chained);
    ddd_CloseFile(&main);
    return failure.empty() ? out : head + failure;
}
