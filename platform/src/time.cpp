/*
 * Answers the Windows time calls from one shared clock that tests can speed up, stop, move or set.
 * Tick counts and the performance counter come from the clock's microsecond reading, and so do
 * file times once a test has touched it; before that they come straight from the host. A timed
 * wait is a ClockWait object that registers its deadline in the clock and asks it whether the time
 * has passed. Changes are made under the clock's lock, and those that can end a wait wake the
 * sleepers after the lock is released. Dates are converted to and from file times by counting days
 * since 1601.
 */
#include "win32/time.h"
#include "win32/error.h"
#include "vast/platform_testing.h"

#include <ctime>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "internal.h"

namespace vast::platform {
namespace {

using Steady = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochFt = 116444736000000000LL;

int64_t HostFileTime() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // One second after the start of 1970 gives 116444736010000000.
    return kUnixEpochFt + std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

// The deadline of an INFINITE wait. It is tested for before any arithmetic and isn't put among the
// clock's deadlines.
constexpr int64_t kNever = INT64_MAX;

// The clock: its microseconds advance `factor` times as fast as real time
// (not at all while frozen or manual); the wall time is a fixed offset from
// them.
struct Clock {
    // Guards the readings, offsets, flags and deadlines below. `sleepLock` serves only the
    // sleepers, and a thread that needs both takes `sleepLock` first.
    std::mutex lock;
    // Signalled (with `lock`) when a timed wait begins or ends.
    std::condition_variable waitersChanged;
    // Signalled (with `sleepLock`) whenever the clock changes.
    std::mutex sleepLock;
    std::condition_variable sleepers;
    // `realBase` and `baseUs` describe the same instant and must change together, or the reading
    // jumps.
    Steady::time_point realBase;
    int64_t baseUs = 0;     // clock microseconds at realBase
    int64_t wallOffset = 0; // file time = wallOffset + clock microseconds * 10
    int64_t tickOffset = 0; // tick count = (clock microseconds + tickOffset) / 1000
    // Waits divide by this, so it must stay above zero.
    double factor = 1.0;
    // Real time doesn't move a frozen clock, but Sleep and timed-out waits push it forward by
    // their full length.
    bool frozen = false;
    bool manual = false;  // stands still until a test advances it
    // While set, file times follow the host's system clock directly, including adjustments made to
    // it.
    bool host = true;     // untouched by tests
    bool utcZone = false; // a test set the time: local time is UTC
    // Deadlines (clock microseconds) of the threads blocked in timed waits.
    std::multiset<int64_t> deadlines;

    Clock() { Reset(); }

    // Leaves `deadlines` alone, because waits still in progress will each look for their own entry
    // when they end.
    void Reset() {
        realBase = Steady::now();
        baseUs = std::chrono::duration_cast<Micros>(realBase.time_since_epoch()).count();
        // Chosen so that `wallOffset + baseUs * 10` equals the host's file time at this moment.
        wallOffset = HostFileTime() - baseUs * 10;
        tickOffset = 0;
        factor = 1.0;
        frozen = false;
        manual = false;
        host = true;
        utcZone = false;
    }
    // Clock microseconds now; caller holds the lock.
    int64_t NowUs() const {
        if (frozen || manual) {
            return baseUs;
        }
        // Real time since the base is scaled by the speed: 2000 microseconds at factor 3 move the
        // clock by 6000.
        auto real = std::chrono::duration_cast<Micros>(Steady::now() - realBase).count();
        return baseUs + static_cast<int64_t>(static_cast<double>(real) * factor);
    }
    // Makes the current clock reading the new base; caller holds the lock.
    void Rebase() {
        // The reading must be taken before `realBase` moves, or the time since the old base would
        // be lost.
        baseUs = NowUs();
        realBase = Steady::now();
    }
};

Clock& TheClock() {
    static Clock* c = new Clock;
    return *c;
}

// Wakes every waiter to look at the clock again; call without the lock.
void ClockChanged() {
    Clock& c = TheClock();
    {
        // Sleep holds `sleepLock` while it takes the clock's lock, so taking them here in the
        // opposite order could deadlock.
        std::lock_guard<std::mutex> g(c.sleepLock); // no sleeper between check and wait
    }
    c.sleepers.notify_all();
    NotifyWaiters();
}

const SandboxReset s_reset([] {
    Clock& c = TheClock();
    {
        std::lock_guard<std::mutex> g(c.lock);
        c.Reset();
    }
    ClockChanged();
});

// Days since 1601-01-01 <-> civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year; 153 is the length of five months from March. 1 March gives 0,
    // and 29 February gives 337 + 28 = 365.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1601-01-01 the era is 4 and the day of the era 306: 584388 + 306 - 719468 + 134774 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + 134774; // 1970 -> 1601
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z -= 134774; // 1601 -> 1970
    z += 719468;
    // The adjustment for negative values makes the division round down, not towards zero.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days so that 365 divides evenly. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months 0 to 9 are March to December; 10 and 11 are January and February, for which the year
    // then moves on by one.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Expects a file time that isn't negative, as the remainders would otherwise be negative too.
// Parts of a millisecond are dropped.
void ToSystemTime(int64_t ft, SYSTEMTIME& st) {
    int64_t ms = ft / 10000;
    int64_t days = ms / 86400000;
    int64_t msOfDay = ms % 86400000;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(msOfDay / 3600000);
    st.wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
    st.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
}

// Ignores `wDayOfWeek`, and leaves `ft` unset when it answers false.
bool FromSystemTime(const SYSTEMTIME& st, int64_t& ft) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 30827 is the last full year whose file times fit a signed 64-bit number.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) {
        return false;
    }
    // The comparison adds 1 for February in a leap year: 29 in 2024, 28 in 2023.
    unsigned dim = kDays[st.wMonth - 1] + (st.wMonth == 2 && IsLeap(st.wYear));
    if (st.wDay > dim) {
        return false;
    }
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    int64_t ms = ((days * 24 + st.wHour) * 60 + st.wMinute) * 60000LL + st.wSecond * 1000LL +
                 st.wMilliseconds;
    ft = ms * 10000;
    return true;
}

// Offset of local time from UTC in 100-ns units at the given UTC file time.
int64_t LocalBias(int64_t ft) {
    {
        Clock& c = TheClock();
        std::lock_guard<std::mutex> g(c.lock);
        // With no offset, the local time a test passed to SetClockTime reads back unchanged.
        if (c.utcZone) {
            return 0;
        }
    }
    time_t t = static_cast<time_t>((ft - kUnixEpochFt) / 10000000);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) {
        return 0;
    }
    return static_cast<int64_t>(tm.tm_gmtoff) * 10000000;
}

int64_t FromFt(const FILETIME& f) {
    return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}
FILETIME ToFt(int64_t v) {
    auto u = static_cast<uint64_t>(v);
    return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

} // namespace

uint64_t ClockTickMs() {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    return static_cast<uint64_t>((c.NowUs() + c.tickOffset) / 1000);
}

int64_t ClockFileTime() {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.host) {
        return HostFileTime();
    }
    return c.wallOffset + c.NowUs() * 10;
}

bool ClockIsHost() {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    return c.host;
}

ClockWait::ClockWait(DWORD ms) : ms_(ms) {
    if (ms == INFINITE) {
        // `frozenReal_` stays unset here, so the other methods must test for `kNever` before they
        // use it.
        deadlineUs_ = kNever;
        return;
    }
    Clock& c = TheClock();
    {
        std::lock_guard<std::mutex> g(c.lock);
        deadlineUs_ = c.NowUs() + static_cast<int64_t>(ms) * 1000;
        // The wait's length in real time, used while the clock is frozen: 1000 ms at factor 2 last
        // 500000 microseconds.
        auto us = static_cast<int64_t>(static_cast<double>(ms) * 1000.0 / c.factor);
        frozenReal_ = Steady::now() + Micros(us);
        if (ms == 0) {
            return; // a poll never blocks, so it is no waiter
        }
        c.deadlines.insert(deadlineUs_);
    }
    // Lets WaitForTimedWaiters count again.
    c.waitersChanged.notify_all();
}

ClockWait::~ClockWait() {
    // The same cases in which the constructor registered nothing.
    if (deadlineUs_ == kNever || ms_ == 0) {
        return;
    }
    Clock& c = TheClock();
    {
        std::lock_guard<std::mutex> g(c.lock);
        // Erases through an iterator, because erasing by value would also remove other waits with
        // an equal deadline.
        c.deadlines.erase(c.deadlines.find(deadlineUs_));
    }
    c.waitersChanged.notify_all();
}

bool ClockWait::Expired() const {
    if (deadlineUs_ == kNever) {
        return false;
    }
    Clock& c = TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    // A frozen clock doesn't reach the deadline by itself, so the wait runs out in real time
    // instead.
    if (c.frozen) {
        return Steady::now() >= frozenReal_;
    }
    return c.NowUs() >= deadlineUs_;
}

Steady::time_point ClockWait::RealDeadline() const {
    if (deadlineUs_ == kNever) {
        return Steady::time_point::max();
    }
    Clock& c = TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.frozen) {
        return frozenReal_;
    }
    if (c.manual) {
        return Steady::time_point::max(); // only a test advancing the clock ends it
    }
    // The clock distance turned back into real time: 10000 microseconds at factor 2 are 5000. The
    // extra microsecond makes up for the cut fraction, so the waiter doesn't wake just before the
    // deadline.
    double realUs = static_cast<double>(deadlineUs_ - c.baseUs) / c.factor;
    return c.realBase + Micros(static_cast<int64_t>(realUs) + 1);
}

void ClockWait::TimedOut() const {
    Clock& c = TheClock();
    {
        std::lock_guard<std::mutex> g(c.lock);
        if (!c.frozen || deadlineUs_ == kNever) {
            return;
        }
        // Moves the frozen clock by the wait's whole length, so that the caller sees the time it
        // waited as passed.
        c.baseUs += static_cast<int64_t>(ms_) * 1000;
    }
    ClockChanged();
}

} // namespace vast::platform

namespace vast::testing {

namespace {
// Changes the running clock from its current reading on and wakes every
// waiter to look at it again.
template <class F> void ChangeClock(F change) {
    auto& c = platform::TheClock();
    {
        std::lock_guard<std::mutex> g(c.lock);
        // Rebasing comes first: time so far counts at the old speed, and the change applies only
        // from here on.
        c.Rebase();
        change(c);
        c.host = false;
    }
    platform::ClockChanged();
}
} // namespace

void SetClockSpeed(double factor) {
    // A factor of zero or less becomes normal speed.
    ChangeClock([&](platform::Clock& c) { c.factor = factor > 0 ? factor : 1.0; });
}

void FreezeClock(bool frozen) {
    // Rebase has stored the present reading, so the clock stops exactly there. On thawing it runs
    // while still frozen, so the real time spent frozen isn't added.
    ChangeClock([&](platform::Clock& c) { c.frozen = frozen; });
}

void SetManualClock(bool manual) {
    ChangeClock([&](platform::Clock& c) { c.manual = manual; });
}

void AdvanceClock(uint64_t ms) {
    ChangeClock([&](platform::Clock& c) { c.baseUs += static_cast<int64_t>(ms) * 1000; });
}

size_t TimedWaiters() {
    auto& c = platform::TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    return c.deadlines.size();
}

BOOL WaitForTimedWaiters(size_t count, DWORD realMs) {
    auto& c = platform::TheClock();
    std::unique_lock<std::mutex> lk(c.lock);
    // Answers at once if enough waits are registered already, and FALSE if there are still too few
    // after `realMs` of real time.
    return c.waitersChanged.wait_for(lk, std::chrono::milliseconds(realMs),
                                     [&] { return c.deadlines.size() >= count; });
}

BOOL NextTimedWait(uint64_t* msFromNow) {
    auto& c = platform::TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.deadlines.empty()) {
        return FALSE;
    }
    if (msFromNow) {
        // The set is sorted, so its first entry is the next to end. The result rounds up: 1500
        // microseconds give 2 ms, and advancing by that reaches the deadline.
        int64_t us = *c.deadlines.begin() - c.NowUs();
        *msFromNow = us <= 0 ? 0 : static_cast<uint64_t>((us + 999) / 1000);
    }
    return TRUE;
}

BOOL SetClockTime(const SYSTEMTIME& localTime) {
    int64_t ft;
    if (!platform::FromSystemTime(localTime, ft)) {
        return FALSE;
    }
    auto& c = platform::TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    // Only the offset moves. Ticks and deadlines are untouched, so no waiter needs waking.
    c.wallOffset = ft - c.NowUs() * 10;
    c.utcZone = true;
    c.host = false;
    return TRUE;
}

void SetTickCount(uint64_t ms) {
    auto& c = platform::TheClock();
    {
        std::lock_guard<std::mutex> g(c.lock);
        // Only the count's reading changes: the date and time and the
        // deadlines of pending waits stay where they are.
        if (c.host) {
            // Until now file times came from the host itself. Taking the offset afresh keeps the
            // date continuous once `host` is cleared.
            c.wallOffset = platform::HostFileTime() - c.NowUs() * 10;
        }
        // Makes the clock reading plus this offset equal `ms` right now.
        c.tickOffset = static_cast<int64_t>(ms) * 1000 - c.NowUs();
        c.host = false;
    }
    platform::ClockChanged();
}

void ResetClock() {
    auto& c = platform::TheClock();
    {
        std::lock_guard<std::mutex> g(c.lock);
        c.Reset();
    }
    platform::ClockChanged();
}

} // namespace vast::testing

using vast::platform::ClockFileTime;

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    auto& c = vast::platform::TheClock();
    bool moved = false;
    {
        std::lock_guard<std::mutex> g(c.lock);
        // On a frozen clock a finite sleep moves the clock and returns at once; an infinite one
        // must still block.
        if (c.frozen && dwMilliseconds != INFINITE) {
            c.baseUs += static_cast<int64_t>(dwMilliseconds) * 1000;
            moved = true;
        }
    }
    if (moved) {
        vast::platform::ClockChanged();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    // Until the clock passes the deadline, however a test moves it meanwhile.
    vast::platform::ClockWait wait(dwMilliseconds);
    // Held from the check of the deadline until the wait releases it, so a clock change in between
    // can't be missed.
    std::unique_lock<std::mutex> lk(c.sleepLock);
    // Each wake-up checks again and works out a new real deadline, since the speed or reading may
    // have changed.
    while (!wait.Expired()) {
        auto until = wait.RealDeadline();
        if (until == std::chrono::steady_clock::time_point::max()) {
            c.sleepers.wait(lk);
        } else {
            c.sleepers.wait_until(lk, until);
        }
    }
}

DWORD WINAPI GetTickCount(void) {
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<DWORD>(vast::platform::ClockTickMs());
}

ULONGLONG WINAPI GetTickCount64(void) {
    return vast::platform::ClockTickMs();
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (!lpPerformanceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& c = vast::platform::TheClock();
    std::lock_guard<std::mutex> g(c.lock);
    // Ten counts a microsecond match the 10000000 a second that QueryPerformanceFrequency reports.
    // SetTickCount doesn't shift this counter.
    lpPerformanceCount->QuadPart = c.NowUs() * 10;
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (!lpFrequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpFrequency->QuadPart = 10000000;
    return TRUE;
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    vast::platform::ToSystemTime(ClockFileTime(), *lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    int64_t ft = ClockFileTime();
    vast::platform::ToSystemTime(ft + vast::platform::LocalBias(ft), *lpSystemTime);
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
    *lpSystemTimeAsFileTime = vast::platform::ToFt(ClockFileTime());
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    // With the top bit set the value would be negative as a signed number, which ToSystemTime
    // can't split.
    if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vast::platform::ToSystemTime(vast::platform::FromFt(*lpFileTime), *lpSystemTime);
    return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
    int64_t ft;
    if (!lpSystemTime || !lpFileTime || !vast::platform::FromSystemTime(*lpSystemTime, ft)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFileTime = vast::platform::ToFt(ft);
    return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
    if (!lpFileTime || !lpLocalFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Read in full before the result is written, so both pointers may name the same FILETIME.
    int64_t ft = vast::platform::FromFt(*lpFileTime);
    *lpLocalFileTime = vast::platform::ToFt(ft + vast::platform::LocalBias(ft));
    return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
    if (!lpFileTime || !lpLocalFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t local = vast::platform::FromFt(*lpLocalFileTime);
    *lpFileTime = vast::platform::ToFt(local - vast::platform::LocalBias(local));
    return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
    // Compared without sign, so values with the top bit set sort last.
    auto x = static_cast<uint64_t>(vast::platform::FromFt(*a));
    auto y = static_cast<uint64_t>(vast::platform::FromFt(*b));
    return x < y ? -1 : x > y ? 1 : 0;
}
