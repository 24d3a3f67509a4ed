// Command converters (see IMG_CommandConverter.h).
#include "IMG_CommandConverter.h"

#include <cstring>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandImage.h"
#include "IMG_CommandPath.h"
#include "IMG_RopDataConversionLib.h"

namespace {

// Rewrites recorded drawing commands while a replay sends them to a filter. Every converter starts
// by applying a colour or attribute command to the replay's attribute set, then either builds a
// replacement command and sends it straight to the filter, or lets the original travel on along
// its chain. The brushes and draw mode needed for a rewrite are read back from that set, so
// commands must arrive in recorded order. The clip converter also keeps state in the filter
// between commands, which is why a replay has to call Finish after the last one. Converters and
// patterns are counted by uses, while a clip mask is only borrowed.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CommandConverter";

// Installed for the kinds that leave nothing open in the filter between commands.
int FinishNothing(IMG_CommandConverter*, IMG_CommandFilter*) {
    return 0;
}

// Expects the count to have reached zero already, so it is run through
// IMG_CommandConverter_Release and refuses a converter that is still in use. A failed release of
// something held is reported in the result, but the block itself is freed all the same.
int DestroyConverter(IMG_CommandConverter* c) {
    if (c == nullptr || c->context == nullptr || c->uses != 0) {
        return -1;
    }
    int result = 0;
    // Gives back the use that Append took. When it was the last one, the next converter is
    // destroyed here too, and so on down the chain.
    if (c->next != nullptr && IMG_CommandConverter_Release(c->next) != 0) {
        result = -1;
    }
    // The pattern is the one counted object besides the chain link. The mask sequence of a clip
    // converter is not released here, because its creator takes no use of it.
    if (c->kind == IMG_CONVERTER_SC_TO_PM) {
        IMG_Command* pattern = reinterpret_cast<IMG_CommandConverterScToPm*>(c)->pattern;
        if (pattern != nullptr && IMG_Command_Release(pattern) != 0) {
            result = -1;
        }
    }
    SYS_Free(c->context->jobMemory, c);
    return result;
}

// K must have its base as first member, since the operations cast between the two. The result
// carries one use for the caller but no operations yet; the creator has to call
// IMG_CommandConverter_Rebind before handing it out.
template <typename K>
K* NewConverter(IMG_JobContext* context, const char* name, int line, int32_t kind) {
    if (context == nullptr) {
        return nullptr;
    }
    auto* k = static_cast<K*>(IMG_Command_AllocObject(context, sizeof(K), name, kModule, line));
    if (k == nullptr) {
        return nullptr;
    }
    // Zeroing gives the later code its starting state: no next converter, no pattern, and no mask
    // clip active.
    std::memset(static_cast<void*>(k), 0, sizeof(K));
    k->base.context = context;
    k->base.uses = 1;
    k->base.kind = kind;
    return k;
}

// Keeps the replay's attribute set in step with the colour and attribute
// commands that pass, so the brushes a converter reads and restores are the
// ones in force at that command.
int Track(IMG_DrawingAttribute* set, IMG_Command* c) {
    // A replay without an attribute set is accepted here; the steps that cannot do without one
    // test for it themselves.
    if (set == nullptr ||
        (c->classMask & (IMG_COMMAND_CLASS_COLOR | IMG_COMMAND_CLASS_ATTRIBUTE)) == 0) {
        return 0;
    }
    return IMG_DrawingAttribute_Apply(set, c);
}

// Hands a command to the next converter of the chain, or executes it.
int PassOn(IMG_CommandConverter* self, IMG_DrawingAttribute* set, IMG_Command* c,
           IMG_CommandFilter* next, int32_t handOver) {
    // A chained converter needs the set, so a missing one is an error only when there is a next
    // converter. handOver is forwarded unchanged, which leaves the decision about the command's
    // data to the final Execute.
    if (self->next != nullptr) {
        if (set == nullptr) {
            return -1;
        }
        return self->next->Execute(self->next, set, c, next, handOver);
    }
    return c->Execute(c, next, handOver) == 0 ? 0 : -1;
}

// Executes a command made here (its data handed over) and drops it.
int SendMade(IMG_Command* c, IMG_CommandFilter* next) {
    if (c == nullptr) {
        return -1;
    }
    // The made command is released even when Execute failed. Callers therefore must not free its
    // buffers after this call, whatever it answers; they free them only when the command could not
    // be created.
    const int r = c->Execute(c, next, 1);
    const int released = IMG_Command_Release(c);
    return r == 0 && released == 0 ? 0 : -1;
}

// Copies the matrix and the pixel size unchanged, so the mask lands exactly where the image would
// have been drawn. The size in bytes comes from the converted bits, not from the image.
IMG_ImageMaskDescriptor MaskDescriptorFrom(const IMG_ImageDescriptor& d, uint32_t size,
                                       int32_t polarity, uint8_t maskFlag) {
    IMG_ImageMaskDescriptor m{};
    m.x = d.x, m.y = d.y, m.a = d.a, m.b = d.b, m.c = d.c, m.d = d.d, m.tx = d.tx, m.ty = d.ty;
    m.width = d.width;
    m.height = d.height;
    m.dataSize = size;
    m.invertedPolarity = uint32_t(polarity);
    m.keepOnePixel = maskFlag;
    m.flag = 1;
    return m; // a converted mask is never smoothed
}

// The black-and-white bits of a recorded image.
int ImageBits(IMG_Command* image, IMG_RopMask* mask) {
    // Fails for an image that cannot be presented as a pixel map. After success the buffer in mask
    // belongs to the caller, who hands it to a new command or frees it in the job memory.
    IMG_RopPixelMap map;
    if (!IMG_Command_DrawImage_PixelMap(image, &map)) {
        return -1;
    }
    *mask = IMG_RopMask{};
    return IMG_RopData_ToMask(&map, mask);
}

// --- DiToDm ----------------------------------------------------------------------------------

int DiToDmExecute(IMG_CommandConverter* self, IMG_DrawingAttribute* set, IMG_Command* x,
                  IMG_CommandFilter* next, int32_t handOver) {
    auto* k = reinterpret_cast<IMG_CommandConverterDiToDm*>(self);
    if (!IMG_Command_IsValid(x) || next == nullptr || Track(set, x) != 0) {
        return -1;
    }
    // Only images are rewritten; path, clip and other commands keep their form.
    if (x->code != IMG_CODE_DRAW_IMAGE) {
        return PassOn(self, set, x, next, handOver);
    }
    // This colour goes directly to the filter and is deliberately not applied to the set. The set
    // thus still holds the source's own brush, which is what the end of this function reads to
    // undo the colour.
    if (k->colourFlag) {
        IMG_SolidColor colour{{k->colour[0], k->colour[1], k->colour[2]}};
        if (SendMade(IMG_Command_SetSolidColor_Create(self->context, 0, k->colourValue, &colour),
                     next) != 0) {
            return -1;
        }
    }
    IMG_RopMask bits;
    if (ImageBits(x, &bits) != 0) {
        return -1;
    }
    // Inverted bits swap the meaning of 0 and 1, so the polarity is swapped with them to keep the
    // same pixels painted: a polarity of 1 becomes 0 for inverted bits and stays 1 otherwise.
    const int32_t polarity = bits.inverted ? 1 - k->polarity : k->polarity;
    const IMG_ImageMaskDescriptor record = MaskDescriptorFrom(
        reinterpret_cast<IMG_Command_DrawImage*>(x)->descriptor, bits.size, polarity, k->maskFlag);
    IMG_Command* made = IMG_Command_DrawImageMask_Create(self->context, &record, bits.buffer, 1);
    if (made == nullptr) {
        // Ownership of the bits passes only with a created command, so they are still ours to free
        // here.
        if (bits.buffer != nullptr) {
            SYS_Free(self->context->jobMemory, bits.buffer);
        }
        return -1;
    }
    if (SendMade(made, next) != 0) {
        return -1;
    }
    if (k->colourFlag) {
        // The brush in force before the colour above is back.
        IMG_Command* brush = nullptr;
        // The brush belongs to the set, so it is executed with handOver 0 and keeps its data for
        // later commands. Without a set there is nothing to restore from, and the call fails.
        if (set == nullptr || IMG_DrawingAttribute_GetBrush(set, 0, &brush) != 0 ||
            !IMG_Command_IsValid(brush) || brush->Execute(brush, next, 0) != 0) {
            return -1;
        }
    }
    return 0;
}

// --- ScToPm ----------------------------------------------------------------------------------

// The pattern's bits and whether they came out inverted.
int PatternBits(IMG_CommandConverterScToPm* k, IMG_RopMask* bits, uint16_t* width, uint16_t* height,
                float* startX, float* startY) {
    // Turns either kind of pattern into one-bit data with its size and start point. It may fail
    // with a buffer already in bits, so the caller has to look at bits.buffer on failure as well.
    IMG_Command* p = k->pattern;
    *bits = IMG_RopMask{};
    // Tested at every use, because the creator takes any valid command. The conversion below
    // relies on it: the data must be there and hold all pixels of the stated size.
    if (!IMG_CommandConverterScToPm_Accepts(p)) {
        return -1;
    }
    if (p->code == IMG_CODE_SET_RASTER_PATTERN) {
        auto* r = reinterpret_cast<IMG_Command_SetRasterPattern*>(p);
        const IMG_RasterPatternDescriptor& d = r->descriptor;
        IMG_RopPixelMap map{};
        map.context = p->context;
        map.colorType = d.colorSpace;
        // Component order matters for three-component pixels only; grey data gets the fixed order
        // 1. The 8 bits per sample are certain because the acceptance test demands a depth of 8.
        map.order = d.colorSpace == 0 ? d.order : 1;
        map.bitsPerSample = 8;
        map.width = d.width;
        map.height = d.height;
        map.data = static_cast<const uint8_t*>(r->data);
        if (IMG_RopData_ToMask(&map, bits) != 0) {
            return -1;
        }
        *width = d.width, *height = d.height, *startX = d.startX, *startY = d.startY;
        return 0;
    }
    if (p->code == IMG_CODE_SET_MASK_PATTERN) {
        auto* r = reinterpret_cast<IMG_Command_SetMaskPattern*>(p);
        const IMG_MaskPatternDescriptor& d = r->descriptor;
        // An empty mask pattern is legal and leaves the buffer null.
        if (d.size != 0) {
            bits->buffer = IMG_Command_AllocBuffer(p->context, d.size, kModule, __LINE__);
            if (bits->buffer == nullptr) {
                return -1;
            }
            // Copied rather than borrowed, since the new command hands its bits over to the filter
            // while the recorded pattern is needed again for the next drawing.
            std::memcpy(bits->buffer, r->data, d.size);
        }
        bits->size = d.size;
        const bool first = d.transparent == 1;
        const int32_t space = int32_t(first ? d.foregroundSpace : d.backgroundSpace);
        // The new pattern must mark the pixels the old one painted black.
        // The bits pick the foreground under the pattern's own polarity
        // word, so a black foreground keeps that word and a black
        // background flips it (inverted bits get word 1 over the base 0).
        const bool black =
            IMG_DrawingAttribute_IsBlackColour(space, first ? d.foreground : d.background);
        bits->inverted = (black == (d.invertedPolarity == 1)) ? 1 : 0;
        *width = d.width, *height = d.height, *startX = d.startX, *startY = d.startY;
        return 0;
    }
    return -1;
}

} // namespace

// Pure test without side effects, usable before a converter is created as well as by PatternBits.
bool IMG_CommandConverterScToPm_Accepts(const IMG_Command* pattern) {
    if (pattern == nullptr) {
        return false;
    }
    if (pattern->code == IMG_CODE_SET_RASTER_PATTERN) {
        auto* r = reinterpret_cast<const IMG_Command_SetRasterPattern*>(pattern);
        const IMG_RasterPatternDescriptor& d = r->descriptor;
        // The product is formed in 64 bits so that large dimensions cannot wrap and pass as small.
        // An 8 by 8 three-component pattern needs 192 bytes, which is a multiple of 8 already; a 5
        // by 5 grey one needs 25, so its data must be padded to at least 32.
        return d.depth == 8 && (d.colorSpace == 0 || d.colorSpace == 1) && d.size % 8 == 0 &&
               r->data != nullptr &&
               uint64_t(d.width) * d.height * (d.colorSpace == 0 ? 3 : 1) <= d.size;
    }
    if (pattern->code == IMG_CODE_SET_MASK_PATTERN) {
        auto* r = reinterpret_cast<const IMG_Command_SetMaskPattern*>(pattern);
        return r->descriptor.size == 0 || r->data != nullptr;
    }
    return false;
}

namespace {

// Sends the pattern in the colour of one brush. The index which selects the brush in the set and
// is given to the new mask pattern as well, so the pattern takes the place of the brush it was
// coloured from.
int ScToPmBrush(IMG_CommandConverterScToPm* k, IMG_DrawingAttribute* set, int32_t which,
                IMG_CommandFilter* next) {
    IMG_Command* brush = nullptr;
    // Only a solid colour can be carried into the pattern. If the brush in force is already a
    // pattern, the replay fails instead of drawing in a wrong colour.
    if (IMG_DrawingAttribute_GetBrush(set, which, &brush) != 0 || brush == nullptr ||
        brush->code != IMG_CODE_SET_SOLID_COLOR) {
        return -1;
    }
    const auto* solid = reinterpret_cast<IMG_Command_SetSolidColor*>(brush);
    IMG_RopMask bits;
    uint16_t width = 0, height = 0;
    float startX = 0, startY = 0;
    // The bits are produced afresh for every call, because each made command gives its buffer
    // away.
    if (PatternBits(k, &bits, &width, &height, &startX, &startY) != 0) {
        if (bits.buffer != nullptr) {
            SYS_Free(k->base.context->jobMemory, bits.buffer);
        }
        return -1;
    }
    IMG_MaskPatternDescriptor record{};
    record.startX = startX;
    record.startY = startY;
    record.width = width;
    record.height = height;
    record.size = bits.size;
    record.owned = 1;
    record.foregroundSpace = record.backgroundSpace = uint32_t(solid->colorType);
    // Three colour bytes are copied; the background keeps the zeros from the initialiser but
    // shares the colour space.
    std::memcpy(record.foreground, solid->colour.value, 3);
    // Transparent: the brush colour lands on the pattern's marked pixels
    // only and the rest of the destination stays, as the AND/XOR pair it
    // replaces left it (an opaque pattern would paint its ground black).
    record.transparent = 0;
    // Inverted bits need the opposite of the base polarity: base 0 gives 1 and base 1 gives 0.
    // Bits that are not inverted take the base as it is.
    record.invertedPolarity =
        bits.inverted ? (k->polarityBase != 1 ? 1u : 0u) : uint32_t(k->polarityBase);
    IMG_Command* made =
        IMG_Command_SetMaskPattern_Create(k->base.context, which, &record, bits.buffer, 1);
    if (made == nullptr) {
        if (bits.buffer != nullptr) {
            SYS_Free(k->base.context->jobMemory, bits.buffer);
        }
        return -1;
    }
    return SendMade(made, next);
}

int ScToPmExecute(IMG_CommandConverter* self, IMG_DrawingAttribute* set, IMG_Command* x,
                  IMG_CommandFilter* next, int32_t handOver) {
    auto* k = reinterpret_cast<IMG_CommandConverterScToPm*>(self);
    if (!IMG_Command_IsValid(x) || next == nullptr || Track(set, x) != 0) {
        return -1;
    }
    // The colour is not lost: Track has just stored it in the set, where ScToPmBrush finds it at
    // the next drawing. The test is for equality, so a command that carries further class bits
    // besides colour still goes through.
    if (x->classMask == IMG_COMMAND_CLASS_COLOR) {
        return 0; // the brushes reach the filter as mask patterns only
    }
    // The patterns must reach the filter before the drawing that uses them, so they are sent ahead
    // of every drawing and image command. Path and clip commands do not trigger them.
    if ((x->classMask & (IMG_COMMAND_CLASS_DRAWING | IMG_COMMAND_CLASS_IMAGE)) != 0) {
        int32_t mode = 0;
        if (set == nullptr || IMG_DrawingAttribute_GetDrawMode(set, &mode) != 0) {
            return -1;
        }
        // Draw mode 0 uses brush 0, mode 1 uses brush 1, and mode 2 needs both, so two patterns
        // are sent in that case. Other modes send none.
        if ((mode == 0 || mode == 2) && ScToPmBrush(k, set, 0, next) != 0) {
            return -1;
        }
        if ((mode == 1 || mode == 2) && ScToPmBrush(k, set, 1, next) != 0) {
            return -1;
        }
    }
    return PassOn(self, set, x, next, handOver);
}

// --- DiColor ---------------------------------------------------------------------------------

int DiColorExecute(IMG_CommandConverter* self, IMG_DrawingAttribute* set, IMG_Command* x,
                   IMG_CommandFilter* next, int32_t handOver) {
    // Replaces an image by a one-bit image with a two-entry palette, one entry in the converter's
    // colour and the other black or white. Both buffers belong to this function until the new
    // command exists.
    auto* k = reinterpret_cast<IMG_CommandConverterDiColor*>(self);
    if (!IMG_Command_IsValid(x) || next == nullptr || Track(set, x) != 0) {
        return -1;
    }
    if (x->code != IMG_CODE_DRAW_IMAGE) {
        return PassOn(self, set, x, next, handOver);
    }
    IMG_RopMask bits;
    if (ImageBits(x, &bits) != 0) {
        return -1;
    }
    auto* palette =
        static_cast<uint8_t*>(IMG_Command_AllocBuffer(self->context, 6, kModule, __LINE__));
    if (palette == nullptr) {
        SYS_Free(self->context->jobMemory, bits.buffer);
        return -1;
    }
    const uint8_t background = k->blackBackground ? 0 : 255;
    // Entry 0 starts at byte 0 and entry 1 at byte 3. On a black background with bits that are not
    // inverted the colour goes to entry 1 and black to entry 0; inverted bits exchange the two. On
    // a white background it is the other way round: plain bits put the colour in entry 0 and white
    // in entry 1.
    uint8_t* colourEntry = palette + ((k->blackBackground != 0) == (bits.inverted != 0) ? 0 : 3);
    uint8_t* otherEntry = colourEntry == palette ? palette + 3 : palette;
    std::memcpy(colourEntry, k->colour, 3);
    std::memset(otherEntry, background, 3);
    // Starting from the source descriptor keeps placement and dimensions; the fields that describe
    // the pixel data are then replaced to match the new bits and palette.
    IMG_ImageDescriptor d = reinterpret_cast<IMG_Command_DrawImage*>(x)->descriptor;
    d.colorSpace = 2;
    d.order = 1;
    d.imageDataDepth = 1;
    d.imageSize = bits.size;
    // The row length follows from the converted data: 20 bytes for 10 rows give 2 bytes per row.
    // The test avoids dividing by zero for an image without rows.
    d.bytesPerRow = uint16_t(d.height != 0 ? bits.size / d.height : 0);
    d.maskSize = 0;
    d.paletteEntries = 2;
    d.paletteByteSize = 6;
    d.ownsData = d.ownsPalette = 1;
    IMG_Command* made =
        IMG_Command_DrawImage_Create(self->context, &d, nullptr, palette, bits.buffer, 1);
    if (made == nullptr) {
        SYS_Free(self->context->jobMemory, bits.buffer);
        SYS_Free(self->context->jobMemory, palette);
        return -1;
    }
    return SendMade(made, next);
}

// --- Ic --------------------------------------------------------------------------------------

int32_t* ClipModeOf(IMG_Command* c) {
    // Answers a pointer into the command itself, so the caller can change the mode in place. Null
    // means the command carries no clip mode, which includes InitClip.
    if (c->code == IMG_CODE_CLIP_PATH) {
        return &reinterpret_cast<IMG_Command_ClipPath*>(c)->mode;
    }
    if (c->code == IMG_CODE_SET_RECTANGLE_CLIP) {
        return &reinterpret_cast<IMG_Command_SetRectangleClip*>(c)->mode;
    }
    return nullptr;
}

// Puts the mask clip over whatever clip the filter holds now.
int EstablishMaskClip(IMG_CommandConverterIc* k, IMG_DrawingAttribute* set,
                      IMG_CommandFilter* next) {
    // Once the mask clip has been built, the filter holds a saved copy of it. Restoring brings
    // that copy back, and saving again at once keeps one copy for the next clip change and for the
    // single restore in IcFinish.
    if (k->clipActive) {
        return next->ops.RestoreClip(next) == 0 && next->ops.SaveClip(next) == 0 ? 0 : -1;
    }
    if (set == nullptr) {
        return -1;
    }
    // Playing the mask may send attribute commands of its own to the filter. The copy is taken
    // beforehand, and the attributes reported in changed are sent from it afterwards, so the
    // source continues with its own settings.
    IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(set);
    if (copy == nullptr) {
        return -1;
    }
    uint32_t changed = 0;
    int result = IMG_CommandSequence_ExecuteAsClip(k->mask, next, k->polarity, false, &changed);
    if (result == 0) {
        result = IMG_DrawingAttribute_Send(copy, changed, next);
    }
    IMG_DrawingAttribute_Destroy(copy);
    if (result == 0) {
        // Saved only after the attributes are back. clipActive is set last, so a failure on the
        // way does not leave a restore pending for a clip that was not saved.
        result = next->ops.SaveClip(next) == 0 ? 0 : -1;
    }
    if (result == 0) {
        k->clipActive = 1;
    }
    return result;
}

int IcExecute(IMG_CommandConverter* self, IMG_DrawingAttribute* set, IMG_Command* x,
              IMG_CommandFilter* next, int32_t handOver) {
    auto* k = reinterpret_cast<IMG_CommandConverterIc*>(self);
    if (!IMG_Command_IsValid(x) || next == nullptr || Track(set, x) != 0) {
        return -1;
    }
    // Mode 1 combines with the clip in force and so cannot reach outside the mask; it needs no
    // rewrite. Mode 2 replaces the clip and would discard the mask, so it is turned into three
    // steps: reset, mask clip, then the command's own clip in mode 1.
    if (int32_t* mode = ClipModeOf(x)) {
        if (*mode == 1) {
            return x->Execute(x, next, handOver) == 0 ? 0 : -1;
        }
        if (*mode != 2) {
            return -1;
        }
        if (next->ops.InitClip(next) != 0 || EstablishMaskClip(k, set, next) != 0) {
            return -1;
        }
        *mode = 1; // combined with the mask clip instead of replacing it
        // The result is kept until mode 2 is written back, because the command belongs to the
        // recording and must read the same at the next replay, even after a failure.
        const int r = x->Execute(x, next, handOver);
        *mode = 2;
        return r == 0 ? 0 : -1;
    }
    // The source's reset is carried out as it stands, but it also drops the mask clip, which has
    // to follow at once.
    if (x->code == IMG_CODE_INIT_CLIP) {
        if (x->Execute(x, next, handOver) != 0) {
            return -1;
        }
        return EstablishMaskClip(k, set, next);
    }
    return PassOn(self, set, x, next, handOver);
}

int IcFinish(IMG_CommandConverter* self, IMG_CommandFilter* next) {
    auto* k = reinterpret_cast<IMG_CommandConverterIc*>(self);
    int result = 0;
    // Undoes the one save left open by EstablishMaskClip. The flag is cleared first, so a second
    // Finish does not restore again, and the next converter is finished even if the restore fails.
    if (k->clipActive) {
        k->clipActive = 0;
        result = next->ops.RestoreClip(next) == 0 ? 0 : -1;
    }
    if (self->next != nullptr && self->next->Finish(self->next, next) != 0) {
        result = -1;
    }
    return result;
}

} // namespace

// Destroy and Finish are set by IMG_CommandConverter_Rebind, so a converter that was allocated but
// not yet bound counts as invalid.
bool IMG_CommandConverter_IsValid(const IMG_CommandConverter* c) {
    return c != nullptr && c->context != nullptr && c->Destroy != nullptr && c->Finish != nullptr;
}

int IMG_CommandConverter_Release(IMG_CommandConverter* c) {
    if (!IMG_CommandConverter_IsValid(c) || c->uses == 0) {
        return -1;
    }
    // When the count reaches zero the converter is gone, whatever the result says; the pointer
    // must not be used afterwards.
    if (--c->uses == 0) {
        return c->Destroy(c);
    }
    return 0;
}

int IMG_CommandConverter_Append(IMG_CommandConverter* chain, IMG_CommandConverter* converter) {
    // The upper limit keeps the 8-bit use count far from wrapping to zero, which would look like
    // an unused converter.
    if (!IMG_CommandConverter_IsValid(chain) || !IMG_CommandConverter_IsValid(converter) ||
        converter->uses >= 127) {
        return -1;
    }
    // The converter brings along any chain already hanging from it. It must not be part of this
    // chain yet, or the links would form a loop. The caller keeps its own use and still has to
    // release it.
    IMG_CommandConverter* last = chain;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = converter;
    ++converter->uses;
    return 0;
}

// Called by the creators, and usable again whenever the function pointers have to be set anew. It
// works from kind alone, leaves the other fields untouched and continues through the whole chain;
// an unknown kind fails.
int IMG_CommandConverter_Rebind(IMG_CommandConverter* c) {
    if (c == nullptr || c->context == nullptr) {
        return -1;
    }
    c->Destroy = DestroyConverter;
    c->Finish = FinishNothing;
    switch (c->kind) {
    case IMG_CONVERTER_DI_TO_DM:
        c->Execute = DiToDmExecute;
        break;
    case IMG_CONVERTER_SC_TO_PM:
        c->Execute = ScToPmExecute;
        break;
    case IMG_CONVERTER_DI_COLOR:
        c->Execute = DiColorExecute;
        break;
    case IMG_CONVERTER_IC:
        c->Execute = IcExecute;
        // Replaces the default set above, because this kind has a clip to give back.
        c->Finish = IcFinish;
        break;
    default:
        return -1;
    }
    return c->next != nullptr ? IMG_CommandConverter_Rebind(c->next) : 0;
}

IMG_CommandConverter* IMG_CommandConverterDiToDm_Create(IMG_JobContext* context, int32_t polarity,
                                                        int32_t colourFlag, int32_t colourValue,
                                                        const uint8_t* colour, int32_t maskFlag) {
    // A colour must be given exactly when colourFlag is 1; a flag of 0 with a colour, or 1
    // without, is refused.
    if ((polarity != 0 && polarity != 1) || (colourFlag != 0 && colourFlag != 1) ||
        (colourFlag == 1) != (colour != nullptr) || (maskFlag != 0 && maskFlag != 1)) {
        return nullptr;
    }
    auto* k = NewConverter<IMG_CommandConverterDiToDm>(context, "IMG_CommandConverterDiToDm",
                                                       __LINE__, IMG_CONVERTER_DI_TO_DM);
    if (k == nullptr) {
        return nullptr;
    }
    k->polarity = polarity;
    k->colourFlag = uint8_t(colourFlag);
    k->colourValue = colourValue;
    if (colour != nullptr) {
        std::memcpy(k->colour, colour, 3);
    }
    k->maskFlag = uint8_t(maskFlag);
    IMG_CommandConverter_Rebind(&k->base);
    return &k->base;
}

IMG_CommandConverter* IMG_CommandConverterScToPm_Create(IMG_JobContext* context,
                                                        IMG_Command* pattern,
                                                        int32_t polarityBase) {
    if (context == nullptr || !IMG_Command_IsValid(pattern)) {
        return nullptr;
    }
    auto* k = NewConverter<IMG_CommandConverterScToPm>(context, "IMG_CommandConverterScToPm",
                                                       __LINE__, IMG_CONVERTER_SC_TO_PM);
    if (k == nullptr) {
        return nullptr;
    }
    // Takes a use of the pattern, so the caller may release its own. On failure no use was taken
    // and freeing the block is enough; DestroyConverter would refuse it, as its count is still 1.
    if (IMG_Command_AddRef(&k->pattern, pattern) != 0) {
        SYS_Free(context->jobMemory, k);
        return nullptr;
    }
    k->polarityBase = polarityBase;
    IMG_CommandConverter_Rebind(&k->base);
    return &k->base;
}

IMG_CommandConverter* IMG_CommandConverterDiColor_Create(IMG_JobContext* context,
                                                         int32_t colourValue, const uint8_t* colour,
                                                         uint8_t blackBackground) {
    if (colour == nullptr) {
        return nullptr;
    }
    auto* k = NewConverter<IMG_CommandConverterDiColor>(context, "IMG_CommandConverterDiColor",
                                                        __LINE__, IMG_CONVERTER_DI_COLOR);
    if (k == nullptr) {
        return nullptr;
    }
    k->colourValue = colourValue;
    // The colour is copied, so the caller's bytes need not outlive this call.
    std::memcpy(k->colour, colour, 3);
    k->blackBackground = blackBackground;
    IMG_CommandConverter_Rebind(&k->base);
    return &k->base;
}

IMG_CommandConverter* IMG_CommandConverterIc_Create(IMG_JobContext* context,
                                                    IMG_CommandSequence* mask, int32_t polarity) {
    // The polarity has to fit the kind of mask: 2 goes with kind 0, and 0 or 1 with kind 1. Other
    // pairs give no converter.
    if (!IMG_CommandSequence_IsValid(mask) ||
        !((mask->kind == 0 && polarity == 2) ||
          (mask->kind == 1 && (polarity == 0 || polarity == 1)))) {
        return nullptr;
    }
    auto* k = NewConverter<IMG_CommandConverterIc>(context, "IMG_CommandConverterIc", __LINE__,
                                                   IMG_CONVERTER_IC);
    if (k == nullptr) {
        return nullptr;
    }
    // Stored without taking a use, so the sequence must outlive the converter.
    k->mask = mask;
    k->polarity = polarity;
    IMG_CommandConverter_Rebind(&k->base);
    return &k->base;
}

int IMG_CommandSequence_CreateClipConverter(IMG_CommandSequence* source, IMG_CommandSequence* mask,
                                            int32_t polarity, IMG_CommandConverter** converter) {
    if (!IMG_CommandSequence_IsValid(source) || converter == nullptr) {
        return -1;
    }
    *converter = nullptr;
    // Success with a null converter means that none is needed, so callers have to look at the
    // pointer as well as the result.
    if (IMG_CommandSequence_ClipRestarts(source) == 0) {
        return 0;
    }
    *converter = IMG_CommandConverterIc_Create(source->context, mask, polarity);
    return *converter != nullptr ? 0 : -1;
}
