// The engine as its client sees it: a C program that knows only the
// exported names and the byte layouts of the blocks loads libvastdraw.so,
// runs a job of two pages into a file, and the file is read back with the
// OVRA decoder: the job header, each page with its rectangle inside the
// printable area and white margins, and the trailer after the band output's
// end of job. Nothing stays in the temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "EngineBlocks.h"
#include "kr_client.h"

namespace {

using engine_test::DecodedPage;

class KrClient : public engine_test::KrTest {};

// Margin pixels: every pixel before the printable origin, and from one pixel
// past the printable width and height on (where the right and bottom bands
// start).
bool InMargin(const kr_client_page& p, int x, int y) {
    return x < p.left || x >= p.left + p.printable_width + 1 || y < p.top ||
           y >= p.top + p.printable_height + 1;
}

TEST_F(KrClient, TwoPagesIntoAFileReadBack) {
    char message[256];
    const std::string library = vast::testing::LibraryDir() + "/libvastdraw.so";
    ASSERT_EQ(
        kr_client_run(library.c_str(), Temp().c_str(), Out().c_str(), message, sizeof message), 0)
        << message;

    const std::vector<uint8_t> bytes = engine_test::ReadFile(Out());
    const std::string header = kr_client_header(), trailer = kr_client_trailer();
    ASSERT_GT(bytes.size(), header.size() + trailer.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + int64_t(header.size())), header);

    int count = 0;
    const kr_client_page* pages = kr_client_pages(&count);
    const int fd = ::open(Out().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int64_t offset = int64_t(header.size());
    for (int n = 0; n < count; ++n) {
        const kr_client_page& p = pages[n];
        DecodedPage page;
        int64_t next = 0;
        ASSERT_TRUE(engine_test::DecodeOvraPage(pool_, fd, offset, &page, &next)) << "page " << n;
        ASSERT_EQ(page.width, p.width);
        ASSERT_EQ(page.height, p.height);
        const uint32_t colour = p.colour[0] | (p.colour[1] << 8) | (p.colour[2] << 16);
        int wrong = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const uint32_t expected = InMargin(p, x, y) ? 0xFFFFFFu : colour;
                if ((page.At(x, y) & 0xFFFFFFu) != expected && wrong++ < 5) {
                    ADD_FAILURE() << "page " << n << " pixel (" << x << ", " << y << ") is "
                                  << std::hex << page.At(x, y) << ", expected " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "page " << n;
        offset = next;
    }
    ::close(fd);
    ASSERT_EQ(size_t(offset) + trailer.size(), bytes.size());
    EXPECT_EQ(std::string(bytes.begin() + offset, bytes.end()), trailer);
    EXPECT_TRUE(engine_test::FolderEntries(Temp()).empty());
}

} // namespace
