#include "RND_DLRasterSupport.h"

#include <cstring>

#include "SYS_Report.h"

const char* const RND_RASTER_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\Renderer\\src\\RND_DLRasterSupport";

namespace {

// One colour word: matched for the class (when there is a tag) and reordered
// (unless identity), its first `bytes` bytes going to their output places.
void ConvertColour(RND_DLRasterSupport* s, uint8_t* colour, int32_t tag, int32_t identity) {
    if (tag >= 0 && s->colour != nullptr) {
        CM_MatchColor(s->colour, colour, tag);
    }
    if (!identity) {
        uint8_t out[4];
        std::memcpy(out, colour, 4);
        for (int32_t i = 0; i < s->outputBytes && i < 4; ++i) {
            out[s->order[i] & 3] = colour[i];
        }
        std::memcpy(colour, out, 4);
    }
}

} // namespace

RND_DLRasterSupport* RND_DLRasterSupport_Create(SYS_JobMemory* jobMemory, int32_t width,
                                                int32_t height, CM_ColorParameter* colour) {
    auto* s = static_cast<RND_DLRasterSupport*>(SYS_Alloc(jobMemory, sizeof(RND_DLRasterSupport)));
    if (s != nullptr) {
        *s = RND_DLRasterSupport{};
        s->jobMemory = jobMemory;
        s->colour = colour;
        s->capacityWidth = width;
        s->capacityHeight = height;
        s->order[0] = 0;
        s->order[1] = 1;
        s->order[2] = 2;
        s->order[3] = 3;
        s->outputBytes = 4;
    }
    return s;
}

int RND_DLRasterSupport_Destroy(RND_DLRasterSupport* support) {
    if (support == nullptr) {
        return 1;
    }
    SYS_Free(support->jobMemory, support);
    return 0;
}

int RND_DLRasterSupport_StartPage(RND_DLRasterSupport* support, int32_t width, int32_t height,
                                  const int32_t* order, int32_t outputBytes, FILE* imageFile) {
    support->pageWidth = width;
    support->pageHeight = height;
    std::memcpy(support->order, order, sizeof(support->order));
    support->outputBytes = outputBytes;
    support->imageFile = imageFile;
    return 0;
}

int RND_DLRasterSupport_EndPage(RND_DLRasterSupport*) {
    return 0;
}

int RND_DLRasterSupport_UpdateLine(RND_DLRasterSupport*, int32_t) {
    return 0;
}

int RND_DLRasterSupport_AddImage(RND_DLRasterSupport*, PM_DLImageRef*, int32_t, int32_t, int32_t) {
    return SYS_ReportFailure(RND_RASTER_MODULE, RND_RASTER_LINE_NO_IMAGES);
}

int RND_DLRasterSupport_ConvertPaint(RND_DLRasterSupport* s, PM_DLPatternRef* pattern, int32_t tag,
                                     int32_t identity) {
    if (pattern->converted == 1) {
        return 0;
    }
    switch (pattern->mode) {
    case PM_PATTERN_TWO_COLOUR:
        ConvertColour(s, pattern->background, tag, identity);
        [[fallthrough]];
    case PM_PATTERN_TRANSPARENT:
        ConvertColour(s, pattern->foreground, tag, identity);
        break;
    case PM_PATTERN_COLOUR: {
        // Width x height 4-byte pixels, in place.
        const size_t n = size_t(pattern->width) * pattern->height;
        if (tag >= 0 && s->colour != nullptr) {
            uint8_t* in[3] = {pattern->pixels, pattern->pixels + 1, pattern->pixels + 2};
            uint8_t* out[4];
            for (int32_t i = 0; i < 4; ++i) {
                out[i] = pattern->pixels + (identity ? i : (s->order[i] & 3));
            }
            const CM_Run source{3, 4, uint32_t(n), in};
            const CM_Run destination{uint16_t(s->outputBytes), int16_t(s->outputBytes), uint32_t(n),
                                     out};
            CM_MatchRun(s->colour, &source, &destination, tag);
        } else if (!identity) {
            for (size_t k = 0; k < n; ++k) {
                ConvertColour(s, pattern->pixels + 4 * k, -1, 0);
            }
        }
        break;
    }
    default:
        return SYS_ReportFailure(RND_RASTER_MODULE, RND_RASTER_LINE_PATTERN_MODE);
    }
    pattern->converted = 1;
    return 0;
}
