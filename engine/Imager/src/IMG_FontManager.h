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
// bitmaps. The GDI text road (SetLogFont, code text) is not part of this
// build: those operations refuse with 1.
#pragma once

#include <cstdint>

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
    uint8_t fontRecord[104];
    int32_t alignment; // default alignment code, 22 at page start
    IMG_FontRegister* registration;
    IMG_GlyphGenerator* generator;
    IMG_GlyphCache* cache;
    IMG_OutlineRasterizer* rasterizer;
    int32_t resolutionX;
    int32_t resolutionY;
    int32_t pageRecord[5]; // {0, page height, page width, 0, 0} of the page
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

// The GDI text road (not built yet): 1.
int IMG_FontManager_SetLogFont(IMG_FontManager* manager, void* font, void* matrix);
int IMG_FontManager_DrawCodeText(IMG_FontManager* manager, void* position, void* text,
                                 void* options, void* rectangle, const double* offsets);
// One data glyph: `position` two doubles (user space), `glyph` an
// IMG_DataFontPair {glyph id, record}, `matrix` six doubles. Glyph id 0 is
// never cached. 0, or 1 for a malformed record, a matrix the generator
// cannot handle, memory or a page-manager failure.
int IMG_FontManager_DrawDataGlyph(IMG_FontManager* manager, void* position, void* glyph,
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
