// The formatters beside the OVRA page file, each as the EdgeSink2 sink of a
// manager: jobs through its distributor, checked against readers that are
// not ours where there are some (qpdf, pdfinfo and pdftoppm for PDF, Pillow
// for the bitmaps, the OVRA decoder for RDQ's coded pages) and against
// readers written here for the plane-separated OVRA code and the span records.
// Last, jobs through the engine's exports with these EdgeSink types, against
// the same job written as OVRA page files.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ES_EdgeSink2Mgr.h"
#include "EngineBlocks.h"
#include "ES_Factory.h"
#include "ES_Formatters.h"
#include "ES_OVRACode.h"
#include "ES_OVRADecoder.h"
#include "SIF_Registry.h"
#include "band_test_support.h"
#include "periphery_test_support.h"
#include "vast/bytes.h"

using periphery_test::Page;
using periphery_test::Sent;
using periphery_test::Shell;

// The output memory's debug hook drops the band output's log lines; this
// test is linked with the hook wrapped (engine/CMakeLists.txt), so the lines
// are kept here to be read.
namespace {
// Grows with each debug line until someone clears it. SetUp empties it before each test, and a
// test that looks for the line of one particular creation or job empties it again first, so that
// an earlier case cannot satisfy the search.
std::string gLog;
}
// The label is the linker's wrap prefix followed by the mangled name of SYS_OutputDebugPrint, with
// its three parameter types encoded at the end. If that function's name or parameters change, this
// string must change with them, or calls no longer arrive here.
int WrappedOutputDebugPrint(SYS_OutputMemory*, const char* format, const char* text) __asm__(
    "__wrap__Z20SYS_OutputDebugPrintP16SYS_OutputMemoryPKcS2_");
// The format is ignored and just the text argument is kept, so a test can search for what was
// passed as text, not for anything the format string would add around it.
int WrappedOutputDebugPrint(SYS_OutputMemory*, const char*, const char* text) {
    gLog += text;
    return 0;
}

namespace {

constexpr ES_PixelFormat kRgbx = {2, 4, 2, 1}; // the renderer's colour lines
constexpr ES_PixelFormat kGrey = {0, 1, 0, 0};
constexpr ES_PixelFormat kCmyk = {4, 4, 0, 0};
constexpr int32_t kHandle = 7;

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Builds the string value by value because expected output contains zero bytes: a string made from
// a plain literal would end at the first one. Values from 128 up, such as 0x91, become the char
// with the same eight bits.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += char(v);
    }
    return s;
}

// Reads four bytes without checking the length, so the caller must know that at + 4 is within the
// string. The tests assert a minimum size first, or take the string from a split whose size was
// compared.
uint32_t Be32(const std::string& s, size_t at) {
    return vast::load_be32(s.data() + at);
}
uint32_t Le32(const std::string& s, size_t at) {
    return vast::load_le32(s.data() + at);
}

// An output object double whose writer collects by handle.
struct TestOutput {
    // Value-initialised, so each callback other than GetWriter is null. The object must outlive
    // the manager, which is given a pointer to it; as a member of the fixture it does, since
    // TearDown destroys the manager before the members go.
    ENG_OutputObject ops{};
    TestOutput() {
        ops.GetWriter = [](ENG_OutputObject*) -> ENG_Writer { return periphery_test::Collect; };
    }
};

// Both sets get the same bits and depth and differ at most in pixel format; a test that wants them
// unequal edits the returned copy. The remaining fields stay zero, which includes the filter
// types, so one-bit settings have no screen until a test fills them in.
ES_EdgeSinkSettings Settings(uint32_t type, uint32_t encoder, int bits, uint32_t depth,
                             ES_PixelFormat first, ES_PixelFormat second) {
    ES_EdgeSinkSettings s{};
    s.sinkType = type;
    s.encoderType = encoder;
    s.first = {bits, depth, first};
    s.second = {bits, depth, second};
    return s;
}

// Holds at most one manager at a time. A test calls Create, then Job as often as it likes on that
// manager, and may call Create again for other settings. The sent bytes come back as a string,
// which the tests check directly or save for an outside reader.
class FormatterTest : public band_test::BandTest {
  protected:
    // The collected log and bytes are not members of the fixture, so they would carry over from
    // the test before. The base is set up first because it provides the pool the managers are made
    // from.
    void SetUp() override {
        BandTest::SetUp();
        gLog.clear();
        Sent().clear();
    }
    // The manager was made from the base's pool, so it has to go before the base is torn down.
    // After a refused creation m_ is null and there is nothing to destroy.
    void TearDown() override {
        if (m_ != nullptr) {
            EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(m_), 0);
        }
        BandTest::TearDown();
    }
    // A manager whose sink is the formatter the settings name.
    ES_EdgeSink2Mgr* Create(const ES_EdgeSinkSettings& s, int xres = 600, int yres = 600,
                            int maxWidth = 256, int maxHeight = 256) {
        // This second settings block is the same for each manager; what the tests vary is the sink
        // settings in s.
        const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
        // Destroying the previous manager here lets a test create several in a row. The pointer is
        // overwritten right after, with null when the settings are refused, so neither a further
        // Create nor TearDown can destroy the old one a second time.
        if (m_ != nullptr) {
            ES_EdgeSink2Mgr_Destroy(m_);
        }
        m_ = ES_EdgeSink2Mgr_Create(maxWidth, maxHeight, 4, xres, yres, &s, &fmt, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, 0, &output_.ops, pool_, nullptr);
        return m_;
    }
    // A job of pages through the manager's distributor, each page handed
    // the renderer's four-word page record as its last StartRaster argument;
    // what the output handle was sent. The descriptor's second word of the
    // last page goes to *second.
    std::string Job(const std::vector<Page>& pages, int selector = 0, int32_t handle = kHandle,
                    int32_t* second = nullptr) {
        // The calls nest: the job encloses its pages, a page encloses one raster, and a raster
        // takes exactly page.height lines. Failed calls are recorded and the job goes on, except
        // where there is no manager or no line to write into, when the result is empty.
        EXPECT_NE(m_, nullptr);
        if (m_ == nullptr) {
            return "";
        }
        // Jobs in one test mostly share kHandle. Without this the bytes of an earlier job would
        // stand in front of this one's in the returned string.
        Sent().erase(handle);
        ES_Distributor* d = ES_EdgeSink2Mgr_GetDistributor(m_);
        int32_t job = handle;
        EXPECT_EQ(ES_EdgeSink2Mgr_StartJob(m_, &job, 0), 0);
        for (const Page& page : pages) {
            ES_PageRecord record{};
            record.size = 52;
            EXPECT_EQ(ES_EdgeSink2Mgr_StartPage(m_, selector, &record), 0);
            const int32_t none = -1;
            // The second word starts with a value no test expects, so that a formatter which
            // leaves it alone is noticed: the RDQ test wants -1 there and the bitmap test wants 0.
            int32_t output[2] = {handle, 0x5A5A};
            const int32_t renderRecord[4] = {0, 0, 0, 0};
            EXPECT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, page.width, page.height,
                                                 &page.format, &none, output, renderRecord),
                      0);
            for (int y = 0; y < page.height; ++y) {
                ES_Line* line = ES_Distributor_GetLine(d);
                EXPECT_NE(line, nullptr);
                if (line == nullptr) {
                    return "";
                }
                // The line handed out by GetLine belongs to the distributor's store. It is filled
                // in place and given back by PutLine before the next one is asked for, so the loop
                // holds one line at a time.
                page.Fill(y, line);
                EXPECT_EQ(ES_Distributor_PutLine(d), 0) << "line " << y;
            }
            EXPECT_EQ(ES_Distributor_FinishRaster(d), 0);
            EXPECT_EQ(ES_EdgeSink2Mgr_EndPage(m_, 0), 0);
            if (second != nullptr) {
                *second = output[1];
            }
        }
        EXPECT_EQ(ES_EdgeSink2Mgr_EndJob(m_, 0), 0);
        // After the job each line and plane must be back in the store. A formatter that keeps one
        // would still give right output here, and this count is what shows it.
        EXPECT_EQ(m_->store->freeLineCount, m_->store->lineCount);
        EXPECT_EQ(m_->store->freePlaneCount, m_->store->planeCount);
        // Yields an empty string when nothing was collected under the handle, as when the bytes
        // were redirected to a file through Files().
        return Sent()[handle];
    }
    // Writes under the test's own root and returns the path, which the callers put between single
    // quotes in shell commands.
    std::string SaveAs(const std::string& name, const std::string& bytes) {
        const std::string path = Root() + "/" + name;
        periphery_test::WriteFile(path, bytes);
        return path;
    }

    TestOutput output_;
    ES_EdgeSink2Mgr* m_ = nullptr;
};

// --- PDF ----------------------------------------------------------------------------------

// The pixels of a PPM (P6) or PGM (P5) file: samples per pixel, width, height.
struct Netpbm {
    // Stays all zero with no samples when the header cannot be read, which the callers notice when
    // they compare sizes.
    int channels = 0, width = 0, height = 0;
    std::string samples;
};
// The count stored by %n is the offset just behind the maximum value, and one whitespace byte
// separates it from the samples. For "P6\n256 160\n255\n" it is 14, so the samples start at 15.
// The %n is not counted in the result of sscanf, hence the comparison with 4. A header with
// comment lines is not understood.
Netpbm ReadNetpbm(const std::string& path) {
    Netpbm p;
    const std::string bytes = periphery_test::ReadFile(path);
    char magic[3] = {};
    int max = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "%2s %d %d %d%n", magic, &p.width, &p.height, &max, &used) ==
        4) {
        p.channels = magic[1] == '6' ? 3 : 1;
        p.samples = bytes.substr(size_t(used) + 1);
    }
    return p;
}

// Adds the two outside views of a saved document: its pixels as pdftoppm draws them and its page
// box as pdfinfo prints it. Both take a path, so the job's bytes go through SaveAs first.
class PdfTest : public FormatterTest {
  protected:
    // Checks the document with qpdf and renders page `page`, one sample of a
    // 600-dpi page as 4 x 4 pixels: pdftoppm smooths images it scales by
    // less than four, so at 144 dpi (one pixel a sample) the edges blur.
    // The samples of the image, or "" when a block is not of one value.
    std::string Render(const std::string& pdf, int page, bool grey, int width, int height) {
        int status = 0;
        // The error stream is merged into the output so that qpdf's complaint appears in the
        // failure message.
        const std::string check = Shell("qpdf --check '" + pdf + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        const std::string prefix = pdf + ".render";
        // 576 dpi is 8 pixels to a PDF unit, and a 600-dpi sample is half a unit wide, which gives
        // the 4 x 4 block. With -singlefile no page number is added to the name, so the result is
        // the prefix plus the extension, .pgm with -gray and .ppm without.
        Shell("pdftoppm -r 576 " + std::string(grey ? "-gray " : "") + "-f " +
                  std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf +
                  "' '" + prefix + "'",
              &status);
        EXPECT_EQ(status, 0);
        const Netpbm image = ReadNetpbm(prefix + (grey ? ".pgm" : ".ppm"));
        EXPECT_EQ(image.width, 4 * width);
        EXPECT_EQ(image.height, 4 * height);
        const int n = image.channels;
        // The block comparison below indexes by the expected width and height, so a picture of
        // another size must not get that far. When no picture could be read, n is 0, the sizes
        // agree at 0, and the loops append nothing: the answer is empty in that case too.
        if (image.samples.size() != size_t(16 * n * width * height)) {
            return "";
        }
        std::string samples;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Byte offset of the block's top left pixel. For sample (1, 2) of a 64-wide RGB
                // page the picture is 256 wide, so it is 3 * (8 * 256 + 4) = 6156. The other
                // pixels of the block must equal this one, since a blurred edge would otherwise
                // pass as a sample.
                const size_t corner = size_t(n) * size_t(4 * y * image.width + 4 * x);
                for (int j = 0; j < 4; ++j) {
                    for (int k = 0; k < 4; ++k) {
                        const size_t at = size_t(n) * size_t((4 * y + j) * image.width + 4 * x + k);
                        if (image.samples.compare(at, size_t(n), image.samples, corner,
                                                  size_t(n)) != 0) {
                            return "";
                        }
                    }
                }
                samples.append(image.samples, corner, size_t(n));
            }
        }
        return samples;
    }
    // The MediaBox pdfinfo reports for page 1.
    static std::string MediaBox(const std::string& pdf) {
        // When no box can be read, the tool's whole output is returned, so that the failed
        // comparison prints it. The 9 skips the label "MediaBox:", and %g drops trailing zeros,
        // turning 2480.00 into "2480".
        const std::string info = Shell("pdfinfo -box '" + pdf + "'");
        float box[4] = {};
        const size_t at = info.find("MediaBox:");
        if (at == std::string::npos || std::sscanf(info.c_str() + at + 9, "%f %f %f %f", &box[0],
                                                   &box[1], &box[2], &box[3]) != 4) {
            return info;
        }
        char text[64];
        std::snprintf(text, sizeof(text), "%g %g %g %g", box[0], box[1], box[2], box[3]);
        return text;
    }
};

TEST_F(PdfTest, TwoPageJobPassesQpdfAndRendersTheLines) {
    // Two pages with different random contents, so that a page drawn with the other one's image is
    // caught. The page objects are numbered 4 and 9, which makes five object numbers to a page.
    ASSERT_NE(Create(Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx)), nullptr);
    const Page first = periphery_test::RandomPage(64, 40, kRgbx, 1);
    const Page second = periphery_test::RandomPage(64, 40, kRgbx, 2);
    const std::string pdf = SaveAs("job.pdf", Job({first, second}));
    EXPECT_TRUE(
        Contains(pdf.empty() ? "" : periphery_test::ReadFile(pdf), "/Kids [ 4 0 R 9 0 R ]"));
    const std::string pages = Shell("qpdf --show-pages '" + pdf + "'");
    EXPECT_TRUE(Contains(pages, "page 1: 4 0 R")) << pages;
    EXPECT_TRUE(Contains(pages, "page 2: 9 0 R")) << pages;
    for (int k = 1; k <= 2; ++k) {
        const Page& page = k == 1 ? first : second;
        const std::string image = Render(pdf, k, false, page.width, page.height);
        ASSERT_EQ(image.size(), size_t(3 * page.width * page.height));
        int wrong = 0;
        for (int y = 0; y < page.height; ++y) {
            // Mismatches are counted and reported once a page; an expectation for each byte would
            // print thousands of lines when the byte order is wrong.
            for (int x = 0; x < page.width; ++x) {
                const size_t at = 3 * size_t(y * page.width + x);
                // Order 1, extra byte last: bytes blue, green, red.
                for (int c = 0; c < 3; ++c) {
                    wrong += uint8_t(image[at + size_t(c)]) != page.Byte(x, y, 2 - c);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "page " << k;
    }
}

TEST_F(PdfTest, GreyPagesAreInvertedAndOneBitPagesGoThroughTheScreen) {
    // Colour type 0 counts ink: DeviceGray shows 255 - value.
    ASSERT_NE(Create(Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, kGrey, kGrey)), nullptr);
    const Page grey = periphery_test::RandomPage(50, 30, kGrey, 3);
    const std::string text = Job({grey});
    EXPECT_TRUE(Contains(text, "/ColorSpace /DeviceGray"));
    const std::string image = Render(SaveAs("grey.pdf", text), 1, true, 50, 30);
    ASSERT_EQ(image.size(), size_t(50 * 30));
    int wrong = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 50; ++x) {
            wrong += uint8_t(image[size_t(y * 50 + x)]) != uint8_t(255 - grey.Byte(x, y, 0));
        }
    }
    EXPECT_EQ(wrong, 0);

    // Each set inverts by its own colour type: a grey first set with an RGB
    // second set still inverts the pages of a nonzero selector.
    ASSERT_NE(Create(Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, kGrey, kRgbx)), nullptr);
    // A page of selector 0 is coded with the second set and one of a nonzero selector with the
    // first. Here that is the grey set, so the picture must equal the one rendered above, where
    // both sets were grey.
    const std::string mixed = Render(SaveAs("mixed.pdf", Job({grey}, 1)), 1, true, 50, 30);
    EXPECT_EQ(mixed, image);

    // 1 bit per component: error diffusion and separation to contone first.
    ES_EdgeSinkSettings bits = Settings(ES_SINK_PDF, ES_ENCODER_NULL, 1, 0, kGrey, kGrey);
    // The order of the two filters matters: 6 followed by 5 is accepted here, while 5 followed by
    // 6 is refused in SettingsThePdfImageCannotCarryAreRefused.
    bits.filterTypes[0] = 6;
    bits.filterTypes[1] = 5;
    ASSERT_NE(Create(bits), nullptr);
    // Only the extremes 0 and 255 occur, so error diffusion has no error to spread and the edge
    // stays exactly at x = 6. The left half carries no ink and shows as 255, the right half shows
    // as 0. Twelve one-bit pixels do not fill whole bytes, so row padding is covered as well.
    const Page halves = periphery_test::BandPage(12, 4, kGrey, {{6, 0}, {6, 255}});
    const std::string one = Job({halves});
    EXPECT_TRUE(Contains(one, "/BitsPerComponent 1"));
    const std::string screened = Render(SaveAs("bits.pdf", one), 1, true, 12, 4);
    ASSERT_EQ(screened.size(), size_t(12 * 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(uint8_t(screened[size_t(y * 12 + x)]), x < 6 ? 255 : 0) << x << "," << y;
        }
    }
}

TEST_F(PdfTest, MediaBoxScalesBothResolutionsAndTheObjectTableGrows) {
    // 4960 x 7016 pixels at 600 dpi: an A4 MediaBox, nine objects.
    ASSERT_NE(
        Create(Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, kGrey, kGrey), 600, 600, 4960, 7016),
        nullptr);
    // Its 35 MB of samples go to a file.
    const std::string a4Path = Root() + "/a4.pdf";
    // While a file is registered for the handle, the collector writes there and not to the string
    // in Sent(). That is why the result of Job is ignored for this page.
    periphery_test::Files()[kHandle] = std::fopen(a4Path.c_str(), "wb");
    Job({periphery_test::BandPage(4960, 7016, kGrey, {{4960, 0}})});
    std::fclose(periphery_test::Files()[kHandle]);
    // Clearing the map does not close the file, so fclose comes first. The entry must go before
    // the next job, which uses the same handle and would write to a closed file.
    periphery_test::Files().clear();
    // Each side is pixels x 300 / resolution: 4960 x 300 / 600 = 2480 and 7016 x 300 / 600 = 3508.
    // The page below has 100 x 100 pixels at 600 x 300 dpi and so becomes 50 x 100.
    EXPECT_EQ(MediaBox(a4Path), "0 0 2480 3508");
    std::string end(600, '\0');
    FILE* file = std::fopen(a4Path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Just the last 600 bytes are read, which hold what follows the samples: the page's drawing
    // operators, the cross-reference table and the trailer. The matrix scales the unit square of
    // the image to the page. /Size counts object 0 too, so 9 means the highest number is 8.
    std::fseek(file, -600, SEEK_END);
    EXPECT_EQ(std::fread(end.data(), 1, end.size(), file), end.size());
    std::fclose(file);
    EXPECT_TRUE(Contains(end, "q\n2480.000000 0 0 3508.000000 0 0 cm\n"));
    EXPECT_TRUE(Contains(end, "/Size 9 "));

    // The height follows the vertical resolution: 600 x 300 dpi.
    ASSERT_NE(Create(Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, kGrey, kGrey), 600, 300),
              nullptr);
    const std::string wide =
        SaveAs("wide.pdf", Job({periphery_test::BandPage(100, 100, kGrey, {{100, 9}})}));
    EXPECT_EQ(MediaBox(wide), "0 0 50 100");

    // Past 799 pages the object table grows with the job.
    ASSERT_NE(Create(Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, kGrey, kGrey)), nullptr);
    // At five object numbers a page, starting at 4, the last object of 805 pages is 3 + 805 x 5 =
    // 4028. The pages are 2 x 2 pixels, so the job is long in objects and small in bytes.
    const std::vector<Page> many(805, periphery_test::BandPage(2, 2, kGrey, {{2, 1}}));
    const std::string big = SaveAs("many.pdf", Job(many));
    // qpdf reads the cross-reference table without a warning (a wrong
    // offset would make it reconstruct the table and say so).
    int status = 0;
    // Warnings are merged into the output, so the exact comparison with "805\n" fails on any of
    // them, even if the count itself is right.
    EXPECT_EQ(Shell("qpdf --show-npages '" + big + "' 2>&1", &status), "805\n");
    EXPECT_EQ(status, 0);
}

TEST_F(PdfTest, SettingsThePdfImageCannotCarryAreRefused) {
    ES_EdgeSinkSettings noScreen = Settings(ES_SINK_PDF, ES_ENCODER_NULL, 1, 0, kGrey, kGrey);
    // One bit per component needs a screen, and both filter types are still zero. The manager's
    // creation fails as a whole, and the log text tells this refusal from the others.
    EXPECT_EQ(Create(noScreen), nullptr);
    EXPECT_TRUE(Contains(gLog, "Set screen filter!!\n"));
    noScreen.filterTypes[0] = 5;
    noScreen.filterTypes[1] = 6;
    EXPECT_EQ(Create(noScreen), nullptr);
    struct Case {
        const char* name;
        ES_EdgeSinkSettings s;
    };
    ES_EdgeSinkSettings unequal = Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, kGrey, kGrey);
    unequal.second.bitsPerComponent = 1;
    // Each entry breaks one condition while the rest would be accepted. The last has colour type 1
    // in the first set alone, which shows that one bad set is enough.
    const Case cases[] = {
        {"OVRA encoder", Settings(ES_SINK_PDF, ES_ENCODER_OVRA, 8, 0, kGrey, kGrey)},
        {"unequal bits", unequal},
        {"depth byte", Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 8, kGrey, kGrey)},
        {"colour type 1", Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, {1, 1, 0, 0}, kGrey)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Create(c.s), nullptr) << c.name;
    }
}

// --- RDQ -------------------------------------------------------------------------------------

// An RDQ job split at its operators.
struct RdqJob {
    // The pieces are copies that lie one behind another in the job. Only the three bytes of the
    // job-begin operator are left out, so a test can compare the full output by comparing the
    // pieces.
    std::string header; // up to the job-begin operator
    std::string pageBegin;
    std::string image; // the image operator
    std::string data;
    std::string rest; // after the data
};
// Works by fixed sizes: 3 bytes for the job-begin operator, 43 for the page begin and 48 for the
// image operator, whose last four bytes give the data length, high byte first. Without a job-begin
// operator all pieces stay empty, which the size assertions of the callers catch. For a job of
// several pages, the later ones end up in rest.
RdqJob SplitRdq(const std::string& job) {
    RdqJob r;
    const size_t begin = job.find(Bytes({0x45, 0x41, 0x91}));
    if (begin == std::string::npos) {
        return r;
    }
    r.header = job.substr(0, begin);
    size_t at = begin + 3;
    r.pageBegin = job.substr(at, 43);
    at += 43;
    r.image = job.substr(at, 48);
    at += 48;
    const uint32_t size = r.image.size() == 48 ? Be32(r.image, 44) : 0;
    r.data = job.substr(at, size);
    // substr throws when its start lies behind the end, so a job cut short inside its data gives
    // an empty rest and an ordinary test failure.
    r.rest = job.substr(std::min(job.size(), at + size));
    return r;
}

class RdqTest : public FormatterTest {};

TEST_F(RdqTest, OnePageJobByteForByte) {
    ASSERT_NE(Create(Settings(ES_SINK_RDQ, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx)), nullptr);
    const Page page = periphery_test::RandomPage(8, 4, kRgbx, 4);
    int32_t second = 0;
    const RdqJob job = SplitRdq(Job({page}, 0, kHandle, &second));
    EXPECT_EQ(second, -1);
    EXPECT_EQ(job.header,
              "\x1b%-12345X@JOMO=PRINTER\n@OUTR=MAINTRAY\n@CLLT=ON\n@JOOF=OFF\n@DSPR=SIMPLEX\n"
              "@TRCH=ON\n@OHPI=OFF\n@RESO=600\n@CLRM=AUTO\n@DEPT=8\n@TOSA=OFF\n@IMEN=ON\n"
              "@CPPM=WORD\n@TCPR=2\n@GCPR=2\n@ICPR=3\n@TSCR=4\n@GSCR=4\n@ISCR=4\n@TGRT=OFF\n"
              "@IREC=OFF\n@TRAP=OFF\n@JOCO=1\n@STPL=OFF\n@JOAU=user\\host\n@PL>RDQ\n"
              "%QKRDQ-1.6.1%\n%WINNT-5.0,RDQDRV-8051.0%\n");
    ASSERT_EQ(job.pageBegin.size(), 43u);
    EXPECT_EQ(job.pageBegin.substr(0, 5), Bytes({0x45, 0x63, 2, 0, 6}));
    EXPECT_EQ(job.pageBegin.substr(5, 6), Bytes({0x41, 0x61, 0x3D, 0xF5, 0xC2, 0x8F}));
    // The last real: height x 72 / 600 = 0.48.
    EXPECT_EQ(Be32(job.pageBegin, 27), 0x3EF5C28Fu);
    EXPECT_EQ(job.pageBegin.substr(31),
              Bytes({0x41, 0x52, 0x41, 0x4C, 0x02, 0, 0, 0, 0xCC, 0x41, 0x4A, 0x01}));
    ASSERT_EQ(job.image.size(), 48u);
    EXPECT_EQ(job.image.substr(0, 2), Bytes({0x43, 0x71}));
    // Reading from offset 34: the width 8 and the height 4 as two bytes each, the colour code 4 at
    // offset 40, the coding 1 at offset 43, and the data length 8 x 4 x 3 = 96 in the last four
    // bytes. The tests below look at offsets 40 and 43 on their own.
    EXPECT_EQ(job.image.substr(34, 14), Bytes({0, 8, 0, 4, 1, 2, 4, 1, 8, 1, 0, 0, 0, 96}));
    // The samples: per pixel the components reversed (the caller's bytes
    // 0, 1, 2 of blue, green, red pixels).
    ASSERT_EQ(job.data.size(), 96u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(uint8_t(job.data[size_t(3 * (y * 8 + x) + c)]), page.Byte(x, y, c));
            }
        }
    }
    // Four bytes end the page and the last two end the job. Comparing the whole rest also shows
    // that nothing is written after them.
    EXPECT_EQ(job.rest, Bytes({0x46, 0x42, 0x45, 0x44, 0x45, 0x42}));
}

TEST_F(RdqTest, ResolutionAndColourCodes) {
    // At 300 dpi the header stops before "@RESO"; the operators follow.
    ASSERT_NE(Create(Settings(ES_SINK_RDQ, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx), 300, 300),
              nullptr);
    const RdqJob low = SplitRdq(Job({periphery_test::RandomPage(4, 2, kRgbx, 5)}));
    EXPECT_EQ(low.header, "\x1b%-12345X@JOMO=PRINTER\n@OUTR=MAINTRAY\n@CLLT=ON\n@JOOF=OFF\n"
                          "@DSPR=SIMPLEX\n@TRCH=ON\n@OHPI=OFF\n");
    struct Case {
        const char* name;
        ES_PixelFormat format;
        int begin, image;
    };
    // The page-begin operator tells grey from colour with 1 and 2, while the image operator has a
    // code of its own for each format. The two numbers in each entry are looked up at offsets 2
    // and 40 of their operators.
    const Case cases[] = {{"grey", kGrey, 1, 3}, {"RGB", kRgbx, 2, 4}, {"CMYK", kCmyk, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Create(Settings(ES_SINK_RDQ, ES_ENCODER_NULL, 8, 0, c.format, c.format)),
                  nullptr);
        const Page page = periphery_test::RandomPage(4, 2, c.format, 6);
        const RdqJob job = SplitRdq(Job({page}));
        ASSERT_EQ(job.image.size(), 48u);
        EXPECT_EQ(uint8_t(job.pageBegin[2]), c.begin);
        EXPECT_EQ(uint8_t(job.image[40]), c.image);
        // Samples of one, three or four bytes.
        EXPECT_EQ(job.data.size(),
                  size_t(8 * (c.format.colourType == 2 ? 3 : c.format.bytesPerPixel)));
        // For the eight pixels of this page the data is 8 bytes in grey, 24 in RGB, where the
        // fourth byte is dropped, and 32 in CMYK. Checking the first and last byte of a pixel is
        // enough to tell reversed components from unreversed ones.
        if (c.format.colourType == 4) { // all four components reversed
            EXPECT_EQ(uint8_t(job.data[0]), page.Byte(0, 0, 3));
            EXPECT_EQ(uint8_t(job.data[3]), page.Byte(0, 0, 0));
        }
    }
}

TEST_F(RdqTest, OvraPagesDecodeBackToThePage) {
    ASSERT_NE(Create(Settings(ES_SINK_RDQ, ES_ENCODER_OVRA, 8, 0, kRgbx, kRgbx)), nullptr);
    const Page page = periphery_test::RandomPage(90, 21, kRgbx, 8);
    const RdqJob job = SplitRdq(Job({page}));
    ASSERT_EQ(job.image.size(), 48u);
    // The coding byte is 8 for OVRA data and 1 for the plain samples of the byte-for-byte test.
    EXPECT_EQ(uint8_t(job.image[43]), 8);
    EXPECT_EQ(job.rest, Bytes({0x46, 0x42, 0x45, 0x44, 0x45, 0x42}));
    // The landed decoder, configured as the samples are: RGB of three bytes.
    const ES_PixelFormat samples = {2, 3, 0, 1};
    // The mask removes the fourth byte of a pixel, which the three-byte samples do not carry. The
    // decoder is given the manager's own store, so this must run while m_ exists.
    EXPECT_EQ(periphery_test::OvraMismatches(job.data, Root() + "/page.ovra", page, samples,
                                             0xFFFFFF, m_->store, pool_),
              0);
}

// --- BMP dump ------------------------------------------------------------------------------

class BmpTest : public FormatterTest {
  protected:
    // Pillow's view of a bitmap: its mode, size and RGB pixels, top row first.
    struct Picture {
        std::string mode;
        int width = 0, height = 0;
        std::string rgb;
    };
    static Picture Open(const std::string& path) {
        // The pixels travel as hex digits because they come back through the shell as text behind
        // the mode and size. convert('RGB') applies the palette, so grey and tag files are
        // compared by the colours a viewer shows and not by their indices.
        const std::string script =
            "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "sys.stdout.write('%s %d %d ' % (im.mode, im.size[0], im.size[1])); "
            "sys.stdout.write(im.convert('RGB').tobytes().hex())";
        int status = 0;
        const std::string out =
            Shell("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>&1", &status);
        Picture p;
        char mode[16] = {};
        char hex[8] = {};
        int used = 0;
        if (status == 0 &&
            std::sscanf(out.c_str(), "%15s %d %d %n", mode, &p.width, &p.height, &used) == 3) {
            p.mode = mode;
            // After the header, used is the index of the first hex digit, and each pair of digits
            // is one byte. The buffer is zero-filled, so the two digits are terminated for strtol.
            for (size_t i = size_t(used); i + 1 < out.size(); i += 2) {
                hex[0] = out[i];
                hex[1] = out[i + 1];
                p.rgb += char(std::strtol(hex, nullptr, 16));
            }
        } else {
            ADD_FAILURE() << out;
        }
        return p;
    }
    std::string File(const char* name) { return tempDir_ + name; }
};

TEST_F(BmpTest, PixelAndTagFilesOfEachPage) {
    ASSERT_NE(Create(Settings(ES_SINK_BMP, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx)), nullptr);
    const Page page = periphery_test::RandomPage(100, 10, kRgbx, 9);
    int32_t second = -1;
    // Three pages, so that the files looked at are number 003 and the count is seen to go on from
    // page to page.
    Job({page, page, page}, 0, kHandle, &second);
    EXPECT_EQ(second, 0);
    const std::string ras = periphery_test::ReadFile(File("ras_003.bmp"));
    const std::string tag = periphery_test::ReadFile(File("tag_003.bmp"));
    // The pixel file is the 54 header bytes plus 10 rows of 100 x 3 = 300 bytes, already a
    // multiple of 4. The tag file has one byte a pixel and a palette of 256 entries of 4 bytes, so
    // its pixels start at 54 + 1024 = 1078.
    EXPECT_EQ(ras.size(), 54u + 3000u);
    EXPECT_EQ(tag.size(), 1078u + 1000u);
    ASSERT_GE(ras.size(), 54u);
    EXPECT_EQ(Le32(ras, 2), 3054u);
    EXPECT_EQ(vast::load_le16(ras.data() + 28), 24);

    // Rows go out top line first under a positive height: Pillow's row r
    // is line height - 1 - r.
    const Picture pixels = Open(File("ras_003.bmp"));
    EXPECT_EQ(pixels.mode, "RGB");
    const Picture tags = Open(File("tag_003.bmp"));
    EXPECT_EQ(tags.mode, "P");
    ASSERT_EQ(pixels.rgb.size(), 3000u);
    ASSERT_EQ(tags.rgb.size(), 3000u);
    // The palette colours of tags 0 to 3, as red, green, blue. They are indexed by the page's tag,
    // so their order must follow the tag numbers.
    const uint8_t tagColours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 0}};
    int wrong = 0;
    for (int r = 0; r < 10; ++r) {
        const int y = 9 - r;
        for (int x = 0; x < 100; ++x) {
            const size_t at = 3 * size_t(r * 100 + x);
            for (int c = 0; c < 3; ++c) {
                // Red, green, blue: the caller's bytes 2, 1, 0.
                wrong += uint8_t(pixels.rgb[at + size_t(c)]) != page.Byte(x, y, 2 - c);
                wrong += uint8_t(tags.rgb[at + size_t(c)]) != tagColours[page.Tag(x, y)][c];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(BmpTest, GreyPagesAreEightBitFilesAndPagesCountOn) {
    for (const ES_PixelFormat format : {kGrey, ES_PixelFormat{1, 1, 0, 0}}) {
        SCOPED_TRACE(format.colourType);
        ASSERT_NE(Create(Settings(ES_SINK_BMP, ES_ENCODER_NULL, 8, 0, format, format)), nullptr);
        const Page page = periphery_test::RandomPage(37, 5, format, 10);
        Job({page});
        const std::string ras = periphery_test::ReadFile(File("ras_001.bmp"));
        // Rows are padded to a multiple of 4, so 37 pixels take 40 bytes. The odd width is there
        // to exercise this.
        EXPECT_EQ(ras.size(), 1078u + 5u * 40u);
        const Picture p = Open(File("ras_001.bmp"));
        ASSERT_EQ(p.rgb.size(), size_t(3 * 37 * 5));
        int wrong = 0;
        for (int r = 0; r < 5; ++r) {
            for (int x = 0; x < 37; ++x) {
                // Both one-byte formats go through the same loop: colour type 0 counts ink and is
                // stored so that it shows as 255 - v, while colour type 1 shows v itself.
                const uint8_t v = page.Byte(x, 4 - r, 0);
                wrong += uint8_t(p.rgb[3 * size_t(r * 37 + x)]) !=
                         (format.colourType == 0 ? uint8_t(255 - v) : v);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // The tag row follows the page width (past 10,000 pixels too).
    ASSERT_NE(
        Create(Settings(ES_SINK_BMP, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx), 600, 600, 10008, 2),
        nullptr);
    Job({periphery_test::BandPage(10008, 2, kRgbx, {{10000, 7}, {8, 9}}, 2)});
    const std::string wideTags = periphery_test::ReadFile(File("tag_001.bmp"));
    ASSERT_EQ(wideTags.size(), 1078u + 2u * 10008u);
    // The first row starts at 1078, so this reads its pixels 10000 to 10007, which belong to the
    // second band and have tag 2. A row buffer that stopped at 10,000 pixels would show other
    // bytes here.
    EXPECT_EQ(wideTags.substr(1078 + 10000, 8), std::string(8, '\2'));

    // The 120th page; without an output handle no pixel file.
    ASSERT_NE(Create(Settings(ES_SINK_BMP, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx)), nullptr);
    Job(std::vector<Page>(120, periphery_test::BandPage(4, 2, kRgbx, {{4, 7}})));
    EXPECT_EQ(periphery_test::ReadFile(File("tag_120.bmp")).size(), 1078u + 8u);
    // A row of 4 pixels is 12 bytes in the pixel file and 4 in the tag file, hence 2 x 12 and 8
    // bytes behind the headers.
    EXPECT_EQ(periphery_test::ReadFile(File("ras_120.bmp")).size(), 54u + 2u * 12u);
    Job({periphery_test::BandPage(4, 2, kRgbx, {{4, 7}})}, 0, -1);
    EXPECT_TRUE(periphery_test::ReadFile(File("tag_001.bmp")).size() == 1086u);
    ::unlink(File("ras_001.bmp").c_str());
    // The pixel file left by the 120-page job was removed just before, so its absence afterwards
    // shows that this job did not write one.
    Job({periphery_test::BandPage(4, 2, kRgbx, {{4, 7}})}, 0, -1);
    EXPECT_EQ(::access(File("ras_001.bmp").c_str(), F_OK), -1);
}

// --- edge dump ---------------------------------------------------------------------------------

TEST_F(FormatterTest, EdgeDumpWritesWholePageRegionsAndTheSpans) {
    ASSERT_NE(Create(Settings(ES_SINK_EDGEDUMP, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx), 600, 300),
              nullptr);
    Page page = periphery_test::BandPage(6, 3, kRgbx, {{2, 0x00332211}, {4, 0x00665544}}, 1);
    // Replaces the last line with a plain span and a raster span, whose four values are the pixels
    // 2 to 5. A line with such a span is followed by its pixel row, which the other two lines
    // lack.
    page.lines[2] = {{0, 1, 2, 0x00998877, {}}, {2, 5, ES_FLAG_RASTER | 1, 0, {1, 2, 3, 4}}};
    const std::string out = Job({page});
    // Job header, then the page header with four whole-page regions.
    const std::vector<int32_t> head = {-1, 600, 300, 2, 4, 2, 1, 6, 3, 2, 0, 0, 0, 5, 2,
                                       0,  0,   0,   5, 2, 0, 0, 0, 5, 2, 0, 0, 0, 5, 2};
    ASSERT_GE(out.size(), 4 * head.size());
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(int32_t(Le32(out, 4 * i)), head[i]) << "word " << i;
    }
    // Line 0: two spans, raster mode 0; the flag byte comes last.
    size_t at = 4 * head.size();
    EXPECT_EQ(Le32(out, at), 2u);
    EXPECT_EQ(Le32(out, at + 4), 0u);
    // A span is four words: the flags in the top byte of the first, then start, inclusive end and
    // value. This is the span 0 to 1 with flag byte 1 and value 0x00332211, low byte first.
    EXPECT_EQ(out.substr(at + 8, 16),
              Bytes({0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0x11, 0x22, 0x33, 0}));
    // Line 2: a raster span, then the pixel row of 6 x 4 bytes.
    at += 2 * (8 + 32);
    EXPECT_EQ(Le32(out, at + 4), 2u);
    EXPECT_EQ(out.substr(at + 24, 16), Bytes({0, 0, 0, 0x81, 2, 0, 0, 0, 5, 0, 0, 0, 8, 0, 0, 0}));
    EXPECT_EQ(Le32(out, at + 40 + 8), 1u);
    EXPECT_EQ(out.size(), at + 40 + 24);
}

// --- ZRASTER -----------------------------------------------------------------------------------

TEST_F(FormatterTest, ZrasterJobHeadersAndSpanRecords) {
    ASSERT_NE(Create(Settings(ES_SINK_ZRASTER, ES_ENCODER_SPAN, 8, 0, kRgbx, kRgbx)), nullptr);
    // One page wider than high and one higher than wide, so that both values of the orientation
    // byte at offset 15 of the page header occur.
    const Page wide = periphery_test::RandomPage(12, 8, kRgbx, 11);
    const Page tall = periphery_test::RandomPage(8, 12, kRgbx, 12);
    const std::string out = Job({wide, tall});
    const std::string header =
        "\x1b%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n@PJL SET "
        "PRINTQUALITY=BEST\n@PJL ENTER LANGUAGE=ZRASTER\nB" +
        Bytes({0x30, 0x02, 0x00, 0x03, 0x20, 0x01, 0x03, 0x20});
    ASSERT_EQ(out.substr(0, header.size()), header);
    size_t at = header.size();
    for (const Page* page : {&wide, &tall}) {
        const std::string h = out.substr(at, 57);
        EXPECT_EQ(h.substr(0, 3), Bytes({0x40, 0x0F, 0x00}));
        EXPECT_EQ(Be32(h, 3), uint32_t(page->width));
        EXPECT_EQ(Be32(h, 8), uint32_t(page->height));
        EXPECT_EQ(h.substr(12, 4), Bytes({2, 2, 3, page->width > page->height ? 1 : 0}));
        EXPECT_EQ(h.substr(54), Bytes({0x80, 0, 1}));
        at += 57;
        // The span records: headers with their lengths, up to the page end.
        size_t end = at;
        // Steps over the records without decoding them: a header of 7 bytes, the length it holds
        // at offset 3, and 5 more bytes when its second byte is 2. A length of 20 thus moves on by
        // 27 or 32 bytes. The loop stops at the first byte that is not 0x50, which must be the
        // page end.
        while (end + 7 <= out.size() && uint8_t(out[end]) == 0x50) {
            end += 7 + Be32(out, end + 3) + (out[end + 1] == 2 ? 5 : 0);
        }
        ASSERT_EQ(out.substr(end, 2), Bytes({0x41, 0x00}));
        const auto rows = periphery_test::DecodeSpans(out.substr(at, end - at), page->width);
        ASSERT_EQ(rows.size(), size_t(page->height));
        for (int y = 0; y < page->height; ++y) {
            for (int x = 0; x < page->width; ++x) {
                EXPECT_EQ(rows[size_t(y)][size_t(x)], page->Value(x, y) & 0xFFFFFF);
            }
        }
        at = end + 2;
    }
    EXPECT_EQ(out.substr(at), Bytes({0x31, 0x00, 0x1B}) + "%-12345X");

    // 400 dpi: normal quality and code 01 90; colour types 2 and 3 only.
    ASSERT_NE(Create(Settings(ES_SINK_ZRASTER, ES_ENCODER_SPAN, 8, 0, kRgbx, kRgbx), 400, 400),
              nullptr);
    const std::string low = Job({periphery_test::BandPage(4, 2, kRgbx, {{4, 7}})});
    EXPECT_TRUE(Contains(low, "PRINTQUALITY=NORMAL\n"));
    EXPECT_TRUE(Contains(low, "B" + Bytes({0x30, 0x02, 0x00, 0x01, 0x90, 0x01, 0x01, 0x90})));
    ES_Distributor* d = ES_EdgeSink2Mgr_GetDistributor(m_);
    int32_t output[2] = {kHandle, 0};
    const int32_t none = -1;
    // The raster is refused, so the test stops there and leaves job and page open. TearDown then
    // also checks that a manager in this state can be destroyed.
    ES_EdgeSink2Mgr_StartJob(m_, output, 0);
    ES_EdgeSink2Mgr_StartPage(m_, 0, nullptr);
    EXPECT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, 4, 2, &kCmyk, &none, output, nullptr),
              -1);
}

// --- OVRA-Sep and MELOv
// ---------------------------------------------------------------------------

// One plane of the plane-separated OVRA code read back: per pixel the plane's
// component and the tag value (the level of its object tag), with the
// predictors and the move-to-front list of the line code. Background 0, its
// level that of the background tag.
struct PlaneSample {
    // Value and level are kept together because a run copies both from its predictor, and a
    // literal replaces both.
    uint8_t value;
    uint8_t level;
    bool operator==(const PlaneSample&) const = default;
};
// Decodes one plane with a small independent reader. A literal gives one pixel as a difference
// from its left neighbour, a run copies pixels from one of five neighbours, and an escape switches
// the code table or ends the plane. The list of neighbours, the table and an unfinished run are
// carried from line to line.
std::vector<std::vector<PlaneSample>> ReadPlane(ES_Stream* in, int width, int height, bool tagged,
                                                PlaneSample background) {
    ES_OVRABitReader r{};
    ES_OVRABitReader_Reset(&r, in);
    // The shift by one leaves a background pixel on the left, and the extra places on the right
    // serve the predictors that look ahead. For the last pixel, x = width - 1, the farthest one
    // reads index width + 2, which is within width + 4.
    std::vector<PlaneSample> above(size_t(width) + 4, background); // x at x + 1
    std::vector<std::vector<PlaneSample>> rows;
    int32_t list[5];
    std::memcpy(list, ES_OVRA_INITIAL_LIST, sizeof(list));
    int cont = 0;
    int64_t pending = 0;
    auto tagValue = [&] {
        const uint32_t b = ES_OVRABitReader_Peek(&r, 3);
        // A prefix code of one to three bits: 0 is level 0, 10 is 1, 110 is 2 and 111 is 3. Three
        // bits are looked at but just the used ones are skipped. With 101 the level is 1, two bits
        // are consumed, and the last 1 stays for the next code.
        const int len = (b & 4) == 0 ? 1 : (b & 2) == 0 ? 2 : 3;
        ES_OVRABitReader_Skip(&r, len);
        return uint8_t(len == 1 ? 0 : len == 2 ? 1 : (b & 1) == 0 ? 2 : 3);
    };
    for (int y = 0; y < height; ++y) {
        std::vector<PlaneSample> cur(size_t(width) + 4, background);
        // With the shift, index x is the pixel left of x. Code 0 is therefore the left neighbour
        // in this line, and codes 1 to 4 are the upper left, the one straight above, the upper
        // right and the one after that.
        auto ref = [&](int code, int x) {
            switch (code) {
            case 0:
                return cur[size_t(x)];
            case 1:
                return above[size_t(x)];
            case 2:
                return above[size_t(x) + 1];
            case 3:
                return above[size_t(x) + 2];
            default:
                return above[size_t(x) + 3];
            }
        };
        int x = 0;
        // Copies pixel by pixel, so with code 0 each new pixel is the source of the next. It stops
        // at the line's end and returns what is left of the run, which the next line has to take
        // up.
        auto place = [&](int code, int64_t n) {
            for (; n > 0 && x < width; --n, ++x) {
                cur[size_t(x) + 1] = ref(code, x);
            }
            return n;
        };
        // The rest of a run continues with the same predictor. Its code was moved to the front of
        // the list when the run was read, so it is found at list[0].
        if (pending > 0) {
            pending = place(list[0], pending);
        }
        while (x < width) {
            const int order = ES_OVRABitReader_GetOrder(&r);
            if (order == ES_OVRA_ORDER_LITERAL) {
                // The component, then the tag (the tag order is 0).
                PlaneSample s{};
                // The sum is cut to eight bits, so differences wrap: 250 to the left plus 10 gives
                // 4.
                s.value = uint8_t(cur[size_t(x)].value + ES_OVRABitReader_GetValue(&r));
                s.level = tagged ? tagValue() : 0;
                cur[size_t(x++) + 1] = s;
                cont = 0;
            } else if (order == ES_OVRA_ORDER_ESCAPE) {
                // The bit after an escape is 0 for a table switch. A 1 here would begin the end
                // code before the line is full, so it is reported.
                EXPECT_EQ(ES_OVRABitReader_Get(&r, 1), 0u) << "end inside line " << y;
                r.table ^= 1;
            } else {
                const int32_t n = ES_OVRABitReader_GetRun(&r);
                // When cont is 1, the preceding run stopped because its predictor, now at the
                // front, no longer fitted. The front is then left out of the count, and order 1
                // means position 1. After a literal cont is 0 and order 1 means the front.
                const int position = order + cont - 1;
                const int code = list[position];
                // The code must be read before the list is reordered. Moving it to the front keeps
                // encoder and reader in step, and also lets an unfinished run go on from list[0]
                // in the next line.
                if (position != 0) {
                    ES_OVRA_MoveToFront(list, position);
                }
                pending = place(code, n);
                // A run of the maximum length may have been cut by that limit and not by a misfit,
                // so the same predictor can follow and must stay selectable.
                cont = n < ES_OVRA_MAX_RUN ? 1 : 0;
            }
        }
        rows.emplace_back(cur.begin() + 1, cur.begin() + 1 + width);
        above = cur;
        above[size_t(width) + 1] = above[size_t(width) + 2] = above[size_t(width) + 3] = background;
    }
    // Table switches may come before the end code.
    int order;
    // The single bit is read only if an escape came, because of the order of the conditions. The
    // loop leaves after an escape and a 1; the two bits checked below complete the end code, which
    // is an escape and three ones.
    while ((order = ES_OVRABitReader_GetOrder(&r)) == ES_OVRA_ORDER_ESCAPE &&
           ES_OVRABitReader_Get(&r, 1) == 0) {
        r.table ^= 1;
    }
    EXPECT_EQ(order, ES_OVRA_ORDER_ESCAPE);
    EXPECT_EQ(ES_OVRABitReader_Get(&r, 2), 3u) << "end code";
    return rows;
}

class SepTest : public FormatterTest {};

TEST_F(SepTest, HeaderCountsAndPlanesThatDecodeToTheComponents) {
    for (const uint32_t depth : {0u, 2u}) {
        SCOPED_TRACE(depth);
        gLog.clear();
        ES_EdgeSinkSettings s = Settings(ES_SINK_OVRASEP, ES_ENCODER_OVRA, 8, depth, kRgbx, kCmyk);
        // Settings gave both sets the same depth. The pages of this job have selector 0 and use
        // the second set, so the first is kept without a depth.
        s.first.depth = 0;
        ASSERT_NE(Create(s), nullptr);
        const Page page = periphery_test::RandomPage(100, 200, kCmyk, 13 + depth);
        const Page small = periphery_test::RandomPage(10, 3, kCmyk, 14);
        const std::string out = Job({page, small});
        ASSERT_GE(out.size(), 36u);
        EXPECT_EQ(out.substr(0, 20), Bytes({0, 0,    0, 6, 0, 0, 0, 0x64, 0, 0,
                                            0, 0xC8, 0, 0, 0, 1, 0, 0,    0, depth == 0 ? 3 : 0}));
        uint32_t counts[4];
        size_t at = 36;
        for (int i = 0; i < 4; ++i) {
            // The four plane lengths are big-endian words at offsets 20, 24, 28 and 32, which puts
            // the first plane at 36. Each length is a multiple of 4, so the next header starts on
            // a whole word of the stream.
            counts[i] = Be32(out, size_t(20 + 4 * i));
            EXPECT_EQ(counts[i] % 4, 0u);
        }
        const std::string log = "Page(0), OVRA-Sep, " + std::to_string(counts[0]) + ", " +
                                std::to_string(counts[1]) + ", " + std::to_string(counts[2]) +
                                ", " + std::to_string(counts[3]) + " byte\n";
        EXPECT_TRUE(Contains(gLog, log)) << gLog;
        EXPECT_TRUE(Contains(gLog, "Page(1), OVRA-Sep, "));
        const bool tagged = depth == 2;
        // The background's tag is the image tag: its level 255 is coded as 3.
        const PlaneSample background{0, uint8_t(tagged ? 3 : 0)};
        for (int plane = 0; plane < 4; ++plane) {
            SCOPED_TRACE(plane);
            const std::string path =
                SaveAs("plane" + std::to_string(plane), out.substr(at, counts[plane]));
            // Moves on before the plane is decoded, so that after the loop at stands right behind
            // the fourth plane, where the second page's header must begin.
            at += counts[plane];
            const int fd = ::open(path.c_str(), O_RDONLY);
            ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 4096, 4, nullptr, pool_);
            ASSERT_EQ(in->Open(in, nullptr, 0, ES_STREAM_READING, fd), 0);
            const auto rows = ReadPlane(in, page.width, page.height, tagged, background);
            // The stream reads through the descriptor opened above, so it is destroyed before the
            // descriptor is closed.
            in->Destroy(in);
            ::close(fd);
            int wrong = 0;
            for (int y = 0; y < page.height; ++y) {
                for (int x = 0; x < page.width; ++x) {
                    // Plane i holds component i of the page. Of the tags, just 2 gives the nonzero
                    // level 3; without tagging each level is 0, the same as in the background.
                    const PlaneSample want{page.Byte(x, y, plane),
                                           uint8_t(tagged && page.Tag(x, y) == 2 ? 3 : 0)};
                    wrong += !(rows[size_t(y)][size_t(x)] == want);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
        // The second page's header follows the first page's planes at once.
        EXPECT_EQ(Be32(out, at + 4), 10u);
        EXPECT_EQ(Be32(out, at + 8), 3u);
    }
}

TEST_F(SepTest, RefusalsAndTheKt40Formatter) {
    // Each case alters a copy of this block, so that a refusal comes from one change. The last
    // case changes nothing: the RGB format of the first set is accepted, while the same format in
    // the second set is refused.
    const ES_EdgeSinkSettings good = Settings(ES_SINK_OVRASEP, ES_ENCODER_OVRA, 8, 0, kRgbx, kCmyk);
    struct Case {
        const char* name;
        std::function<void(ES_EdgeSinkSettings&)> change;
        bool created;
    };
    const Case cases[] = {
        {"encoder 2", [](ES_EdgeSinkSettings& s) { s.encoderType = 2; }, false},
        {"16 bits", [](ES_EdgeSinkSettings& s) { s.second.bitsPerComponent = 16; }, false},
        {"depth 8", [](ES_EdgeSinkSettings& s) { s.second.depth = 8; }, false},
        {"colour type 2", [](ES_EdgeSinkSettings& s) { s.second.format = kRgbx; }, false},
        {"first set of colour type 2", [](ES_EdgeSinkSettings&) {}, true},
    };
    for (const Case& c : cases) {
        ES_EdgeSinkSettings s = good;
        c.change(s);
        EXPECT_EQ(Create(s) != nullptr, c.created) << c.name;
    }
    // A band store of three bytes a pixel cannot fill the four counts.
    const ES_StageInfo r = {0, 0, 2, 0, 32, 3, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, 16, 16, 3, &r);
    EXPECT_EQ(ES_CreateEdgeSink(&good, store, 1, nullptr, 600, 600, pool_), nullptr);
    // The MELOv formatter codes with the KT40 encoder, which refuses depth 255.
    gLog.clear();
    EXPECT_EQ(Create(Settings(ES_SINK_MELOV, ES_ENCODER_KT40, 8, 255, kRgbx, kRgbx)), nullptr);
    EXPECT_TRUE(Contains(gLog, "Fatal Error at EdgeSink/Codec/Kite40/src/ES_KT40Encoder, 275"))
        << gLog;
    EXPECT_EQ(ES_BandStore_Release(store), 0);
}

// Each allocation of the output memory fails in turn while a manager is made
// over each formatter, until the making no longer reaches the fault: a
// refused making answers null, and whatever answers, once the manager is
// gone the memory holds what it held before (the records and rows made
// before the refusal went back).
TEST_F(FormatterTest, EachRefusedAllocationOfAFormatterGivesBackWhatItTook) {
    ES_EdgeSinkSettings sep = Settings(ES_SINK_OVRASEP, ES_ENCODER_OVRA, 8, 0, kRgbx, kCmyk);
    sep.first.depth = 0;
    const struct {
        const char* what;
        ES_EdgeSinkSettings settings;
    } cases[] = {
        {"PDF", Settings(ES_SINK_PDF, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx)},
        {"RDQ", Settings(ES_SINK_RDQ, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx)},
        {"bitmaps", Settings(ES_SINK_BMP, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx)},
        {"edge dump", Settings(ES_SINK_EDGEDUMP, ES_ENCODER_NULL, 8, 0, kRgbx, kRgbx)},
        {"Zraster", Settings(ES_SINK_ZRASTER, ES_ENCODER_SPAN, 8, 0, kRgbx, kRgbx)},
        {"separations", sep},
        {"MELOv", Settings(ES_SINK_MELOV, ES_ENCODER_KT40, 8, 0, kRgbx, kRgbx)},
    };
    const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
    for (const auto& c : cases) {
        bool fired = true;
        // Counts up which allocation fails. The first round in which the fault is not reached has
        // shown the complete creation, and ends the loop, so the number of allocations need not be
        // known here.
        for (uint64_t n = 1; fired; ++n) {
            engine_test::HeldAtSetUp<SYS_OutputMemory> before;
            // Taken while no manager exists, so that the comparison afterwards covers all that the
            // creation took. For the same reason each path through the loop leaves m_ null.
            before.Take(pool_);
            SYS_FailNthOutputAllocation(pool_, n);
            m_ = ES_EdgeSink2Mgr_Create(256, 256, 4, 600, 600, &c.settings, &fmt, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, 0, &output_.ops, pool_, nullptr);
            // Zero means the chosen allocation was reached. This must be read before the next
            // call, which disarms the fault and would hide the countdown.
            fired = pool_->failCountdown == 0;
            SYS_FailNthOutputAllocation(pool_, 0);
            if (!fired) {
                ASSERT_NE(m_, nullptr) << c.what << " without a refusal";
            } else if (m_ == nullptr) {
                // A refused creation has to clean up after itself, as there is no manager to
                // destroy; the memory is compared at once.
                EXPECT_EQ(before.Check(), "") << c.what << ", allocation " << n;
                continue;
            }
            EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(m_), 0) << c.what << ", allocation " << n;
            // Keeps TearDown from destroying the manager again, should the test end here.
            m_ = nullptr;
            EXPECT_EQ(before.Check(), "") << c.what << ", allocation " << n;
        }
    }
}

// --- through the engine -------------------------------------------------------------------------

class EngineJobTest : public engine_test::KrTest {
  protected:
    static constexpr int kWidth = 64, kHeight = 32;
    // A job of two pages of rectangles through the exports, written with the
    // EdgeSink type and encoder given (format sets 8, 0, 2, 4, 2, 1 unless the
    // type is 0, the OVRA page files); the output file's bytes.
    std::string RunJob(uint32_t type, uint32_t encoder) {
        // New blocks for each run, since the previous job was written with another sink type. The
        // fields have to be set before Initialize.
        blocks = std::make_unique<engine_test::EngineBlocks>(Temp(), Out());
        blocks->sink.edgeSinkType = type;
        blocks->sink.encoderType = encoder;
        if (type != 0) {
            const uint32_t format[6] = {8, 0, 2, 4, 2, 1};
            std::memcpy(blocks->sink.formatSet1, format, sizeof(format));
            std::memcpy(blocks->sink.formatSet2, format, sizeof(format));
        }
        EXPECT_NE(Initialize(), nullptr);
        if (handle == nullptr) {
            return "";
        }
        EXPECT_EQ(KR_StartJob(handle, 0), 0);
        const uint8_t colours[2][3] = {{0, 0, 0}, {200, 30, 90}};
        for (int k = 0; k < 2; ++k) {
            engine_test::PageBlocks page(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
            EXPECT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
            EXPECT_EQ(KR_SetDrawMode(handle, 2), 0);
            EXPECT_EQ(KR_SetSolidColor(handle, 2, 4, colours[k]), 0);
            // The rectangle starts at x = 6 on the first page and at x = 16 on the second, so the
            // two pages differ in place as well as colour. The point (20, 10) checked later is
            // inside both, and (3, 10) is outside.
            EXPECT_EQ(KR_DrawRectangle(handle, 6 + 10 * k, 4, 30, 20, 1), 0);
            EXPECT_EQ(KR_ShowPage(handle), 0);
            EXPECT_EQ(KR_EndPage(handle, 0), 0);
        }
        EXPECT_EQ(KR_EndJob(handle), 0);
        // The engine is finished before the file is read, so that the complete job is there.
        // Clearing the handle tells the fixture that there is nothing left to finish.
        EXPECT_EQ(KR_Finalize(handle), 0);
        handle = nullptr;
        return periphery_test::ReadFile(Out());
    }
    // The pixels of the OVRA route's two pages (colour bytes 0-2).
    std::vector<engine_test::DecodedPage> OvraPages() {
        // This run supplies the expected pixels for the other formatters, so it must come first:
        // the later runs use the same output path.
        RunJob(0, ES_ENCODER_OVRA);
        std::vector<engine_test::DecodedPage> pages(2);
        const int fd = ::open(Out().c_str(), O_RDONLY);
        int64_t offset = 0;
        for (auto& page : pages) {
            // The offset goes in as the page's start and comes back as its end, so the second call
            // begins right behind the first page.
            EXPECT_TRUE(engine_test::DecodeOvraPage(pool_, fd, offset, &page, &offset));
        }
        ::close(fd);
        return pages;
    }
};

TEST_F(EngineJobTest, PdfAndRdqJobsShowTheEnginesPages) {
    const auto pages = OvraPages();
    ASSERT_EQ(pages[1].width, kWidth);
    EXPECT_EQ(pages[0].At(20, 10) & 0xFFFFFF, 0u); // the black rectangle
    EXPECT_EQ(pages[1].At(3, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(pages[1].At(20, 10) & 0xFFFFFF, 0xFFFFFFu);
    // PDF: the pages as rendered by pdftoppm (4 x 4 pixels a sample).
    const std::string pdf = RunJob(ES_SINK_PDF, ES_ENCODER_NULL);
    const std::string path = Root() + "/engine.pdf";
    periphery_test::WriteFile(path, pdf);
    int status = 0;
    EXPECT_EQ(Shell("qpdf --show-npages '" + path + "' 2>&1", &status), "2\n");
    for (int k = 1; k <= 2; ++k) {
        // The picture's name is the document's path plus .ppm, so the second page replaces the
        // first. Each one is read before the next is drawn.
        Shell("pdftoppm -r 576 -f " + std::to_string(k) + " -l " + std::to_string(k) +
                  " -singlefile '" + path + "' '" + path + "'",
              &status);
        const Netpbm image = ReadNetpbm(path + ".ppm");
        ASSERT_EQ(image.samples.size(), size_t(3 * 16 * kWidth * kHeight)) << k;
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Takes the pixel at (1, 1) of each 4 x 4 block, away from the block's outer left
                // and top edge. The decoded value has red in bits 16 to 23, green in 8 to 15 and
                // blue in 0 to 7, while the picture's bytes run red, green, blue.
                const size_t at = 3 * size_t((4 * y + 1) * image.width + 4 * x + 1);
                const uint32_t v = pages[size_t(k - 1)].At(x, y);
                for (int c = 0; c < 3; ++c) {
                    wrong += uint8_t(image.samples[at + size_t(c)]) != uint8_t(v >> (8 * (2 - c)));
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "page " << k;
    }
    // RDQ with the OVRA encoder: each page's data decodes to the page.
    const std::string rdq = RunJob(ES_SINK_RDQ, ES_ENCODER_OVRA);
    EXPECT_EQ(rdq.substr(rdq.size() - 2), Bytes({0x45, 0x42}));
    const size_t first = rdq.find(Bytes({0x45, 0x41, 0x91}));
    ASSERT_NE(first, std::string::npos);
    // From here the pages follow one another: 43 bytes of page begin, 48 of image operator, the
    // data, and the page end. Searching for each operator would not do, since coded data may
    // contain the same bytes.
    size_t at = first + 3;
    for (int k = 0; k < 2; ++k) {
        const std::string image = rdq.substr(at + 43, 48);
        ASSERT_EQ(image.substr(0, 2), Bytes({0x43, 0x71})) << k;
        const uint32_t size = Be32(image, 44);
        const std::string data = rdq.substr(at + 43 + 48, size);
        periphery_test::WriteFile(Root() + "/page.ovra", data);
        const int fd = ::open((Root() + "/page.ovra").c_str(), O_RDONLY);
        const ES_PixelFormat samples = {2, 3, 0, 1};
        const ES_StageInfo r = {0, 0, 4, 0, 32, 3, 1, 1};
        ES_BandStore* store = ES_BandStore_Create(pool_, kWidth, kHeight, 4, &r);
        ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 4096, 4, nullptr, pool_);
        ES_Stage* dec =
            ES_OVRADecoder_Create(8, 0, &samples, 8, 0, &samples, store, in, nullptr, pool_);
        ASSERT_EQ(in->Open(in, nullptr, 0, ES_STREAM_READING, fd), 0);
        dec->StartPage(dec, 0, nullptr);
        ASSERT_EQ(dec->StartRaster(dec, kWidth, kHeight, &samples), 0);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            ES_Line* line = dec->GetLine(dec);
            ASSERT_NE(line, nullptr);
            const auto px = band_test::Pixels(line, kWidth, 3, 0xFFFFFF);
            for (int x = 0; x < kWidth; ++x) {
                wrong += px[size_t(x)].value != (pages[size_t(k)].At(x, y) & 0xFFFFFF);
            }
            // Gives the line back to the store before the next one is taken, as the jobs above do
            // through the distributor.
            dec->PutLine(dec, line);
        }
        EXPECT_EQ(wrong, 0) << "page " << k;
        // The decoder reads from the stream and the stream from the descriptor, so they are taken
        // down in that order.
        dec->Destroy(dec);
        in->Destroy(in);
        ::close(fd);
        at += 43 + 48 + size + 4; // the page's end operator follows its data
    }
}

} // namespace
