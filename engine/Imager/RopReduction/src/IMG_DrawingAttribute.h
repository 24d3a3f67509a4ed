// The ROP reduction's picture of the drawing state: which recorded command
// currently sets each attribute, the last drawing command, the path under
// construction, the last path drawn and the current clip. It holds
// references to shared commands (not copies of their values), so two sets
// compare by identity and a set replays by executing its commands.
//
// The tracker (copy flag 0) follows every path, clip and attribute command
// of the ROP-reduction filter and keeps no clip and no last drawn path.
// Copies (copy flag 1) are taken from the tracker or from other copies; each
// carries a clip storage and keeps the last drawn path.
#pragma once

#include "IMG_Command.h"
#include "IMG_CurrentClipStorage.h"
#include "IMG_PathCommandStorage.h"

// Clip states: the code of the last clip command applied.
enum : uint32_t {
    IMG_CLIP_STATE_NONE = 0,
    IMG_CLIP_STATE_RECTANGLE = 0x4142,
    IMG_CLIP_STATE_PATH = 0x4143,
    IMG_CLIP_STATE_INIT = 0x4152,
};

struct IMG_DrawingAttribute {
    IMG_JobContext* context;
    uint8_t copy;
    uint32_t clipState;
    IMG_Command* fillRule;
    IMG_Command* drawMode;
    IMG_Command* fillBrush;
    IMG_Command* strokeBrush;
    IMG_Command* cap;
    IMG_Command* join;
    IMG_Command* miterLimit;
    IMG_Command* strokeWidth;
    IMG_Command* lineStyle;
    IMG_Command* matrix;
    IMG_Command* lastDrawing;             // class 16 or 32, or none
    IMG_PathCommandStorage* currentPath;  // the path under construction
    IMG_PathCommandStorage* lastDrawnPath; // copies only
    IMG_CurrentClipStorage* clip;          // copies only
    // Tracker only: the storage of the last path drawn, emptied, kept for
    // the next path so that a path costs no storage of its own.
    IMG_PathCommandStorage* sparePath;
};

// The tracker of a filter over ten default commands (solid black fill and
// stroke, stroke mode, fill rule 0, cap and join 0, miter limit and width 0,
// line style 0, the identity matrix); none when any cannot be made.
IMG_DrawingAttribute* IMG_DrawingAttribute_CreateDefault(IMG_CommandFilter* filter);
// A tracker over ten commands whose references it takes over.
IMG_DrawingAttribute* IMG_DrawingAttribute_Create(IMG_JobContext* context, IMG_Command* fillRule,
                                                  IMG_Command* drawMode, IMG_Command* fillBrush,
                                                  IMG_Command* strokeBrush, IMG_Command* cap,
                                                  IMG_Command* join, IMG_Command* miterLimit,
                                                  IMG_Command* strokeWidth, IMG_Command* lineStyle,
                                                  IMG_Command* matrix);
IMG_DrawingAttribute* IMG_DrawingAttribute_Copy(IMG_DrawingAttribute* set);
// Makes a caller-provided record a copy of the set; on failure the record is
// left partly filled (release it).
int IMG_DrawingAttribute_InitCopy(IMG_DrawingAttribute* record, IMG_DrawingAttribute* set);
// Releases everything the set holds (for records embedded elsewhere).
int IMG_DrawingAttribute_Release(IMG_DrawingAttribute* set);
// Release, then free the record (freed in any case).
int IMG_DrawingAttribute_Destroy(IMG_DrawingAttribute* set);
bool IMG_DrawingAttribute_IsValid(const IMG_DrawingAttribute* set);
// Updates the set with one command.
int IMG_DrawingAttribute_Apply(IMG_DrawingAttribute* set, IMG_Command* command);
// Executes the held state on a filter for the classes in the mask: clip (8),
// current path (64), draw mode and fill rule, brushes (2), then cap, join,
// miter limit, width, line style and matrix.
int IMG_DrawingAttribute_Send(IMG_DrawingAttribute* set, uint32_t classMask,
                              IMG_CommandFilter* filter);
// Whether the ten attribute references are the same objects.
int IMG_DrawingAttribute_SameAttributes(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                        uint8_t* same);
// Whether the last drawing commands draw the same thing in the same state.
int IMG_DrawingAttribute_SameShapeState(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                        uint8_t* same);
// Whether the last drawings of two sets paint the same device pixels: images
// of the same placement and size, or equal graphics commands (and paths)
// under the same draw mode, fill rule, line attributes and matrix. Brushes
// and image pixels are not looked at.
int IMG_DrawingAttribute_SamePlace(IMG_DrawingAttribute* a, IMG_DrawingAttribute* b,
                                   uint8_t* same);
int IMG_DrawingAttribute_GetDrawMode(IMG_DrawingAttribute* set, int32_t* mode);
// which 0: fill brush, 1: stroke brush.
int IMG_DrawingAttribute_GetBrush(IMG_DrawingAttribute* set, int32_t which, IMG_Command** brush);
int IMG_DrawingAttribute_GetClipState(IMG_DrawingAttribute* set, uint32_t* state);
// The brushes the draw mode uses are black solid colours (mode 0 the fill,
// 1 the stroke, 2 both); another mode leaves *black unwritten.
int IMG_DrawingAttribute_IsBlack(IMG_DrawingAttribute* set, uint8_t* black);
// The same for black-and-white patterns.
int IMG_DrawingAttribute_IsBlackWhitePattern(IMG_DrawingAttribute* set, uint8_t* blackWhite);
// Re-installs the operations of every held command and storage.
int IMG_DrawingAttribute_Rebind(IMG_DrawingAttribute* set);

// Colour rules: in colour space 1 one byte, 255 black and 0 white; in any
// other space three bytes, all 0 black and all 255 white.
bool IMG_DrawingAttribute_IsBlackColour(int32_t colorSpace, const uint8_t* colour);
bool IMG_DrawingAttribute_IsWhiteColour(int32_t colorSpace, const uint8_t* colour);
// Makes a colour black in its colour space.
void IMG_DrawingAttribute_SetBlackColour(int32_t colorSpace, uint8_t* colour);
