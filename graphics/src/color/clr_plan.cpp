// The colour context of a document and the conversion plan of every text
// and graphics colour: grey detection with inverted grey output, grey
// adjustment, the brightness, saturation and contrast matrix and the
// black-and-white rule, in fixed point.
#include <cstring>

#include "graphics/color/clr.h"
#include "common/config/trc.h"
#include "common/items/item.h"
#include "common/services/ui.h"
#include "graphics/job/job.h"

namespace {

// Limit for both width and rows in clr_ConvertObject. 65535 * 65535 is 4294836225, which still
// fits a DWORD, so the pixel counts that clr_RunPlan narrows to DWORD lose nothing.
constexpr DWORD kMaxSize = 65535;
constexpr WORD kColorMode = 270;
constexpr WORD kAdjustKinds = 273;
constexpr WORD kBrightnessAll = 274; // 274..277 all, text, graphics, images
// Saturation and contrast follow the order of brightness. ReadKind adds the kind to each base, so
// graphics (2) reads items 276, 280 and 284.
constexpr WORD kSaturationAll = 278;
constexpr WORD kContrastAll = 282;
constexpr WORD kMatching = 286;
constexpr WORD kTemperature = 287;
constexpr WORD kGamma = 288;
constexpr WORD kLibraryMode = 291;
constexpr WORD kBlackWhite = 454;
constexpr WORD kGreyDetect = 455;
constexpr WORD kProfileUse = 1303;
constexpr WORD kImageProfileUse = 1304;
constexpr WORD kImageUsesFirst = 1305;
constexpr WORD kPerKind = 1314;
constexpr WORD kTextGray = 1326;
constexpr WORD kGraphicsGray = 1327;
constexpr WORD kProfilePath = 1832;
constexpr WORD kImageProfilePath = 1833;
constexpr UINT kIdsProfileError = 1;
constexpr int kMessageChars = 256;
constexpr int kAnsiPathBytes = 258;

// Fallback for clr_ReportProfileError, copied whole into a buffer of 257 characters, so it must
// stay within that. It has no "%s", so no path is shown with it.
const char16_t kProfileErrorText[] =
    u"ICC Profile cannot be used. \nDocuments will be printed without color correction.";

// True only when the item call returns 0. The value is cleared first, so a failed call that writes
// nothing leaves 0 and not the caller's old value.
bool ReadItem(PDEV* p, WORD id, ULONG_PTR* value) {
    WORD type = 0;
    DWORD size = 0;
    *value = 0;
    return item_GetApplicable(id, &p->devmode, p->devData, &type, &size, value) == 0;
}

// Drops ReadItem's answer, so the caller cannot tell an unreadable item from a stored 0. Items
// that hold pointers must not be read this way, because the value is cut to 32 bits.
DWORD Item(PDEV* p, WORD id) {
    ULONG_PTR v = 0;
    ReadItem(p, id, &v);
    return static_cast<DWORD>(v);
}

// Folds an unreadable item, a zero value and an empty string into null, so callers need one test.
// The text is not copied and must outlive its use.
LPCWSTR ItemPath(PDEV* p, WORD id) {
    ULONG_PTR v = 0;
    if (!ReadItem(p, id, &v) || !v) {
        return nullptr;
    }
    auto path = reinterpret_cast<LPCWSTR>(v);
    return *path ? path : nullptr;
}

bool AnyNonZero(const SHORT v[3]) {
    return v[0] || v[1] || v[2];
}

// Reads brightness, saturation and contrast of one kind (0 all, 1 text,
// 2 graphics, 3 images).
void ReadKind(PDEV* p, int kind, SHORT out[3]) {
    // The cast to SHORT brings back the sign that Item's DWORD hides: 0xFFFFFFF6 becomes -10.
    out[0] = static_cast<SHORT>(Item(p, WORD(kBrightnessAll + kind)));
    out[1] = static_cast<SHORT>(Item(p, WORD(kSaturationAll + kind)));
    out[2] = static_cast<SHORT>(Item(p, WORD(kContrastAll + kind)));
}

// Takes a wide value so that sums outside the byte range are cut off and do not wrap: -3 gives 0
// and 260 gives 255.
BYTE ClampByte(long long v) {
    return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The profile message: the resource text with its first "%s" replaced by
// the path; every other '%' is printed as it stands, so that no text of the
// resource file is ever used as a format.
void FormatProfileMessage(LPCWSTR format, LPCWSTR path, LPWSTR out, size_t chars) {
    size_t n = 0;
    bool inserted = false;
    auto put = [&](WCHAR c) {
        // Keeps one place for the terminator, so longer text is cut. The closing zero needs chars
        // to be at least 1.
        if (n + 1 < chars) {
            out[n++] = c;
        }
    };
    for (LPCWSTR f = format; *f; ++f) {
        if (!inserted && f[0] == u'%' && f[1] == u's') {
            // A null path inserts nothing, but the marker still counts as replaced, so a second
            // "%s" is printed as it stands.
            for (LPCWSTR s = path ? path : u""; *s; ++s) {
                put(*s);
            }
            inserted = true;
            ++f;
            continue;
        }
        put(*f);
    }
    out[n] = 0;
}

// A profile named by a wide path, read through the ANSI code page (at most
// 258 bytes): 0 or the reader's code.
int ReadProfilePath(COLORXFORM* x, LPCWSTR path) {
    char ansi[kAnsiPathBytes] = {};
    // The length -1 converts the terminator too. A path that does not fit makes the call return 0,
    // so it is refused and not opened in a shortened form.
    if (!path || WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof ansi, nullptr, nullptr) <= 0) {
        clr_ReleaseXform(x);
        return -2;
    }
    return clr_ReadProfile(x, ansi);
}

// Builds what the flags ask for; 0, or -3 / -4 for an unusable first or
// second profile.
int clr_BuildTransforms(const COLORSETTINGS& s, COLORCTX* c, WORD flags) {
    // Each kind has a fixed slot: 0 text, 1 graphics, 2 images. The flags for all kinds reuse slot
    // 0, which works because clr_ReadSettings sets either per-kind flags or the common ones. A
    // pointer left null means that the step is skipped.
    if (flags & CLR_TEXT_MATRIX) {
        clr_MakeAdjustMatrix(&c->matrices[0], s.text[0], s.text[1], s.text[2]);
        c->textMatrix = &c->matrices[0];
    }
    if (flags & CLR_TEXT_GRAY) {
        // Grey has no saturation, so only brightness (entry 0) and contrast (entry 2) are passed.
        clr_MakeGrayAdjust(&c->grayAdjusts[0], s.text[0], s.text[2]);
        c->textGrayAdjust = &c->grayAdjusts[0];
    }
    if (flags & CLR_GRAPHICS_MATRIX) {
        clr_MakeAdjustMatrix(&c->matrices[1], s.graphics[0], s.graphics[1], s.graphics[2]);
        c->graphicsMatrix = &c->matrices[1];
    }
    if (flags & CLR_GRAPHICS_GRAY) {
        clr_MakeGrayAdjust(&c->grayAdjusts[1], s.graphics[0], s.graphics[2]);
        c->graphicsGrayAdjust = &c->grayAdjusts[1];
    }
    if (flags & CLR_IMAGE_MATRIX) {
        clr_MakeAdjustMatrix(&c->matrices[2], s.image[0], s.image[1], s.image[2]);
        c->imageMatrix = &c->matrices[2];
    }
    if (flags & CLR_ALL_MATRIX) {
        clr_MakeAdjustMatrix(&c->matrices[0], s.all[0], s.all[1], s.all[2]);
        c->textMatrix = c->graphicsMatrix = c->imageMatrix = &c->matrices[0];
    }
    if (flags & CLR_ALL_GRAY) {
        clr_MakeGrayAdjust(&c->grayAdjusts[0], s.all[0], s.all[2]);
        c->textGrayAdjust = c->graphicsGrayAdjust = &c->grayAdjusts[0];
    }
    if (flags & CLR_STANDARD_SPACE) {
        // An unknown temperature or gamma leaves the colours as they are.
        if (clr_SetupStandardSpace(&c->xforms[0], s.temperature, s.gammaCode) == 0) {
            c->standardXform = &c->xforms[0];
        }
    }
    if (flags & CLR_PROFILE) {
        // Shares slot 0 with the standard space; clr_ReadSettings sets the two flags for different
        // matching values, so they do not meet. On failure the image profile is not tried, and its
        // pointer stays null as well.
        if (ReadProfilePath(&c->xforms[0], s.profilePath) != 0) {
            return -3;
        }
        c->profileXform = &c->xforms[0];
    }
    if (flags & CLR_IMAGE_PROFILE) {
        if (s.imageUsesFirst == 1) {
            // Images share the first profile; it is read for them alone when
            // text and graphics do not use it.
            if (!c->profileXform && ReadProfilePath(&c->xforms[0], s.profilePath) != 0) {
                return -4;
            }
            c->imageProfileXform = &c->xforms[0];
        } else {
            if (ReadProfilePath(&c->xforms[1], s.imageProfilePath) != 0) {
                return -4;
            }
            c->imageProfileXform = &c->xforms[1];
        }
    }
    return 0;
}

} // namespace

// Turns the stored items into flags and the values that clr_BuildTransforms needs for them. The
// profile paths are the item call's own pointers, so the settings are meant for use right away and
// not for keeping.
void clr_ReadSettings(WORD* flags, COLORSETTINGS* s, PDEV* p) {
    *flags = 0;
    std::memset(s, 0, sizeof *s);
    ULONG_PTR mode = 0, perKind = 0, kinds = 0, matching = 0, textGray = 0, graphicsGray = 0,
              library = 0;
    // If one of these seven items cannot be read, the call ends with no flags and cleared
    // settings, so no step is built at all rather than some of them.
    if (!ReadItem(p, kColorMode, &mode) || !ReadItem(p, kPerKind, &perKind) ||
        !ReadItem(p, kAdjustKinds, &kinds) || !ReadItem(p, kMatching, &matching) ||
        !ReadItem(p, kTextGray, &textGray) || !ReadItem(p, kGraphicsGray, &graphicsGray) ||
        !ReadItem(p, kLibraryMode, &library)) {
        return;
    }
    WORD f = 0;
    // Grey adjustments are prepared only outside mode 1, because clr_ConvertObject does not allow
    // grey detection in mode 1.
    const bool grey = mode != 1;
    if (perKind == 1) {
        // The bits of kinds are 1 text, 2 graphics and 4 images, while ReadKind numbers the same
        // kinds 1, 2 and 3.
        if (kinds & 1) {
            ReadKind(p, 1, s->text);
            if (AnyNonZero(s->text)) {
                f |= CLR_TEXT_MATRIX;
                if (grey && textGray == 1) {
                    f |= CLR_TEXT_GRAY;
                }
            }
        }
        if (kinds & 2) {
            ReadKind(p, 2, s->graphics);
            if (AnyNonZero(s->graphics)) {
                f |= CLR_GRAPHICS_MATRIX;
                if (grey && graphicsGray == 1) {
                    f |= CLR_GRAPHICS_GRAY;
                }
            }
        }
        if (kinds & 4) {
            ReadKind(p, 3, s->image);
            if (AnyNonZero(s->image)) {
                f |= CLR_IMAGE_MATRIX;
            }
        }
    } else if (kinds & 7) {
        // One set of values serves all kinds, and one of the three bits is enough to have it read.
        ReadKind(p, 0, s->all);
        if (AnyNonZero(s->all)) {
            f |= CLR_ALL_MATRIX;
            if (grey && (textGray == 1 || graphicsGray == 1)) {
                f |= CLR_ALL_GRAY;
            }
        }
    }
    if (matching == 1) {
        static const WORD kTemperatures[] = {5000, 6500, 9300};
        static const WORD kGammas[] = {10, 14, 18, 22, 26};
        const DWORD t = Item(p, kTemperature);
        const DWORD g = Item(p, kGamma);
        // The bounds accept more than the tables hold. Temperatures 3 to 5 become 0 and gammas 5
        // to 9 become 30 to 46 (5 * 4 + 10 = 30); clr_SetupStandardSpace refuses these, so the
        // transform is left out.
        if (t < 6 && g < 10) {
            f |= CLR_STANDARD_SPACE;
            s->temperature = t < 3 ? kTemperatures[t] : 0;
            s->gammaCode = g < 5 ? kGammas[g] : WORD(g * 4 + 10);
        }
    } else if (matching == 2) {
        s->profilePath = ItemPath(p, kProfilePath);
        s->imageProfilePath = ItemPath(p, kImageProfilePath);
        s->imageUsesFirst = Item(p, kImageUsesFirst);
        if (Item(p, kProfileUse) == 1 && s->profilePath) {
            f |= CLR_PROFILE;
        }
        // The flag needs the path that will be opened: the first profile's for 1, the image's own
        // for 0. Other values leave images without a profile.
        if (Item(p, kImageProfileUse) == 1 &&
            ((s->imageUsesFirst == 1 && s->profilePath) ||
             (s->imageUsesFirst == 0 && s->imageProfilePath))) {
            f |= CLR_IMAGE_PROFILE;
        }
    }
    if (library != 0) {
        f |= CLR_LIBRARY;
    }
    *flags = f;
}

// Asks whether to go on without the profile. OK turns the code into 0; another answer hands the
// code back, which makes clr_Setup fail.
int clr_ReportProfileError(const COLORSETTINGS* s, int code, HMODULE resources) {
    WCHAR format[kMessageChars + 1] = {};
    if (!resources || LoadStringW(resources, kIdsProfileError, format, kMessageChars + 1) <= 0) {
        std::memcpy(format, kProfileErrorText, sizeof kProfileErrorText);
    }
    // Code -4 with a separate image profile names that file; -3, and -4 with a shared profile,
    // name the first one.
    const LPCWSTR path = code == -4 && !(s->imageUsesFirst == 1) ? s->imageProfilePath
                                                                  : s->profilePath;
    WCHAR text[2 * kMessageChars + MAX_PATH] = {};
    FormatProfileMessage(format, path, text, sizeof text / sizeof text[0]);
    const int answer = ui_MessageBox(GetActiveWindow(), text, u"Error",
                                     MB_OKCANCEL | MB_ICONINFORMATION);
    return answer == IDOK ? 0 : code;
}

// Creates the context in *cell, to be freed by clr_Release. Returns 0, -1 for null arguments, -2
// without memory, or -3 / -4 when a profile failed and the user did not accept that. The old
// content of *cell is overwritten, so an earlier context must be released first.
int clr_Setup(COLORCTX** cell, PDEV* p, HMODULE resources) {
    if (!cell || !p) {
        return -1;
    }
    // The block must start zeroed: clr_BuildTransforms sets only the pointers it needs, and
    // resetting a transform frees whatever its lut field holds.
    auto* c = static_cast<COLORCTX*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(COLORCTX)));
    *cell = c;
    if (!c) {
        return -2;
    }
    COLORSETTINGS settings;
    clr_ReadSettings(&c->settingsFlags, &settings, p);
    int result = clr_BuildTransforms(settings, c, c->settingsFlags);
    // The library is bound whatever became of the profiles; when it cannot
    // be used it is simply left out.
    if ((c->settingsFlags & CLR_LIBRARY) && !c->libraryHandle) {
        clr_BindLibrary(c, p);
    }
    // After OK the result is 0 and the context stays. The failed profile's pointer is still null,
    // so clr_DecidePlan leaves that step out.
    if (result == -3 || result == -4) {
        result = clr_ReportProfileError(&settings, result, resources);
    }
    if (result != 0) {
        clr_Release(cell);
    }
    return result;
}

// A null *cell gives 0, and *cell is cleared after the release, so calling this twice does no
// harm.
int clr_Release(COLORCTX** cell) {
    if (!cell) {
        return -1;
    }
    if (COLORCTX* c = *cell) {
        // The slots point into the context's two transforms (and may share
        // one): releasing the two releases every transform once.
        for (COLORXFORM& x : c->xforms) {
            clr_ReleaseXform(&x);
        }
        c->standardXform = c->profileXform = c->imageProfileXform = nullptr;
        clr_ReleaseLibrary(c);
        GlobalFree(c);
        *cell = nullptr;
    }
    return 0;
}

BOOL clr_ReadItem(PDEV* p, WORD id, ULONG_PTR* value) {
    return p && value && ReadItem(p, id, value) ? TRUE : FALSE;
}

// Builds 16.16 values for out = in * factor + offset. Contrast turns about white, because (1 -
// factor) * 255 brings 255 back to 255; brightness adds up to 50 levels either way. Brightness 10
// with contrast 20 gives factor 1.06 (69468) and offset -15.3 + 5 = -10.3 (-675020).
int clr_MakeGrayAdjust(GRAYADJUST* g, int brightness, int contrast) {
    if (!g) {
        return -1;
    }
    const int b = brightness < -100 ? -100 : brightness > 100 ? 100 : brightness;
    const int c = contrast < -100 ? -100 : contrast > 100 ? 100 : contrast;
    const double factor = 1.0 + 0.003 * c;
    g->factor = static_cast<LONG>(factor * 65536.0);
    g->offset = static_cast<LONG>(((1.0 - factor) * 255.0 + 0.5 * b) * 65536.0);
    return 0;
}

void clr_ApplyGrayAdjust(const GRAYADJUST* g, const BYTE* src, BYTE* dst, DWORD count) {
    if (!src || !dst) {
        return;
    }
    if (!g) {
        if (src != dst) {
            std::memmove(dst, src, count);
        }
        return;
    }
    // Multiplying by 257 widens the byte to 16 bits; 14 fraction bits of the factor plus 8 from
    // the widening make the shift of 22. With factor 69468 and offset -675020, grey 100 gives
    // 25700 * 17367 >> 22 = 106, minus 11 = 95. The offset shift rounds down, so -10.3 counts as
    // -11.
    const long long factor = g->factor >> 2;
    const long long offset = g->offset >> 16;
    for (DWORD i = 0; i < count; ++i) {
        dst[i] = ClampByte(offset + ((src[i] * 257LL * factor) >> 22));
    }
}

void clr_Invert(const BYTE* src, BYTE* dst, DWORD width, DWORD rows) {
    const size_t n = size_t(width) * rows;
    for (size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<BYTE>(255 - src[i]);
    }
}

// Only exact white survives; 254, 255, 255 already turns black. The value is settled before the
// first write, so src and dst may be the same buffer.
void clr_KeepWhite(const BYTE* src, BYTE* dst, DWORD width, DWORD rows) {
    const size_t n = size_t(width) * rows;
    for (size_t i = 0; i < n; ++i, src += 3, dst += 3) {
        const BYTE v = src[0] == 255 && src[1] == 255 && src[2] == 255 ? 255 : 0;
        dst[0] = dst[1] = dst[2] = v;
    }
}

// Writes one byte for every three read. The weights 151, 28 and 77 add up to 256, so white gives
// 255 and, inverted, 0; pure red gives 255 * 77 >> 8 = 76, stored as 179.
void clr_ToGrayInverted(const BYTE* src, BYTE* dst, DWORD width, DWORD rows) {
    const size_t n = size_t(width) * rows;
    for (size_t i = 0; i < n; ++i, src += 3) {
        // Bytes blue, green, red.
        dst[i] = static_cast<BYTE>(((src[1] * 151 + src[0] * 28 + src[2] * 77) >> 8) ^ 255);
    }
}

int clr_DecidePlan(COLORPLAN* plan, DWORD* cell, PDEV* p, const BYTE* pixels, DWORD width,
                   DWORD rows, BOOL useCached) {
    WORD bits = 0;
    // While an overlay is active the word stays 0, and clr_RunPlan then passes the pixels through
    // unchanged.
    if (!job_IsOverlayActive(p)) {
        bool grey = false;
        if (plan->greyAllowed == 1 &&
            clr_GetGreyState(cell, pixels, width, rows, CLR_IMAGE_RGB, 24, useCached) == CLR_GREY) {
            grey = true;
            bits |= CLR_PLAN_GRAY;
            if (plan->grayAdjust) {
                bits |= CLR_PLAN_GRAYADJ;
            }
        }
        // Grey and the colour steps must exclude each other: grey buffers hold one byte per pixel
        // and these steps read three. For mode 1 this relies on greyAllowed being 0, as
        // clr_ConvertObject sets it. In mode 1 the black-and-white rule also drops the colour
        // steps; in other modes it runs after them.
        if ((plan->colorMode != 1 && !grey) || (plan->colorMode == 1 && plan->blackWhite == 0)) {
            if (plan->matrix) {
                bits |= CLR_PLAN_MATRIX;
            }
            if (plan->standardXform) {
                bits |= CLR_PLAN_STANDARD;
            }
            if (plan->profileXform) {
                bits |= CLR_PLAN_PROFILE;
            }
        }
        if (plan->blackWhite == 1) {
            bits |= CLR_PLAN_BW;
        }
    }
    *plan->planWord = bits;
    return 0;
}

// Runs the steps that clr_DecidePlan stored. Returns 1 for three bytes per pixel in dst, 2 for one
// byte of inverted grey, or -5 without memory, with the source copied unchanged. Rows are packed
// without padding. The caller learns the format only afterwards, so dst needs room for three bytes
// per pixel in every case.
int clr_RunPlan(DWORD width, const COLORPLAN* plan, const BYTE* src, BYTE* dst, DWORD rows) {
    const WORD bits = *plan->planWord;
    const size_t pixels = size_t(width) * rows;
    if (bits == 0) {
        if (src != dst) {
            std::memmove(dst, src, pixels * 3);
        }
        return 1;
    }
    auto* work = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, pixels ? pixels * 3 : 1));
    if (!work) {
        if (src != dst) {
            std::memmove(dst, src, pixels * 3);
        }
        return -5;
    }
    // Each step reads the last output and writes the other buffer.
    const BYTE* in = src;
    // With separate buffers the steps write dst, work, dst and so on; with src equal to dst they
    // begin with work. The source is therefore not written unless it is also the destination.
    auto next = [&]() { return in == dst ? work : dst; };
    bool grey = false;
    if (bits & CLR_PLAN_GRAY) {
        BYTE* out = next();
        clr_RgbToGray(in, out, width, rows);
        in = out;
        grey = true;
        // The adjustment comes before the inversion because its formula expects 255 to be white.
        if (bits & CLR_PLAN_GRAYADJ) {
            out = next();
            clr_ApplyGrayAdjust(plan->grayAdjust, in, out, static_cast<DWORD>(pixels));
            in = out;
        }
        out = next();
        clr_Invert(in, out, width, rows);
        in = out;
    }
    if (bits & CLR_PLAN_STANDARD) {
        BYTE* out = next();
        clr_ApplyXform(plan->standardXform, in, out, static_cast<DWORD>(pixels));
        in = out;
    }
    if (bits & CLR_PLAN_PROFILE) {
        BYTE* out = next();
        clr_ApplyXform(plan->profileXform, in, out, static_cast<DWORD>(pixels));
        in = out;
    }
    // The user's adjustment follows the colour transforms, so it acts on their sRGB output and not
    // on the source values.
    if (bits & CLR_PLAN_MATRIX) {
        BYTE* out = next();
        clr_ApplyAdjustMatrix(plan->matrix, in, out, static_cast<DWORD>(pixels));
        in = out;
    }
    if (bits & CLR_PLAN_BW) {
        BYTE* out = next();
        if (grey) {
            // Inverted grey: 0 is white and stays; everything else is black.
            for (size_t i = 0; i < pixels; ++i) {
                out[i] = in[i] == 0 ? 0 : 255;
            }
        } else {
            clr_KeepWhite(in, out, width, rows);
        }
        in = out;
    }
    // An even number of steps from a separate source ends in work: grey without adjustment writes
    // dst, then work, and is copied here. With the adjustment it takes three steps and already
    // ends in dst.
    if (in != dst) {
        std::memcpy(dst, in, pixels * (grey ? 1 : 3));
    }
    GlobalFree(work);
    return grey ? 2 : 1;
}

// Converts one text (kind 0) or graphics (kind 1) object. Null arguments, other kinds and
// unreadable items give -1, an oversized object -5; otherwise the result is clr_RunPlan's. Each
// kind has its own plan word in the context.
int clr_ConvertObject(COLORCTX* c, DWORD* cell, PDEV* p, const BYTE* src, BYTE* dst, DWORD width,
                      DWORD rows, DWORD kind, BOOL useCached) {
    if (!c || !cell || !p || !src || !dst || kind > 1) {
        return -1;
    }
    if (width > kMaxSize || rows > kMaxSize) {
        return -5;
    }
    ULONG_PTR mode = 0, detect = 0, blackWhite = 0;
    if (!ReadItem(p, kColorMode, &mode) || !ReadItem(p, kGreyDetect, &detect) ||
        !ReadItem(p, kBlackWhite, &blackWhite)) {
        return -1;
    }
    // Both the grey detection and the black-and-white items hold a bit per kind: 1 for text, 2 for
    // graphics.
    const DWORD bit = kind == 0 ? 1 : 2;
    COLORPLAN plan{};
    plan.colorMode = static_cast<DWORD>(mode);
    plan.greyAllowed = (detect & bit) && mode != 1 ? 1 : 0;
    plan.blackWhite = (blackWhite & bit) ? 1 : 0;
    plan.planWord = kind == 0 ? &c->textPlan : &c->graphicsPlan;
    plan.standardXform = c->standardXform;
    plan.profileXform = c->profileXform;
    plan.matrix = kind == 0 ? c->textMatrix : c->graphicsMatrix;
    plan.grayAdjust = kind == 0 ? c->textGrayAdjust : c->graphicsGrayAdjust;
    // Must come before clr_RunPlan, which reads the plan word written here.
    clr_DecidePlan(&plan, cell, p, src, width, rows, useCached);
    return clr_RunPlan(width, &plan, src, dst, rows);
}
