// A KT40 encoder stage on its own, as a formatter drives it: a band store
// with the margins of encoder type 2, a spool stream with read-back whose
// committed bytes are kept, and a resource host that answers with a
// strategy table the test chooses. Lines are described as spans (solid
// colours or raster pixels, with their object tags). Also the working
// pixels a KT40 decoder rebuilds from a source pixel.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ES_KT40Encoder.h"
#include "ES_Stream.h"
#include "ES_Types.h"
#include "SIF_Resource.h"

namespace kt40_test {

// --- strategy tables ----------------------------------------------------------

struct Table {
    ES_KT40StrategyEntry entries[ES_KT40_STRATEGY_COUNT];
};
static_assert(sizeof(Table) == SIF_KT40_SET_BYTES * SIF_KT40_SETS);

// Every strategy: ratios 0.5 (a line and a page may take twice their raw
// size), one parameter set, tolerance 0, all candidates, DS40 block 1.
inline Table LosslessTable() {
    Table t{};
    for (ES_KT40StrategyEntry& e : t.entries) {
        e.lineRatio = 0.5f;
        e.pageRatio = 0.5f;
        e.setCount = 1;
        for (ES_KT40ParameterSet& s : e.sets) {
            s = {0, 0, 0x1F, 0x1F, 0, 1};
        }
    }
    return t;
}

// --- lines ----------------------------------------------------------------------

// One span of a test line: x0..x1, its object tag, and either a solid colour
// or raster pixels (x1 - x0 + 1 values, byte 0 lowest).
struct Span {
    int x0 = 0;
    int x1 = 0;
    int tag = 0;
    uint32_t colour = 0;
    std::vector<uint32_t> pixels; // raster when not empty
    bool sameAbove = false;
};
using SourceLine = std::vector<Span>;

inline Span Solid(int x0, int x1, uint32_t colour, int tag = 0) {
    Span s;
    s.x0 = x0;
    s.x1 = x1;
    s.colour = colour;
    s.tag = tag;
    return s;
}

inline Span Raster(int x0, std::vector<uint32_t> pixels, int tag = 2) {
    Span s;
    s.x0 = x0;
    s.x1 = x0 + int(pixels.size()) - 1;
    s.pixels = std::move(pixels);
    s.tag = tag;
    return s;
}

// Writes the spans into a band-store line (pixels of `bytes` bytes each).
inline void Fill(ES_Line* line, const SourceLine& source, int bytes) {
    line->edgeCount = int32_t(source.size());
    bool raster = false;
    for (size_t i = 0; i < source.size(); ++i) {
        const Span& s = source[i];
        ES_Edge& e = line->edges[i];
        e.flags = s.tag | (s.sameAbove ? ES_FLAG_SAME_ABOVE : 0);
        e.x0 = int16_t(s.x0);
        e.x1 = int16_t(s.x1);
        if (s.pixels.empty()) {
            std::memcpy(e.paint.colour, &s.colour, 4);
        } else {
            raster = true;
            e.flags |= ES_FLAG_RASTER;
            e.paint.pixels = line->pixels + s.x0 * bytes;
            for (size_t k = 0; k < s.pixels.size(); ++k) {
                std::memcpy(e.paint.pixels + k * bytes, &s.pixels[k], size_t(bytes));
            }
        }
    }
    line->rasterMode = !raster ? 0 : source.size() == 1 ? 1 : 2;
}

// The pixel value and tag at x of a test line.
inline uint32_t ValueAt(const SourceLine& line, int x, int* tag = nullptr) {
    for (const Span& s : line) {
        if (x >= s.x0 && x <= s.x1) {
            if (tag != nullptr) {
                *tag = s.tag;
            }
            return s.pixels.empty() ? s.colour : s.pixels[size_t(x - s.x0)];
        }
    }
    return 0;
}

// The working pixel of an element type as a decoder rebuilds it, and how
// many of its bytes every decoder rebuilds.
inline std::array<uint8_t, 4> Working(uint32_t type, uint32_t value, int tag) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                          uint8_t(value >> 24)};
    const uint8_t level = tag == 2 ? 255 : 0;
    switch (type) {
    case 0:
        return {b[0], 0, 0, 0};
    case 4:
        return {b[0], b[1], b[2], 0};
    case 5:
        return {b[1], b[2], b[3], 0};
    case 31:
        return {b[0], b[1], b[2], level};
    case 55:
        return {level, b[1], b[2], b[3]};
    default:
        return {b[0], b[1], b[2], b[3]};
    }
}
inline int WorkingBytes(uint32_t type) {
    return type == 0 ? 1 : type == 4 || type == 5 ? 3 : 4;
}

// --- the rig ----------------------------------------------------------------------

// What the stream commits (a page's code) goes here.
inline std::vector<uint8_t>& Committed() {
    static std::vector<uint8_t> bytes;
    return bytes;
}
inline BOOL CaptureWriter(HANDLE, LPVOID data, DWORD size, LPDWORD written) {
    const auto* p = static_cast<const uint8_t*>(data);
    Committed().insert(Committed().end(), p, p + size);
    *written = size;
    return TRUE;
}

// The table every request of category 100 answers with.
inline Table& HostTable() {
    static Table table;
    return table;
}
inline void* HostBuffer(int32_t, int32_t) {
    return &HostTable();
}
inline int32_t HostNumber(int32_t, int32_t) {
    return 0;
}

class Rig {
  public:
    // `format` is the side's format set and the raster format; `word` the
    // depth word (tag depth, tag flag in the top byte); `writer` takes what
    // the stream commits.
    Rig(SYS_OutputMemory* pool, int width, const ES_PixelFormat& format, uint32_t word,
        int32_t mode, const Table& table, int lines = 8, int32_t streamBytes = 0,
        ES_WriteFn writer = CaptureWriter)
        : pool_(pool), format_(format), width_(width) {
        HostTable() = table;
        host_.getBuffer = HostBuffer;
        host_.getNumber = HostNumber;
        settings_.host = &host_;
        const ES_StageInfo r = {0, 0, lines, 0, ES_KT40_EDGE_LEFT, ES_KT40_EDGE_RIGHT, 1, 1};
        store_ = ES_BandStore_Create(pool, width, 1, 4, &r);
        stream_ =
            ES_CreateStream(ES_STREAM_SPOOL_READBACK,
                            streamBytes > 0 ? streamBytes : 16 * store_->pitch, 4, writer, pool);
        ES_SetStreamSlots(stream_, ES_STREAM_SPOOL_READBACK);
        stage_ = ES_KT40Encoder_Create(mode, 8, word, &format, 8, word, &format,
                                       ES_BandStore_AddRef(store_), stream_, 0, pool);
        if (stage_ != nullptr) {
            ES_KT40Encoder_SetSlots(stage_, &settings_);
        }
    }
    ~Rig() {
        if (stage_ != nullptr) {
            stage_->Destroy(stage_);
        }
        stream_->Destroy(stream_);
        ES_BandStore_Release(store_);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    ES_Stage* Stage() const { return stage_; }
    ES_KT40Encoder* Encoder() const { return ES_KT40Encoder_From(stage_); }
    ES_BandStore* Store() const { return store_; }
    int Bytes() const { return format_.colourType <= 1 ? 1 : 4; }

    // Opens the stream and starts page and raster: StartRaster's result.
    int Begin(int height, int side = 1) {
        Committed().clear();
        stream_->Open(stream_, nullptr, 0, ES_STREAM_WRITING, 0);
        stage_->StartPage(stage_, side, nullptr);
        return stage_->StartRaster(stage_, width_, height, &format_);
    }
    // One line through GetLine and PutLine: PutLine's result.
    int Put(const SourceLine& source) {
        ES_Line* line = stage_->GetLine(stage_);
        if (line == nullptr) {
            return -2;
        }
        Fill(line, source, Bytes());
        return stage_->PutLine(stage_, line);
    }
    // FinishRaster, then (when it succeeded) the stream's commit and the
    // page end: FinishRaster's result. The page's code is in Committed().
    int End() {
        const int r = stage_->FinishRaster(stage_);
        if (r >= 0) {
            stream_->Commit(stream_);
        }
        stage_->EndPage(stage_, 0);
        return r;
    }
    int Page(const std::vector<SourceLine>& lines, int side = 1) {
        const int started = Begin(int(lines.size()), side);
        if (started != 0) {
            stage_->EndPage(stage_, 0);
            return started == 1 ? -3 : -4;
        }
        for (const SourceLine& l : lines) {
            Put(l);
        }
        return End();
    }
    // Band-store lines not handed back.
    int32_t LinesOut() const { return store_->lineCount - store_->freeLineCount; }

  private:
    SYS_OutputMemory* pool_;
    ES_PixelFormat format_;
    int width_;
    SIF_ResourceHost host_{};
    ES_EdgeSinkSettings settings_{};
    ES_BandStore* store_ = nullptr;
    ES_Stream* stream_ = nullptr;
    ES_Stage* stage_ = nullptr;
};

} // namespace kt40_test
