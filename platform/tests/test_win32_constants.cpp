// Our Win32 headers against Windows' own: every constant, resource type,
// record size and field offset listed in mingw/constants.inc has the value
// that Debian's mingw-w64 headers give it (compiled into the probe by the
// host compiler, in a unit that sees only those headers).
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

#include "win32.h"
#include "win32/propsheet.h"

#include "mingw/mingw_probe.h"

namespace {

#if VAST_MINGW_PROBE

struct Ours {
    const char* name;
    long long value;
};

#define VALUE(name) {#name, (long long)(name)},
#define RESOURCE(name) {#name, (long long)(ULONG_PTR)(name)},
#define OFFSET(type, member) {"offsetof(" #type ", " #member ")", (long long)offsetof(type, member)},
#define SIZE(type) {"sizeof(" #type ")", (long long)sizeof(type)},
const Ours kOurs[] = {
#include "mingw/constants.inc"
};
#undef VALUE
#undef RESOURCE
#undef OFFSET
#undef SIZE

TEST(Win32Constants, EqualWindowsHeaders) {
    std::map<std::string, long long> theirs;
    for (const vast_mingw_constant* c = vast_mingw_constants; c->name; ++c) {
        theirs[c->name] = c->value;
    }
    ASSERT_EQ(theirs.size(), std::size(kOurs));
    for (const Ours& ours : kOurs) {
        ASSERT_TRUE(theirs.count(ours.name)) << ours.name;
        EXPECT_EQ(ours.value, theirs[ours.name]) << ours.name;
    }
}

#else
TEST(Win32Constants, EqualWindowsHeaders) {
    FAIL() << "Debian's mingw-w64-common is not installed (scripts/setup.sh installs it)";
}
#endif

} // namespace
