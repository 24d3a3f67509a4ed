// vastprint's files after the spooling: the spool parsed where it is mapped,
// the job's copy and the sheets' pictures written whole or not at all, the
// preview folder showing the current job alone with names that sort, and
// the preview at a resolution of its own (hand-made jobs, then vastprint
// itself).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "krnv.h"
#include "krnv_pages.h"
#include "output.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace krnv_pages;

class VastprintOutput : public vast::testing::SandboxTest {
  protected:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = HostFile(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::vector<std::string> Names(const std::string& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(HostFile(dir))) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs `body` in a child process, with a file size limit when `limited`
    // (64 KiB, the signal it raises ignored, so that a write past it
    // fails); its exit status.
    template <class Body> static int Child(bool limited, Body body) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (limited) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::_exit(body() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

std::vector<uint8_t> NoiseJob(size_t pages) {
    std::vector<std::vector<uint32_t>> content;
    uint32_t seed = 5;
    for (size_t k = 0; k < pages; ++k) {
        std::vector<uint32_t> p(320 * 240);
        for (uint32_t& v : p) {
            seed = seed * 1664525u + 1013904223u;
            v = seed;
        }
        content.push_back(p);
    }
    return LiteralJob(content, 320, 240, true);
}

} // namespace

// The spool is parsed where it is mapped, and copied byte for byte; a copy
// that cannot be finished leaves no part of itself.
TEST_F(VastprintOutput, TheCopyIsTheSpoolWholeOrNothing) {
    const std::vector<uint8_t> bytes = NoiseJob(2);
    ASSERT_GT(bytes.size(), 128u * 1024);
    vastprint::Spool spool;
    std::string error;
    ASSERT_TRUE(spool.Open(Write("job.spl", bytes), &error)) << error;
    ASSERT_TRUE(spool.Job().errors.empty()) << spool.Job().errors[0];
    ASSERT_EQ(spool.Job().pages.size(), 2u);
    const auto inside = [&](const krnv::ByteView& v) {
        return v.data() >= spool.Bytes().data() &&
               v.data() + v.size() <= spool.Bytes().data() + spool.Bytes().size();
    };
    EXPECT_TRUE(inside(spool.Job().pages[1].streams[0]));

    ASSERT_TRUE(vastprint::WriteJobCopy(spool, HostFile("copy.spl"), &error)) << error;
    EXPECT_EQ(vast::testing::ReadHostFile(HostFile("copy.spl")),
              std::string(bytes.begin(), bytes.end()));
    // Standard output, "-".
    const auto toStdout = [&](const std::string& name) {
        return [&spool, this, name] {
            std::string e;
            return std::freopen(HostFile(name).c_str(), "wb", stdout) != nullptr &&
                   vastprint::WriteJobCopy(spool, "-", &e) && std::fflush(stdout) == 0;
        };
    };
    EXPECT_EQ(Child(false, toStdout("stdout.spl")), 0);
    EXPECT_EQ(vast::testing::ReadHostFile(HostFile("stdout.spl")),
              std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(Child(true, toStdout("short.spl")), 1);
    // Through a file size limit: nothing of the copy stays, and an earlier
    // copy stays as it was.
    const auto copy = [&](const std::string& name) {
        return [&spool, this, name] {
            std::string e;
            return vastprint::WriteJobCopy(spool, HostFile(name), &e);
        };
    };
    EXPECT_EQ(Child(true, copy("cut.spl")), 1);
    EXPECT_EQ(Child(true, copy("copy.spl")), 1);
    EXPECT_FALSE(fs::exists(HostFile("cut.spl")));
    EXPECT_FALSE(fs::exists(HostFile("cut.spl.tmp")));
    EXPECT_FALSE(fs::exists(HostFile("copy.spl.tmp")));
    EXPECT_EQ(fs::file_size(HostFile("copy.spl")), bytes.size());
}

// The preview: side-001.png on (padded so that the names sort), one line
// per side in order; a re-run into the folder leaves no side of the
// earlier, longer job, and leaves other files alone; a side that cannot be
// written fails the preview, and no part of it stays.
TEST_F(VastprintOutput, ThePreviewFolderShowsTheCurrentJobAlone) {
    fs::create_directories(HostFile("preview"));
    for (const char* stale : {"side-004.png", "side-7.png", "notes.txt", "side-x.png"}) {
        std::ofstream(HostFile(std::string("preview/") + stale)) << "earlier";
    }
    vastprint::Spool spool;
    std::string error;
    ASSERT_TRUE(spool.Open(Write("three.spl", NoiseJob(3)), &error)) << error;
    std::FILE* report = std::tmpfile();
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(vastprint::WritePreview(spool, HostFile("preview"), 0, report, &error)) << error;
    std::rewind(report);
    std::string lines;
    for (int c; (c = std::fgetc(report)) != EOF;) {
        lines += char(c);
    }
    std::fclose(report);
    const std::string dir = HostFile("preview");
    EXPECT_EQ(lines, "preview: " + dir + "/side-001.png (320 x 240)\npreview: " + dir +
                         "/side-002.png (320 x 240)\npreview: " + dir +
                         "/side-003.png (320 x 240)\n");
    EXPECT_EQ(Names("preview"),
              (std::vector<std::string>{"notes.txt", "side-001.png", "side-002.png", "side-003.png",
                                        "side-x.png"}));
    RgbPicture png;
    ASSERT_TRUE(ReadRgbPng(HostFile("preview/side-003.png"), &png));
    EXPECT_EQ(png.width, 320u);
    // Larger than the file size limit below.
    ASSERT_GT(fs::file_size(HostFile("preview/side-001.png")), 64u * 1024);

    // The sound two-page job at a quarter of the resolution (2 x 1 -> 1 x 1).
    vastprint::Spool two;
    ASSERT_TRUE(two.Open(Write("two.spl", SoundJob()), &error)) << error;
    ASSERT_TRUE(vastprint::WritePreview(two, HostFile("preview"), 150, stdout, &error)) << error;
    EXPECT_EQ(Names("preview"), (std::vector<std::string>{"notes.txt", "side-001.png",
                                                          "side-002.png", "side-x.png"}));
    ASSERT_TRUE(ReadRgbPng(HostFile("preview/side-002.png"), &png));
    EXPECT_EQ(png.width, 1u);
    EXPECT_EQ(png.height, 1u);

    EXPECT_EQ(Child(true,
                    [&] {
                        std::string e;
                        return vastprint::WritePreview(spool, HostFile("preview"), 0, stdout, &e);
                    }),
              1);
    EXPECT_EQ(Names("preview"), (std::vector<std::string>{"notes.txt", "side-x.png"}));
}

// vastprint itself: the preview at its own resolution (a quarter of the
// side's pixels each way at 150 dpi), then at the side's, into the same
// folder, which then holds the second job's one side alone.
TEST_F(VastprintOutput, VastprintPreviewsAtTheResolutionAsked) {
    const std::string dir = HostFile("look");
    vast::testing::ToolResult r =
        RunTool(VAST_VASTPRINT, "--nup 1 --preview-dpi 150 --preview '" + dir + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* side : {"001", "002", "003", "004"}) {
        EXPECT_NE(r.out.find("preview: " + dir + "/side-" + side + ".png (1242 x 1754)\n"),
                  std::string::npos)
            << r.out;
    }
    RgbPicture png;
    ASSERT_TRUE(ReadRgbPng(dir + "/side-004.png", &png));
    EXPECT_EQ(png.width, 1242u);
    EXPECT_EQ(png.height, 1754u);
    r = RunTool(VAST_VASTPRINT, "--preview '" + dir + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("preview: " + dir + "/side-001.png (4968 x 7016)\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(Names("look"), (std::vector<std::string>{"side-001.png"}));
}

namespace {

// The bounding box of the strongly red pixels of a sheet's picture and
// their count.
struct RedInk {
    long left = -1, top = -1, right = -1, bottom = -1;
    size_t count = 0;
};

RedInk FindRed(const RgbPicture& p) {
    RedInk ink;
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* px = &p.rgb[(size_t(y) * p.width + x) * 3];
            if (px[0] < 150 || px[1] > 120 || px[2] > 120) {
                continue;
            }
            if (ink.count++ == 0) {
                ink.left = ink.right = long(x);
                ink.top = ink.bottom = long(y);
            }
            ink.left = std::min(ink.left, long(x));
            ink.right = std::max(ink.right, long(x));
            ink.top = std::min(ink.top, long(y));
            ink.bottom = std::max(ink.bottom, long(y));
        }
    }
    return ink;
}

} // namespace

// A page drawn one-up keeps its size on the A4 sheet in either
// orientation. The sheet feeds upright both times (the paper does not turn
// with the document); a landscape page is turned a quarter onto it, its
// top-left corner at the printable area's bottom-left corner, its x running
// up the sheet and its y to the right. A 100 x 50 mm rectangle at the
// page's origin thus covers 100 x 50 mm from the printable corner upright,
// and 50 mm across by 100 mm up from the printable bottom edge turned.
TEST_F(VastprintOutput, AOneUpPageKeepsItsSizeInEitherOrientation) {
    constexpr double kPixelsPerMm = 600 / 25.4;
    // The A4 printable area at 600 dpi: 4.2 mm in from each edge.
    constexpr double kLeft = 99.2126, kTop = 99.2126, kBottom = 6915.54;
    const double across = 100 * kPixelsPerMm, down = 50 * kPixelsPerMm;
    struct Case {
        const char* orientation;
        double left, top, right, bottom; // the expected rectangle in sheet pixels
    };
    const Case cases[] = {
        {"portrait", kLeft, kTop, kLeft + across, kTop + down},
        {"landscape", kLeft, kBottom - across, kLeft + down, kBottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string doc = HostFile(std::string(c.orientation) + ".txt");
        std::ofstream(doc) << "orientation: " << c.orientation
                           << "\nfill: rect 0 0 100 50 solid FF0000\n";
        const std::string dir = HostFile(std::string(c.orientation) + "-sheets");
        const vast::testing::ToolResult r =
            RunTool(VAST_VASTPRINT, "--preview '" + dir + "' '" + doc + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        RgbPicture png;
        ASSERT_TRUE(ReadRgbPng(dir + "/side-001.png", &png));
        EXPECT_EQ(png.width, 4968u) << "the A4 sheet feeds upright";
        EXPECT_EQ(png.height, 7016u);
        const RedInk ink = FindRed(png);
        ASSERT_GT(ink.count, 0u) << "no rectangle printed";
        EXPECT_NEAR(double(ink.left), c.left, 2);
        EXPECT_NEAR(double(ink.top), c.top, 2);
        EXPECT_NEAR(double(ink.right + 1), c.right, 2);
        EXPECT_NEAR(double(ink.bottom + 1), c.bottom, 2);
        // Solid: every pixel of the box is red.
        const double area = double(ink.right - ink.left + 1) * double(ink.bottom - ink.top + 1);
        EXPECT_GE(double(ink.count), area * 0.999);
    }
}
