/*
 * Checks the Win32 clock and calendar calls. The conversion tests compare SystemTimeToFileTime and
 * FileTimeToSystemTime with values built on the C library's timegm, so the expected numbers do not
 * come from the code under test. The PlatformClock tests steer the clock through the vast::testing
 * hooks, then read it through several Win32 calls that must agree on how far it moved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

uint64_t Ft(const FILETIME& f) {
    return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// The file time of a calendar time, computed through the C library's timegm.
uint64_t ReferenceFt(int y, int mo, int d, int h, int mi, int s, int ms, int* weekday) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    time_t t = timegm(&tm);
    *weekday = tm.tm_wday;
    // A file time counts 100 ns steps from 1601, timegm seconds from 1970, so the seconds are
    // scaled and shifted by the gap between the epochs. For 1601-01-01 timegm gives -11644473600
    // and the sum is exactly 0. The sum stays signed because t is negative before 1970.
    return uint64_t(int64_t(t) * 10000000 + 116444736000000000LL) + uint64_t(ms) * 10000;
}

TEST(TimeConversion, MatchesTheCLibraryBothWays) {
    struct {
        WORD y, mo, d, h, mi, s, ms;
    } cases[] = {
        {1601, 1, 1, 0, 0, 0, 0},       {1970, 1, 1, 0, 0, 0, 0},  {1999, 12, 31, 23, 59, 59, 999},
        {2000, 2, 29, 12, 34, 56, 789}, {2024, 2, 29, 0, 0, 0, 1}, {2100, 2, 28, 7, 8, 9, 10},
        {2400, 12, 31, 23, 0, 0, 0},    {1900, 3, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SYSTEMTIME st{c.y, c.mo, 0, c.d, c.h, c.mi, c.s, c.ms};
        int weekday = 0;
        uint64_t want = ReferenceFt(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, &weekday);
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &ft)) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(Ft(ft), want) << c.y << "-" << c.mo << "-" << c.d;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wDayOfWeek, weekday) << c.y << "-" << c.mo << "-" << c.d;
        // The input left the weekday at 0 and the way back fills it in, so it is cleared before
        // the whole records are compared.
        back.wDayOfWeek = 0;
        EXPECT_EQ(std::memcmp(&back, &st, sizeof st), 0) << c.y << "-" << c.mo << "-" << c.d;
    }
}

TEST(TimeConversion, RejectsFieldsOutOfRange) {
    // Each row breaks one field. 1900 divides by 100 but not by 400, so it has no 29 February, and
    // 1600 lies before the first file time.
    SYSTEMTIME bad[] = {
        {1900, 2, 0, 29, 0, 0, 0, 0},  {2001, 2, 0, 29, 0, 0, 0, 0}, {2000, 13, 0, 1, 0, 0, 0, 0},
        {2000, 0, 0, 1, 0, 0, 0, 0},   {2000, 4, 0, 31, 0, 0, 0, 0}, {2000, 1, 0, 1, 24, 0, 0, 0},
        {2000, 1, 0, 1, 0, 60, 0, 0},  {2000, 1, 0, 1, 0, 0, 60, 0}, {2000, 1, 0, 1, 0, 0, 0, 1000},
        {1600, 12, 0, 31, 0, 0, 0, 0},
    };
    for (const auto& st : bad) {
        FILETIME ft;
        // Cleared on each pass, so an error left by the row before cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The high half is the second member, so this is 2^63, the first value with the top bit set.
    FILETIME tooLate{0, 0x80000000u};
    SYSTEMTIME out;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &out));
}

class PlatformClock : public SandboxTest {};

TEST_F(PlatformClock, ASetAndFrozenClockAnswersExactly) {
    SYSTEMTIME set{2005, 6, 0, 7, 8, 9, 10, 11};
    vast::testing::FreezeClock(true);
    ASSERT_TRUE(vast::testing::SetClockTime(set));
    SYSTEMTIME local, utc;
    GetLocalTime(&local);
    GetSystemTime(&utc);
    set.wDayOfWeek = 2; // a Tuesday
    EXPECT_EQ(std::memcmp(&local, &set, sizeof set), 0);
    EXPECT_EQ(std::memcmp(&utc, &set, sizeof set), 0);

    // Sleep moves a frozen clock on by exactly its time, at once.
    FILETIME before, after;
    GetSystemTimeAsFileTime(&before);
    DWORD tick = GetTickCount();
    Sleep(1500);
    GetSystemTimeAsFileTime(&after);
    EXPECT_EQ(GetTickCount() - tick, 1500u);
    EXPECT_EQ(Ft(after) - Ft(before), 1500u * 10000);
    GetLocalTime(&local);
    EXPECT_EQ(local.wSecond, 11);
    // 10.011 s plus 1.5 s is 11.511 s.
    EXPECT_EQ(local.wMilliseconds, 511);
}

TEST_F(PlatformClock, TickCountWrapsAtThirtyTwoBits) {
    vast::testing::FreezeClock(true);
    // Starts ten ticks short of the wrap: 0xFFFFFFF6 + 20 is 0x10000000A, whose low 32 bits are
    // 10.
    vast::testing::SetTickCount(0xFFFFFFFFull - 9);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF6u);
    Sleep(20);
    EXPECT_EQ(GetTickCount(), 10u);
    EXPECT_EQ(GetTickCount64(), 0x10000000Aull);
}

TEST_F(PlatformClock, SpedUpSleepAdvancesTheClockByAtLeastItsTime) {
    vast::testing::SetClockSpeed(1000);
    ULONGLONG t0 = GetTickCount64();
    LARGE_INTEGER c0, c1, f;
    QueryPerformanceCounter(&c0);
    Sleep(3000);
    QueryPerformanceCounter(&c1);
    QueryPerformanceFrequency(&f);
    EXPECT_GE(GetTickCount64() - t0, 3000u);
    // Counts per millisecond turn the difference into milliseconds, which needs a frequency of at
    // least 1000.
    EXPECT_GE((c1.QuadPart - c0.QuadPart) / (f.QuadPart / 1000), 3000);
}

TEST_F(PlatformClock, ANewSandboxReturnsToTheHostClock) {
    SYSTEMTIME old{1999, 1, 0, 1, 0, 0, 0, 0};
    vast::testing::SetClockTime(old);
    // Setting the root again, even to the same directory, must drop the 1999 time.
    vast::testing::SetSandboxRoot(Root());
    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_GE(now.wYear, 2024);
}

} // namespace
