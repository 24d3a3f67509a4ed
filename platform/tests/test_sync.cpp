/*
 * Exercises events, mutexes, threads, critical sections and interlocked calls, judging them mainly
 * by return values and GetLastError. Many checks poll with a time-out of 0, and a successful poll
 * of an auto-reset event uses up its signal, so the order of the waits is part of the test. Thread
 * bodies get their input through the void pointer, and RunToEnd collects the exit codes of the
 * short ones. The tests built on Cycler wait until the worker counts as a timed waiter before they
 * move the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class SyncObjects : public SandboxTest {};

TEST_F(SyncObjects, NamedObjectsShareOneTableAndLiveWhileOpen) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Global\\LMCLOSE:P1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Asks for auto-reset and signalled where the object is manual-reset and unsignalled, so
    // either argument taking effect would show in the waits below.
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, u"Global\\LMCLOSE:P1");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(a, b);
    // Same object: the second call's arguments are ignored, a signal through
    // one handle shows through the other.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0); // manual reset

    HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\LMCLOSE:P1");
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"global\\lmclose:p1"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A name held by an event is no mutex.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\LMCLOSE:P1"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\LMCLOSE:P1"), nullptr);

    // The name lives until the last handle goes, so all three must be closed before the open below
    // can fail.
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(opened);
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\LMCLOSE:P1"), nullptr);
}

TEST_F(SyncObjects, AutoResetReleasesOneWaitManualResetStays) {
    HANDLE aut = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE man = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(aut, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(aut, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_OBJECT_0);
    ResetEvent(man);
    EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_TIMEOUT);
    // A pulse with nobody waiting leaves the event unsignalled.
    EXPECT_TRUE(PulseEvent(man));
    EXPECT_EQ(WaitForSingleObject(man, 0), WAIT_TIMEOUT);
    CloseHandle(aut);
    CloseHandle(man);
    // Clears the last error so that ERROR_INVALID_HANDLE below can come only from the wait on the
    // closed handle.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(aut, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SyncObjects, WaitAnyAnswersLowestIndexWaitAllTakesAllOrNothing) {
    HANDLE e[3];
    for (auto& h : e) {
        h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    // Signalled in reverse order, so the answer 1 shows that the index decides. That wait resets
    // e[1] alone, which leaves 2 for the next and nothing for the third.
    SetEvent(e[2]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);

    // Wait-all with one event missing consumes nothing.
    SetEvent(e[0]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_OBJECT_0);
    SetEvent(e[0]);
    SetEvent(e[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);

    HANDLE twice[2] = {e[0], e[0]};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, e, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    for (auto h : e) {
        CloseHandle(h);
    }
}

// Thread bodies for the tests below.
DWORD WINAPI TakeMutexAndEnd(LPVOID p) {
    // Ends without ReleaseMutex, which is what leaves the mutex abandoned; 7 tells the caller that
    // the wait itself succeeded.
    return WaitForSingleObject(static_cast<HANDLE>(p), INFINITE) == WAIT_OBJECT_0 ? 7 : 1;
}
DWORD WINAPI TryMutex(LPVOID p) {
    return WaitForSingleObject(static_cast<HANDLE>(p), 0);
}
// The last error belongs to the calling thread, so it is read here and carried out as the exit
// code.
DWORD WINAPI ReleaseForeign(LPVOID p) {
    return ReleaseMutex(static_cast<HANDLE>(p)) ? 0 : GetLastError();
}
DWORD WINAPI ExitEarly(LPVOID) {
    ExitThread(42);
}
// Takes an array of two handles, waits on the first and signals the second. The array must outlive
// the thread, since h[1] is read only after the wait.
DWORD WINAPI WaitThenSignal(LPVOID p) {
    auto* h = static_cast<HANDLE*>(p);
    if (WaitForSingleObject(h[0], INFINITE) != WAIT_OBJECT_0) {
        return 1;
    }
    SetEvent(h[1]);
    return 0;
}

// Runs f on a new thread and blocks until it ends, so whatever the caller holds stays held
// meanwhile. The exit code is read after the wait, as before it the code could still be
// STILL_ACTIVE. A body that never returns hangs the test.
DWORD RunToEnd(LPTHREAD_START_ROUTINE f, LPVOID p) {
    HANDLE t = CreateThread(nullptr, 0, f, p, 0, nullptr);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    CloseHandle(t);
    return code;
}

TEST_F(SyncObjects, MutexOwnershipRecursionAndAbandonment) {
    HANDLE m = CreateMutexW(nullptr, TRUE, u"TRPJLMON:OpenPrinterMutex");
    ASSERT_NE(m, nullptr);
    // The owner may take it again; others cannot until it is fully released.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(RunToEnd(TryMutex, m), WAIT_TIMEOUT);
    EXPECT_EQ(RunToEnd(ReleaseForeign, m), static_cast<DWORD>(ERROR_NOT_OWNER));
    // Created owned and then waited on once, the mutex is held twice. This release takes the count
    // from 2 to 1, so the other thread still times out.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(RunToEnd(TryMutex, m), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // A thread that ends holding it abandons it; the next owner is told so once.
    EXPECT_EQ(RunToEnd(TakeMutexAndEnd, m), 7u);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST_F(SyncObjects, ThreadsEndWithTheirCodeAndWakeAcrossThreads) {
    EXPECT_EQ(RunToEnd(ExitEarly, nullptr), 42u);

    HANDLE ev[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                    CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0x4000, WaitThenSignal, ev, CREATE_SUSPENDED, &tid);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(tid, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(ResumeThread(t), 1u);
    SetEvent(ev[0]);
    EXPECT_EQ(WaitForSingleObject(ev[1], INFINITE), WAIT_OBJECT_0);
    // ev[1] is signalled before the body returns, so the thread may still be running; only this
    // wait makes the exit code final.
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
    CloseHandle(ev[0]);
    CloseHandle(ev[1]);
}

TEST_F(SyncObjects, TimeOutsFollowTheClock) {
    vast::testing::SetClockSpeed(1000);
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ULONGLONG before = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(e, 30000), WAIT_TIMEOUT);
    // The clock keeps running here, so the elapsed time may exceed the time-out; on the frozen
    // clock below it is exactly 5000.
    EXPECT_GE(GetTickCount64() - before, 30000u);

    vast::testing::FreezeClock(true);
    before = GetTickCount64();
    HANDLE pair[2] = {e, e};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 5000), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount64() - before, 5000u);
    CloseHandle(e);
}

// A worker in the shape of the language monitor's: it waits on a stop event
// with a time-out, counting each cycle that times out.
struct Cycler {
    // Manual reset, so the stop stays signalled and is seen whenever the worker next waits.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD period = 0;
    std::atomic<int> cycles{0};
};
// Any result but a time-out ends the loop, a failed wait included, so a bad handle cannot keep it
// spinning.
DWORD WINAPI RunCycles(LPVOID p) {
    auto* c = static_cast<Cycler*>(p);
    while (WaitForSingleObject(c->stop, c->period) == WAIT_TIMEOUT) {
        ++c->cycles;
    }
    return 0;
}
DWORD WINAPI SleepThreeSeconds(LPVOID p) {
    Sleep(3000);
    static_cast<std::atomic<bool>*>(p)->store(true);
    return 0;
}

// On a manual clock, Sleep and timed waits block until the test moves the
// clock past their deadline: cycles of seconds run at once, exactly as often
// as the clock says.
TEST_F(SyncObjects, ManualClockEndsWaitsOnlyWhenAdvancedPastThem) {
    vast::testing::SetManualClock(true);
    const ULONGLONG start = GetTickCount64();
    std::atomic<bool> woke{false};
    HANDLE sleeper = CreateThread(nullptr, 0, SleepThreeSeconds, &woke, 0, nullptr);
    // The sleeper must be waiting before the clock moves; a sleep begun afterwards would count its
    // 3000 ms from the later time.
    ASSERT_TRUE(vast::testing::WaitForTimedWaiters(1, 10000));
    uint64_t next = 0;
    ASSERT_TRUE(vast::testing::NextTimedWait(&next));
    EXPECT_EQ(next, 3000u);
    vast::testing::AdvanceClock(2999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // real time: it stays asleep
    EXPECT_FALSE(woke);
    EXPECT_EQ(vast::testing::TimedWaiters(), 1u);
    vast::testing::AdvanceClock(1);
    EXPECT_EQ(WaitForSingleObject(sleeper, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(woke);
    EXPECT_EQ(GetTickCount64() - start, 3000u);
    CloseHandle(sleeper);

    Cycler c;
    c.period = 4000;
    HANDLE worker = CreateThread(nullptr, 0, RunCycles, &c, 0, nullptr);
    for (int i = 1; i <= 3; ++i) {
        // Each round starts with the worker blocked; advancing earlier could miss its wait, and
        // the loop below would then never see the count rise.
        ASSERT_TRUE(vast::testing::WaitForTimedWaiters(1, 10000));
        vast::testing::AdvanceClock(4000);
        // The worker counts the cycle, then waits again.
        while (c.cycles < i) {
            std::this_thread::yield();
        }
    }
    // The worker is back in its fourth wait, so the count of 3 is settled, and the stop that
    // follows adds none.
    ASSERT_TRUE(vast::testing::WaitForTimedWaiters(1, 10000));
    EXPECT_EQ(c.cycles, 3);
    SetEvent(c.stop);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(c.cycles, 3);
    EXPECT_EQ(vast::testing::TimedWaiters(), 0u);
    EXPECT_FALSE(vast::testing::NextTimedWait(&next));
    CloseHandle(worker);
    CloseHandle(c.stop);
}

// Deadlines are in clock time on a running clock too: moving the clock past
// a 60 s wait ends it at once, while setting the tick count only relabels the
// clock and leaves pending waits their time.
TEST_F(SyncObjects, DeadlinesFollowTheClockNotTheTickCount) {
    Cycler c;
    c.period = 60000;
    HANDLE worker = CreateThread(nullptr, 0, RunCycles, &c, 0, nullptr);
    ASSERT_TRUE(vast::testing::WaitForTimedWaiters(1, 10000));
    // 0xFFFFFF00 is 256 ticks short of the 32-bit wrap. The pending wait must still have most of
    // its 60000 ms left after this jump.
    vast::testing::SetTickCount(0xFFFFFF00u);
    uint64_t next = 0;
    ASSERT_TRUE(vast::testing::NextTimedWait(&next));
    EXPECT_GT(next, 50000u);
    EXPECT_EQ(c.cycles, 0);
    vast::testing::AdvanceClock(60000);
    while (c.cycles < 1) {
        std::this_thread::yield();
    }
    SetEvent(c.stop);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(c.cycles, 1);
    CloseHandle(worker);
    CloseHandle(c.stop);
}

DWORD WINAPI TryEnter(LPVOID p) {
    auto* cs = static_cast<CRITICAL_SECTION*>(p);
    if (!TryEnterCriticalSection(cs)) {
        return 0;
    }
    LeaveCriticalSection(cs);
    return 1;
}

TEST_F(SyncObjects, CriticalSectionIsRecursiveAndExcludesOthers) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    EXPECT_EQ(cs.RecursionCount, 2);
    // Needs another thread, as the owner's own try would succeed. The one leave below takes the
    // count from 2 to 1 and still keeps others out.
    EXPECT_EQ(RunToEnd(TryEnter, &cs), 0u);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(RunToEnd(TryEnter, &cs), 0u);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(RunToEnd(TryEnter, &cs), 1u);
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, AnswersAsWindowsDoes) {
    // Increment and decrement answer the new value, exchange and compare-exchange the old one. The
    // comparand comes last: 8 does not match 9, so v stays; 9 matches, so 1 is stored.
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9); // no match: unchanged
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
}

} // namespace
