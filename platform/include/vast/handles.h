// The handle table: every kernel-style HANDLE the stand-in gives out (files,
// events, mutexes, threads, find searches, heaps, modules, printers, ...) is a
// small integer id from one process-wide table, never an address, so that a
// handle kept in a 32-bit field survives the round trip.
//
// Ids run from 1 upwards; 0 and 0xFFFFFFFF (INVALID_HANDLE_VALUE truncated to
// 32 bits) are never given out, and neither is the range 0x80000000..0x800000FF
// used by predefined registry keys. An id is not reused while its handle is
// open; freed ids are reused only after the counter wraps.
//
// Each entry holds a kind and an owned object. Lookups are thread-safe and hand
// out a shared reference, so an object outlives a concurrent CloseHandle for as
// long as a caller still uses it. CloseHandle closes a handle of a kernel
// kind (see RegisterKind): the entry leaves the table and the object's
// Close() runs once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "win32/base.h"

namespace vast::handles {

// A kind names what a handle refers to. Modules get theirs from RegisterKind
// once (e.g. in a function-local static) and keep it.
using Kind = uint32_t;
// Matches every kind in Lookup.
inline constexpr Kind kAnyKind = 0;

// What a kind is, for RegisterKind.
enum KindFlags : unsigned {
    // Kernel objects (files, file mappings, events, mutexes, threads, tokens)
    // are the kinds CloseHandle closes; the others (modules, registry keys,
    // printers, searches, heaps) have their own close functions.
    kKernelObject = 1,
    // In test builds a handle of a kernel kind, or of a kind with this flag,
    // that a test opened and left open fails that test
    // (vast::testing::TakeKeptThings names it, by its Describe()).
    kAccounted = 2,
};
// Returns a new kind, unique in the process; the name is for diagnostics.
VAST_API Kind RegisterKind(const char* name, unsigned flags = 0);
// The name a kind was registered with ("" for an unknown kind).
VAST_API const char* KindName(Kind kind);

// The object behind a handle. Close() runs once, when the handle is closed; it
// returns FALSE and sets the last error when closing fails (the handle is gone
// either way). The destructor runs when the last reference is dropped.
class VAST_API Object {
  public:
    virtual ~Object();
    virtual BOOL Close() { return TRUE; }
    // What the handle names, for the account of things left open (a file's
    // path, a key's name); "" when the kind says enough.
    virtual std::string Describe() const { return {}; }
};

// Enters an object; returns its handle, or nullptr (ERROR_NOT_ENOUGH_MEMORY /
// ERROR_TOO_MANY_OPEN_FILES) when the table is full.
VAST_API HANDLE Insert(Kind kind, std::shared_ptr<Object> object);

// The object of an open handle of the given kind (or any kind with kAnyKind);
// nullptr with ERROR_INVALID_HANDLE otherwise. Never sets the last error on
// success.
VAST_API std::shared_ptr<Object> Lookup(HANDLE h, Kind kind);

// The object of an open handle, cast to T; nullptr (ERROR_INVALID_HANDLE) when
// the handle is not open or not of the kind.
template <class T> std::shared_ptr<T> Get(HANDLE h, Kind kind) {
    return std::static_pointer_cast<T>(Lookup(h, kind));
}

// Whether a kind was registered as a kernel object.
VAST_API bool IsKernelKind(Kind kind);

// Kind of an open handle; kAnyKind (0) when it is not open.
VAST_API Kind KindOf(HANDLE h);

// Closes a handle of the given kind (kAnyKind: any): removes it and runs the
// object's Close(). FALSE with ERROR_INVALID_HANDLE when it is not open or of
// another kind; otherwise the result of Close().
VAST_API BOOL Close(HANDLE h, Kind kind = kAnyKind);

// Number of open handles (of one kind, or all with kAnyKind); for leak checks.
VAST_API size_t OpenCount(Kind kind = kAnyKind);

// The 32-bit id of a handle and back. Ids out of range give 0 / nullptr.
inline uint32_t ToId(HANDLE h) {
    auto v = reinterpret_cast<uintptr_t>(h);
    return v <= 0xFFFFFFFFu ? static_cast<uint32_t>(v) : 0;
}
inline HANDLE FromId(uint32_t id) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id));
}

} // namespace vast::handles
