// Record-or-call: every engine operation of a page passes through one of
// these functions. By the job stream's output mode it calls the engine
// through the call layer (modes 1 and 4), records the operation into the
// stream as a two-letter command followed by its operands, most
// significant byte first (modes 2, 3 and 4; in mode 4 only after the
// engine accepted the call), or does neither (modes 0 and 5). Each returns
// 0 or -1.
//
// Commands with an upper-case second letter carry integer operands, those
// with a lower-case one f32 operands (written as their 32-bit pattern).
// Integer operands recorded in 16 bits are the low 16 bits of the values;
// the engine call gets the full values.
#pragma once

#include "graphics/engine/eng.h"

struct _JOBSTREAM;
typedef struct _JOBSTREAM JOBSTREAM;

// The two-letter command codes this library records.
typedef WORD CMDCODE;
#define CMD_CODE(a, b) static_cast<CMDCODE>((static_cast<unsigned>(a) << 8) | static_cast<BYTE>(b))

// A count of dashes recorded in one byte.
#define CMD_MAX_DASHES 255u
// Points of one recorded line path (a 16-bit count).
#define CMD_MAX_LINE_POINTS 65535u

int cmd_SetRectangleClip(JOBSTREAM* s, LONG x0, LONG y0, LONG x1, LONG y1);     // "AB"
int cmd_SetRectangleClipReal(JOBSTREAM* s, LONG x0, LONG y0, LONG x1, LONG y1); // "Ab"
int cmd_ClipPath(JOBSTREAM* s);                                                // "AC"
int cmd_SetLineWidth(JOBSTREAM* s, LONG width);                                // "AD"
int cmd_SetLineWidthReal(JOBSTREAM* s, float width);                           // "Ad"
int cmd_SetLineCap(JOBSTREAM* s, BYTE cap);                                    // "AE"
int cmd_SetLineJoin(JOBSTREAM* s, BYTE join);                                  // "AF"
int cmd_SetMiterLimit(JOBSTREAM* s, LONG limit);                               // "AG"
int cmd_SetMiterLimitReal(JOBSTREAM* s, float limit);                          // "Ag"
// A line style without a pattern ("AH" and the style byte).
int cmd_SetLineType(JOBSTREAM* s, BYTE style);
// Style 6 with its pattern: "AH" with 16-bit values, "Ah" with reals. More
// than 255 dashes are refused.
int cmd_SetLineTypeDash(JOBSTREAM* s, SHORT unit, DWORD count, const SHORT* dashes);
int cmd_SetLineTypeDashReal(JOBSTREAM* s, float unit, DWORD count, const float* dashes);
int cmd_AdjustStroke(JOBSTREAM* s, BYTE on);         // "AI"
int cmd_SetFillMode(JOBSTREAM* s, BYTE mode);        // "AJ"
int cmd_SetDrawMode(JOBSTREAM* s, BYTE mode);        // "AK"
int cmd_SetRopMode(JOBSTREAM* s, BYTE mode, DWORD code); // "AL"
int cmd_SetSolidColor(JOBSTREAM* s, BYTE target, BYTE space, DWORD packed); // "AM"
// "AN" (origin in 16 bits) or "An" (real): background from the pattern
// background state.
int cmd_SetHatchPattern(JOBSTREAM* s, BOOL real, LONG x, LONG y, BYTE method, BYTE space,
                        DWORD packed, BYTE hatch);
// "AO" or "Ao", polarity 1.
int cmd_SetMaskPattern(JOBSTREAM* s, BOOL real, LONG x, LONG y, BYTE method, BYTE space,
                       DWORD packed, WORD width, WORD height, const BYTE* bits);
int cmd_SetRasterPattern(JOBSTREAM* s, LONG x, LONG y, BYTE method, BYTE space, BYTE depth,
                         WORD width, WORD height, BYTE order, DWORD size,
                         const BYTE* pattern); // "AP"
int cmd_InitClip(JOBSTREAM* s);                        // "AR"
int cmd_SetAxis(JOBSTREAM* s, const float axis[6]);    // "Aa"
int cmd_InitPath(JOBSTREAM* s);                        // "BA"
int cmd_MovePoint(JOBSTREAM* s, SHORT x, SHORT y);     // "BB"
int cmd_MovePointReal(JOBSTREAM* s, float x, float y); // "Bb"
int cmd_ClosePath(JOBSTREAM* s);                       // "BC"
int cmd_DrawPath(JOBSTREAM* s);                        // "BD"
// "BP": count (at most 65,535) points of two 16-bit values.
int cmd_AddLinePath(JOBSTREAM* s, DWORD count, const SHORT* points);
// "Bp": count (at most 65,535) points of two reals.
int cmd_AddLinePathReal(JOBSTREAM* s, DWORD count, const float* points);
// "Bu": count curves (at most 65,535) of three 28.4 fixed-point points,
// recorded and sent as reals.
int cmd_AddBezierPathFix(JOBSTREAM* s, DWORD count, const LONG* points);
int cmd_DrawRectangle(JOBSTREAM* s, LONG x0, LONG y0, LONG x1, LONG y1);          // "CG"
int cmd_DrawRectangleReal(JOBSTREAM* s, float x0, float y0, float x1, float y1);  // "Cg"
int cmd_DrawEllipseArc(JOBSTREAM* s, const float v[6]);                           // "Cc"
int cmd_DrawImageMask(JOBSTREAM* s, const ENGMASKHEADER* header);                 // "Cp"
int cmd_DrawImage(JOBSTREAM* s, const ENGIMAGEHEADER* header);                    // "Cq"
// The data of the last image or mask command, in one or more pieces.
int cmd_SendImageData(JOBSTREAM* s, const void* bytes, DWORD length);
// "DE": the glyph block is a u32 total length (least significant byte
// first) and the rest of the record.
int cmd_DrawDataFont(JOBSTREAM* s, float x, float y, DWORD code, const BYTE* glyph);
// "EA": the job byte holds the pattern mode in bits 6-7.
int cmd_StartJob(JOBSTREAM* s, BYTE jobByte, WORD smoothing, WORD parameter);
int cmd_EndJob(JOBSTREAM* s); // "EB"
int cmd_EndPage(JOBSTREAM* s); // "ED"
// "Ec": the three blocks as they were before the engine saw them.
int cmd_StartPage(JOBSTREAM* s, const BYTE* pageSetup, const BYTE* outputDescriptor,
                  const BYTE* pageBlock);
int cmd_SetPatternResolution(JOBSTREAM* s, BYTE kind, WORD resolution); // "FA"
int cmd_ShowPage(JOBSTREAM* s);                                         // "FB"
int cmd_SetGraphicsMode(JOBSTREAM* s, BYTE fill, BYTE line);            // "FF"
// A job header or trailer blob: to the engine in modes 1 and 4, its
// payload raw into the stream in modes 2 to 4.
int cmd_SendJobText(JOBSTREAM* s, const void* blob, DWORD totalLength, BOOL header);
// Sends nothing anywhere: 0.
int cmd_Discard(JOBSTREAM* s, DWORD length, const void* data);

// Plays one stored page, selected in the page store, whose data the store
// delivers in chunks of at most capacity bytes into buffer (at least 8).
// 0 when the data ended, -1 on a read error, -3 on an unknown code or data
// that ends inside a command, -4 when a command's operands are
// inconsistent or its engine call failed. Zero bytes between commands are
// skipped; the replay never resynchronises after a failure.
int cmd_Replay(JOBSTREAM* stream, WORD capacity, BYTE* buffer);
