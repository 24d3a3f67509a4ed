// The critical section of one unit's process-wide state (caches, lazy
// loads, the trace file): the interface library runs on many spooler
// threads at once.
//
// Each unit keeps one, made on first use and deleted when the library is
// unloaded:
//
//     UnitLock& Lock() {
//         static UnitLock lock;
//         return lock;
//     }
//     ...
//     UnitLock::Guard guard(Lock());
//
// The section is recursive. No unit holds its section while it calls the
// loader (LoadLibrary*, FreeLibrary, LoadStringW, GetModuleHandle*): the
// loader runs entry points under a lock of its own, and an entry point may
// enter the same unit (a driver library's start-up records its module and
// loads the item-access library). Where units nest, the trace log's section
// is entered before the module's and the item library's, never after.
#pragma once

#include "win32.h"

class UnitLock {
  public:
    UnitLock() { InitializeCriticalSection(&section_); }
    ~UnitLock() { DeleteCriticalSection(&section_); }
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;

    class Guard {
      public:
        explicit Guard(UnitLock& lock) : lock_(lock) { EnterCriticalSection(&lock_.section_); }
        ~Guard() { LeaveCriticalSection(&lock_.section_); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        UnitLock& lock_;
    };

  private:
    CRITICAL_SECTION section_;
};
