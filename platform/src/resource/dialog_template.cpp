// The reader of extended dialog templates (vast/dialog_template.h). Every
// field is taken through one cursor that checks the bytes left before it
// reads, so a damaged template ends in an error and never in a read past
// its end. Alignment is counted from the start of the template, which is
// where Windows aligns a resource.
#include "vast/dialog_template.h"

#include "vast/bytes.h"

namespace vast {
namespace {

class Cursor {
  public:
    Cursor(const BYTE* data, size_t size) : data_(data), size_(size) {}

    size_t Offset() const { return pos_; }
    size_t Left() const { return size_ - pos_; }

    bool Word(WORD& v) {
        if (Left() < 2) {
            return false;
        }
        v = load_le16(data_ + pos_);
        pos_ += 2;
        return true;
    }
    bool Short(short& v) {
        WORD w = 0;
        if (!Word(w)) {
            return false;
        }
        v = static_cast<short>(w);
        return true;
    }
    bool Dword(DWORD& v) {
        if (Left() < 4) {
            return false;
        }
        v = load_le32(data_ + pos_);
        pos_ += 4;
        return true;
    }
    bool Byte(BYTE& v) {
        if (Left() < 1) {
            return false;
        }
        v = data_[pos_++];
        return true;
    }
    bool Bytes(size_t n, std::vector<BYTE>& out) {
        if (Left() < n) {
            return false;
        }
        out.assign(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return true;
    }
    // Moves to the next multiple of `n` from the start.
    bool Align(size_t n) {
        size_t skip = (n - pos_ % n) % n;
        if (Left() < skip) {
            return false;
        }
        pos_ += skip;
        return true;
    }
    // A zero-terminated UTF-16 string; kUnterminated when the bytes end
    // before its terminator.
    DialogTemplateError String(std::u16string& out) {
        out.clear();
        for (;;) {
            WORD c = 0;
            if (!Word(c)) {
                return DialogTemplateError::kUnterminated;
            }
            if (c == 0) {
                return DialogTemplateError::kNone;
            }
            out += static_cast<char16_t>(c);
        }
    }
    DialogTemplateError Name(DialogName& out) {
        out = DialogName();
        WORD first = 0;
        if (!Word(first)) {
            return DialogTemplateError::kTruncated;
        }
        if (first == 0x0000) {
            return DialogTemplateError::kNone;
        }
        if (first == 0xFFFF) {
            out.kind = DialogName::Ordinal;
            return Word(out.ordinal) ? DialogTemplateError::kNone : DialogTemplateError::kTruncated;
        }
        pos_ -= 2;
        out.kind = DialogName::Text;
        return String(out.text);
    }

  private:
    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
};

#define TAKE(expr)                                                                                 \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            return DialogTemplateError::kTruncated;                                                \
        }                                                                                          \
    } while (0)
#define CHECK(expr)                                                                                \
    do {                                                                                           \
        DialogTemplateError e_ = (expr);                                                           \
        if (e_ != DialogTemplateError::kNone) {                                                    \
            return e_;                                                                             \
        }                                                                                          \
    } while (0)

DialogTemplateError ReadItem(Cursor& c, DialogItem& item) {
    TAKE(c.Align(4));
    TAKE(c.Dword(item.helpId) && c.Dword(item.exStyle) && c.Dword(item.style));
    TAKE(c.Short(item.x) && c.Short(item.y) && c.Short(item.cx) && c.Short(item.cy));
    TAKE(c.Dword(item.id));
    CHECK(c.Name(item.windowClass));
    CHECK(c.Name(item.title));
    WORD extra = 0;
    TAKE(c.Word(extra));
    TAKE(c.Bytes(extra, item.creationData));
    return DialogTemplateError::kNone;
}

DialogTemplateError Read(Cursor& c, DialogTemplate& t) {
    WORD version = 0, signature = 0, count = 0;
    TAKE(c.Word(version) && c.Word(signature));
    if (version != 1 || signature != 0xFFFF) {
        return DialogTemplateError::kNotExtended;
    }
    TAKE(c.Dword(t.helpId) && c.Dword(t.exStyle) && c.Dword(t.style) && c.Word(count));
    TAKE(c.Short(t.x) && c.Short(t.y) && c.Short(t.cx) && c.Short(t.cy));
    // The smallest item takes 30 bytes: a count the bytes cannot hold is
    // refused before anything is allocated for it.
    if (count > c.Left() / 30) {
        return DialogTemplateError::kTruncated;
    }
    CHECK(c.Name(t.menu));
    CHECK(c.Name(t.windowClass));
    CHECK(c.String(t.title));
    if (t.style & kDialogSetFont) {
        TAKE(c.Word(t.pointSize) && c.Word(t.weight) && c.Byte(t.italic) && c.Byte(t.charset));
        CHECK(c.String(t.typeface));
    }
    t.items.resize(count);
    for (DialogItem& item : t.items) {
        CHECK(ReadItem(c, item));
    }
    // What follows the last item may only be its padding.
    if (c.Left() > (4 - c.Offset() % 4) % 4) {
        return DialogTemplateError::kTrailingData;
    }
    return DialogTemplateError::kNone;
}

#undef TAKE
#undef CHECK

} // namespace

DialogTemplateError ReadDialogTemplate(const BYTE* data, size_t size, DialogTemplate& out) {
    out = DialogTemplate();
    if (!data && size) {
        return DialogTemplateError::kTruncated;
    }
    Cursor c(data, size);
    DialogTemplate t;
    DialogTemplateError e = Read(c, t);
    if (e == DialogTemplateError::kNone) {
        out = std::move(t);
    }
    return e;
}

} // namespace vast
