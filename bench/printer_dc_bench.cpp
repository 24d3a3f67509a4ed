// A printed page through the printer DC (CreateDCW, StartDocW, the drawing
// calls, EndPage, EndDoc) beside the same page through GDI's host driving
// the DDI directly (tools/gdihost, the old road), both on the real engine
// with the driver and its neighbours loaded from the build as a printer's
// driver folder. The page: 200 filled and outlined rectangles, 50 ellipses
// and a line of text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "gdidraw.h"
#include "gdihost.h"
#include "gditext.h"
#include "sandbox_dir.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"
#include "win32/printdc.h"

namespace fs = std::filesystem;
namespace gh = vast::gdihost;

namespace {

constexpr const char16_t* kPrinter = u"Vast Bench";
constexpr COLORREF kBlue = 0xC8641E, kRed = 0x283CE0;

// The printer "Vast Bench" with its driver in C:\drv; false when the
// build's model or libraries are missing.
bool MakePrinter() {
    const fs::path folder = vastbench::MakeDefaultPrinter(kPrinter, u"vastui.dll");
    return fs::exists(folder / "CVX8050.DDD") && fs::exists(folder / "libvastgfx.so");
}

gh::Options HostOptions() {
    gh::Options o;
    o.printer = kPrinter;
    o.driverFile = u"vastgfx.dll";
    return o;
}

void BM_PageThroughHost(benchmark::State& state) {
    gh::GdiHost host(HostOptions());
    if (!host.Load() || !host.EnablePdev() || !host.EnableSurface()) {
        state.SkipWithError("the host did not start");
        return;
    }
    for (auto _ : state) {
        if (!host.StartDoc(u"bench") || !host.StartPage()) {
            state.SkipWithError("the document did not start");
            return;
        }
        gh::Painter paint(host);
        gh::Clip none = gh::TrivialClip();
        auto blue = gh::Brush::Solid(kBlue);
        gh::Pen pen;
        pen.colour = kRed;
        for (int i = 0; i < 250; ++i) {
            const double x = 200 + 180 * (i % 25), y = 200 + 300 * (i / 25);
            auto path = gh::NewPath(i % 5 == 4 ? gh::EllipseOutline(x, y, x + 150, y + 250)
                                               : gh::RectangleOutline(x, y, x + 150, y + 250));
            paint.StrokeAndFill(path.get(), none.get(), pen, *blue);
        }
        gh::TextLine line;
        line.origin = POINTL{200, 3400};
        line.text = u"A page through GDI's host";
        std::string error;
        gh::DrawText(host, line, nullptr, &error);
        if (!host.SendPage() || !host.EndDoc()) {
            state.SkipWithError("the page did not go");
            return;
        }
    }
}
BENCHMARK(BM_PageThroughHost)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageThroughPrinterDc(benchmark::State& state) {
    // The devmode the application hands over: the driver data's defaults,
    // as GDI's host builds it.
    gh::GdiHost devmodes(HostOptions());
    if (!devmodes.Load() || !devmodes.BuildDevmode()) {
        state.SkipWithError("no devmode");
        return;
    }
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr,
                       reinterpret_cast<const DEVMODEW*>(devmodes.Devmode().data()));
    if (dc == nullptr) {
        state.SkipWithError(("CreateDCW failed, error " + std::to_string(GetLastError())).c_str());
        return;
    }
    HBRUSH blue = CreateSolidBrush(kBlue);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ oldBrush = SelectObject(dc, blue), oldPen = SelectObject(dc, red);
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    for (auto _ : state) {
        DOCINFOW info = {sizeof info, u"bench", nullptr, nullptr, 0};
        if (StartDocW(dc, &info) <= 0 || StartPage(dc) <= 0) {
            state.SkipWithError("the document did not start");
            return;
        }
        for (int i = 0; i < 250; ++i) {
            const int x = 200 + 180 * (i % 25), y = 200 + 300 * (i / 25);
            (i % 5 == 4 ? Ellipse : Rectangle)(dc, x, y, x + 150, y + 250);
        }
        TextOutW(dc, 200, 3400, u"A page through the printer DC", 29);
        if (EndPage(dc) <= 0 || EndDoc(dc) <= 0) {
            state.SkipWithError("the page did not go");
            return;
        }
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(blue);
    DeleteObject(red);
    DeleteDC(dc);
}
BENCHMARK(BM_PageThroughPrinterDc)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (!MakePrinter()) {
        std::fprintf(stderr, "printer_dc_bench: the build's model or libraries are missing\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
