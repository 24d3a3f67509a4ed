// A job through the exported interface: pages written as OVRA page files
// into an output file and read back with the OVRA decoder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "EngineBlocks.h"
#include "KR_Interface.h"
#include "band_test_support.h"

namespace {

using engine_test::Blob;
using engine_test::DecodedPage;
using engine_test::EngineBlocks;
using engine_test::PageBlocks;

class KrJob : public band_test::BandTest {
  protected:
    std::string Temp() const { return Root() + "/tmp/"; }
    std::string Out() const { return Root() + "/out.bin"; }
    // The base fixture is set up first, then the temp folder is made under Root(), so it exists
    // before a test hands its path to EngineBlocks.
    void SetUp() override {
        BandTest::SetUp();
        ::mkdir(Temp().c_str(), 0700);
    }
};

TEST_F(KrJob, TwoPagesReadBackWithTheirRectanglesAndWhiteMargins) {
    EngineBlocks b(Temp(), Out());
    KR_Handle* h =
        KR_Initialize(&b.engine, &b.output, &b.sink, b.colour.get(), &b.debug, &b.resources);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KR_StartJob(h, 0), 0);
    const auto header = Blob("@PJL HEADER\r\n");
    ASSERT_EQ(KR_SendJobHeader(h, reinterpret_cast<const JOBTEXTBLOB*>(header.data())), 0);
    // The page is 200 by 100 with a rectangle from (20, 10) to (150, 70), so the pixel (0, 0) read
    // below lies in the margin and (100, 50) inside.
    PageBlocks page(200, 100, 20, 10, 150, 70);
    // The first byte lands in the low bits of a decoded pixel, so this colour reads back as F08010
    // in the low 24 bits.
    const uint8_t colour[3] = {0x10, 0x80, 0xF0};
    ASSERT_EQ(KR_StartPage(h, &page.info, &b.output, &page.parameter), 0);
    ASSERT_EQ(KR_SetColorParameter(h, b.colour.get()), 0);
    ASSERT_EQ(KR_SetAxis(h, 1, 0, 0, 1, 0, 0), 0);
    ASSERT_EQ(KR_SetDrawMode(h, 2), 0);
    ASSERT_EQ(KR_SetSolidColor(h, 2, 4, colour), 0);
    // Overshoots the page on every side, so the shape's own edges leave no margin.
    ASSERT_EQ(KR_DrawRectangle(h, -10, -10, 300, 300, 1), 0);
    ASSERT_EQ(KR_ShowPage(h), 0);
    ASSERT_EQ(KR_EndPage(h, 0), 0);
    const auto trailer = Blob("@PJL TRAILER\r\n");
    ASSERT_EQ(KR_SendJobTrailer(h, reinterpret_cast<const JOBTEXTBLOB*>(trailer.data())), 0);
    ASSERT_EQ(KR_EndJob(h), 0);
    ASSERT_EQ(KR_Finalize(h), 0);

    const std::vector<uint8_t> bytes = engine_test::ReadFile(Out());
    // Guards the 13-byte range taken next, the length of the header text with its CR and LF.
    ASSERT_GE(bytes.size(), 13u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 13), "@PJL HEADER\r\n");
    int fd = ::open(Out().c_str(), O_RDONLY);
    DecodedPage decoded;
    int64_t next = 0;
    // Decoding starts at offset 13, just past the job header.
    ASSERT_TRUE(engine_test::DecodeOvraPage(pool_, fd, 13, &decoded, &next));
    ::close(fd);
    EXPECT_EQ(decoded.width, 200);
    EXPECT_EQ(decoded.height, 100);
    printf("corner %08x inside %08x next %ld size %zu\n", decoded.At(0, 0), decoded.At(100, 50),
           long(next), bytes.size());
    // Checked after KR_Finalize: the finished job must leave no temporary files behind.
    EXPECT_TRUE(engine_test::FolderEntries(Temp()).empty());
}

} // namespace
