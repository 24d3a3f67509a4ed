// The job-language library as the graphics library loads it: by its name
// from the driver data, each entry point by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "win32.h"

namespace {

using OwnerFromInput = int (*)(uint16_t, const char*, uint16_t, uint16_t, char*, uint32_t*,
                               uint32_t*);
using HostAddress = int (*)(char*, uint32_t*, uint32_t*);

// Loads the library anew for each test and releases it afterwards, so a pointer from Entry must
// not outlive its test.
class JobLanguage : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = LoadLibraryW(u"VASTJL.DLL");
        ASSERT_NE(library_, nullptr);
    }
    void TearDown() override { FreeLibrary(library_); }
    template <typename F>
    F Entry(const char* name) {
        // The cast is unchecked: F has to match the export's real signature. A missing export
        // gives null, hence the assertions before the first call.
        return reinterpret_cast<F>(GetProcAddress(library_, name));
    }
    HMODULE library_ = nullptr;
};

TEST_F(JobLanguage, TheOwnerGivenIsTheJobsAuthorCutToTheBuffer) {
    const auto owner = Entry<OwnerFromInput>("DHGetQJCLStringOfJobOwnerFromInputA");
    ASSERT_NE(owner, nullptr);
    struct Case {
        const char* given;
        uint32_t room;
        const char* answer;
    } cases[] = {
        {"alice", 47, "@JOAU=alice"},
        {"a\"b", 47, "@JOAU=UnknownUser"},      // would end the quoted attribute
        {"tab\there", 47, "@JOAU=UnknownUser"}, // a control character
        {"alice", 8, "@JOAU=a"},                // the buffer's room, with its terminator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        char text[48];
        // Filled with non-zero bytes so that the string ends correctly only if the library writes
        // the terminator itself.
        std::memset(text, 'x', sizeof text);
        // size goes in as the buffer's room and comes back as the text's length without
        // terminator: room 8 holds the 7 characters of "@JOAU=a" plus the zero. word starts at 7
        // to show that the call clears it.
        uint32_t size = c.room, word = 7;
        EXPECT_EQ(owner(3, c.given, 1, 0, text, &size, &word), 1);
        EXPECT_EQ(std::string(text), c.answer);
        EXPECT_EQ(size, std::string(c.answer).size());
        EXPECT_EQ(word, 0u);
    }
}

TEST_F(JobLanguage, NoHostAddressIsAnswered) {
    const auto address = Entry<HostAddress>("DHGetQJCLStringOfHostAddress");
    ASSERT_NE(address, nullptr);
    char text[52] = {};
    uint32_t size = 48, word = 0;
    EXPECT_EQ(address(text, &size, &word), 0);
    // These are only looked up, not called; the user and host name answers would vary with the
    // machine running the test.
    for (const char* name : {"DHGetQJCLStringOfNup", "DHGetQJCLStringOfJobOwnerStringFromUserHostName",
                             "DHGetQJCLStringOfHostNameEx"}) {
        EXPECT_NE(GetProcAddress(library_, name), nullptr) << name;
    }
}

} // namespace
