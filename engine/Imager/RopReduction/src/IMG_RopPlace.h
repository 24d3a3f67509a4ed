// Where a recorded drawing paints on the device, as far as the ROP reduction
// must know it before it draws one step through the clip of another: a box
// of device pixels the drawing may paint (its reach) and, for a figure that
// paints every pixel of an axis-parallel rectangle exactly once (a filled
// rectangle, one rectangle of a rectangle set, an image), a box of pixels it
// surely paints (its core).
//
// Both come from the recorded coordinates and the state that applies to the
// drawing (the set's matrix, draw mode and line attributes). A box the
// imager fills as a box (a filled rectangle under a matrix that keeps the
// axes, an image) follows its rounding to the pixel: round(lo) ..
// round(hi) - 1 on each axis, ends snapped by up to half a pixel when
// strokes are adjusted, moved by one where the matrix reverses the axis.
// Any other figure gets two pixels to spare around its box, grown by the
// farthest its stroke can reach (miter tips, caps). So no rule of the imager
// puts a painted pixel outside the reach or an unpainted one inside the
// core. A drawing whose reach is not known (a shape this module does not
// measure, a path without its points, coordinates beyond any page) reaches
// every pixel and has no core, so nothing is ever judged inside it.
#pragma once

#include <cstdint>

#include "IMG_DrawingAttribute.h"

// Device pixels x0..x1 by y0..y1, both ends included; empty when x0 > x1 or
// y0 > y1.
struct IMG_RopPixelBox {
    int64_t x0, y0, x1, y1;
};

// One part of a drawing that is painted on its own: a rectangle of a
// rectangle set, or the whole drawing.
struct IMG_RopPiece {
    IMG_RopPixelBox reach;
    IMG_RopPixelBox core; // empty when the piece has none
};

// The number of pieces of the set's last drawing: the rectangles a rectangle
// set draws, else 1 (0 without a drawing).
int32_t IMG_RopPlace_PieceCount(IMG_DrawingAttribute* set);
// Piece `index` of the set's last drawing; false for an index out of range.
bool IMG_RopPlace_Piece(IMG_DrawingAttribute* set, int32_t index, IMG_RopPiece* piece);
// The reach of the set's last drawing, all its pieces together.
void IMG_RopPlace_Reach(IMG_DrawingAttribute* set, IMG_RopPixelBox* reach);

// The pixels a rectangle clip (its corners as SetRectangleClip gives them,
// filled as an inclusive rectangle under the matrix command) surely holds;
// empty when the matrix turns the rectangle off the axes.
IMG_RopPixelBox IMG_RopPlace_RectangleClipCore(const IMG_Command* matrix, const IMG_Point& first,
                                               const IMG_Point& second);
// Whether the set's last drawing is a picture (an image or an image mask)
// whose place is less than a pixel wide or high on the device, or not an
// axis-parallel box: the imager snaps such a place to whole pixels by rules
// of its own for images and for masks.
bool IMG_RopPlace_IsSubPixelPicture(IMG_DrawingAttribute* set);
// The smallest box holding both (an empty box adds nothing).
IMG_RopPixelBox IMG_RopPixelBox_Union(const IMG_RopPixelBox& a, const IMG_RopPixelBox& b);

bool IMG_RopPixelBox_IsEmpty(const IMG_RopPixelBox& box);
bool IMG_RopPixelBox_Intersects(const IMG_RopPixelBox& a, const IMG_RopPixelBox& b);
// Whether every pixel of `inner` lies in `outer` (an empty inner lies
// anywhere).
bool IMG_RopPixelBox_Contains(const IMG_RopPixelBox& outer, const IMG_RopPixelBox& inner);
