// A text stamp tiled 10 x 10 over a page: the overlay drawing of one page
// (layout, font, 100 tile origins answered by a test hook in the graphics
// library's place, 100 turned-free texts) on a 32-bit memory page at
// 150 dpi. Yardstick beside it: the same 100 TextOutW calls of the same
// font at the same places, without the overlay code.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/io/drvesc.h"
#include "ui/docevent/docev.h"
#include "vast/gdi_host.h"
#include "win32.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1000;
constexpr const char16_t* kText = u"DRAFT";

struct Page {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    OVERLAYINFO reply = {};
    LOGFONTW font = {};
    Page() {
        BITMAPINFO info = {};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
        font.lfHeight = 24;
        font.lfWeight = FW_NORMAL;
        std::memcpy(font.lfFaceName, u"DejaVu Sans", sizeof u"DejaVu Sans");
        // An area of exactly 10 x 10 text boxes.
        LOGFONTW scaled = font;
        scaled.lfHeight = -MulDiv(font.lfHeight, 150, 72);
        HFONT f = CreateFontIndirectW(&scaled);
        HGDIOBJ was = SelectObject(dc, f);
        const OVLSIZE box = ovl_MeasureText(dc, kText, FALSE);
        SelectObject(dc, was);
        DeleteObject(f);
        reply.sheet[2] = reply.margin[2] = box.cx * 10 - 0.5f;
        reply.sheet[3] = reply.margin[3] = box.cy * 10 - 0.5f;
        vast::gdi::SetEscapeHook([](HDC, int escape, const BYTE*, int, BYTE*, int, int* answer) {
            *answer = 1;
            return escape == DRVESC_SETTILEORIGIN;
        });
    }
    ~Page() {
        vast::gdi::SetEscapeHook({});
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

void BM_TextStampPage100Tiles(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        if (ovl_DrawTextStamp(page.dc, &page.reply, 150, 0, &page.font, kText, RGB(255, 0, 0), 0,
                              FALSE) != 1) {
            state.SkipWithError("the stamp was not drawn");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_TextStampPage100Tiles)->Unit(benchmark::kMillisecond);

void BM_Yardstick100TextOutW(benchmark::State& state) {
    Page page;
    LOGFONTW scaled = page.font;
    scaled.lfHeight = -MulDiv(page.font.lfHeight, 150, 72);
    HFONT f = CreateFontIndirectW(&scaled);
    HGDIOBJ was = SelectObject(page.dc, f);
    SetBkMode(page.dc, TRANSPARENT);
    SetTextColor(page.dc, RGB(255, 0, 0));
    const int w = int(page.reply.sheet[2] / 10 + 1), h = int(page.reply.sheet[3] / 10 + 1);
    for (auto _ : state) {
        for (int c = 0; c < 10; ++c) {
            for (int r = 0; r < 10; ++r) {
                TextOutW(page.dc, c * w, r * h, kText, 5);
            }
        }
    }
    SelectObject(page.dc, was);
    DeleteObject(f);
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_Yardstick100TextOutW)->Unit(benchmark::kMillisecond);

} // namespace
