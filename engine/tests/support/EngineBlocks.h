// The six parameter blocks of KR_Initialize as a test fills them: the engine
// writes its pages as OVRA page files into an output file (EdgeSink type 0,
// OVRA encoder, four-byte pixels 2, 4, 2, 1) and needs no colour matching
// (render sets 2, 4, 2, 1; class words without bit 0x1). Also the readers a
// test needs to look at what the engine wrote.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CM_ColorParameter.h"
#include "ES_OVRADecoder.h"
#include "ES_Stream.h"
#include "KR_Interface.h"
#include "KR_Parameters.h"
#include "driver_blocks.h"
#include "../band_test_support.h"

namespace engine_test {

struct EngineBlocks {
    KR_EngineParameter engine{};
    KR_OutputDescriptor output{};
    KR_EdgeSinkParameter sink{};
    std::unique_ptr<KR_ColorParameter> colour = std::make_unique<KR_ColorParameter>();
    KR_DebugFileName debug{};
    KR_ResourceLibraryName resources{};

    // tempDirectory: a host folder ending in '/'; outputFile: a host path, or
    // empty for none.
    EngineBlocks(const std::string& tempDirectory, const std::string& outputFile) {
        engine.size = sizeof(engine);
        engine.outputResolutionX = engine.outputResolutionY = 600;
        engine.inputResolutionX = engine.inputResolutionY = 600;
        engine.imageResolutionX = engine.imageResolutionY = 600;
        engine.maxPageWidth = 2400;
        engine.maxPageHeight = 3000;
        std::strncpy(engine.tempDirectory, tempDirectory.c_str(), sizeof(engine.tempDirectory) - 1);
        engine.turnRule = 1;

        output.size = sizeof(output);
        std::strncpy(output.filePath, outputFile.c_str(), sizeof(output.filePath) - 1);

        sink.size = sizeof(sink);
        const uint32_t render[4] = {2, 4, 2, 1};
        const uint32_t format[6] = {8, 255, 2, 4, 2, 1};
        std::memcpy(sink.renderSetA, render, sizeof(render));
        std::memcpy(sink.renderSetB, render, sizeof(render));
        std::memcpy(sink.formatSet1, format, sizeof(format));
        std::memcpy(sink.formatSet2, format, sizeof(format));
        sink.edgeSinkType = 0;
        sink.encoderType = 1;
        sink.resourceIndex = 64;

        std::memset(colour.get(), 0, sizeof(KR_ColorParameter));
        for (uint32_t& w : colour->classWords) {
            w = 0xC00;
        }
        for (CM_Temperature& t : colour->temperature) {
            t = {6500, 10};
        }
        colour->mappingWord = 1;
        colour->outputMode = 3;

        debug.size = sizeof(debug);
        resources.size = sizeof(resources);
        std::strncpy(resources.path, "VASTRPRM.DLL", sizeof(resources.path) - 1);
    }
};

// The graphics library's EdgeSink block: the printer sink (0x6200) with the
// OVRA2 encoder, layout 5, render sets {1, 1, 0, 0} and {4, 4, 1, 3} and
// their two format sets, no image filters.
inline void UsePrinterSink(KR_EdgeSinkParameter* s) {
    s->colorSetSelector = 0;
    const uint32_t setA[4] = {1, 1, 0, 0}, setB[4] = {4, 4, 1, 3};
    const uint32_t first[6] = {8, 0, 1, 1, 0, 0}, second[6] = {8, 0, 4, 4, 1, 3};
    std::memcpy(s->renderSetA, setA, sizeof setA);
    std::memcpy(s->renderSetB, setB, sizeof setB);
    std::memcpy(s->formatSet1, first, sizeof first);
    std::memcpy(s->formatSet2, second, sizeof second);
    s->edgeSinkType = 0x6200;
    s->encoderType = 0x2001;
    s->layout = 5;
}

// A page's colour settings as the graphics library sends them (the rows of
// driver_blocks.h, which its own tests hold its blocks to): the page's
// colour selector, when a page is given, and the colour block's words.
inline void UseDriverPageColour(const vast::testing::DriverPageColour& sent, KR_PageInfo* page,
                                KR_ColorParameter* colour) {
    if (page != nullptr) {
        page->colorSelector = sent.pageColour;
    }
    colour->mappingWord = sent.mappingWord;
    colour->outputMode = sent.mode;
    for (int k = 0; k < 3; ++k) {
        colour->classWords[k] = sent.classWords[k];
        colour->tableSelectors[k] = sent.renderTables[k];
    }
}

// A page block pair for a page of width x height pixels in orientation 1
// with the given printable area.
struct PageBlocks {
    KR_PageInfo info{};
    KR_PageParameter parameter{};
    PageBlocks(uint16_t width, uint16_t height, float left, float top, float printableWidth,
               float printableHeight) {
        info.size = sizeof(info);
        info.colorSelector = 1;
        info.width = width;
        info.height = height;
        info.orientation = 1;
        info.extentX = width;
        info.extentY = height;
        parameter.size = sizeof(parameter);
        parameter.printableLeft = left;
        parameter.printableTop = top;
        parameter.printableWidth = printableWidth;
        parameter.printableHeight = printableHeight;
    }
};

// A job text blob with its payload.
inline std::vector<uint8_t> Blob(const std::string& payload) {
    std::vector<uint8_t> b(8 + payload.size());
    const uint32_t total = uint32_t(b.size()), length = uint32_t(payload.size());
    std::memcpy(b.data(), &total, 4);
    std::memcpy(b.data() + 4, &length, 4);
    std::memcpy(b.data() + 8, payload.data(), payload.size());
    return b;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> out;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return out;
    }
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) {
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

// Names in a host folder (without "." and "..").
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        ::closedir(d);
    }
    return names;
}

// The number of descriptors the process has open.
inline int OpenDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) {
            ++n;
        }
        ::closedir(d);
    }
    return n;
}

inline uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// One decoded OVRA page: its size and each pixel's four bytes (byte 0 in
// the lowest bits).
struct DecodedPage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Decodes the OVRA page file (long header, four-byte pixels) that starts at
// `offset` of the file `fd`; *next receives the offset after its end code.
// False when the header or the code is not a page.
inline bool DecodeOvraPage(SYS_OutputMemory* pool, int fd, int64_t offset, DecodedPage* page,
                           int64_t* next) {
    uint8_t header[32];
    if (::pread(fd, header, sizeof(header), offset) != ssize_t(sizeof(header)) ||
        BigEndian32(header) != 0xC2C0CFBBu) {
        return false;
    }
    page->width = int(BigEndian32(header + 4));
    page->height = int(BigEndian32(header + 8));
    const ES_PixelFormat format = {
        int32_t(BigEndian32(header + 12)), int32_t(BigEndian32(header + 16)),
        int32_t(BigEndian32(header + 20)), int32_t(BigEndian32(header + 24))};
    if (format.bytesPerPixel != 4 || page->width <= 0 || page->height <= 0) {
        return false;
    }
    page->pixels.assign(size_t(page->width) * size_t(page->height), 0);
    const ES_StageInfo r = {0, 0, 8, 0, 32, 3, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool, page->width, 64, 4, &r);
    ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 4096, 4, nullptr, pool);
    ES_Stage* decoder = ES_OVRADecoder_Create(8, 0xFF, &format, 8, 0xFF, &format,
                                              ES_BandStore_AddRef(store), in, nullptr, pool);
    ::lseek(fd, offset + 32, SEEK_SET);
    bool ok = store != nullptr && in != nullptr && decoder != nullptr &&
              in->Open(in, nullptr, 0, ES_STREAM_READING, fd) == 0;
    if (ok) {
        decoder->StartPage(decoder, 0, nullptr);
        ok = decoder->StartRaster(decoder, page->width, page->height, &format) == 0;
    }
    for (int y = 0; ok && y < page->height; ++y) {
        ES_Line* line = decoder->GetLine(decoder);
        if (line == nullptr) {
            ok = false;
            break;
        }
        for (int i = 0; i < line->edgeCount; ++i) {
            const ES_Edge& e = line->edges[i];
            for (int x = e.x0; x <= e.x1 && x < page->width; ++x) {
                const uint8_t* p = (e.flags & ES_FLAG_RASTER)
                                       ? e.paint.pixels + size_t(x - e.x0) * 4
                                       : e.paint.colour;
                uint32_t v;
                std::memcpy(&v, p, 4);
                page->pixels[size_t(y) * size_t(page->width) + size_t(x)] = v;
            }
        }
        decoder->PutLine(decoder, line);
    }
    if (ok) {
        ok = decoder->FinishRaster(decoder) == 0;
        *next = in->Query(in, ES_QUERY_OFFSET); // the reader counts from the file start
    }
    if (decoder != nullptr) {
        decoder->Destroy(decoder);
    }
    if (in != nullptr) {
        in->Destroy(in);
    }
    if (store != nullptr) {
        ES_BandStore_Release(store);
    }
    return ok;
}

// A sandboxed test with the blocks of a job that writes "<root>/out.bin"
// and keeps its temporary files in "<root>/tmp/".
class KrTest : public band_test::BandTest {
  protected:
    std::string Temp() const { return Root() + "/tmp/"; }
    std::string Out() const { return Root() + "/out.bin"; }
    void SetUp() override {
        BandTest::SetUp();
        ::mkdir(Temp().c_str(), 0700);
        blocks = std::make_unique<EngineBlocks>(Temp(), Out());
    }
    void TearDown() override {
        if (handle != nullptr) {
            KR_Finalize(handle);
            handle = nullptr;
        }
        BandTest::TearDown();
    }
    KR_Handle* Initialize() {
        EngineBlocks& b = *blocks;
        handle =
            KR_Initialize(&b.engine, &b.output, &b.sink, b.colour.get(), &b.debug, &b.resources);
        return handle;
    }
    // Initialises, starts the job and a page of width x height with the
    // whole page printable.
    bool OpenPage(uint16_t width = 64, uint16_t height = 32) {
        PageBlocks page(width, height, 0, 0, float(width - 1), float(height - 1));
        return Initialize() != nullptr && KR_StartJob(handle, 0) == 0 &&
               KR_StartPage(handle, &page.info, &blocks->output, &page.parameter) == 0;
    }
    std::unique_ptr<EngineBlocks> blocks;
    KR_Handle* handle = nullptr;
};

} // namespace engine_test
