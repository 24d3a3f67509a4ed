// The font manager: the imager's text back end, reached only through the
// page-manager interface. It keeps, per job, the registration list of the
// glyphs drawn and, per page, a DISPLAY device context and a memory device
// context compatible with it; it brackets text paints at the page manager.
//
// Every operation returns 0 on success and 1 on failure; the page-manager
// interface turns 1 into -1.
//
// Data glyphs (KR_DrawDataFont) are generated from their outline or bitmap
// record by the glyph generator and the outline rasteriser, kept in the
// glyph cache under their id and 2x2 transform, and painted as run lists or
// bitmaps. The GDI text road (SetLogFont, code text) selects a GDI font into
// the page's memory context and draws character codes with it, taking each
// glyph from GDI as an outline (rasterised here) or a bitmap (see
// IMG_FontManagerText.cpp).
#pragma once

#include <cstdint>

#include "IMG_Records.h"
#include "IMG_Types.h"
#include "SYS_Pool.h"
#include "win32/gdi.h"

struct PM_PageManager;
struct PM_Pattern;

// The paint record of StartTextPaint.
struct IMG_TextPaint {
    int32_t kind;              // paint kind 0..2
    uint32_t colour;           // solid colour word, or 0
    const PM_Pattern* pattern; // or null for a solid paint
    uint32_t rop;              // raster-operation word; the text paint always copies
};

// One registered character. The caller of KR_GetFontRegister walks the
// list through `next`.
struct IMG_FontRegisterEntry {
    IMG_FontRegisterEntry* next; // null in the last entry
    int32_t codeType;            // 4 when the font's character set is 2
    int32_t code;
    int32_t corners[8]; // the four cell corners (x, y) in page pixels, truncated
};

inline constexpr int32_t IMG_FONT_REGISTER_BLOCK = 11;

struct IMG_FontRegisterBlock {
    IMG_FontRegisterBlock* next;
    int32_t used;
    int32_t capacity; // IMG_FONT_REGISTER_BLOCK
    IMG_FontRegisterEntry entries[IMG_FONT_REGISTER_BLOCK];
};

struct IMG_FontRegister {
    SYS_JobMemory* jobMemory;
    int32_t active;
    IMG_FontRegisterBlock* first;
    IMG_FontRegisterBlock* last;
};

struct IMG_GlyphGenerator;
struct IMG_GlyphCache;
struct IMG_OutlineRasterizer;

struct IMG_FontManager {
    PM_PageManager* pageManager;
    SYS_JobMemory* jobMemory;
    double transform[6]; // stored by SetLogFont
    IMG_TextPaint paint; // the current text paint; rop always 12
    IMG_LogFont font;    // the last SetLogFont's record; its weight is the manager's
    int32_t alignment; // default alignment code, 22 at page start
    IMG_FontRegister* registration;
    IMG_GlyphGenerator* generator;
    IMG_GlyphCache* cache;
    IMG_OutlineRasterizer* rasterizer;
    int32_t resolutionX;
    int32_t resolutionY;
    int32_t pageRecord[5]; // {0, page height, page width, 0, 0} of the page
    // Font state of the GDI text road, kept until the next SetLogFont.
    double matrixAngle; // degrees
    double scaleX;
    double scaleY;
    double escapement;      // E, degrees in [0, 360)
    double requestedWidth;  // lfWidth x scaleX
    double requestedHeight; // |lfHeight| x scaleY
    double rotation;        // R = escapement + matrix angle, [0, 360)
    int32_t scaledWidth;    // the GDI font's width and height
    int32_t scaledHeight;
    float emSize; // points
    int32_t registrationOn;
    int32_t outlineMode;
    uint8_t defaultOption; // 3 on Windows 95, 98 and Me, else 0
    int32_t outlinesOff;   // 1 on Windows NT 4.0 or an unrecognised system
    HGDIOBJ savedFont;     // what the selected font replaced in the memory context
    HDC memoryContext;
    HDC displayContext;
    uint8_t* cacheBlock;
    int32_t systemVersion; // 0..6
};

// The manager in job memory, or null when an allocation fails.
IMG_FontManager* IMG_FontManager_Create(SYS_JobMemory* jobMemory, PM_PageManager* pageManager,
                                        int32_t resolutionX, int32_t resolutionY);
void IMG_FontManager_Destroy(IMG_FontManager* manager);
// 0..6 from the system version: 9x family 4.0 -> 1, 4.10 -> 2, 4.90 -> 3; NT
// family 4.0 -> 4, 5.0 -> 5, 5.1 -> 6; anything else 0.
int32_t IMG_FontManager_GetOSVersion();

// `record`: five words {0, page height, page width, 0, 0}, copied. 1 for a
// null manager or record. GDI failures are ignored.
int IMG_FontManager_StartPage(IMG_FontManager* manager, const int32_t* record);
// Deletes the page's device contexts (and a font selected into the memory
// context) and clears the registration list; always 0.
int IMG_FontManager_EndPage(IMG_FontManager* manager);
int IMG_FontManager_StartPaint(IMG_FontManager* manager, const IMG_TextPaint* paint);
int IMG_FontManager_EndPaint(IMG_FontManager* manager);

// The GDI text road. SetLogFont: `font` an IMG_LogFont (its option
// byte defaulted and its result byte written), `matrix` the page matrix (six
// doubles). 1 for a missing argument, escapement unequal to orientation, a
// degenerate or skewed matrix, or a font GDI cannot create.
int IMG_FontManager_SetLogFont(IMG_FontManager* manager, void* font, void* matrix);
// DrawFont: `position` two doubles in user space (updated on success),
// `text` an IMG_CodeString, `options` a uint16_t (bit 0 clip to the
// rectangle, bit 1 fill the rectangle in the background colour),
// `rectangle` four doubles x0, y0, x1, y1 in user space. `offsets` is not
// used. 1 on pitch mode 3, a code type outside 1..8, fewer pitches than
// characters, no font, a GDI glyph failure, a page-manager or rasteriser
// failure or missing memory; what was drawn before stays drawn.
int IMG_FontManager_DrawFont(IMG_FontManager* manager, void* position, void* text,
                                 void* options, void* rectangle, const double* offsets);

// The characters of a code string: start byte, length (1 or 2) and code
// (high byte << 8 | low byte). Every read stays within `size`: a lead byte
// in the last position is a one-byte character. Returns the count written
// (at most `capacity`), or -1 for a code type outside 1..8.
struct IMG_CodeChar {
    uint32_t start;
    uint8_t length;
    uint16_t code;
};
int32_t IMG_FontManager_SplitCodes(const uint8_t* codes, uint32_t size, int32_t codeType,
                                   IMG_CodeChar* out, int32_t capacity);
// Pixel pitches from the pitch values: mode 1 cumulative positions, mode 2
// individual advances, both scaled by `scale` and truncated; 1 for another
// mode.
int IMG_FontManager_PixelPitches(int32_t mode, const int32_t* values, int32_t count, double scale,
                                 int32_t* out);
// Converts GDI's native glyph outline (TTPOLYGONHEADER and TTPOLYCURVE
// records, 16.16 points, y up) into points and packed tags (job memory,
// freed with SYS_Free): move 1 and line 2 per point, quadratic 3 per piece
// with the midpoints between control points as ends, close 5 per contour,
// end 6. 1 for a record that runs past `size`, an unknown curve type, a
// spline of fewer than two points, or memory.
int IMG_FontManager_NativeOutline(SYS_JobMemory* memory, const uint8_t* data, uint32_t size,
                                  IMG_Point** points, int32_t* pointCount, uint8_t** tags,
                                  int32_t* tagCount);
// One data glyph: `position` two doubles (user space), `glyph` an
// IMG_DataGlyphRef {glyph id, record}, `matrix` six doubles. Glyph id 0 is
// never cached. 0, or 1 for a malformed record, a matrix the generator
// cannot handle, memory or a page-manager failure.
int IMG_FontManager_DrawCodeFont(IMG_FontManager* manager, void* position, void* glyph,
                                  void* matrix);

// Registration list: 1 when the manager has no list.
int IMG_FontManager_StartFontRegister(IMG_FontManager* manager);
int IMG_FontManager_EndFontRegister(IMG_FontManager* manager);
// `list` receives the first entry (IMG_FontRegisterEntry**), `count` the
// number of entries (int32_t*); 1 also when the list is not active. The list
// stays the manager's until EndFontRegister or the page end.
int IMG_FontManager_GetFontRegister(IMG_FontManager* manager, void* list, void* count);

IMG_FontRegister* IMG_FontRegister_Create(SYS_JobMemory* jobMemory);
void IMG_FontRegister_Destroy(IMG_FontRegister* list);
// Frees every block: no entries, inactive.
void IMG_FontRegister_Clear(IMG_FontRegister* list);
// Appends one entry (corners truncated toward zero); 1 when the list is
// inactive or memory runs out.
int IMG_FontRegister_Add(IMG_FontRegister* list, int32_t codeType, int32_t code,
                         const double* corners);
