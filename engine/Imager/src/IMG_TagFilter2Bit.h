// The tag filter decides when a paint is bracketed by StartPaint and
// EndPaint of the page-manager interface and which paint kind StartPaint
// gets. Shapes, paths and bitmap shapes bracket their output with
// IMG_TagFilter_Start and IMG_TagFilter_End; brackets may nest, and however
// deep they nest exactly one StartPaint goes out at the outermost start and
// one EndPaint at the outermost end. Closing the outermost bracket resets
// the counts, so consecutive brackets each send their own pair. The page
// resets the filter before each painted attribute and suppresses it while a
// clip figure is painted.
#pragma once

#include <cstdint>

#include "IMG_JobContext.h"
#include "IMG_PageManagerInterface.h"

struct IMG_GraphicsContext;
struct IMG_ThinLineTest;

// Object kinds of a tag record. StartPaint takes the first three; a
// rectangle set names itself apart for a filter that wants to tell it from
// other graphics, and the 2-bit mapping paints it as vector graphics.
enum : int32_t {
    IMG_OBJECT_GRAPHICS = 1,
    IMG_OBJECT_TEXT = 2,
    IMG_OBJECT_IMAGE = 3,
    IMG_OBJECT_RECTANGLE_SET = 8,
};

// What a caller tells about the object it paints.
struct IMG_Tag {
    int32_t objectKind; // IMG_OBJECT_*
    int32_t strokeFlag; // 1 when the bracket encloses a stroke
    IMG_GraphicsContext* graphicsContext;
    IMG_ThinLineTest* thinLineTest;
};

struct IMG_TagFilter2Bit;
typedef IMG_TagFilter2Bit IMG_TagFilter;

struct IMG_TagFilter2Bit {
    IMG_JobContext* context;
    IMG_PageManagerInterface* pmi; // kept from creation
    int (*Destroy)(IMG_TagFilter* filter);
    int (*MapTag)(IMG_TagFilter* filter, const IMG_Tag* tag, int32_t* kind);
    int32_t fixedTag;   // not consulted by the 2-bit mapping
    uint8_t brushKind;  // 1 solid, 2 hatch, 3 mask, 4 raster; not consulted
    uint8_t suppressed; // start and end do nothing and succeed
    int32_t opened;     // starts counted since the last reset
    int32_t closed;     // ends counted since the last reset
};

// The filter in job memory, or null (allocation failure is reported).
IMG_TagFilter* IMG_TagFilter2Bit_Create(IMG_JobContext* context, IMG_PageManagerInterface* pmi);
int IMG_TagFilter_Init(IMG_TagFilter* filter, IMG_JobContext* context,
                       IMG_PageManagerInterface* pmi);
int IMG_TagFilter2Bit_Destroy(IMG_TagFilter* filter);
int IMG_TagFilter2Bit_MapTag(IMG_TagFilter* filter, const IMG_Tag* tag, int32_t* kind);
// Sets the destroy and map operations of a 2-bit filter record.
int IMG_TagFilter2Bit_SetOperations(IMG_TagFilter* filter);

// All return 0, or -1 for a null filter or on failure.
int IMG_TagFilter_Start(IMG_TagFilter* filter, IMG_PageManagerInterface* pmi, const IMG_Tag* tag);
int IMG_TagFilter_End(IMG_TagFilter* filter, IMG_PageManagerInterface* pmi);
int IMG_TagFilter_Reset(IMG_TagFilter* filter);
int IMG_TagFilter_Suppress(IMG_TagFilter* filter);
int IMG_TagFilter_SetBrushKind(IMG_TagFilter* filter, int32_t kind);
int IMG_TagFilter_SetFixedTag(IMG_TagFilter* filter, int32_t tag);
int IMG_TagFilter_ClearFixedTag(IMG_TagFilter* filter);

// Runs `body` (a callable answering 0 or -1) inside a bracket of `tag`. A
// bracket that does not open fails (-1) and the body does not run; one that
// opened is closed whatever the body answered, so no paint is left open
// for the next one to start inside. 0 when the body and the close succeed.
template <typename Body>
int IMG_TagFilter_Bracket(IMG_TagFilter* filter, IMG_PageManagerInterface* pmi, const IMG_Tag* tag,
                          Body body) {
    if (IMG_TagFilter_Start(filter, pmi, tag) != 0) {
        return -1;
    }
    const int done = body();
    const int ended = IMG_TagFilter_End(filter, pmi);
    return done == 0 && ended == 0 ? 0 : -1;
}
