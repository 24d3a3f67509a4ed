// Print-time overlays: the stamp (a text or a BMP picture) and the
// annotation texts, drawn by the interface library with GDI calls on the
// job's DC at the end of a page or of the document, after the application
// has drawn. The graphics library tells, page by page, whether an overlay
// is due and the page's geometry (DRVESC_GETOVERLAYINFO); the drawing is
// bracketed by DRVESC_WATERMARK or DRVESC_ANNOTATION (begin, end), and each
// tile is announced by DRVESC_SETTILEORIGIN, which offsets the drawing that
// follows: a tile is drawn at the place of tile 0 and the receiver moves it.
//
// Decisions of our own:
// - a stamp picture is always read in colour (a print never depends on a
//   preview that asked for grey);
// - a picture whose device size does not fit 32 bits is not drawn, as one
//   of size 0;
// - a text stamp placed (1288 off) with position code 0 is tiled over the
//   margin rectangle; its text is then moved back by the tile origin like
//   every tiled text, so that it is not offset twice;
// - a font setting that holds no 92-byte LOGFONTW, or one without a face or
//   a height, gives the default stamp font; texts are read within their
//   setting's size.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/io/drvesc.h"
#include "common/items/funcid.h"
#include "common/items/item.h"
#include "common/printer/stamp.h"
#include "common/services/res.h"
#include "send_internal.h"
#include "ui/docevent/docev.h"
#include "ui/util/dib.h"
#include "ui/util/gdi_selected.h"

namespace {

// The DC whose end-of-document overlay page is being ended on this thread.
thread_local HDC t_endOfDocumentPage = nullptr;

constexpr WORD kStampText = 299;
constexpr WORD kStampPicture = 1857;
constexpr WORD kResolution = 20;
constexpr WORD kStampTiled = 1288;
constexpr WORD kStampPosition = 303;
constexpr WORD kStampColour = 301;
constexpr WORD kStampFrame = 302;
constexpr WORD kStampFont = 304;
constexpr WORD kStampScale = 1856;
constexpr WORD kStampTransparent = 1287;
constexpr WORD kAnnotationColour = 373;
constexpr WORD kAnnotationFont = 357;
constexpr UINT kPageSuffix = 5145;
constexpr int kPageSuffixChars = 10;
// Inches per thousandth of a metre.
constexpr double kInchPerMm = 0.03937007874015748;
constexpr LONG kDefaultPelsPerMetre = 3780;

void* Dm(const DRVDEVMODEEX* devmode) {
    return const_cast<DRVDEVMODEEX*>(devmode);
}

// A number setting; 0 when it cannot be read.
DWORD Number(const DRVDEVMODEEX* devmode, WORD id, WORD type) {
    const LONG_PTR v = item_GetEffective(Dm(devmode), nullptr, id, type);
    return v == -1 ? 0 : DWORD(v);
}

int SendSwitch(HDC dc, int code, DWORD on) {
    DWORD state = 0;
    return docev_Escape(dc, code, sizeof on, &on, sizeof state, &state);
}

int SendTileOrigin(HDC dc, LONG x, LONG y) {
    const LONG origin[2] = {x, y};
    return docev_Escape(dc, DRVESC_SETTILEORIGIN, sizeof origin, origin, 0, nullptr);
}

LONG Round(FLOAT v) {
    return LONG(std::lround(v));
}

// The DC's state for overlay drawing, kept from SaveDC to RestoreDC:
// device pixels from the page's corner, no clip region.
class SavedDc {
  public:
    explicit SavedDc(HDC dc) : dc_(dc), level_(SaveDC(dc)) {
        SetMapMode(dc, MM_TEXT);
        SelectClipRgn(dc, nullptr);
    }
    ~SavedDc() {
        if (level_ > 0) {
            RestoreDC(dc_, level_);
        }
    }
    SavedDc(const SavedDc&) = delete;
    SavedDc& operator=(const SavedDc&) = delete;

  private:
    HDC dc_;
    int level_;
};

// The page number with its suffix.
std::u16string PageText(WORD page, const WCHAR* suffix) {
    WCHAR text[32];
    wsprintfW(text, u"%d%s", int(page), suffix);
    return text;
}

// Text k of an annotation record, read within its field.
std::u16string AnnotationText(const BYTE* record, int k, const WCHAR* suffix) {
    static constexpr struct {
        size_t offset, chars;
    } kFields[6] = {{ANN_USER_OFFSET, 64}, {ANN_HOST_OFFSET, 32}, {ANN_DOC_OFFSET, 261},
                    {ANN_PAGE_OFFSET, 0},  {ANN_DATE_OFFSET, 11}, {ANN_TIME_OFFSET, 7}};
    if (k == 3) {
        WORD page = 0;
        std::memcpy(&page, record + ANN_PAGE_OFFSET, sizeof page);
        return PageText(page, suffix);
    }
    std::u16string text;
    for (size_t i = 0; i < kFields[k].chars; ++i) {
        WCHAR c;
        std::memcpy(&c, record + kFields[k].offset + i * sizeof(WCHAR), sizeof c);
        if (c == 0) {
            break;
        }
        text.push_back(c);
    }
    return text;
}

// A setting of that type that applies, its size and the address of its
// value in the buffer.
bool Applicable(const void* devmode, const void* devData, WORD id, WORD wanted, DWORD* size,
                ULONG_PTR* value) {
    WORD type = 0;
    return devmode &&
           item_GetApplicable(id, const_cast<void*>(devmode), const_cast<void*>(devData), &type,
                              size, value) == ITEM_OK &&
           type == wanted && *value != 0;
}

} // namespace

std::u16string ovl_ReadText(const void* devmode, const void* devData, WORD id) {
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (!Applicable(devmode, devData, id, ITEMTYPE_STRING, &size, &value)) {
        return {};
    }
    const auto* text = reinterpret_cast<const WCHAR*>(value);
    std::u16string out;
    for (DWORD i = 0; i < size / sizeof(WCHAR) && text[i] != 0; ++i) {
        out.push_back(text[i]);
    }
    return out;
}

LOGFONTW ovl_ReadFont(const void* devmode, const void* devData, WORD id) {
    LOGFONTW font = {};
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (!Applicable(devmode, devData, id, ITEMTYPE_REC92, &size, &value) ||
        size != sizeof(LOGFONTW)) {
        stamp_LoadDefaultFont(&font);
        return font;
    }
    std::memcpy(&font, reinterpret_cast<const void*>(value), sizeof font);
    font.lfFaceName[LF_FACESIZE - 1] = 0;
    // A record without a face or a height (a field never written, or one
    // filled where the resource texts could not be read) holds no font: a
    // height of 0 would print a text of the device's smallest size.
    if (font.lfFaceName[0] == 0 || font.lfHeight == 0) {
        stamp_LoadDefaultFont(&font);
    }
    return font;
}

int docev_DrawOverlays(HDC dc, DWORD endOfDocument) {
    // The page the end of the document adds for its overlays ends with an
    // ENDPAGE of its own; the graphics library would answer it as a page
    // whose sheet is done, and the same stamp and annotation would be drawn
    // on it a second time.
    if (!endOfDocument && dc == t_endOfDocumentPage) {
        return 1;
    }
    DWORD back = endOfDocument ? 1 : 0;
    OVERLAYINFO reply = {};
    if (docev_Escape(dc, DRVESC_GETOVERLAYINFO, sizeof back, &back, sizeof reply, &reply) <= 0 ||
        (!reply.ownPageStamp && !reply.currentPageStamp && !reply.annotation)) {
        return 1;
    }
    std::vector<BYTE> buffer(dm_GetSize(DMKIND_EXTENDED));
    if (buffer.size() < sizeof(DRVDEVMODEEX) ||
        docev_Escape(dc, DRVESC_GETDEVMODE, 0, nullptr, ULONG(buffer.size()), buffer.data()) <= 0) {
        return 1;
    }
    const auto* devmode = reinterpret_cast<const DRVDEVMODEEX*>(buffer.data());
    int result = 1;
    bool extraPage = false;
    if (reply.currentPageStamp) {
        result = docev_DrawStamp(dc, &reply, devmode);
    }
    if (reply.ownPageStamp) {
        if (endOfDocument) {
            if (StartPage(dc) <= 0) {
                return -1;
            }
            extraPage = true;
        }
        result = docev_DrawStamp(dc, &reply, devmode);
    }
    if (reply.annotation) {
        if (endOfDocument && !extraPage) {
            if (StartPage(dc) <= 0) {
                return -1;
            }
            extraPage = true;
        }
        result = docev_DrawAnnotation(dc, &reply, devmode);
    }
    if (extraPage) {
        t_endOfDocumentPage = dc;
        EndPage(dc);
        t_endOfDocumentPage = nullptr;
    }
    return result;
}

int docev_DrawStamp(HDC dc, const OVERLAYINFO* reply, const DRVDEVMODEEX* devmode) {
    if (!reply || !devmode) {
        return -1;
    }
    const std::u16string text = ovl_ReadText(devmode, nullptr, kStampText);
    const std::u16string picture = ovl_ReadText(devmode, nullptr, kStampPicture);
    if (text.empty() && picture.empty()) {
        return 1;
    }
    if (SendSwitch(dc, DRVESC_WATERMARK, 1) <= 0) {
        return -1;
    }
    const WORD resolution = WORD(Number(devmode, kResolution, ITEMTYPE_INT16));
    const bool tiled = Number(devmode, kStampTiled, ITEMTYPE_BYTE) != 0;
    const WORD position = tiled ? 0 : WORD(Number(devmode, kStampPosition, ITEMTYPE_BYTE) & 0xFFFF);
    const BOOL placed = tiled ? FALSE : TRUE;
    int result;
    if (!text.empty()) {
        const LOGFONTW font = ovl_ReadFont(devmode, nullptr, kStampFont);
        result = ovl_DrawTextStamp(dc, reply, resolution, position, &font, text.c_str(),
                                   COLORREF(Number(devmode, kStampColour, ITEMTYPE_DWORD)),
                                   WORD(Number(devmode, kStampFrame, ITEMTYPE_BYTE)), placed);
    } else {
        result = ovl_DrawImageStamp(dc, reply, resolution, position, picture.c_str(),
                                    Number(devmode, kStampTransparent, ITEMTYPE_INT32) != 0,
                                    WORD(Number(devmode, kStampScale, ITEMTYPE_DWORD)), placed);
    }
    SendSwitch(dc, DRVESC_WATERMARK, 0);
    return result;
}

int docev_DrawAnnotation(HDC dc, const OVERLAYINFO* reply, const DRVDEVMODEEX* devmode) {
    if (!reply || !devmode) {
        return -1;
    }
    BYTE record[ANNOTATION_INFO_SIZE] = {};
    if (docev_Escape(dc, DRVESC_GETANNOTATION, 0, nullptr, sizeof record, record) <= 0) {
        return -1;
    }
    DWORD any = 0;
    std::memcpy(&any, record + ANN_ANY_OFFSET, sizeof any);
    if (!any) {
        return 1;
    }
    if (SendSwitch(dc, DRVESC_ANNOTATION, 1) <= 0) {
        return -1;
    }
    const COLORREF colour = COLORREF(Number(devmode, kAnnotationColour, ITEMTYPE_DWORD));
    const LOGFONTW font = ovl_ReadFont(devmode, nullptr, kAnnotationFont);
    const WORD resolution = WORD(Number(devmode, kResolution, ITEMTYPE_INT16));
    WCHAR suffix[kPageSuffixChars] = {};
    if (LoadStringW(res_GetModule(), kPageSuffix, suffix, kPageSuffixChars) <= 0) {
        suffix[0] = 0;
    }
    WORD codes[6];
    std::memcpy(codes, record + ANN_CODES_OFFSET, sizeof codes);
    int result = 1;
    for (int k = 0; k < 6 && result != -1; ++k) {
        if (codes[k] == ANN_NOT_PRINTED) {
            continue;
        }
        // The texts that share a place go on one line; an empty host is
        // left out.
        std::u16string line;
        for (int j = k; j < 6; ++j) {
            if (j != k && codes[j] != codes[k]) {
                continue;
            }
            const std::u16string part = AnnotationText(record, j, suffix);
            if (j != k) {
                codes[j] = ANN_NOT_PRINTED;
            }
            if (j == 1 && part.empty()) {
                continue;
            }
            if (!line.empty()) {
                line += u" : ";
            }
            line += part;
        }
        if (line.empty()) {
            continue;
        }
        result = ovl_DrawTextStamp(dc, reply, resolution, codes[k], &font, line.c_str(), colour, 0,
                                   FALSE);
    }
    SendSwitch(dc, DRVESC_ANNOTATION, 0);
    return result;
}

int ovl_DrawImageStamp(HDC dc, const OVERLAYINFO* reply, WORD resolution, WORD position,
                       LPCWSTR path, BOOL transparent, WORD scale, BOOL placed) {
    if (!dc || !reply || !path) {
        return -1;
    }
    SavedDc saved(dc);
    const OVLSIZE area = ovl_GetDrawArea(reply, placed);
    HGLOBAL dib = bmp_LoadFile(path, nullptr, FALSE);
    if (!dib) {
        return 1;
    }
    int result = 1;
    const auto* packed = static_cast<const BYTE*>(GlobalLock(dib));
    BITMAPINFOHEADER header;
    if (packed && bmp_ReadInfoHeader(packed, &header)) {
        const double pelsX =
            header.biXPelsPerMeter > 0 ? header.biXPelsPerMeter : kDefaultPelsPerMetre;
        const double pelsY =
            header.biYPelsPerMeter > 0 ? header.biYPelsPerMeter : kDefaultPelsPerMetre;
        const LONG sourceW = header.biWidth;
        const LONG sourceH = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        const double w = std::trunc(double(resolution) * scale * sourceW / pelsX * kInchPerMm);
        const double h = std::trunc(double(resolution) * scale * sourceH / pelsY * kInchPerMm);
        constexpr double kLimit = std::numeric_limits<int>::max();
        if (w > 0 && h > 0 && w <= kLimit && h <= kLimit) {
            const int width = int(w), height = int(h);
            const DWORD rop = transparent ? SRCAND : SRCCOPY;
            const auto* info = reinterpret_cast<const BITMAPINFO*>(packed);
            const BYTE* bits = packed + header.biSize + bmp_GetColorTableBytes(&header);
            if (position != 0) {
                int x = 0, y = 0;
                const WORD across = position & 0xF00, down = position & 0xF;
                if (across == 0x200) {
                    x = int((area.cx - width) * 0.5);
                } else if (across == 0x300) {
                    x = int(area.cx - width);
                }
                if (down == 2) {
                    y = int((area.cy - height) * 0.5);
                } else if (down == 3) {
                    y = int(area.cy - height);
                }
                StretchDIBits(dc, x, y, width, height, 0, 0, sourceW, sourceH, bits, info,
                              DIB_RGB_COLORS, rop);
            } else {
                // The tiles' cells as a text stamp's: the picture's size,
                // spread out when it would take too many tiles.
                const OVLSIZE box = {FLOAT(width), FLOAT(height)};
                OVLLAYOUT cells;
                const LONG count = ovl_LayoutRotated(&area, &box, 0, 0, 0, &cells);
                if (count > 0) {
                    for (LONG c = 0; c < LONG(cells.columns) && result == 1; ++c) {
                        for (LONG r = 0; r < LONG(cells.rows); ++r) {
                            if (SendTileOrigin(dc, Round(FLOAT(c) * cells.cellW),
                                               Round(FLOAT(r) * cells.cellH)) <= 0) {
                                result = -1;
                                break;
                            }
                            StretchDIBits(dc, 0, 0, width, height, 0, 0, sourceW, sourceH, bits,
                                          info, DIB_RGB_COLORS, rop);
                        }
                    }
                }
            }
        }
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
    return result;
}

int ovl_DrawTextStamp(HDC dc, const OVERLAYINFO* reply, WORD resolution, WORD position,
                      const LOGFONTW* font, LPCWSTR text, COLORREF colour, WORD frame,
                      BOOL placed) {
    if (!dc || !reply || !font || !text) {
        return -1;
    }
    SavedDc saved(dc);
    SetTextAlign(dc, res_IsRightToLeft() ? TA_RTLREADING : TA_LEFT);
    SetBkMode(dc, TRANSPARENT);

    LOGFONTW scaled = *font;
    scaled.lfWidth = -MulDiv(font->lfWidth, resolution, 72);
    scaled.lfHeight = -MulDiv(font->lfHeight, resolution, 72);
    GdiSelected fontObject(dc, CreateFontIndirectW(&scaled));
    if (!fontObject.ok()) {
        return -1;
    }
    const OVLSIZE textSize = ovl_MeasureText(dc, text, font->lfItalic);
    const OVLSIZE area = ovl_GetDrawArea(reply, placed);

    LOGPEN pen = {};
    OVLSIZE box = textSize;
    OVLPOINT textOffset = {0, 0};
    HPEN framePen = nullptr;
    HBRUSH nullBrush = nullptr;
    if (frame != 0) {
        pen = ovl_MakeFramePen(colour, font, resolution);
        const LOGBRUSH hollow = {BS_NULL, 0, 0};
        framePen = CreatePenIndirect(&pen);
        nullBrush = CreateBrushIndirect(&hollow);
        box = ovl_GetFrameSize(textSize, frame, &pen);
        textOffset = {(box.cx - textSize.cx) / 2, (box.cy - textSize.cy) / 2};
    }
    GdiSelected penObject(dc, framePen);
    GdiSelected brushObject(dc, nullBrush);
    if (frame != 0 && (!penObject.ok() || !brushObject.ok())) {
        return -1;
    }

    OVLLAYOUT layout;
    const LONG count =
        ovl_LayoutRotated(&area, &box, FLOAT(font->lfEscapement / 10.0), frame, position, &layout);
    if (count < 0) {
        return -1;
    }
    SetROP2(dc, R2_COPYPEN);
    SetTextColor(dc, colour);
    const int length = int(std::char_traits<char16_t>::length(text));

    OVLPOINT first;
    if (count > 0 && ovl_RotatePoint(&layout, textOffset, 0, &first) != 0) {
        return -1;
    }
    const bool tiled = position == 0;
    const bool moved = tiled || !placed; // the drawing goes through a tile origin
    for (LONG i = 0; i < count; ++i) {
        OVLPOINT at;
        if (ovl_RotatePoint(&layout, textOffset, i, &at) != 0) {
            return -1;
        }
        OVLPOINT origin = {0, 0};
        if (tiled) {
            origin = {at.x - first.x, at.y - first.y};
        } else if (!placed) {
            origin = first;
        }
        if (moved && SendTileOrigin(dc, Round(origin.x), Round(origin.y)) <= 0) {
            return -1;
        }
        if (!TextOutW(dc, Round(at.x - origin.x), Round(at.y - origin.y), text, length)) {
            return -1;
        }
        if (frame == 0) {
            continue;
        }
        OVLPOINT corners[4];
        if (ovl_GetFramePoints({0, 0}, i, corners, &pen, &layout, frame, box) != 0) {
            return -1;
        }
        POINT points[4];
        for (int k = 0; k < 4; ++k) {
            points[k] = {Round(corners[k].x - origin.x), Round(corners[k].y - origin.y)};
        }
        const BOOL drawn = frame == 2
                               ? Ellipse(dc, points[0].x, points[0].y, points[1].x, points[1].y)
                               : Polygon(dc, points, 4);
        if (!drawn) {
            return -1;
        }
    }
    return 1;
}
