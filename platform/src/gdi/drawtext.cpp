// DrawTextW (see win32/drawtext.h): prefixes, lines, word breaks, tabs and
// the end ellipsis laid out on the selected font's rounded advances, then
// each line ordered for display (bidi.h) and drawn through the font layer.
//
// Layout works on the logical text: a line's width leaves out the spaces it
// ends with, so a line broken after a space measures to its last visible
// character. A break goes after a run of spaces, or between two characters
// one of which is full-width, and never inside a word: a word wider than the
// rectangle stays whole on its own line.
#include <algorithm>

#include "gdi_internal.h"
#include "win32/drawtext.h"
#include "win32/error.h"

namespace vast::platform {
namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x3000;
}

bool IsFullWidth(char16_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

// The text after prefix processing, with the index of the character to
// underline (npos for none).
struct Prefixed {
    std::u16string text;
    size_t underline = std::u16string::npos;
};

Prefixed StripPrefixes(const std::u16string& in, bool prefixes) {
    Prefixed out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (prefixes && in[i] == u'&') {
            if (i + 1 >= in.size()) {
                break; // a lone '&' at the end is dropped
            }
            ++i;
            if (in[i] != u'&') {
                out.underline = out.text.size();
            }
        }
        out.text += in[i];
    }
    return out;
}

struct Line {
    size_t begin = 0; // in the prefixed text
    std::u16string text;            // what is drawn (tabs as spaces, "..." added)
    std::vector<int32_t> advances;  // of each character of `text`
    std::vector<size_t> source;     // index in the prefixed text (npos for "...")
    int32_t width = 0;              // without the spaces it ends with
};

class Layout {
  public:
    Layout(GdiFont& font, const std::u16string& text, UINT format)
        : font_(font), text_(text), format_(format), advances_(Advances(font, text)),
          tabStop_(8 * std::max<LONG>(1, MetricsOf(font).tmAveCharWidth)) {
        for (size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] < 0x20) {
                advances_[i] = 0; // control characters take no room and draw nothing
            }
        }
    }

    // A line of [begin, end) of the text.
    Line Make(size_t begin, size_t end) const {
        Line line;
        line.begin = begin;
        int32_t x = 0, visible = 0;
        for (size_t i = begin; i < end; ++i) {
            char16_t c = text_[i];
            int32_t a = advances_[i];
            if (c == u'\t' && (format_ & DT_EXPANDTABS)) {
                a = tabStop_ - x % tabStop_;
                c = u' ';
            } else if (c < 0x20) {
                continue;
            }
            line.text += c;
            line.advances.push_back(a);
            line.source.push_back(i);
            x += a;
            if (!IsSpace(text_[i])) {
                visible = x;
            }
        }
        line.width = visible;
        return line;
    }

    // Breaks one paragraph [begin, end) into lines of at most `width`.
    void Break(size_t begin, size_t end, int32_t width, std::vector<Line>& out) const {
        if (!(format_ & DT_WORDBREAK) || begin == end) {
            out.push_back(Make(begin, end));
            return;
        }
        const bool fullWidthBreaks = !(format_ & DT_NOFULLWIDTHCHARBREAK);
        size_t pos = begin;
        while (pos < end) {
            size_t best = 0, first = 0;
            for (size_t k = pos + 1; k <= end; ++k) {
                const bool opportunity =
                    k == end || (IsSpace(text_[k - 1]) && !IsSpace(text_[k])) ||
                    (fullWidthBreaks && !IsSpace(text_[k]) && (IsFullWidth(text_[k - 1]) || IsFullWidth(text_[k])));
                if (!opportunity) {
                    continue;
                }
                first = first == 0 ? k : first;
                if (Make(pos, k).width > width) {
                    break;
                }
                best = k;
            }
            const size_t next = best != 0 ? best : first; // a word too wide stands alone
            out.push_back(Make(pos, next));
            pos = next;
        }
    }

    // Cuts a line to fit `width` with "..." after it.
    void Ellipsis(Line& line, int32_t width) const {
        const std::u16string dots = u"...";
        const std::vector<int32_t> dotAdvances = Advances(font_, dots);
        int32_t dotsWidth = 0;
        for (int32_t a : dotAdvances) {
            dotsWidth += a;
        }
        size_t keep = 0;
        int32_t x = 0;
        while (keep < line.text.size() && x + line.advances[keep] + dotsWidth <= width) {
            x += line.advances[keep++];
        }
        line.text.resize(keep);
        line.advances.resize(keep);
        line.source.resize(keep);
        line.text += dots;
        line.advances.insert(line.advances.end(), dotAdvances.begin(), dotAdvances.end());
        line.source.insert(line.source.end(), dots.size(), std::u16string::npos);
        line.width = x + dotsWidth;
    }

  private:
    GdiFont& font_;
    const std::u16string& text_;
    UINT format_;
    std::vector<int32_t> advances_;
    int32_t tabStop_;
};

LONG Clamp(int64_t v) {
    return LONG(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

} // namespace
} // namespace vast::platform

using namespace vast::platform;

int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr || lpchText == nullptr || lprc == nullptr || cchText < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string given =
        cchText == -1 ? std::u16string(lpchText) : std::u16string(lpchText, size_t(cchText));
    std::unique_lock<std::mutex> g(GdiLock());
    auto font = FontOf(*dc);
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const TEXTMETRICA& tm = MetricsOf(*font);
    const int32_t lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    const Prefixed prefixed = StripPrefixes(given, !(format & DT_NOPREFIX));
    const std::u16string& text = prefixed.text;
    const int32_t width = Clamp(int64_t(lprc->right) - lprc->left);
    const Layout layout(*font, text, format);

    std::vector<Line> lines;
    if (format & DT_SINGLELINE) {
        lines.push_back(layout.Make(0, text.size()));
    } else {
        size_t begin = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') {
                continue;
            }
            layout.Break(begin, i, width, lines);
            if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') {
                ++i;
            }
            begin = i + 1;
        }
    }
    if ((format & DT_END_ELLIPSIS) && lines.back().width > width) {
        layout.Ellipsis(lines.back(), width);
    }
    int32_t widest = 0;
    for (const Line& l : lines) {
        widest = std::max(widest, l.width);
    }
    const int64_t height = int64_t(lineHeight) * int64_t(lines.size());
    if (format & DT_CALCRECT) {
        lprc->right = Clamp(int64_t(lprc->left) + widest);
        lprc->bottom = Clamp(int64_t(lprc->top) + height);
        return int(std::min<int64_t>(height, INT32_MAX));
    }

    int64_t top = lprc->top;
    const bool placed = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM));
    if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) {
        top = int64_t(lprc->bottom) - lineHeight;
    } else if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) {
        top = lprc->top + (int64_t(lprc->bottom) - lprc->top - lineHeight) / 2;
    }
    // A line's left end as the format aligns it in the rectangle.
    const auto LineLeft = [&](const Line& line) {
        if (format & DT_CENTER) {
            return int64_t(lprc->left) + (int64_t(width) - line.width) / 2;
        }
        return (format & DT_RIGHT) ? int64_t(lprc->right) - line.width : int64_t(lprc->left);
    };
    if (dc->printer != nullptr && !(format & DT_PREFIXONLY)) {
        // A printer's driver draws each line as the DC's text call hands it
        // over: the characters in visual order at their advances, from the
        // line's top left corner (the lock is left for those calls).
        struct Run {
            int x, y;
            std::u16string text;
            std::vector<INT> dx;
        };
        std::vector<Run> runs;
        for (size_t n = 0; n < lines.size(); ++n) {
            const Line& line = lines[n];
            int64_t x = LineLeft(line);
            Run run{Clamp(x), Clamp(top + int64_t(n) * lineHeight), {}, {}};
            for (const VisualChar& v : VisualOrder(line.text, (format & DT_RTLREADING) != 0)) {
                run.text.push_back(v.ch);
                run.dx.push_back(line.advances[v.index]);
            }
            if (!run.text.empty()) {
                runs.push_back(std::move(run));
            }
        }
        g.unlock();
        // Each line clipped to the rectangle, as on a bitmap, unless
        // DT_NOCLIP lets it out.
        const RECT bound = *lprc;
        const UINT clipped = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
        const UINT align = SetTextAlign(hdc, TA_LEFT | TA_TOP);
        for (const Run& r : runs) {
            if (!ExtTextOutW(hdc, r.x, r.y, clipped, clipped ? &bound : nullptr,
                             reinterpret_cast<LPCWSTR>(r.text.c_str()), UINT(r.text.size()),
                             r.dx.data())) {
                SetTextAlign(hdc, align);
                return 0;
            }
        }
        SetTextAlign(hdc, align);
    }
    Canvas canvas(*dc);
    if (dc->printer == nullptr && !canvas.Empty()) {
        const DcState& state = dc->state;
        const uint32_t ink = canvas.ValueOf(state.textColor);
        RECT clip = {lprc->left, lprc->top, lprc->right, lprc->bottom};
        if (canvas.Mirrored()) {
            clip = {Clamp(int64_t(canvas.Width()) - lprc->right), lprc->top,
                    Clamp(int64_t(canvas.Width()) - lprc->left), lprc->bottom};
        }
        const RECT* bound = (format & DT_NOCLIP) ? nullptr : &clip;
        const bool rtl = (format & DT_RTLREADING) != 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            const Line& line = lines[n];
            int64_t x = LineLeft(line);
            int32_t full = 0;
            for (int32_t a : line.advances) {
                full += a;
            }
            if (canvas.Mirrored()) {
                x = int64_t(canvas.Width()) - x - line.width;
            }
            const int64_t y = top + int64_t(n) * lineHeight;
            auto fill = [&](int64_t l, int64_t t, int64_t r, int64_t b, uint32_t value) {
                RECT box{Clamp(l), Clamp(t), Clamp(r), Clamp(b)};
                if (bound != nullptr) {
                    box = {std::max(box.left, bound->left), std::max(box.top, bound->top),
                           std::min(box.right, bound->right), std::min(box.bottom, bound->bottom)};
                }
                if (box.left < box.right && box.top < box.bottom) {
                    FillSolid(canvas, box, value);
                }
            };
            if (state.bkMode == OPAQUE) {
                fill(x, y, x + line.width, y + lineHeight, canvas.ValueOf(state.bkColor));
            }
            const std::vector<VisualChar> visual = VisualOrder(line.text, rtl);
            // In right-to-left reading the trailing spaces go to the left.
            const int64_t left = rtl ? x - (full - line.width) : x;
            if (!(format & DT_PREFIXONLY)) {
                PaintLine(canvas, *font, visual, line.advances, left, y + tm.tmAscent, ink, bound);
            }
            if (prefixed.underline != std::u16string::npos && !(format & DT_HIDEPREFIX)) {
                int64_t pen = left;
                for (const VisualChar& v : visual) {
                    if (line.source[v.index] == prefixed.underline) {
                        fill(pen, y + tm.tmAscent + 1, pen + line.advances[v.index], y + tm.tmAscent + 2, ink);
                    }
                    pen += line.advances[v.index];
                }
            }
        }
    }
    if (placed) {
        return int(std::min<int64_t>(top - lprc->top + lineHeight, INT32_MAX));
    }
    return int(std::min<int64_t>(height, INT32_MAX));
}
