// Reader and decoder of the printer's job stream (see krnv.h).
#include "krnv.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace krnv {

namespace {

constexpr int32_t kMaxRun = 17057;
constexpr int32_t kLeftMargin = 32; // the farthest reach of predictor 4
constexpr int32_t kRightMargin = 3;

std::string Hex(uint32_t v, int digits = 2) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

uint32_t Le(const std::vector<uint8_t>& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | s[at + size_t(i)];
    }
    return v;
}

// --- Records -------------------------------------------------------------------------

class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& s) : s_(s) {}
    size_t pos = 0;
    bool More() const { return pos < s_.size(); }
    uint8_t Peek() const { return s_[pos]; }
    size_t Left() const { return s_.size() - pos; }

    // The attributes after a command byte; false with a message on a fault.
    bool Attributes(Record* r, std::string* error) {
        while (More() && Peek() >= 0x80) {
            Attribute a;
            const size_t at = pos;
            if (Left() < 2) {
                *error = "attribute at " + std::to_string(at) + " cut short";
                return false;
            }
            a.id = s_[pos];
            a.type = s_[pos + 1];
            pos += 2;
            int count = 1;
            int bytes = 0;
            switch (a.type) {
            case 0xA1:
                bytes = 1;
                break;
            case 0xA2:
                bytes = 2;
                break;
            case 0xA4:
                bytes = 4;
                break;
            case 0xC2:
            case 0xC3:
                bytes = 2;
                count = 2;
                break;
            case 0xC4:
                bytes = 4;
                count = 2;
                break;
            case 0xB1: {
                if (Left() < 1) {
                    *error = "data block at " + std::to_string(at) + " has no length";
                    return false;
                }
                const uint8_t lengthType = s_[pos++];
                const int n = lengthType == 0xA1   ? 1
                              : lengthType == 0xA2 ? 2
                              : lengthType == 0xA4 ? 4
                                                   : 0;
                if (n == 0 || Left() < size_t(n)) {
                    *error = "data block at " + std::to_string(at) + " has a bad length";
                    return false;
                }
                a.blockLength = Le(s_, pos, n);
                pos += size_t(n);
                if (a.blockLength > Left()) {
                    *error = "data block at " + std::to_string(at) + " of " +
                             std::to_string(a.blockLength) + " bytes runs past the stream (" +
                             std::to_string(Left()) + " left)";
                    return false;
                }
                a.blockOffset = pos;
                pos += a.blockLength;
                r->attributes.push_back(a);
                continue;
            }
            default:
                *error = "attribute " + Hex(a.id) + " at " + std::to_string(at) +
                         " has an unknown type " + Hex(a.type);
                return false;
            }
            if (Left() < size_t(bytes * count)) {
                *error = "attribute " + Hex(a.id) + " at " + std::to_string(at) + " cut short";
                return false;
            }
            for (int i = 0; i < count; ++i) {
                a.values[i] = Le(s_, pos, bytes);
                pos += size_t(bytes);
            }
            r->attributes.push_back(a);
        }
        return true;
    }

    // A text line (up to and including its line feed), without the CR LF.
    std::string Line() {
        size_t end = pos;
        while (end < s_.size() && s_[end] != '\n') {
            ++end;
        }
        std::string line(s_.begin() + std::ptrdiff_t(pos), s_.begin() + std::ptrdiff_t(end));
        pos = end < s_.size() ? end + 1 : end;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }

  private:
    const std::vector<uint8_t>& s_;
};

bool IsText(uint8_t b) {
    return b == 0x1B || b == '@';
}

bool NeedAttribute(const Record& r, uint8_t id, const char* what, Job* job, uint32_t* out,
                   uint32_t* second = nullptr) {
    const Attribute* a = r.Find(id);
    if (a == nullptr) {
        job->errors.push_back(std::string("page record at ") + std::to_string(r.offset) +
                              " has no " + what + " (" + Hex(id) + ")");
        return false;
    }
    *out = a->values[0];
    if (second != nullptr) {
        *second = a->values[1];
    }
    return true;
}

// The page's data block split into descriptor, sizes and streams.
void SplitData(const std::vector<uint8_t>& s, const Attribute& block, Page* page, Job* job) {
    const std::string where = "page " + std::to_string(page->number) + ": ";
    if (page->encoder != 1) {
        page->streams.assign(
            1, std::vector<uint8_t>(s.begin() + std::ptrdiff_t(block.blockOffset),
                                    s.begin() +
                                        std::ptrdiff_t(block.blockOffset + block.blockLength)));
        return;
    }
    const uint32_t count = page->streamCount;
    if (count < 1 || count > 5) {
        job->errors.push_back(where + "stream count " + std::to_string(count) + " is not 1 to 5");
        return;
    }
    const size_t head = 32 + 4 * size_t(count - 1);
    if (block.blockLength < head) {
        job->errors.push_back(where + "data block of " + std::to_string(block.blockLength) +
                              " bytes is shorter than its descriptor and size list");
        return;
    }
    size_t at = block.blockOffset;
    for (uint32_t& word : page->descriptor) {
        word = Le(s, at, 4);
        at += 4;
    }
    if (page->descriptor[0] != 32) {
        job->errors.push_back(where + "descriptor length " + std::to_string(page->descriptor[0]) +
                              " is not 32");
    }
    uint64_t declared = 0;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        page->declaredSizes.push_back(Le(s, at, 4));
        declared += page->declaredSizes.back();
        at += 4;
    }
    const uint64_t rest = block.blockLength - head;
    if (declared > rest) {
        job->errors.push_back(where + "stream sizes total " + std::to_string(declared) +
                              " bytes, but the block holds " + std::to_string(rest));
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const size_t n = i + 1 < count ? page->declaredSizes[i] : size_t(rest - declared);
        page->streams.emplace_back(s.begin() + std::ptrdiff_t(at),
                                   s.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
}

// --- Bits ------------------------------------------------------------------------------

class Bits {
  public:
    explicit Bits(const std::vector<uint8_t>& d) : d_(d) {}
    bool Get(int n, uint32_t* v) {
        uint32_t r = 0;
        for (int i = 0; i < n; ++i) {
            if (bit_ >= d_.size() * 8) {
                return false;
            }
            r = (r << 1) | ((d_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
            ++bit_;
        }
        *v = r;
        return true;
    }
    // After the last code: the rest of its byte is 1 bits and nothing follows.
    bool CleanEnd() const {
        size_t b = bit_;
        while (b % 8 != 0) {
            if (((d_[b / 8] >> (7 - b % 8)) & 1u) == 0) {
                return false;
            }
            ++b;
        }
        return b == d_.size() * 8;
    }

  private:
    const std::vector<uint8_t>& d_;
    size_t bit_ = 0;
};

enum { kRun0 = 0, kLiteral = 5, kEscape = 6 };

// One symbol by the table in force: 0..4 a run of that index, 5 a literal,
// 6 the escape; -1 at the end of the stream.
int ReadSymbol(Bits* b, int table) {
    uint32_t v;
    if (!b->Get(1, &v)) {
        return -1;
    }
    if (v == 0) {
        return table == 0 ? kRun0 : kLiteral;
    }
    if (!b->Get(1, &v)) {
        return -1;
    }
    if (v == 0) {
        return table == 0 ? kLiteral : kRun0;
    }
    if (!b->Get(1, &v)) {
        return -1;
    }
    if (v == 0) {
        return 1;
    }
    if (!b->Get(2, &v)) {
        return -1;
    }
    return v == 0 ? 2 : v == 1 ? 3 : v == 2 ? 4 : kEscape;
}

int32_t ReadRun(Bits* b) {
    uint32_t p;
    if (!b->Get(2, &p)) {
        return -1;
    }
    uint32_t v;
    if (p == 0) {
        return 1;
    }
    if (!b->Get(1, &v)) {
        return -1;
    }
    const uint32_t prefix = (p << 1) | v;
    struct Short {
        int32_t base;
        int extra;
    };
    // 010 2, 011 3, 100 4-5, 101 6-9, 110 10-25
    constexpr Short kShort[7] = {{0, 0}, {0, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 2}, {10, 4}};
    if (prefix < 7) {
        if (!b->Get(kShort[prefix].extra, &v)) {
            return -1;
        }
        return kShort[prefix].base + int32_t(v);
    }
    constexpr int32_t kBase[8] = {26, 34, 42, 50, 66, 98, 162, 674};
    constexpr int kExtra[8] = {3, 3, 3, 4, 5, 6, 9, 14};
    uint32_t c;
    if (!b->Get(3, &c) || !b->Get(kExtra[c], &v)) {
        return -1;
    }
    return kBase[c] + int32_t(v);
}

// A literal difference as a byte; -1 at the end of the stream, -2 for one of
// the unused codes.
int32_t ReadDifference(Bits* b) {
    uint32_t p;
    if (!b->Get(3, &p)) {
        return -1;
    }
    if (p == 0) {
        return 0;
    }
    if (p == 1) {
        return 1;
    }
    if (p == 2) {
        return 0xFF;
    }
    int32_t start = 0;
    int extra = 0;
    uint32_t v;
    switch (p) {
    case 3:
        start = 2;
        extra = 1;
        break;
    case 4:
        start = 4;
        extra = 2;
        break;
    case 5:
        start = 8;
        extra = 3;
        break;
    case 6:
        start = 16;
        extra = 5;
        break;
    default:
        if (!b->Get(1, &v)) {
            return -1;
        }
        start = v == 0 ? 48 : 80;
        extra = v == 0 ? 5 : 6;
        break;
    }
    uint32_t sign;
    if (!b->Get(1, &sign) || !b->Get(extra, &v)) {
        return -1;
    }
    const int32_t magnitude = start + int32_t(v);
    if (magnitude > (sign ? 128 : 127)) {
        return -2;
    }
    return (sign ? -magnitude : magnitude) & 0xFF;
}

// Reads symbols one by one for both ReadSymbols and Decode.
class SymbolSource {
  public:
    // Layout 5 (differences in streams 1..) or a single stream holding
    // everything (layout 1, or one plane of layout 4).
    SymbolSource(const std::vector<std::vector<uint8_t>>& streams, int components, int layout = 5,
                 int extraValue = 0)
        : components_(components), single_(layout != 5), extra_(extraValue) {
        for (const auto& s : streams) {
            bits_.emplace_back(s);
        }
    }
    bool Ok(std::string* error) const {
        if (components_ != 1 && components_ != 4 && !(single_ && components_ == 3)) {
            *error = "a code has 1 or 4 components (3 only in one stream)";
            return false;
        }
        // A one-component page of the printer's job may carry empty streams
        // after its two.
        const size_t need = single_ ? 1 : size_t(components_) + 1;
        if (single_ ? bits_.size() != need : bits_.size() < need) {
            *error = "the code has " + std::to_string(bits_.size()) + " streams, " +
                     std::to_string(need) + " needed";
            return false;
        }
        return true;
    }
    // The next symbol (switches already applied); false with a message.
    bool Next(Symbol* s, std::string* error) {
        const int sym = ReadSymbol(&bits_[0], table_);
        if (sym < 0) {
            *error = "symbol stream ends before the end code";
            return false;
        }
        s->differences.clear();
        s->index = 0;
        s->length = 0;
        if (sym == kEscape) {
            uint32_t v;
            if (!bits_[0].Get(1, &v)) {
                *error = "symbol stream ends inside an escape";
                return false;
            }
            if (v == 0) {
                table_ ^= 1;
                s->kind = Symbol::Switch;
                return true;
            }
            if (!bits_[0].Get(2, &v) || v != 3) {
                *error = "escape followed by neither 0 nor 111";
                return false;
            }
            s->kind = Symbol::End;
            return true;
        }
        if (sym == kLiteral) {
            s->kind = Symbol::Literal;
            const auto value = [&](size_t stream, uint8_t* out) {
                const int32_t d = ReadDifference(&bits_[stream]);
                if (d < 0) {
                    *error = d == -1 ? "literal stream " + std::to_string(stream) + " ends early"
                                     : "unused literal code in stream " + std::to_string(stream);
                    return false;
                }
                *out = uint8_t(d);
                return true;
            };
            uint8_t extra = 0;
            if (extra_ == 2 && !value(0, &extra)) {
                return false;
            }
            for (int j = 0; j < components_; ++j) {
                uint8_t d = 0;
                if (!value(single_ ? 0 : size_t(j) + 1, &d)) {
                    return false;
                }
                s->differences.push_back(d);
            }
            if (extra_ == 1 && !value(0, &extra)) {
                return false;
            }
            return true;
        }
        s->kind = Symbol::Run;
        s->index = sym;
        s->length = ReadRun(&bits_[0]);
        if (s->length < 0) {
            *error = "symbol stream ends inside a run length";
            return false;
        }
        return true;
    }
    // After the end code: every stream used up but its padding.
    bool CleanEnd(std::string* error) const {
        for (size_t i = 0; i < bits_.size(); ++i) {
            if (!bits_[i].CleanEnd()) {
                *error = "stream " + std::to_string(i) + " has bytes after its code or bad padding";
                return false;
            }
        }
        return true;
    }

  private:
    int components_;
    bool single_;
    int extra_;
    int table_ = 0;
    std::vector<Bits> bits_;
};

} // namespace

const Attribute* Record::Find(uint8_t id) const {
    for (const Attribute& a : attributes) {
        if (a.id == id) {
            return &a;
        }
    }
    return nullptr;
}

Job Parse(const std::vector<uint8_t>& s) {
    Job job;
    Reader r(s);
    while (r.More() && IsText(r.Peek())) {
        job.header.push_back(r.Line());
    }
    Page* page = nullptr; // the page whose records are being read
    enum { kNone, kHeader, kAttributesEnded, kData, kDataEnded } state = kNone;
    std::string error;
    while (r.More()) {
        if (IsText(r.Peek())) {
            break;
        }
        Record rec;
        rec.offset = r.pos;
        rec.command = r.Peek();
        ++r.pos;
        if (!r.Attributes(&rec, &error)) {
            job.errors.push_back(error);
            return job;
        }
        const std::string where =
            "record " + Hex(rec.command) + " at " + std::to_string(rec.offset);
        switch (rec.command) {
        case 0x41:
            if (job.hasJobRecord || !job.pages.empty()) {
                job.errors.push_back(where + ": a second job record or one after a page");
            }
            job.hasJobRecord = true;
            job.jobRecord = rec;
            break;
        case 0x43: {
            if (!job.hasJobRecord) {
                job.errors.push_back(where + ": page before the job record");
            }
            if (state != kNone) {
                job.errors.push_back(where + ": page starts before the last one ended");
            }
            job.pages.emplace_back();
            page = &job.pages.back();
            page->header = rec;
            uint32_t w2 = 0, h2 = 0;
            bool ok = NeedAttribute(rec, 0x99, "page number", &job, &page->number) &
                      NeedAttribute(rec, 0x9A, "raster size", &job, &page->width, &page->height) &
                      NeedAttribute(rec, 0x9C, "encoder", &job, &page->encoder) &
                      NeedAttribute(rec, 0x9D, "data format", &job, &page->format) &
                      NeedAttribute(rec, 0x9F, "stream count", &job, &page->streamCount) &
                      NeedAttribute(rec, 0xA2, "second raster size", &job, &w2, &h2);
            if (ok && (w2 != page->width || h2 != page->height)) {
                job.errors.push_back(where + ": the two raster sizes differ");
            }
            if (page->number != job.pages.size()) {
                job.errors.push_back(where + ": page number " + std::to_string(page->number) +
                                     ", expected " + std::to_string(job.pages.size()));
            }
            state = kHeader;
            break;
        }
        case 0x51:
            if (state != kHeader) {
                job.errors.push_back(where + ": attribute end outside a page header");
            }
            state = kAttributesEnded;
            break;
        case 0x52: {
            if (state != kAttributesEnded || page == nullptr) {
                job.errors.push_back(where + ": page data outside a page");
                return job;
            }
            page->data = rec;
            const Attribute* index = rec.Find(0xA3);
            const Attribute* block = rec.Find(0xA4);
            if (index == nullptr || index->values[0] != 0) {
                job.errors.push_back(where + ": data index missing or not 0");
            }
            if (block == nullptr || block->type != 0xB1) {
                job.errors.push_back(where + ": no data block");
                return job;
            }
            SplitData(s, *block, page, &job);
            state = kData;
            break;
        }
        case 0x53:
            if (state != kData) {
                job.errors.push_back(where + ": data end without data");
            }
            state = kDataEnded;
            break;
        case 0x44:
            if (state != kDataEnded || page == nullptr) {
                job.errors.push_back(where + ": page end without page data");
            } else {
                page->ended = true;
            }
            state = kNone;
            page = nullptr;
            break;
        case 0x42:
            if (state != kNone) {
                job.errors.push_back(where + ": job end inside a page");
            }
            if (!job.hasJobRecord) {
                job.errors.push_back(where + ": job end without a job record");
            }
            job.ended = true;
            break;
        default:
            job.errors.push_back(where + ": unknown command");
            return job;
        }
        if (job.ended) {
            break;
        }
    }
    while (r.More()) {
        if (!IsText(r.Peek())) {
            job.errors.push_back("bytes after the job end at " + std::to_string(r.pos));
            break;
        }
        job.trailer.push_back(r.Line());
    }
    if (job.hasJobRecord && !job.ended) {
        job.errors.push_back("the job has no end record");
    }
    if (page != nullptr) {
        job.errors.push_back("the last page has no end");
    }
    return job;
}

CodeForm FormOf(const Page& page) {
    CodeForm f;
    if (page.descriptor[1] & 0x10000) {
        f.components = 4;
        f.background = 0xFFFFFFFF;
        f.distance = 1;
    } else {
        f.components = 1;
        f.background = 0;
        f.distance = 8;
    }
    return f;
}

bool ReadSymbols(const std::vector<std::vector<uint8_t>>& streams, int components,
                 std::vector<Symbol>* symbols, std::string* error) {
    CodeForm form;
    form.components = components;
    return ReadSymbols(streams, form, symbols, error);
}

namespace {

// The form of plane j of a plane-interleaved code: one component, the
// plane's byte of the background.
CodeForm PlaneForm(const CodeForm& form, int j) {
    CodeForm plane = form;
    plane.components = 1;
    plane.layout = 1;
    plane.firstByte = 0;
    plane.extraValue = 0;
    plane.background = (form.background >> (8 * j)) & 0xFF;
    return plane;
}

// The symbols of every plane must agree but for the differences.
bool SamePlaneSymbols(const std::vector<std::vector<uint8_t>>& streams, const CodeForm& form,
                      std::vector<std::vector<Symbol>>* planes, std::string* error) {
    for (size_t j = 0; j < streams.size(); ++j) {
        std::vector<Symbol> s;
        if (!ReadSymbols({streams[j]}, PlaneForm(form, int(j)), &s, error)) {
            *error = "plane " + std::to_string(j) + ": " + *error;
            return false;
        }
        if (j > 0) {
            bool same = s.size() == (*planes)[0].size();
            for (size_t i = 0; same && i < s.size(); ++i) {
                same = s[i].kind == (*planes)[0][i].kind && s[i].index == (*planes)[0][i].index &&
                       s[i].length == (*planes)[0][i].length;
            }
            if (!same) {
                *error = "plane " + std::to_string(j) + " holds other symbols than plane 0";
                return false;
            }
        }
        planes->push_back(std::move(s));
    }
    return true;
}

bool DecodeCode(const std::vector<std::vector<uint8_t>>& streams, int32_t width, int32_t height,
                const CodeForm& form, Image* image, std::string* error);

} // namespace

bool ReadSymbols(const std::vector<std::vector<uint8_t>>& streams, const CodeForm& form,
                 std::vector<Symbol>* symbols, std::string* error) {
    if (form.layout == 4 && form.components > 1) {
        if (streams.size() != size_t(form.components)) {
            *error = "a plane-interleaved code has one stream per component";
            return false;
        }
        std::vector<std::vector<Symbol>> planes;
        if (!SamePlaneSymbols(streams, form, &planes, error)) {
            return false;
        }
        *symbols = planes[0];
        for (size_t i = 0; i < symbols->size(); ++i) {
            for (size_t j = 1; j < planes.size(); ++j) {
                for (uint8_t d : planes[j][i].differences) {
                    (*symbols)[i].differences.push_back(d);
                }
            }
        }
        return true;
    }
    SymbolSource source(streams, form.components, form.layout, form.extraValue);
    if (!source.Ok(error)) {
        return false;
    }
    for (;;) {
        Symbol s{Symbol::End, 0, 0, {}};
        if (!source.Next(&s, error)) {
            return false;
        }
        symbols->push_back(s);
        if (s.kind == Symbol::End) {
            return source.CleanEnd(error);
        }
    }
}

bool Decode(const std::vector<std::vector<uint8_t>>& streams, int32_t width, int32_t height,
            const CodeForm& form, Image* image, std::string* error) {
    if (form.layout != 1 && form.layout != 4 && form.layout != 5) {
        *error = "layout " + std::to_string(form.layout) + " is not 1, 4 or 5";
        return false;
    }
    if (form.layout != 4 || form.components == 1) {
        return DecodeCode(streams, width, height, form, image, error);
    }
    // Each plane decodes on its own; its byte joins the pixels.
    std::vector<std::vector<Symbol>> planes;
    if (streams.size() != size_t(form.components) ||
        !SamePlaneSymbols(streams, form, &planes, error)) {
        if (error->empty()) {
            *error = "a plane-interleaved code has one stream per component";
        }
        return false;
    }
    image->width = width;
    image->height = height;
    image->components = form.components;
    image->pixels.assign(size_t(width) * size_t(height), 0);
    for (size_t j = 0; j < streams.size(); ++j) {
        Image plane;
        if (!DecodeCode({streams[j]}, width, height, PlaneForm(form, int(j)), &plane, error)) {
            *error = "plane " + std::to_string(j) + ": " + *error;
            return false;
        }
        for (size_t i = 0; i < plane.pixels.size(); ++i) {
            image->pixels[i] |= (plane.pixels[i] & 0xFF) << (8 * j);
        }
    }
    return true;
}

namespace {

bool DecodeCode(const std::vector<std::vector<uint8_t>>& streams, int32_t width, int32_t height,
                const CodeForm& form, Image* image, std::string* error) {
    SymbolSource source(streams, form.components, form.layout, form.extraValue);
    if (!source.Ok(error)) {
        return false;
    }
    if (width < 1 || height < 0 || form.distance < 1 || form.distance > kLeftMargin) {
        *error = "bad page geometry or predictor distance";
        return false;
    }
    image->width = width;
    image->height = height;
    image->components = form.components;
    image->pixels.assign(size_t(width) * size_t(height), 0);
    const uint32_t bg = form.components == 1 ? (form.background & 0xFF) : form.background;
    const size_t rowSize = size_t(kLeftMargin + width + kRightMargin);
    std::vector<uint32_t> rowA(rowSize, bg), rowB(rowSize, bg);
    uint32_t* prev = rowA.data() + kLeftMargin;
    uint32_t* cur = rowB.data() + kLeftMargin;
    int32_t x = 0;
    int32_t y = 0;
    int list[5] = {0, 1, 2, 3, 4};
    int cont = 0;
    bool first = true;
    const auto put = [&](uint32_t v) {
        cur[x] = v;
        image->pixels[size_t(y) * size_t(width) + size_t(x)] = v;
        if (++x == width) {
            x = 0;
            ++y;
            std::swap(prev, cur);
        }
    };
    const auto reference = [&](int id) -> uint32_t {
        switch (id) {
        case 0:
            return cur[x - 1];
        case 1:
            return prev[x];
        case 2:
            return prev[x - 1];
        case 3:
            return prev[x + 1];
        default:
            return form.distance == 1 ? prev[x + 2] : cur[x - form.distance];
        }
    };
    for (;;) {
        Symbol s{Symbol::End, 0, 0, {}};
        if (!source.Next(&s, error)) {
            return false;
        }
        if (s.kind == Symbol::End) {
            break;
        }
        // The printer settles its run state on the page's first symbol.
        if (first && s.kind != Symbol::Literal) {
            *error = "the first symbol of a page must be a literal (pixel 0 of line 0, which "
                     "settles the run state), not a " +
                     std::string(s.kind == Symbol::Run ? "run" : "table switch");
            return false;
        }
        first = false;
        if (s.kind == Symbol::Switch) {
            continue;
        }
        if (s.kind == Symbol::Literal) {
            if (y >= height) {
                *error = "literal past the end of the page";
                return false;
            }
            const uint32_t left = cur[x - 1];
            uint32_t v = left;
            for (int j = 0; j < form.components; ++j) {
                const int b = 8 * (form.firstByte + j);
                v = (v & ~(0xFFu << b)) |
                    uint32_t(uint8_t((left >> b) + s.differences[size_t(j)])) << b;
            }
            put(v);
            cont = 0;
            continue;
        }
        const int p = s.index + cont;
        if (p > 4) {
            *error = "run index " + std::to_string(s.index) + " names no predictor";
            return false;
        }
        const int id = list[p];
        for (int i = p; i > 0; --i) {
            list[i] = list[i - 1];
        }
        list[0] = id;
        if (int64_t(y) * width + x + s.length > int64_t(height) * width) {
            *error = "run of " + std::to_string(s.length) + " past the end of the page";
            return false;
        }
        for (int32_t i = 0; i < s.length; ++i) {
            put(reference(id));
        }
        cont = s.length != kMaxRun ? 1 : 0;
    }
    if (y != height || x != 0) {
        *error = "the code ends at pixel " + std::to_string(x) + " of line " + std::to_string(y) +
                 " of " + std::to_string(height);
        return false;
    }
    return source.CleanEnd(error);
}

} // namespace

bool DecodePage(const Page& page, Image* image, std::string* error) {
    if (page.encoder != 1) {
        *error = "page " + std::to_string(page.number) + " is not OVRA2 coded";
        return false;
    }
    if (page.streams.size() != page.streamCount || page.streamCount == 0) {
        *error = "page " + std::to_string(page.number) + " has no readable streams";
        return false;
    }
    if (page.width == 0 || page.width > 0x7FFF || page.height > 0x7FFF) {
        *error = "page " + std::to_string(page.number) + " has a bad raster size";
        return false;
    }
    return Decode(page.streams, int32_t(page.width), int32_t(page.height), FormOf(page), image,
                  error);
}

std::string Describe(const Job& job) {
    std::ostringstream out;
    for (const std::string& line : job.header) {
        out << "header: " << line << "\n";
    }
    const auto attributes = [&out](const Record& r) {
        for (const Attribute& a : r.attributes) {
            out << "  " << Hex(a.id) << " " << Hex(a.type) << " ";
            if (a.type == 0xB1) {
                out << "block of " << a.blockLength << " bytes at " << a.blockOffset;
            } else {
                out << a.values[0];
                if (a.type == 0xC2 || a.type == 0xC3 || a.type == 0xC4) {
                    out << ", " << a.values[1];
                }
            }
            out << "\n";
        }
    };
    if (job.hasJobRecord) {
        out << "job record at " << job.jobRecord.offset << "\n";
        attributes(job.jobRecord);
    }
    for (const Page& p : job.pages) {
        out << "page " << p.number << " at " << p.header.offset << ": " << p.width << " x "
            << p.height << ", encoder " << p.encoder << ", format " << Hex(p.format) << ", "
            << p.streamCount << " streams\n";
        attributes(p.header);
        out << "  data at " << p.data.offset << "\n";
        attributes(p.data);
        if (p.encoder == 1 && !p.streams.empty()) {
            out << "  descriptor";
            for (uint32_t w : p.descriptor) {
                out << " " << Hex(w, 1);
            }
            out << "\n  streams";
            for (const auto& s : p.streams) {
                out << " " << s.size();
            }
            out << "\n";
        }
        out << "  " << (p.ended ? "ended" : "not ended") << "\n";
    }
    out << (job.ended ? "job end\n" : job.hasJobRecord ? "no job end\n" : "no job record\n");
    for (const std::string& line : job.trailer) {
        out << "trailer: " << line << "\n";
    }
    for (const std::string& e : job.errors) {
        out << "error: " << e << "\n";
    }
    return out.str();
}

} // namespace krnv
