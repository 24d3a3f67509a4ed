// The engine context: the object behind a KR_Handle that joins the engine's
// three halves for one document — the imager job that turns drawing calls
// into a display list, the band output (the EdgeSink2 manager) that encodes
// rendered lines, and the output channel that carries the printer stream.
// It is built by KR_Initialize from the six parameter blocks, lives in
// output memory (buffer B), holds the colour-parameter object and the
// resource-parameter library, and carries the job- and page-level
// operations behind KR_StartJob .. KR_EndJob.
//
// Every operation returns 0, -1, or the band output's or output channel's
// own non-zero code, passed through unchanged.
#pragma once

#include <cstdint>

#include "CM_ColorParameter.h"
#include "ENG_Output.h"
#include "ENG_Settings.h"
#include "ES_EdgeSink2Mgr.h"
#include "KR_Parameters.h"
#include "RND_Renderer.h"
#include "SIF_Resource.h"
#include "SYS_Pool.h"

struct IMG_Job;
struct ES_Distributor;

// A render set: the nine words the renderer receives with each page. Word 1
// (index 0) is the colour-mode code; word 9 (index 8) nonzero hands the
// renderer the output handle.
inline constexpr int ENG_RENDER_SET_WORDS = 9;

struct ENG_Context {
    // The band output reads the host object of its settings as this record
    // (the bound resource entries), so it comes first.
    SIF_ResourceHost resources;
    SYS_OutputMemory* outputMemory;
    IMG_Job* job;
    ES_EdgeSink2Mgr* edgeSinkManager;
    // The output descriptor's copy, the spool, file and per-page flags, the
    // EdgeSink type, the spool-output library, the writer, the output object
    // and the four stream sets with their selector.
    ENG_Channel channel;
    RND_OutputLocation outputLocation; // output handle, and a second word set at show page
    uint32_t colorSetSelector;         // EdgeSink block +4
    uint32_t pageColorCode;
    uint32_t colorSetInUse; // 1: render set A
    uint32_t renderSetA[ENG_RENDER_SET_WORDS];
    uint32_t renderSetB[ENG_RENDER_SET_WORDS];
    uint16_t orientation; // 1..4
    int32_t pageCount;    // pages started
    uint16_t turnRule;    // engine block +292
    float extentX;        // page extents for the transform
    float extentY;
    uint16_t outputResolutionX;
    uint16_t outputResolutionY;
    uint16_t inputResolutionX;
    uint16_t inputResolutionY;
    CM_ColorParameter* colorParameter;
    uint32_t bitsPerComponent1; // format set 1 (render set A)
    uint32_t bitsPerComponent2;
    uint32_t trailerLength;
    uint8_t* trailer; // in output memory
    HMODULE resourceLibrary;
    uint32_t layout; // code streams per page (EdgeSink block +228)
    uint16_t rasterWidth;
    uint16_t rasterHeight;
    float printableLeft;
    float printableTop;
    float printableRight;
    float printableBottom;
    uint16_t maxPageWidth;
    uint16_t maxPageHeight;
    uint32_t deviceType;  // the EdgeSink type
    int32_t pageFileOpen; // per-page mode: the page's own file is open
};

// The three zero sizes of the block get their defaults; 0.
int ENG_SetDefaultMemorySizes(KR_EngineParameter* engineParameter);

// Null when any step fails; everything acquired is released again.
ENG_Context* ENG_CreateContext(SYS_OutputMemory* outputMemory,
                               const KR_EngineParameter* engineParameter,
                               const KR_OutputDescriptor* outputDescriptor,
                               const KR_EdgeSinkParameter* edgeSinkParameter,
                               const KR_ColorParameter* colorParameter,
                               const KR_DebugFileName* debugFileName,
                               const KR_ResourceLibraryName* resourceLibraryName);
// Closes the channel, destroys the band output, the output objects and the
// colour object, frees the resource library and destroys output memory
// (its temporary files with it). 0.
int ENG_DestroyContext(ENG_Context* context);
ES_Distributor* ENG_GetEdgeSinkSet(ENG_Context* context);
CM_ColorParameter* ENG_GetColorParameter(ENG_Context* context);
int ENG_SetImagerJob(ENG_Context* context, IMG_Job* job);

int ENG_StartJob(ENG_Context* context, int16_t patternMode);
int ENG_EndJob(ENG_Context* context);
// The blob's payload goes out at once through the output object.
int ENG_SendJobHeader(ENG_Context* context, const JOBTEXTBLOB* blob);
// Keeps a copy of the payload (replacing, and freeing, an earlier one) that
// the job end writes; -1 when output memory has no room, and then no trailer
// is kept at all.
int ENG_SaveJobTrailer(ENG_Context* context, const JOBTEXTBLOB* blob);
int ENG_SetColorParameter(ENG_Context* context, const KR_ColorParameter* block);

// Fills the sink settings, the formatter settings and the context's render
// sets, colour-set selector, layout and bits per component; 0.
int ENG_ReadEdgeSinkParameter(const KR_EdgeSinkParameter* block, ES_EdgeSinkSettings* settings,
                              ENG_Context* context, ES_EdgeSinkSettings* formatterSettings);
// Copies the block, clears its global flags, sets the mapping word and the
// output mode from the colour-mode code of the render set in use and clears
// the gray-luminance bit of the class words. -1 (the copy keeping the
// caller's mode and class words) for a colour-mode code other than 0, 2, 3
// and 4.
int ENG_MapColorParameter(const KR_ColorParameter* block, KR_ColorParameter* copy,
                          ENG_Context* context);

// --- Pages --------------------------------------------------------------------------------

// The page-manager table every page starts with.
inline constexpr int32_t ENG_PAGE_MANAGER_TABLE[4] = {3, 4, 2, 1};

// Orientation, raster size, printable area and plane values of the page;
// in per-page mode its own output; then the page at the imager and at the
// band output. The caller's blocks are only read.
int ENG_StartPage(ENG_Context* context, const KR_PageInfo* pageInfo,
                  const KR_OutputDescriptor* outputDescriptor,
                  const KR_PageParameter* pageParameter);
// Ends the page at the imager and at the band output and closes a per-page
// file, whatever fails; the first failure.
int ENG_EndPage(ENG_Context* context, int32_t pageEndCode);
// Paints the margins outside the printable area white and renders the page.
int ENG_ShowPage(ENG_Context* context);
int ENG_SetAxis(ENG_Context* context, float a, float b, float c, float d, float tx, float ty);
// The transform turned by the page orientation (1 or any unknown value:
// unchanged).
int ENG_OrientTransform(const ENG_Context* context, const float* in, float* out,
                        uint16_t orientation, float extentX, float extentY);
