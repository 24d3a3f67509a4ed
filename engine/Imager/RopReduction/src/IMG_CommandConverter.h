// Command converters: chained rewriters that a replay sends each command
// through on its way to the next filter. Each converter rewrites what it
// knows and passes anything else to the next converter of its chain; the
// last one executes the command into the filter.
//   DiToDm  a DrawImage becomes a DrawImageMask of its black-and-white bits
//   ScToPm  solid colours become a mask pattern in that colour
//   DiColor a DrawImage becomes a two-colour image
//   Ic      keeps a mask clip in force across the source's own clip changes
#pragma once

#include <cstdint>

#include "IMG_CommandSequence.h"

struct IMG_CommandConverter;

typedef int (*IMG_ConverterFinishOp)(IMG_CommandConverter* converter, IMG_CommandFilter* next);
typedef int (*IMG_ConverterDestroyOp)(IMG_CommandConverter* converter);
typedef int (*IMG_ConverterExecuteOp)(IMG_CommandConverter* converter, IMG_DrawingAttribute* set,
                                      IMG_Command* command, IMG_CommandFilter* next,
                                      int32_t handOver);

enum IMG_ConverterKind : int32_t {
    IMG_CONVERTER_DI_TO_DM = 1,
    IMG_CONVERTER_SC_TO_PM = 2,
    IMG_CONVERTER_DI_COLOR = 3,
    IMG_CONVERTER_IC = 4,
};

struct IMG_CommandConverter {
    IMG_ConverterFinishOp Finish;
    IMG_ConverterDestroyOp Destroy;
    IMG_ConverterExecuteOp Execute;
    IMG_JobContext* context;
    IMG_CommandConverter* next; // one use, or none
    uint8_t uses;
    int32_t kind;
};

struct IMG_CommandConverterDiToDm {
    IMG_CommandConverter base;
    int32_t polarity; // 0 or 1
    uint8_t colourFlag;
    int32_t colourValue; // colour space of the SetSolidColor
    uint8_t colour[3];
    uint8_t maskFlag;
};

struct IMG_CommandConverterScToPm {
    IMG_CommandConverter base;
    IMG_Command* pattern; // SetRasterPattern or SetMaskPattern, one use
    int32_t polarityBase;
};

struct IMG_CommandConverterDiColor {
    IMG_CommandConverter base;
    int32_t colourValue;
    uint8_t colour[3];
    uint8_t blackBackground;
};

struct IMG_CommandConverterIc {
    IMG_CommandConverter base;
    IMG_CommandSequence* mask;
    uint8_t clipActive;
    int32_t polarity; // 0 or 1, 2 for a ROP2 mask
};

IMG_CommandConverter* IMG_CommandConverterDiToDm_Create(IMG_JobContext* context, int32_t polarity,
                                                        int32_t colourFlag, int32_t colourValue,
                                                        const uint8_t* colour, int32_t maskFlag);
IMG_CommandConverter* IMG_CommandConverterScToPm_Create(IMG_JobContext* context,
                                                        IMG_Command* pattern,
                                                        int32_t polarityBase);
// Whether the pattern converter can draw with this pattern command: a
// SetMaskPattern with its bits, or an 8-bit grey or three-component
// SetRasterPattern whose data holds all its pixels in a multiple of 8 bytes.
bool IMG_CommandConverterScToPm_Accepts(const IMG_Command* pattern);
IMG_CommandConverter* IMG_CommandConverterDiColor_Create(IMG_JobContext* context,
                                                         int32_t colourValue,
                                                         const uint8_t* colour,
                                                         uint8_t blackBackground);
IMG_CommandConverter* IMG_CommandConverterIc_Create(IMG_JobContext* context,
                                                    IMG_CommandSequence* mask, int32_t polarity);
// A clip converter for a source step that changes the clip itself; none (0)
// when the source holds no InitClip and no replacing clip command.
int IMG_CommandSequence_CreateClipConverter(IMG_CommandSequence* source, IMG_CommandSequence* mask,
                                            int32_t polarity, IMG_CommandConverter** converter);

bool IMG_CommandConverter_IsValid(const IMG_CommandConverter* converter);
// Drops one use; the last runs the destroy operation.
int IMG_CommandConverter_Release(IMG_CommandConverter* converter);
// Appends a converter at the end of a chain (the chain takes one use).
int IMG_CommandConverter_Append(IMG_CommandConverter* chain, IMG_CommandConverter* converter);
// Re-installs the operations of a converter by its kind.
int IMG_CommandConverter_Rebind(IMG_CommandConverter* converter);
