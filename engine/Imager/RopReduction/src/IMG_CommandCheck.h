// Command checks: each watches the recording of one step, judges every
// drawing command recorded there once, and answers a verdict with a message.
// Candidates that need the same check on the same recordings share one.
#pragma once

#include <cstdint>

#include "IMG_CommandSequence.h"

enum IMG_CheckClass : int32_t {
    IMG_CHECK_GRAPHICS_COLOR = 1,
    IMG_CHECK_IMAGE_COLOR = 2,
    IMG_CHECK_GRAPHICS_SHAPE_EQUALITY = 3,
    IMG_CHECK_IMAGE_SHAPE_EQUALITY = 4,
    IMG_CHECK_EQUALITY = 5,
    IMG_CHECK_CLIP_USAGE = 6,
    IMG_CHECK_MASK_INSIDE = 7,
};

struct IMG_CheckVerdict {
    uint8_t passed;
    IMG_Command* command; // the command judged
    const char* message;
};

// Forbidden source-pixel classes under white (first) and black (second)
// mask pixels.
struct IMG_ShapeParameter {
    uint32_t underWhite;
    uint32_t underBlack;
};

struct IMG_CommandCheck;
typedef int (*IMG_CheckCompareOp)(IMG_CommandCheck* check, IMG_CommandCheck* other, uint8_t* same);
typedef int (*IMG_CheckDestroyOp)(IMG_CommandCheck* check);
typedef int (*IMG_CheckEvaluateOp)(IMG_CommandCheck* check, IMG_Command* command,
                                   IMG_CheckVerdict* verdict);
typedef int (*IMG_CheckJudgeOp)(IMG_CommandCheck* check, IMG_Command* x, IMG_Command* y,
                                IMG_CheckVerdict* verdict);
typedef int (*IMG_CheckAlignOp)(IMG_CommandCheck* check, IMG_Command* x, IMG_Command** judged);

struct IMG_CommandCheck {
    IMG_CheckCompareOp Compare;
    IMG_CheckDestroyOp Destroy;
    IMG_CheckEvaluateOp Evaluate;
    IMG_JobContext* context;
    IMG_CommandEvaluator cursor; // over the watched step
    IMG_CheckVerdict last;
    int32_t checkClass;
    uint8_t uses;
    IMG_CheckJudgeOp Judge;
    int32_t mode;          // colour checks: GraphicsColor 0 black, 1 black-and-white pattern
    IMG_CheckAlignOp Align; // two-step checks
    IMG_CommandEvaluator other; // two-step checks: over the earlier step
    IMG_ShapeParameter shape;   // ImageShapeEquality
    IMG_CommandSequence* reference; // MaskInside: the step whose drawings hold the mask
};

IMG_CommandCheck* IMG_CommandCheckClipUsage_Create(IMG_JobContext* context,
                                                   IMG_CommandSequence* watched);
IMG_CommandCheck* IMG_CommandCheckEquality_Create(IMG_JobContext* context,
                                                  IMG_CommandSequence* watched,
                                                  IMG_CommandSequence* earlier);
// Each image of the watched step must match the earlier step's image in
// the same position: same size, same place, pixel classes the shape allows.
// Where the earlier step's images reach over each other the raster
// operations combine the images drawn there, so that fails too ("Image
// Shape Place Overlapped").
IMG_CommandCheck* IMG_CommandCheckImageShapeEquality_Create(IMG_JobContext* context,
                                                            IMG_CommandSequence* watched,
                                                            IMG_CommandSequence* earlier,
                                                            const IMG_ShapeParameter* shape);
IMG_CommandCheck* IMG_CommandCheckGraphicsShapeEquality_Create(IMG_JobContext* context,
                                                               IMG_CommandSequence* watched,
                                                               IMG_CommandSequence* earlier);
// The drawings of the mask step must each lie inside the one drawing of the
// reference step they meet: inside the rectangle a filled rectangle, a
// rectangle of a rectangle set or an image surely covers, or painting the
// same pixels as that drawing when it is a plain fill. A step drawn through
// the mask's clip then changes the pixels the raster operations changed,
// and no others. Judged once, at the first command of the watched step
// (both steps are closed by then); "Image Shape Place Not Equal" when the
// reference step draws images, else "Grapchis Shape Not Equal".
IMG_CommandCheck* IMG_CommandCheckMaskInside_Create(IMG_JobContext* context,
                                                    IMG_CommandSequence* watched,
                                                    IMG_CommandSequence* mask,
                                                    IMG_CommandSequence* reference);
IMG_CommandCheck* IMG_CommandCheckImageColor_Create(IMG_JobContext* context,
                                                    IMG_CommandSequence* watched, int32_t flag);
IMG_CommandCheck* IMG_CommandCheckGraphicsColor_Create(IMG_JobContext* context,
                                                       IMG_CommandSequence* watched, int32_t mode);

// Judges the newest recorded command once; asked again before another
// command arrives, it answers the same verdict.
int IMG_CommandCheck_Evaluate(IMG_CommandCheck* check, IMG_CheckVerdict* verdict);
int IMG_CommandCheck_Release(IMG_CommandCheck* check);
// Replaces the check a reference holds (one use more of the new, one less of
// the old).
int IMG_CommandCheck_Assign(IMG_CommandCheck** reference, IMG_CommandCheck* check);
// Re-installs the operations of a check by its class, and of the state its
// cursors hold.
int IMG_CommandCheck_Rebind(IMG_CommandCheck* check);
