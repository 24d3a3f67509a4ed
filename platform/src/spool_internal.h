// Internals shared by the spooler's printer, job and form parts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vast/handles.h"
#include "win32/spool.h"

namespace vast::platform::spool {

// A printer handle, or a handle of the local print server (no printer).
struct PrinterHandle : handles::Object {
    std::u16string printer; // empty for the server
    DWORD access = 0;
    DWORD job = 0; // the document open on this handle, 0 for none
    uint64_t generation = 0;
    BOOL Close() override;
    std::string Describe() const override;
};

// The open handle of the current sandbox, or null with ERROR_INVALID_HANDLE.
// Reads the fixture first when needed.
std::shared_ptr<PrinterHandle> GetHandle(HANDLE h);
// Whether the handle may change printer data and forms.
bool CanAdminister(const PrinterHandle& h);
// Makes sure the fixture has been read (it adds its user forms).
void EnsureLoaded();
// Whether the document open on the printer handle is being cancelled or
// deleted (SetJobW, JOB_CONTROL_CANCEL or _DELETE): EngCheckAbort's answer
// for a surface whose device prints through the handle.
bool DocumentCancelled(HANDLE printer);

// Registry key of the user forms, below HKEY_LOCAL_MACHINE.
inline constexpr const char16_t* kFormsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms";

// Packs structures followed by their strings into a caller's buffer in two
// passes: first with no buffer to measure, then, when it fits, for real.
class Packer {
  public:
    Packer(BYTE* base, size_t fixedSize) : base_(base), used_(fixedSize) {}
    LPWSTR Str(const std::u16string& s) {
        used_ = (used_ + 1) & ~size_t(1);
        size_t at = used_;
        used_ += (s.size() + 1) * sizeof(WCHAR);
        if (!base_) {
            return nullptr;
        }
        auto* p = reinterpret_cast<WCHAR*>(base_ + at);
        std::copy(s.begin(), s.end(), p);
        p[s.size()] = 0;
        return p;
    }
    // A string, or null for an empty one.
    LPWSTR OptStr(const std::u16string& s) { return s.empty() ? nullptr : Str(s); }
    BYTE* Bytes(const std::vector<BYTE>& b) {
        if (b.empty()) {
            return nullptr;
        }
        used_ = (used_ + 7) & ~size_t(7);
        size_t at = used_;
        used_ += b.size();
        if (!base_) {
            return nullptr;
        }
        std::copy(b.begin(), b.end(), base_ + at);
        return base_ + at;
    }
    size_t Used() const { return used_; }
    // The structure at a byte offset of the buffer; a scratch one when measuring.
    template <class T> T* At(size_t offset) {
        static thread_local T scratch;
        return base_ ? reinterpret_cast<T*>(base_ + offset) : &scratch;
    }

  private:
    BYTE* base_;
    size_t used_;
};

// Runs fill(packer) to measure and, when the result fits cbBuf, again into
// the buffer. Sets *pcbNeeded; FALSE with ERROR_INSUFFICIENT_BUFFER when it
// does not fit.
template <class Fill>
BOOL PackInto(BYTE* buf, DWORD cbBuf, size_t fixedSize, LPDWORD pcbNeeded, Fill fill) {
    Packer measure(nullptr, fixedSize);
    fill(measure);
    *pcbNeeded = DWORD(measure.Used());
    if (measure.Used() == 0) {
        return TRUE; // an empty list needs no buffer
    }
    if (!buf || cbBuf < measure.Used()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::fill(buf, buf + fixedSize, BYTE(0));
    Packer real(buf, fixedSize);
    fill(real);
    return TRUE;
}

} // namespace vast::platform::spool
