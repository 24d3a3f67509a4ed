// ICC source profiles: the RGB of an object class can be taken as the colour
// space of a monitor or scanner profile (ICC version 2 layout) and converted
// to sRGB before the device conversion. Profile 1 serves single colours of
// the classes with CM_CLASS_PROFILE1, profile 2 runs of the classes with
// CM_CLASS_PROFILE2.
//
// At set-up each named profile is read into a context: three curves and a
// 3 x 3 matrix (matrix/TRC profiles), or three input curves and a
// 17 x 17 x 17 grid of linear sRGB values (scanner profiles with an A2B0
// lut8 or lut16 table). Matching applies the context in integers and encodes
// the result through the sRGB table.
//
// Profiles are outside data: every count, offset and size is checked against
// the file and the tag before it is read.
#pragma once

#include <cstdint>

#include "CM_ColorParameter.h"
#include "CM_ColorTable.h"
#include "vast/icc.h"

inline constexpr int32_t CM_PROFILE_NONE = -1;  // colours pass unchanged
inline constexpr int32_t CM_PROFILE_MATRIX = 0; // curves and matrix
inline constexpr int32_t CM_PROFILE_GRID = 1;   // curves and grid

// Results of the header check and the reader.
inline constexpr int32_t CM_PROFILE_NO_CONTEXT = -1;
inline constexpr int32_t CM_PROFILE_CANNOT_OPEN = -2;
inline constexpr int32_t CM_PROFILE_SHORT = -3; // header, tag table or tag past the file, or a seek failed
inline constexpr int32_t CM_PROFILE_CLOSE_FAILED = -4;
inline constexpr int32_t CM_PROFILE_NOT_ICC = -5;   // no "acsp"
inline constexpr int32_t CM_PROFILE_UNUSABLE = -6;  // space, class, tags, or a malformed tag
inline constexpr int32_t CM_PROFILE_BAD_PCS = -7;   // neither XYZ nor Lab
inline constexpr int32_t CM_PROFILE_NO_MEMORY = -8; // output memory exhausted

struct CM_ProfileContext {
    const char* path;        // the profile path inside the colour-parameter object
    uint16_t curves[3][256]; // red, green, blue
    int32_t matrix[3][3];    // 16.16: rows red, green, blue out; columns red, green, blue in
    // linear red, green, blue 0..65535; entry 289 r + 17 g + b (blue fastest)
    uint16_t grid[CM_GRID_ENTRIES][3];
    int32_t mode;      // CM_PROFILE_*
    int32_t highlight; // always 0
};

// Reads the profiles named in the block into their contexts (allocated once
// from the object's pool and reused). A profile that cannot be used clears
// its class bit in all three class words. Returns 0.
int32_t CM_LoadProfiles(CM_ColorParameter* object);
// Opens the context's file and checks its 132-byte header: 0 or a code.
int32_t CM_CheckProfileHeader(const CM_ProfileContext* context);
// Reads the context's file into it: 0 or a code; the mode is none on failure.
int32_t CM_ReadProfile(SYS_OutputMemory* pool, CM_ProfileContext* context);
// Converts one colour (bytes blue, green, red) in place; a null context
// leaves it.
void CM_ApplyProfile(const CM_ProfileContext* context, uint8_t* colour);

// The set-up's floating-point pieces.
// XYZ (under the given white) to linear sRGB: the cone adaptation of the
// white to D65 followed by the XYZ-to-sRGB matrix.
void CM_AdaptToSRGB(const float white[3], float out[3][3]);
// Lab to XYZ against the white (X, Y, Z).
void CM_LabToXYZ(float L, float a, float b, const float white[3], float xyz[3]);
// 3 x 3 products in single precision, each partial sum rounded to single.
void CM_MatrixMultiply(const float a[3][3], const float b[3][3], float out[3][3]);
// 0, or -1 for a zero determinant (out is left as it was).
int32_t CM_MatrixInverse(const float m[3][3], float out[3][3]);

// The reader's steps, shared with the graphics library's reader.
// A curve tag (count at 8, 16-bit entries from 12) into 256 entries: count
// 0 the identity, 1 a gamma of entry / 256, 256 the entries, any other
// count resampled. False when the count runs past the tag's `size` bytes.
bool CM_ReadCurveTag(const uint8_t* tag, size_t size, uint16_t out[256]);
// n table entries (n >= 2; 16-bit big-endian when `wide`, else bytes read
// as value x 256) resampled to `count` entries: the ends exact, the others
// interpolated and truncated.
void CM_ResampleCurve(const uint8_t* entries, bool wide, uint32_t n, uint32_t count,
                      uint16_t* out);
// A scanner table's CLUT at (r, g, b), each 0..1, by tetrahedral
// interpolation, each output rounded half up.
void CM_ProfileGridPoint(const vast::icc::Lut& lut, const float coordinate[3], uint32_t out[3]);
// The grid of a scanner table (input tables into `curves`, 3 x 4,096 work
// entries for the output tables) for the connection space `pcs` and the
// media white.
void CM_BuildProfileGrid(const vast::icc::Lut& lut, uint32_t pcs, const float white[3],
                         uint16_t curves[3][256], uint16_t (*grid)[3], uint16_t* work);
// The 16.16 matrix of a matrix/TRC profile from its colorants (rows red,
// green, blue; columns X, Y, Z) and media white.
void CM_BuildProfileMatrix(const float colorants[3][3], const float white[3],
                           int32_t matrix[3][3]);
