// Bitmap shapes: images, image masks and glyph bitmaps. The terminator
// builds one shape for a DrawImage, DrawImageMask or DrawFont command and the
// page draws it once and destroys it. Drawing places the raster on the device
// (only the eight right-angle placements), decides the stored size and form
// (resolution reduction, three bytes per pixel or indices behind a palette
// header) and hands it to the page-manager interface: FillBitmapPart for
// masks, StartImage, the rows, EndImage for images, FillBitmap for glyphs.
// A glyph is never scaled or turned: only its corner moves with the
// transform.
//
// Images: colour type 0 RGB, 1 grey (stored through the descending grey
// ramp: a sample v prints as 255 - v), 2 indices into three-byte palette
// entries, 3 indices into one-byte entries (value p prints as 255 - p). One-
// and four-bit grey samples are widened to 8 bits (x255, x17) before the
// ramp. A grey image of fewer than 512 device pixels is stored three bytes
// a pixel. Palette header entries the palette does not fill are black; an
// index at or beyond the palette's entries reads entry 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "IMG_JobContext.h"
#include "IMG_Matrix.h"
#include "IMG_PageManagerInterface.h"
#include "IMG_Records.h"
#include "IMG_TagFilter2Bit.h"

struct IMG_BitmapShape;

typedef int (*IMG_BitmapDraw)(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                              IMG_TagFilter* tagFilter, IMG_Matrix* ctm);

enum : uint8_t { IMG_BITMAP_GLYPH = 1, IMG_BITMAP_IMAGE = 2, IMG_BITMAP_MASK = 3 };

struct IMG_BitmapShape {
    int (*destroy)(IMG_BitmapShape* shape);
    IMG_BitmapDraw draw;
    uint8_t kind;
    IMG_JobContext context; // a copy; the shape lives in its job memory
};

struct IMG_ImageMaskShape {
    IMG_BitmapShape head;
    float x, y; // after placement the device position of the top-left pixel
    IMG_Matrix matrix;
    uint16_t sourceWidth, sourceBytesPerRow, sourceHeight;
    uint32_t polarity; // 1: the set bits are painted; 0: the clear bits
    uint32_t dataSize;
    const uint8_t* bitmap;
    const uint8_t* bitmapBlock; // what a bitmap the shape owns is freed by (cropping moves bitmap)
    uint8_t ownsBitmap;
    uint16_t deviceWidth, deviceHeight;
    int32_t orientation;
    uint8_t snap;
    uint8_t reductionMode; // any-dark reduction instead of point sampling
    uint8_t smoothing;
    uint8_t smoothing2;
    uint32_t smoothingLow, smoothingHigh; // kept, not read
    uint8_t addOffsetX, addOffsetY;
    uint8_t cut; // the bitmap was cut to the page: its rows keep their stride
};

// Palette kinds of an image.
enum : uint32_t { IMG_PALETTE_NONE = 0, IMG_PALETTE_THREE = 1, IMG_PALETTE_ONE = 2 };

struct IMG_ImageShape {
    IMG_BitmapShape head;
    float x, y;
    IMG_Matrix matrix;
    uint32_t paletteKind;
    uint16_t paletteEntries;
    uint32_t paletteByteSize;
    const uint8_t* palette;
    uint8_t ownsPalette;
    uint16_t sourceWidth, sourceBytesPerRow, sourceHeight;
    uint16_t deviceWidth, deviceHeight;
    int32_t orientation;
    int32_t colorType;
    uint8_t interleaved;
    uint8_t bitsPerSample;
    uint32_t imageSize;
    const uint8_t* data;
    const uint8_t* dataBlock; // what data the shape owns is freed by (cropping moves data)
    uint8_t ownsData;
    uint8_t smallImage;
    uint8_t paletteHeader;
    uint8_t snap;
    uint8_t addOffsetX, addOffsetY;
    uint32_t mode; // 0 point sampling, 1 any-dark, 2 box average
    uint16_t boxCap;
    uint32_t smoothing;
    uint16_t smoothingParameter;
    float ratioX, ratioY; // image over output resolution, each in (0, 1]
    FILE* file;           // the image data's file, or null
};

// Stored forms of an image.
enum : int32_t { IMG_STORED_RGB = 0, IMG_STORED_BITS = 1, IMG_STORED_INDEX = 2 };

// The mask bitmap stays the caller's. Null when out of memory.
IMG_BitmapShape* IMG_ImageMask_Create(IMG_JobContext* context,
                                      const IMG_ImageMaskDescriptor* record, const void* maskData);
int IMG_ImageMask_Destroy(IMG_BitmapShape* shape);
// Tag bracket, placement, paint. A placement or paint failure ends the tag
// and counts as done (0): nothing is painted. The rule of a mask drawn on
// its own (KR_DrawImageMask): what it loses is that mask alone, and the page
// goes on. It is the shape's draw operation.
int IMG_ImageMask_Draw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                       IMG_TagFilter* tagFilter, IMG_Matrix* ctm);
// The same, but a placement or paint failure is -1. The rule of a mask that
// is a clip figure (a masked image's mask, a mask drawn inside a StartClip
// bracket, as the ROP reduction draws its mask steps): a figure not painted
// leaves the clip empty or cut short, and what is drawn through it would be
// lost while its calls answered 0.
int IMG_ImageMask_DrawChecked(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                              IMG_TagFilter* tagFilter, IMG_Matrix* ctm);

// Null for a palette on a colour type without one, more than two entries for
// one-bit samples, a ratio outside (0, 1], neither data nor file, or a file
// that does not open ("rb"). `maskData` is not read here.
IMG_BitmapShape* IMG_Image_Create(IMG_JobContext* context, const IMG_ImageDescriptor* record,
                                  const void* maskData, const void* paletteData,
                                  const void* imageData, const char* dataFileName);
int IMG_Image_Destroy(IMG_BitmapShape* shape);
// Whether the page would take the image drawn under the transform: the
// shape's own refusals and its placement (a sheared or turned transform
// that leaves no right-angle box, a box the page manager cannot hold even
// cut to the page). `copyRop`: drawn under a copy operation, which keeps
// one pixel of an image thinner than a pixel. Reads the record and the
// data pointers only.
bool IMG_Image_Placeable(IMG_JobContext* context, const IMG_ImageDescriptor* record,
                         const void* paletteData, const void* imageData, const IMG_Matrix* ctm,
                         bool copyRop);
// Tag bracket, placement, paint; a failure ends the tag and is -1.
int IMG_Image_Draw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
                   IMG_Matrix* ctm);

// The palette header of an image as RGB triples: `entries` (2 or 256) of
// them. -1 for RGB images, a missing or mismatched palette or more than 256
// entries.
int IMG_Image_ExpandPalette(const IMG_ImageShape* shape, uint8_t* header, uint32_t entries);
// More than two entries, or an entry whose three bytes differ.
bool IMG_Image_IsColourPalette(const IMG_ImageShape* shape);

// The glyph record of a DrawFont command, read in place from the caller's
// memory (byte-exact, little-endian, at any alignment). The bits follow the
// record at IMG_GLYPH_BITS_AT: rows top to bottom, the most significant bit
// leftmost. The bytes per row are bytesPerRowLow plus bits 8-12 of width / 8.
struct IMG_GlyphBitmap {
    uint8_t reserved[4];    // not read
    float offsetX, offsetY; // from the position to the glyph's top-left corner
    uint16_t height;
    uint16_t width;         // in pixels
    uint8_t bytesPerRowLow; // bits 0-7 of the bytes per row
    uint8_t reserved2;      // not read
};
constexpr size_t IMG_GLYPH_BITS_AT = 18;
static_assert(offsetof(IMG_GlyphBitmap, offsetX) == 4 && offsetof(IMG_GlyphBitmap, offsetY) == 8);
static_assert(offsetof(IMG_GlyphBitmap, height) == 12 && offsetof(IMG_GlyphBitmap, width) == 14);
static_assert(offsetof(IMG_GlyphBitmap, bytesPerRowLow) == 16);
static_assert(offsetof(IMG_GlyphBitmap, reserved2) + 1 == IMG_GLYPH_BITS_AT); // bits unaligned

struct IMG_GlyphShape {
    IMG_BitmapShape head;
    float x, y;             // the position; after placement the device corner
    float offsetX, offsetY; // from the record
    uint16_t width, bytesPerRow, height;
    uint32_t dataSize;   // height x bytes per row
    const uint8_t* bits; // into the caller's record
};

// The record stays the caller's and must outlive the shape. Null when out of
// memory, and for a record that cannot be drawn as it stands: none, an
// offset that is not a number, or rows too short for the width.
IMG_BitmapShape* IMG_Glyph_Create(IMG_JobContext* context, float x, float y, const void* glyph);
int IMG_Glyph_Destroy(IMG_BitmapShape* shape);
// Tag bracket (text), placement of the corner, FillBitmap. As for masks, a
// placement or paint failure after the tag opened draws nothing and counts
// as done (0); only a tag that does not open fails.
int IMG_Glyph_Draw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
                   IMG_Matrix* ctm);
