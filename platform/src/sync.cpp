/*
 * Implements the Win32 waitable objects (events, mutexes, threads) and critical sections on top of
 * pthreads and the C++ library. A handle leads through a Ref to a shared KObject, and Wait blocks
 * on one or several of these by asking Ready and then calling Acquire, with SyncLock held. Code
 * that makes an object ready changes it under SyncLock and then notifies SyncChanged, which sends
 * the blocked waits round their loop again. Named mutexes and events are shared through a table of
 * weak references. Critical sections stay outside this scheme: each has a recursive mutex of its
 * own and cannot be waited on by handle.
 */
#include "win32/sync.h"
#include "win32/error.h"
#include "vast/handles.h"
#include "vast/host.h"
#include "vast/platform_testing.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal.h"

namespace vast::platform {
namespace {

// One lock and one condition guard the state of every event, mutex and thread
// object; any change wakes all waiters, which then re-check their objects.
// Simple, and waits on several objects at once (any or all) come for free.
std::mutex& SyncLock() {
    // Allocated once and never deleted, because thread-local destructors such as ~OwnedMutexes
    // still lock it while threads and the process wind down.
    static auto* m = new std::mutex;
    return *m;
}
std::condition_variable& SyncChanged() {
    static auto* c = new std::condition_variable;
    return *c;
}

std::atomic<DWORD> g_nextThreadId{1000};
thread_local DWORD t_threadId = 0;
thread_local int t_ownPriority = THREAD_PRIORITY_NORMAL; // through GetCurrentThread()

// The id is drawn on first use and then stays with the thread: the first thread to ask gets 1000,
// the next 1004. ThreadMain presets t_threadId instead, so that a thread made by CreateThread sees
// the id its creator was given. Zero means no id yet here and no owner in Mutex, so it must not be
// handed out.
DWORD CurrentThreadId() {
    if (!t_threadId) {
        t_threadId = g_nextThreadId.fetch_add(4);
    }
    return t_threadId;
}

// What Wait needs from an object. Ready only looks and Acquire changes state, so Wait can test a
// whole set before it takes anything. The defaults for AddWaiter and Pulses suit objects that
// cannot be pulsed; Event overrides both.
struct KObject {
    virtual ~KObject() = default;
    // Whether a wait by `tid` would be satisfied now (SyncLock held);
    // `snapshot` is the pulse count seen when the wait began.
    virtual bool Ready(DWORD tid, uint64_t snapshot) const = 0;
    // Takes the object for `tid`; true when it was an abandoned mutex.
    virtual bool Acquire(DWORD tid) = 0;
    virtual void AddWaiter(int) {}
    virtual uint64_t Pulses() const { return 0; }
};

// A set event stays signaled until a reset, a pulse or, with auto reset, the one wait that takes
// it. Pulses are recorded apart from signaled, since a blocked thread only gets to look after
// PulseEvent has returned and cleared the signal.
struct Event : KObject {
    bool manual = false;
    bool signaled = false;
    uint64_t pulses = 0; // manual reset: waiters that saw an older count go
    int waiters = 0;
    int pulseTokens = 0; // auto reset: a pulse lets one current waiter go

    bool Ready(DWORD, uint64_t snapshot) const override {
        // For manual reset the counts are compared: a wait that began at count 3 is let go once
        // pulses is 4, while a wait that begins afterwards notes 4 and blocks.
        return signaled || (manual ? pulses != snapshot : pulseTokens > 0);
    }
    bool Acquire(DWORD) override {
        // A manual-reset event is left as it is, so one signal releases all its waiters. With auto
        // reset a single wait uses up the signal, or the pulse token if there is no signal.
        if (!manual) {
            if (signaled) {
                signaled = false;
            } else if (pulseTokens > 0) {
                --pulseTokens;
            }
        }
        return false;
    }
    void AddWaiter(int d) override {
        waiters += d;
        // A token that no waiter took is dropped with the last of them; otherwise an old pulse
        // would release a wait that starts later.
        if (waiters == 0) {
            pulseTokens = 0;
        }
    }
    uint64_t Pulses() const override { return pulses; }
};

struct Mutex;

// Mutexes a thread owns, so that they are abandoned when it ends.
struct OwnedMutexes {
    DWORD tid = 0;
    // Weak references, so the list does not keep a mutex alive after its handles are closed.
    // Entries may be stale, as ReleaseMutex does not remove them; readers must check the owner.
    std::vector<std::weak_ptr<Mutex>> list;
    ~OwnedMutexes();
};
thread_local OwnedMutexes t_owned;

// Free when owner is 0. count is the number of releases the owner still owes, and abandoned stays
// set from the end of an owning thread until the next thread takes the mutex.
struct Mutex : KObject, std::enable_shared_from_this<Mutex> {
    DWORD owner = 0;
    uint32_t count = 0;
    bool abandoned = false;

    bool Ready(DWORD tid, uint64_t) const override { return owner == 0 || owner == tid; }
    // Must run on the thread that `tid` names, since it records the mutex in that thread's own
    // t_owned. weak_from_this also needs the mutex to be held by a shared_ptr already, which is
    // why CreateMutexW builds it with make_shared before acquiring it.
    bool Acquire(DWORD tid) override {
        if (owner == tid) {
            // Taken again by its owner: two waits leave count at 2, and two calls of ReleaseMutex
            // are needed to free it.
            ++count;
            return false;
        }
        // Entries of mutexes the thread has since released (this one among
        // them, or ones that are gone) leave the list first, so a thread that
        // takes a mutex in a loop does not grow it without end.
        t_owned.tid = tid;
        auto& list = t_owned.list;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [tid](const std::weak_ptr<Mutex>& w) {
                                      auto m = w.lock();
                                      return !m || m->owner != tid;
                                  }),
                   list.end());
        owner = tid;
        count = 1;
        list.push_back(weak_from_this());
        bool was = abandoned;
        abandoned = false;
        return was;
    }
};

// Abandons the mutexes the ending thread still owns (SyncLock held).
void AbandonOwned(OwnedMutexes& owned) {
    bool any = false;
    for (auto& w : owned.list) {
        // The owner check skips stale entries, such as a mutex released here and since taken by
        // another thread. The test for 0 matters because an owner of 0 means free: a list without
        // a thread id must not match free mutexes.
        if (auto m = w.lock(); m && m->owner == owned.tid && owned.tid != 0) {
            m->owner = 0;
            m->count = 0;
            m->abandoned = true;
            any = true;
        }
    }
    owned.list.clear();
    if (any) {
        SyncChanged().notify_all();
    }
}

// Covers threads that were not started by CreateThread. For those that were, ThreadEnd has already
// emptied the list and this finds nothing to do.
OwnedMutexes::~OwnedMutexes() {
    std::lock_guard<std::mutex> g(SyncLock());
    AbandonOwned(*this);
}

// Once ended is set it stays set and Acquire takes nothing, so a finished thread satisfies all
// later waits as well. The object is shared by its handles and the running thread, so closing the
// handle does not stop the thread.
struct Thread : KObject {
    DWORD tid = 0;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD suspendCount = 0;
    int priority = THREAD_PRIORITY_NORMAL;

    bool Ready(DWORD, uint64_t) const override { return ended; }
    bool Acquire(DWORD) override { return false; }
};

// A handle refers to a shared object; several handles may share one.
struct Ref : handles::Object {
    std::shared_ptr<KObject> object;
    explicit Ref(std::shared_ptr<KObject> o) : object(std::move(o)) {}
};

handles::Kind EventKind() {
    static const handles::Kind k = handles::RegisterKind("event", handles::kKernelObject);
    return k;
}
handles::Kind MutexKind() {
    static const handles::Kind k = handles::RegisterKind("mutex", handles::kKernelObject);
    return k;
}
handles::Kind ThreadKind() {
    static const handles::Kind k = handles::RegisterKind("thread", handles::kKernelObject);
    return k;
}

// The cast is unchecked: T must be the type stored under `kind`. That holds because Mutex, Event
// and Thread objects are each inserted under their own kind only.
template <class T> std::shared_ptr<T> Find(HANDLE h, handles::Kind kind) {
    auto ref = handles::Get<Ref>(h, kind);
    return ref ? std::static_pointer_cast<T>(ref->object) : nullptr;
}

// Resolves a handle of one of the three waitable kinds; others give null with
// ERROR_INVALID_HANDLE. The returned reference keeps the object alive for the whole wait, even if
// the handle is closed meanwhile.
std::shared_ptr<KObject> FindWaitable(HANDLE h) {
    handles::Kind k = handles::KindOf(h);
    if (k == EventKind() || k == MutexKind() || k == ThreadKind()) {
        if (auto ref = handles::Get<Ref>(h, k)) {
            return ref->object;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Named objects (SyncLock held while used).
struct Named {
    handles::Kind kind;
    // Weak, so a name lasts only as long as something else holds the object. An expired entry
    // stays in the table until CreateNamed is asked for the same name.
    std::weak_ptr<KObject> object;
};
std::map<std::u16string, Named>& Names() {
    static auto* m = new std::map<std::u16string, Named>;
    return *m;
}

// Creates or opens a named object; `make` builds a new one (SyncLock held).
template <class Make>
HANDLE CreateNamed(handles::Kind kind, LPCWSTR name, Make make,
                   const std::function<void(KObject&)>& onExisting) {
    // Lookup and creation happen under one hold of SyncLock, so two threads creating the same name
    // end up with the same object. `make` runs only for a new object: for an existing one the
    // caller's initial owner or state has no effect.
    std::shared_ptr<KObject> object;
    bool existed = false;
    {
        std::lock_guard<std::mutex> g(SyncLock());
        if (name && *name) {
            std::u16string key(name);
            auto it = Names().find(key);
            if (it != Names().end()) {
                object = it->second.object.lock();
                // Mutexes and events share one table of names, so a name in use by the other kind
                // is refused.
                if (object && it->second.kind != kind) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return nullptr;
                }
                if (!object) {
                    Names().erase(it);
                }
            }
            if (object) {
                existed = true;
                if (onExisting) {
                    onExisting(*object);
                }
            } else {
                object = make();
                Names()[key] = Named{kind, object};
            }
        } else {
            object = make();
        }
    }
    // Inserted after the lock is released. The local `object` keeps a new object alive until then,
    // as the table holds only a weak reference.
    HANDLE h = handles::Insert(kind, std::make_shared<Ref>(object));
    if (h) {
        // Success is also written to the last error, so that a caller can tell a new object from
        // an existing one by ERROR_ALREADY_EXISTS; both return a valid handle.
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return h;
}

// Unlike CreateNamed it never makes an object. An unknown name and one whose object is gone both
// give ERROR_FILE_NOT_FOUND, and a null name gives ERROR_INVALID_PARAMETER.
HANDLE OpenNamed(handles::Kind kind, LPCWSTR name) {
    std::shared_ptr<KObject> object;
    {
        std::lock_guard<std::mutex> g(SyncLock());
        auto it = name ? Names().find(std::u16string(name)) : Names().end();
        if (it != Names().end()) {
            object = it->second.object.lock();
            if (object && it->second.kind != kind) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
        }
    }
    if (!object) {
        SetLastError(name ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return handles::Insert(kind, std::make_shared<Ref>(object));
}

// Looks up the handles, registers as a waiter, then repeats check and sleep until the objects are
// ready or the time is up. SyncLock is held from registration to the end except while sleeping, so
// no change made under it can slip in between a check and the sleep.
DWORD Wait(DWORD n, const HANDLE* hs, bool all, DWORD ms) {
    if (n == 0 || n > MAXIMUM_WAIT_OBJECTS || !hs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KObject>> objs(n);
    for (DWORD i = 0; i < n; ++i) {
        objs[i] = FindWaitable(hs[i]);
        if (!objs[i]) {
            return WAIT_FAILED;
        }
        // Only a wait for all rejects duplicates. Objects are compared, not handles, so two
        // handles opened on the same event count as duplicates too.
        for (DWORD j = 0; all && j < i; ++j) {
            if (objs[j] == objs[i]) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    }
    const DWORD tid = CurrentThreadId();
    // Made when the wait first has to block: a wait whose object is ready at
    // once is never counted among the timed waiters that tests look at.
    std::optional<ClockWait> clock;
    std::unique_lock<std::mutex> lk(SyncLock());
    std::vector<uint64_t> snap(n);
    // Snapshot and registration come under the same lock hold as the first check, so a pulse
    // either came before this wait and is ignored, or finds it counted as a waiter.
    for (DWORD i = 0; i < n; ++i) {
        snap[i] = objs[i]->Pulses();
        objs[i]->AddWaiter(1);
    }
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        bool done = false;
        if (all) {
            bool ready = true;
            // Nothing is acquired until all the objects are ready at the same moment; a wait that
            // still has to block holds none of them.
            for (DWORD i = 0; i < n && ready; ++i) {
                ready = objs[i]->Ready(tid, snap[i]);
            }
            if (ready) {
                result = WAIT_OBJECT_0;
                for (DWORD i = 0; i < n; ++i) {
                    // Acquire must stand first in the condition, or the objects after an abandoned
                    // mutex would not be taken. The first abandoned one decides the result: with 1
                    // and 2 of three abandoned it is WAIT_ABANDONED_0 + 1.
                    if (objs[i]->Acquire(tid) && result == WAIT_OBJECT_0) {
                        result = WAIT_ABANDONED_0 + i;
                    }
                }
                done = true;
            }
        } else {
            // The lowest ready index wins and only that object is taken: if 1 and 2 are ready, the
            // result is WAIT_OBJECT_0 + 1 and object 2 keeps its state.
            for (DWORD i = 0; i < n && !done; ++i) {
                if (objs[i]->Ready(tid, snap[i])) {
                    result = (objs[i]->Acquire(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                    done = true;
                }
            }
        }
        if (done) {
            break;
        }
        if (!clock) {
            clock.emplace(ms);
        }
        // Tested after the objects, so an object that became ready just as the time ran out still
        // counts as a success. A timeout of 0 makes one check and never sleeps.
        if (ms == 0 || clock->Expired()) {
            result = WAIT_TIMEOUT;
            break;
        }
        // Changes of the objects and of the clock both wake the wait.
        const auto until = clock->RealDeadline();
        // The maximum stands for no real deadline, so only a notification is awaited. Either sleep
        // may also end without cause, which the loop absorbs by checking again.
        if (until == std::chrono::steady_clock::time_point::max()) {
            SyncChanged().wait(lk);
        } else {
            SyncChanged().wait_until(lk, until);
        }
    }
    for (DWORD i = 0; i < n; ++i) {
        objs[i]->AddWaiter(-1);
    }
    lk.unlock();
    // Called after the unlock, so that SyncLock is free while it runs.
    if (result == WAIT_TIMEOUT && clock) {
        clock->TimedOut();
    }
    return result;
}

} // namespace

// For changes made without SyncLock, such as those of the clock. The caller must not hold
// SyncLock, as it is not recursive.
void NotifyWaiters() {
    {
        std::lock_guard<std::mutex> g(SyncLock()); // no waiter between check and wait
    }
    SyncChanged().notify_all();
}

namespace {

// --- threads
struct Start {
    std::shared_ptr<Thread> thread;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};
// Set by ExitThread or from the routine's return value, and copied into the Thread object by
// ThreadEnd.
thread_local DWORD t_exitCode = 0;
// Threads made by CreateThread whose routine has not returned yet.
std::atomic<size_t> g_liveThreads{0};

// Marks the thread ended when its routine returns or ExitThread unwinds it.
struct ThreadEnd {
    std::shared_ptr<Thread> thread;
    // Abandoning the mutexes and marking the end share one lock hold, so a thread that waited for
    // this one finds its mutexes already free.
    ~ThreadEnd() {
        std::lock_guard<std::mutex> g(SyncLock());
        AbandonOwned(t_owned); // before anyone can see the thread ended
        thread->exitCode = t_exitCode;
        thread->ended = true;
        --g_liveThreads;
        SyncChanged().notify_all();
    }
};

// Takes ownership of the Start block that CreateThread allocated. A thread created suspended
// sleeps here until ResumeThread brings the count to 0, before the routine has run at all.
void* ThreadMain(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    t_threadId = start->thread->tid;
    {
        std::unique_lock<std::mutex> lk(SyncLock());
        SyncChanged().wait(lk, [&] { return start->thread->suspendCount == 0; });
    }
    // Must be in place before the routine runs: ExitThread leaves the routine by unwinding, so the
    // assignment below is skipped and only this destructor reports the end.
    ThreadEnd end{start->thread};
    t_exitCode = start->routine(start->parameter);
    return nullptr;
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

// --- critical sections -------------------------------------------------------

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    *cs = CRITICAL_SECTION{nullptr, -1, 0, nullptr, new std::recursive_mutex, 0};
}

// The spin count is only stored; EnterCriticalSection goes straight to the mutex.
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
    InitializeCriticalSection(cs);
    cs->SpinCount = dwSpinCount;
    return TRUE;
}

namespace {
// OwningThread is read by threads that do not hold the section, so it is
// accessed atomically.
HANDLE CallerAsOwner() {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(vp::CurrentThreadId()));
}
// Call with the section's mutex held, which is what protects both counters. LockCount starts at
// -1, so two nested entries take it to 0 and 1 and RecursionCount to 1 and 2.
void Entered(LPCRITICAL_SECTION cs) {
    if (cs->RecursionCount++ == 0) {
        __atomic_store_n(&cs->OwningThread, CallerAsOwner(), __ATOMIC_RELAXED);
    }
    ++cs->LockCount;
}
bool OwnedByCaller(LPCRITICAL_SECTION cs) {
    // Relaxed order is enough: only the calling thread ever stores its own id here, so a match can
    // only come from its own entry, and a stale value of another thread does not match either.
    return __atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) == CallerAsOwner();
}
} // namespace

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    static_cast<std::recursive_mutex*>(cs->LockSemaphore)->lock();
    Entered(cs);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (!static_cast<std::recursive_mutex*>(cs->LockSemaphore)->try_lock()) {
        return FALSE;
    }
    Entered(cs);
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    // Leaving a section the thread does not hold would corrupt the lock.
    if (!OwnedByCaller(cs) || cs->RecursionCount <= 0) {
        return;
    }
    --cs->LockCount;
    // The owner is cleared on the outermost leave and before the unlock; done later, it could wipe
    // out the id of the next thread to enter.
    if (--cs->RecursionCount == 0) {
        __atomic_store_n(&cs->OwningThread, HANDLE(nullptr), __ATOMIC_RELAXED);
    }
    static_cast<std::recursive_mutex*>(cs->LockSemaphore)->unlock();
}

// No thread may hold the section or wait for it. The section must be initialized again before it
// is next entered, since its mutex is gone.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    delete static_cast<std::recursive_mutex*>(cs->LockSemaphore);
    *cs = CRITICAL_SECTION{};
}

// --- mutexes and events ----------------------------------------------------

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    // Fetched before the lock is taken; the creating thread is the one recorded as owner when
    // bInitialOwner is set.
    DWORD tid = vp::CurrentThreadId();
    return vp::CreateNamed(
        vp::MutexKind(), lpName,
        [&] {
            auto m = std::make_shared<vp::Mutex>();
            if (bInitialOwner) {
                m->Acquire(tid);
            }
            return m;
        },
        nullptr);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName) {
    if (!lpName) {
        return CreateMutexW(sa, bInitialOwner, nullptr);
    }
    std::u16string name = vp::AnsiToWide(lpName);
    return CreateMutexW(sa, bInitialOwner, name.c_str());
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    return vp::OpenNamed(vp::MutexKind(), lpName);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto m = vp::Find<vp::Mutex>(hMutex, vp::MutexKind());
    if (!m) {
        return FALSE;
    }
    DWORD tid = vp::CurrentThreadId();
    std::lock_guard<std::mutex> g(vp::SyncLock());
    if (m->owner != tid) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // Waiters are woken only by the last release: after two waits by the owner the first call
    // leaves count at 1 and the mutex still owned.
    if (--m->count == 0) {
        m->owner = 0;
        vp::SyncChanged().notify_all();
    }
    return TRUE;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName) {
    return vp::CreateNamed(
        vp::EventKind(), lpName,
        [&] {
            auto e = std::make_shared<vp::Event>();
            e->manual = bManualReset;
            e->signaled = bInitialState;
            return e;
        },
        nullptr);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName) {
    if (!lpName) {
        return CreateEventW(sa, bManualReset, bInitialState, nullptr);
    }
    std::u16string name = vp::AnsiToWide(lpName);
    return CreateEventW(sa, bManualReset, bInitialState, name.c_str());
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
    return vp::OpenNamed(vp::EventKind(), lpName);
}

namespace {
// Runs f on the event under SyncLock and wakes the waits to check again. A reset notifies too,
// which costs a wake-up but releases nobody.
template <class F> BOOL WithEvent(HANDLE h, F f) {
    auto e = vp::Find<vp::Event>(h, vp::EventKind());
    if (!e) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(vp::SyncLock());
    f(*e);
    vp::SyncChanged().notify_all();
    return TRUE;
}
} // namespace

BOOL WINAPI SetEvent(HANDLE hEvent) {
    // The signal is a flag and not a count: setting an auto-reset event twice before a wait takes
    // it releases one waiter.
    return WithEvent(hEvent, [](vp::Event& e) { e.signaled = true; });
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    return WithEvent(hEvent, [](vp::Event& e) { e.signaled = false; });
}

BOOL WINAPI PulseEvent(HANDLE hEvent) {
    return WithEvent(hEvent, [](vp::Event& e) {
        // With nobody waiting a pulse leaves no trace except that the event ends up unsignaled.
        // For auto reset the token is set to 1 and not added up, so two pulses before a waiter
        // gets to run release one waiter.
        if (e.waiters > 0) {
            if (e.manual) {
                ++e.pulses;
            } else if (!e.signaled) {
                e.pulseTokens = 1;
            }
        }
        e.signaled = false;
    });
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return vp::Wait(1, &hHandle, false, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
    return vp::Wait(nCount, lpHandles, bWaitAll, dwMilliseconds);
}

// --- threads --------------------------------------------------------------------

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<vp::Thread>();
    thread->tid = vp::g_nextThreadId.fetch_add(4);
    thread->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // The handle is made before the thread starts, so a failure here can return without a running
    // thread to stop.
    HANDLE h = vast::handles::Insert(vp::ThreadKind(), std::make_shared<vp::Ref>(thread));
    if (!h) {
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached, as nobody joins the pthread: its end is seen through the Thread object.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    size_t defaultStack = 0;
    pthread_attr_getstacksize(&attr, &defaultStack);
    // The requested size can only raise the default stack, never shrink it.
    if (dwStackSize > defaultStack) {
        pthread_attr_setstacksize(&attr, dwStackSize);
    }
    auto* start = new vp::Start{thread, lpStartAddress, lpParameter};
    pthread_t pt;
    // Counted before the start, since a short thread may reach the decrement in ThreadEnd before
    // pthread_create returns here.
    ++vp::g_liveThreads;
    int rc = pthread_create(&pt, &attr, vp::ThreadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        --vp::g_liveThreads;
        // ThreadMain never ran, so the block is still owned here.
        delete start;
        vast::handles::Close(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId) {
        *lpThreadId = thread->tid;
    }
    return h;
}

// Returns the count before the call: for a thread created suspended the first call returns 1 and
// lets it start, a second returns 0 and changes nothing. A bad handle gives -1 as a DWORD.
DWORD WINAPI ResumeThread(HANDLE hThread) {
    auto t = vp::Find<vp::Thread>(hThread, vp::ThreadKind());
    if (!t) {
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> g(vp::SyncLock());
    DWORD previous = t->suspendCount;
    if (previous > 0 && --t->suspendCount == 0) {
        vp::SyncChanged().notify_all();
    }
    return previous;
}

void WINAPI ExitThread(DWORD dwExitCode) {
    vp::t_exitCode = dwExitCode;
    // Unwinds the stack, which runs the destructor of ThreadEnd in ThreadMain; code after the call
    // is not reached.
    pthread_exit(nullptr);
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto t = vp::Find<vp::Thread>(hThread, vp::ThreadKind());
    if (!t || !lpExitCode) {
        if (t) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    std::lock_guard<std::mutex> g(vp::SyncLock());
    *lpExitCode = t->ended ? t->exitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
    return vp::CurrentThreadId();
}

DWORD WINAPI GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
    // The pseudo handle is compared first, as it is a fixed value and not an inserted handle. The
    // priority is only recorded for GetThreadPriority and is not passed on to the pthread.
    if (hThread == GetCurrentThread()) {
        vp::t_ownPriority = nPriority;
        return TRUE;
    }
    auto t = vp::Find<vp::Thread>(hThread, vp::ThreadKind());
    if (!t) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(vp::SyncLock());
    t->priority = nPriority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
    if (hThread == GetCurrentThread()) {
        return vp::t_ownPriority;
    }
    auto t = vp::Find<vp::Thread>(hThread, vp::ThreadKind());
    if (!t) {
        return 0x7FFFFFFF; // THREAD_PRIORITY_ERROR_RETURN
    }
    std::lock_guard<std::mutex> g(vp::SyncLock());
    return t->priority;
}

// The pseudo handle of the calling thread; SetThreadPriority and
// GetThreadPriority keep its priority per thread.
HANDLE WINAPI GetCurrentThread(void) {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

namespace vast::testing {

// Includes threads still suspended before their routine. Open handles of ended threads do not
// count, as the number falls when ThreadEnd runs.
size_t LiveThreads() {
    return vp::g_liveThreads.load();
}

} // namespace vast::testing
