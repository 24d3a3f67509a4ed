// LRLE2 test decoder (see Lrle2Decoder.h).
#include "Lrle2Decoder.h"

#include <utility>

namespace enginetest {

namespace {

// The left margin lets cur[x - distance] be read at x = 0 for distances up to 32, which is the
// bound DecodeOne checks. The right margin covers prev[x + 2] at the last pixel. Pixels are put
// only inside the width, so both margins keep the background on each line.
constexpr int32_t kLeft = 32;
constexpr int32_t kRight = 3;

// A read position in a byte vector that the cursor does not own. Get leaves the position alone
// when it fails, and a cursor without a vector counts as finished.
struct Cursor {
    const std::vector<uint8_t>* bytes = nullptr;
    size_t pos = 0;
    bool Get(uint8_t* b) {
        if (bytes == nullptr || pos >= bytes->size()) {
            return false;
        }
        *b = (*bytes)[pos++];
        return true;
    }
    bool Done() const { return bytes == nullptr || pos == bytes->size(); }
};

// Reads codes from one code stream with the literal bytes from their
// streams (the same cursor for pixel interleave).
class Source {
  public:
    // Only pointers to the streams are kept, so the caller's vectors must outlive the Source.
    Source(const std::vector<std::vector<uint8_t>>& streams, const Lrle2Form& form)
        : form_(form), cursors_(streams.size()) {
        for (size_t i = 0; i < streams.size(); ++i) {
            cursors_[i].bytes = &streams[i];
        }
    }
    // Has to succeed before More or Next is called, because both use cursors_[0] unchecked. Symbol
    // separation needs one stream more than there are components, for example 5 for 4; the other
    // layouts need exactly one here, as multi-component planes are split up by the callers first.
    bool Ok(std::string* error) const {
        const size_t need = form_.layout == 5 ? size_t(form_.components) + 1 : 1;
        if (cursors_.size() != need || (form_.components == 3 && form_.layout != 1)) {
            *error = "the code has " + std::to_string(cursors_.size()) + " streams, " +
                     std::to_string(need) + " needed";
            return false;
        }
        return true;
    }
    bool More() const { return !cursors_[0].Done(); }
    // Reads one code and, straight after it, its literal values. The order matters when codes and
    // literals share a stream: the next code starts only where these literals end.
    bool Next(Lrle2Code* c, std::string* error) {
        uint8_t b0, b1;
        if (!cursors_[0].Get(&b0) || !cursors_[0].Get(&b1)) {
            *error = "code stream ends inside a code";
            return false;
        }
        *c = Lrle2Code{};
        // Values from 0xC0 up would be kinds 6 and 7, which do not exist, so this range is free
        // for commands. It must be tested before the kind bits are taken.
        if (b0 >= 0xC0) {
            // Gives k = 1..3 for both command groups and 0 for any other byte, which is then
            // refused. For 0xC1 with second byte 5, k is 2 and the count 6, so there are two
            // periods of three pixels and two literals to read.
            const int k = b0 <= 0xC2 ? b0 - 0xBF : b0 >= 0xC4 && b0 <= 0xC6 ? b0 - 0xC3 : 0;
            c->kind = Lrle2Code::Command;
            c->code = b0;
            c->count = b1 + 1;
            if (k == 0 || c->count % (k + 1) != 0) {
                *error = "bad command " + std::to_string(b0) + " over " + std::to_string(c->count);
                return false;
            }
            return Literals(c->count / (k + 1), c, error);
        }
        c->kindA = b0 >> 5;
        // In a pair these two bits are the top of kind B, and both set would mean kind 6 or 7, so
        // they can mark a run. Bytes 0x39 0x00 are a run of kind 1 with count (1 << 8 | 0) + 1 =
        // 257.
        if ((b0 & 0x18) == 0x18) {
            c->kind = Lrle2Code::Run;
            c->countA = ((b0 & 7) << 8 | b1) + 1;
            return c->kindA != 5 || Literals(c->countA, c, error);
        }
        c->kind = Lrle2Code::Pair;
        c->kindB = (b0 >> 2) & 7;
        // Count A is split over the two bytes. For 0x29 0x43 kind A is 1 and kind B is 2, count A
        // is (1 << 3 | 2) + 1 = 11 and count B is 3 + 1 = 4.
        c->countA = ((b0 & 3) << 3 | b1 >> 5) + 1;
        c->countB = (b1 & 31) + 1;
        if (c->kindB > 5) {
            *error = "pair with kind " + std::to_string(c->kindB);
            return false;
        }
        // The literals of part A come before those of part B and go into the same list, which
        // DecodeOne uses up in that order.
        return (c->kindA != 5 || Literals(c->countA, c, error)) &&
               (c->kindB != 5 || Literals(c->countB, c, error));
    }
    bool Done() const {
        for (const Cursor& c : cursors_) {
            if (!c.Done()) {
                return false;
            }
        }
        return true;
    }

  private:
    // Appends n pixel values, taking one byte per component: in turn from stream 0, or from stream
    // j + 1 under symbol separation. With firstByte 0, the bytes 10 20 30 40 (hex) become
    // 0x40302010.
    bool Literals(int n, Lrle2Code* c, std::string* error) {
        for (int p = 0; p < n; ++p) {
            uint32_t v = 0;
            for (int j = 0; j < form_.components; ++j) {
                const size_t stream = form_.layout == 5 ? size_t(j) + 1 : 0;
                uint8_t b;
                if (!cursors_[stream].Get(&b)) {
                    *error = "literal stream " + std::to_string(stream) + " ends early";
                    return false;
                }
                v |= uint32_t(b) << (8 * (form_.firstByte + j));
            }
            c->values.push_back(v);
        }
        return true;
    }
    Lrle2Form form_;
    std::vector<Cursor> cursors_;
};

// Describes plane j as a one-component page of its own, with its byte of the background moved to
// byte 0. A background of 0x10204080 gives 0x40 for plane 1.
Lrle2Form PlaneForm(const Lrle2Form& form, int j) {
    Lrle2Form plane = form;
    plane.layout = 1;
    plane.components = 1;
    plane.firstByte = 0;
    plane.background = (form.background >> (8 * j)) & 0xFF;
    return plane;
}

// Rebuilds the page line by line with two row buffers. Both start as background, so the references
// above the first line find background too. Lines finished before an error stay in the output.
bool DecodeOne(const std::vector<std::vector<uint8_t>>& streams, int32_t width, int32_t height,
               const Lrle2Form& form, std::vector<uint32_t>* pixels, std::string* error) {
    Source source(streams, form);
    if (!source.Ok(error)) {
        return false;
    }
    if (width < 1 || height < 0 || form.distance < 1 || form.distance > kLeft) {
        *error = "bad page geometry or predictor distance";
        return false;
    }
    pixels->assign(size_t(width) * size_t(height), 0);
    const size_t rowSize = size_t(kLeft + width + kRight);
    std::vector<uint32_t> rowA(rowSize, form.background), rowB(rowSize, form.background);
    uint32_t* prev = rowA.data() + kLeft;
    uint32_t* cur = rowB.data() + kLeft;
    for (int32_t y = 0; y < height; ++y) {
        int32_t x = 0;
        const auto put = [&](uint32_t v) { cur[x++] = v; };
        // The cur entries read here lie left of x, so they are pixels already put on this line or
        // the margin; what the swapped buffer still holds further right is not used.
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
                // At distance 1 a copy from the same line would only repeat kind 0, so kind 4 then
                // means two pixels to the right on the line above.
                return form.distance == 1 ? prev[x + 2] : cur[x - form.distance];
            }
        };
        while (x < width) {
            Lrle2Code c;
            if (!source.Next(&c, error)) {
                *error = "line " + std::to_string(y) + ": " + *error;
                return false;
            }
            const int32_t covered = c.kind == Lrle2Code::Command ? c.count
                                    : c.kind == Lrle2Code::Run   ? c.countA
                                                                 : c.countA + c.countB;
            // Checked before any pixel is put, so a code that is too long cannot overwrite the
            // right margin that later references rely on.
            if (x + covered > width) {
                *error = "code past the end of line " + std::to_string(y);
                return false;
            }
            // Runs on across both parts of a pair, so part B continues with the literals after
            // those of part A.
            size_t literal = 0;
            const auto part = [&](int kind, int count) {
                for (int i = 0; i < count; ++i) {
                    // The reference is looked up anew for each pixel, so a left copy sees the
                    // pixel just put and spreads one value along the run.
                    put(kind == 5 ? c.values[literal++] : reference(kind));
                }
            };
            if (c.kind == Lrle2Code::Command) {
                const bool literalFirst = c.code >= 0xC4;
                const int k = literalFirst ? c.code - 0xC3 : c.code - 0xBF;
                // One pass per period, with one literal each. Command 0xC1 over 6 pixels puts
                // left, left, literal twice; 0xC5 puts literal, left, left twice.
                for (uint32_t v : c.values) {
                    if (literalFirst) {
                        put(v);
                    }
                    part(0, k);
                    if (!literalFirst) {
                        put(v);
                    }
                }
            } else {
                part(c.kindA, c.countA);
                if (c.kind == Lrle2Code::Pair) {
                    part(c.kindB, c.countB);
                }
            }
        }
        for (int32_t i = 0; i < width; ++i) {
            (*pixels)[size_t(y) * size_t(width) + size_t(i)] = cur[i];
        }
        // The finished line becomes the line above; the older buffer is reused for the next one.
        std::swap(prev, cur);
    }
    // Checks the literal streams as well as the code stream, so surplus bytes in any of them are
    // an error.
    if (!source.Done()) {
        *error = "bytes left over after the last line";
        return false;
    }
    return true;
}

} // namespace

// Lists the codes without knowing the page width, so a code that runs past its line is noticed
// only by Lrle2Decode. With a single code stream the codes are appended to the vector; with
// several planes they replace its contents.
bool Lrle2Read(const std::vector<std::vector<uint8_t>>& streams, const Lrle2Form& form,
               std::vector<Lrle2Code>* codes, std::string* error) {
    if (form.layout == 4 && form.components > 1) {
        // The codes of stream 0 with the values of every plane joined.
        std::vector<std::vector<Lrle2Code>> planes(streams.size());
        for (size_t j = 0; j < streams.size(); ++j) {
            // PlaneForm sets layout 1 and one component, so this call takes the single-stream path
            // below and does not recurse further.
            if (!Lrle2Read({streams[j]}, PlaneForm(form, int(j)), &planes[j], error)) {
                return false;
            }
        }
        // Must stand before planes[0] is taken, since an empty stream list gets through the loop
        // above without an error.
        if (streams.size() != size_t(form.components)) {
            *error = "a plane-interleaved code has one stream per component";
            return false;
        }
        *codes = planes[0];
        for (size_t j = 1; j < planes.size(); ++j) {
            if (planes[j].size() != codes->size()) {
                *error = "plane " + std::to_string(j) + " holds other codes than plane 0";
                return false;
            }
            for (size_t i = 0; i < codes->size(); ++i) {
                for (size_t v = 0; v < planes[j][i].values.size(); ++v) {
                    (*codes)[i].values[v] |= planes[j][i].values[v] << (8 * j);
                }
            }
        }
        return true;
    }
    Source source(streams, form);
    if (!source.Ok(error)) {
        return false;
    }
    // Each code begins in stream 0, so that stream alone decides whether another follows. Separate
    // literal streams may still hold bytes then, which is why Done is asked after the loop.
    while (source.More()) {
        Lrle2Code c;
        if (!source.Next(&c, error)) {
            return false;
        }
        codes->push_back(std::move(c));
    }
    if (!source.Done()) {
        *error = "literal bytes left over";
        return false;
    }
    return true;
}

bool Lrle2Decode(const std::vector<std::vector<uint8_t>>& streams, int32_t width, int32_t height,
                 const Lrle2Form& form, std::vector<uint32_t>* pixels, std::string* error) {
    if (form.layout == 4 && form.components > 1) {
        if (streams.size() != size_t(form.components)) {
            *error = "a plane-interleaved code has one stream per component";
            return false;
        }
        std::vector<Lrle2Code> codes;
        if (!Lrle2Read(streams, form, &codes, error)) { // the planes agree
            return false;
        }
        pixels->assign(size_t(width) * size_t(height), 0);
        for (size_t j = 0; j < streams.size(); ++j) {
            std::vector<uint32_t> plane;
            // Each plane is decoded on its own, with references to its own pixels and background
            // byte, and then shifted into byte j of the result.
            if (!DecodeOne({streams[j]}, width, height, PlaneForm(form, int(j)), &plane, error)) {
                *error = "plane " + std::to_string(j) + ": " + *error;
                return false;
            }
            for (size_t i = 0; i < plane.size(); ++i) {
                (*pixels)[i] |= (plane[i] & 0xFF) << (8 * j);
            }
        }
        return true;
    }
    return DecodeOne(streams, width, height, form, pixels, error);
}

} // namespace enginetest
