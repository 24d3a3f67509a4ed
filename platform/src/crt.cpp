/*
 * Implements the C runtime's low-level descriptor calls on POSIX descriptors, together with the
 * floating-point control word. Opening translates the flags, claims the file in the share table
 * and then records the descriptor's text mode and share token in two maps guarded by one mutex.
 * Reads and writes look up that mode to choose between raw and newline-translating transfers, and
 * closing removes both entries before the descriptor number is given back. Failures are reported
 * as -1 with errno set. The control word calls convert the x87 layout to the abstract one, change
 * it there and convert it back.
 */
#include "win32/crt.h"
#include "win32/error.h"
#include "win32/file.h"
#include "vast/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace vast::platform {
namespace {

// Descriptors opened in text mode, and each descriptor's open in the share
// table.
std::mutex g_crtLock;
std::unordered_map<int, bool> g_textMode;
// Holding the token here keeps the descriptor's share claim in force until _close moves it out.
std::unordered_map<int, ShareToken> g_shares;

// A descriptor that Open never recorded counts as binary, so its bytes pass through untranslated.
bool IsText(int fd) {
    std::lock_guard<std::mutex> g(g_crtLock);
    auto it = g_textMode.find(fd);
    return it != g_textMode.end() && it->second;
}

// Turns the Win32 code of an injected open fault into errno; a code not listed becomes EIO.
int ErrnoFromError(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EIO;
    }
}

int Open(const std::string& path, int oflag, int pmode) {
    // The fault is taken before the file is touched, so an injected failure neither creates nor
    // truncates anything.
    if (DWORD e = NextOpenFault()) {
        errno = ErrnoFromError(e);
        return -1;
    }
    // The low two bits select read, write or both; the remaining value, 3, names no access mode.
    int access = oflag & 3;
    if (access == 3) {
        errno = EINVAL;
        return -1;
    }
    int flags = O_CLOEXEC | (access == _O_WRONLY ? O_WRONLY
                             : access == _O_RDWR ? O_RDWR
                                                 : O_RDONLY);
    // _O_TRUNC is not passed on with these flags, because open would then empty the file before
    // the share table had agreed.
    flags |= (oflag & _O_APPEND) ? O_APPEND : 0;
    flags |= (oflag & _O_CREAT) ? O_CREAT : 0;
    flags |= (oflag & _O_EXCL) ? O_EXCL : 0;
    // The mode matters only when open creates the file: without _S_IWRITE the new file is
    // read-only, and the umask narrows either value further.
    mode_t mode = (pmode & _S_IWRITE) ? 0666 : 0444;
    int fd = open(path.c_str(), flags, mode);
    if (fd < 0) {
        // POSIX reports a directory opened for writing as EISDIR, while callers of this runtime
        // expect EACCES.
        if (errno == EISDIR) {
            errno = EACCES;
        }
        return -1;
    }
    // _open denies no one reading or writing (a temporary file also shares
    // deleting); it still yields to opens that do not share what it wants,
    // before it truncates anything.
    DWORD want = access == _O_WRONLY ? kAccessWrite
                 : access == _O_RDWR ? kAccessRead | kAccessWrite
                                     : kAccessRead;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (oflag & _O_TEMPORARY) {
        want |= kAccessDelete;
        share |= FILE_SHARE_DELETE;
    }
    ShareToken token;
    if (!ShareOpen(fd, want, share, token)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    if ((oflag & _O_TRUNC) && ftruncate(fd, 0) != 0) {
        // close may overwrite errno, so the truncation's error is kept aside.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    if (oflag & _O_TEMPORARY) {
        unlink(path.c_str()); // removed when the last descriptor closes
    }
    std::lock_guard<std::mutex> g(g_crtLock);
    // Text is the default: an open without _O_BINARY gets newline translation.
    g_textMode[fd] = !(oflag & _O_BINARY);
    g_shares[fd] = std::move(token);
    return fd;
}

int OpenArgs(const std::string& path, int oflag, va_list ap) {
    // The third argument is read only with _O_CREAT, since callers may omit it otherwise and
    // fetching a missing argument is undefined.
    int pmode = (oflag & _O_CREAT) ? va_arg(ap, int) : 0;
    return Open(path, oflag, pmode);
}

// Reads in text mode: "\r\n" becomes "\n", Ctrl-Z ends the data.
int TextRead(int fd, char* buf, unsigned n) {
    ssize_t r;
    do {
        r = read(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) {
        return static_cast<int>(r);
    }
    // The translation compacts the buffer in place. out never gets ahead of i, so no byte is
    // overwritten before it is examined; "a\r\nb" reads 4 bytes and returns 3.
    ssize_t out = 0;
    for (ssize_t i = 0; i < r; ++i) {
        char c = buf[i];
        if (c == 0x1A) {
            // With 10 bytes read and Ctrl-Z at index 4 this seeks back 6, so the next read starts
            // on the Ctrl-Z again and returns 0.
            lseek(fd, i - r, SEEK_CUR); // leave the file at the Ctrl-Z
            break;
        }
        if (c == '\r') {
            if (i + 1 < r) {
                if (buf[i + 1] == '\n') {
                    ++i;
                    c = '\n';
                }
            } else {
                // A "\r\n" pair can straddle the end of the buffer, so one more byte is read. A
                // '\n' is merged into the pair; another byte is put back by seeking, for the next
                // read to deliver.
                char next;
                ssize_t k = read(fd, &next, 1);
                if (k == 1 && next == '\n') {
                    c = '\n';
                } else if (k == 1) {
                    lseek(fd, -1, SEEK_CUR);
                }
            }
        }
        buf[out++] = c;
    }
    return static_cast<int>(out);
}

// Writes all of a buffer; the count written, or -1 when nothing was.
ssize_t WriteAll(int fd, const char* p, size_t n, size_t& done) {
    // done is kept current throughout, because -1 can also follow a partial write and the caller
    // then needs to know how much went out.
    done = 0;
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            // A write that accepts nothing would otherwise repeat forever, so it is treated as a
            // full disk.
            if (w == 0) {
                errno = ENOSPC;
            }
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<ssize_t>(done);
}

// x87 control word <-> abstract layout.
unsigned short ReadX87() {
    unsigned short cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}
void WriteX87(unsigned short cw) {
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
}

// The two layouts order the exception masks differently, so each bit is mapped by itself. For
// example 0x037F gives all six masks, round to nearest and _PC_64.
unsigned ToAbstract(unsigned short cw) {
    unsigned a = 0;
    a |= (cw & 0x01) ? _EM_INVALID : 0;
    a |= (cw & 0x02) ? _EM_DENORMAL : 0;
    a |= (cw & 0x04) ? _EM_ZERODIVIDE : 0;
    a |= (cw & 0x08) ? _EM_OVERFLOW : 0;
    a |= (cw & 0x10) ? _EM_UNDERFLOW : 0;
    a |= (cw & 0x20) ? _EM_INEXACT : 0;
    a |= static_cast<unsigned>((cw >> 10) & 3) << 8; // rounding: same order
    switch ((cw >> 8) & 3) {                         // precision
    case 0:
        a |= _PC_24;
        break;
    case 2:
        a |= _PC_53;
        break;
    default:
        a |= _PC_64;
        break;
    }
    a |= (cw & 0x1000) ? _IC_AFFINE : 0;
    return a;
}

// The inverse of ToAbstract. Rounding moves from bits 8-9 to bits 10-11, so 0x300 becomes 0x0C00;
// a precision other than _PC_24 or _PC_53 selects 64 bits.
unsigned short ToHardware(unsigned a, unsigned short cw) {
    cw &= static_cast<unsigned short>(~0x1F3Fu); // keep the reserved bits
    cw |= (a & _EM_INVALID) ? 0x01 : 0;
    cw |= (a & _EM_DENORMAL) ? 0x02 : 0;
    cw |= (a & _EM_ZERODIVIDE) ? 0x04 : 0;
    cw |= (a & _EM_OVERFLOW) ? 0x08 : 0;
    cw |= (a & _EM_UNDERFLOW) ? 0x10 : 0;
    cw |= (a & _EM_INEXACT) ? 0x20 : 0;
    cw |= static_cast<unsigned short>(((a >> 8) & 3) << 10);
    unsigned pc = a & _MCW_PC;
    cw |= static_cast<unsigned short>((pc == _PC_24 ? 0 : pc == _PC_53 ? 2 : 3) << 8);
    cw |= (a & _IC_AFFINE) ? 0x1000 : 0;
    return cw;
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

int __cdecl _open(const char* filename, int oflag, ...) {
    if (!filename) {
        errno = EINVAL;
        return -1;
    }
    va_list ap;
    va_start(ap, oflag);
    int fd = vp::OpenArgs(vp::ResolvePathA(filename), oflag, ap);
    va_end(ap);
    return fd;
}

int __cdecl _wopen(const WCHAR* filename, int oflag, ...) {
    if (!filename) {
        errno = EINVAL;
        return -1;
    }
    va_list ap;
    va_start(ap, oflag);
    int fd = vp::OpenArgs(vp::ResolvePath(filename), oflag, ap);
    va_end(ap);
    return fd;
}

int __cdecl _read(int fd, void* buffer, unsigned int count) {
    if (!buffer && count) {
        errno = EINVAL;
        return -1;
    }
    // The byte count is returned as an int, so larger requests are cut to what it can hold.
    count = count > INT_MAX ? INT_MAX : count;
    if (vp::IsText(fd)) {
        return vp::TextRead(fd, static_cast<char*>(buffer), count);
    }
    ssize_t r;
    do {
        r = read(fd, buffer, count);
    } while (r < 0 && errno == EINTR);
    return static_cast<int>(r);
}

int __cdecl _write(int fd, const void* buffer, unsigned int count) {
    if (!buffer && count) {
        errno = EINVAL;
        return -1;
    }
    // Text mode can double the data, so the limit is half of INT_MAX: even a buffer of nothing but
    // newlines expands to no more than INT_MAX - 1 bytes.
    count = count > INT_MAX / 2 ? INT_MAX / 2 : count;
    vp::WriteFault fault = vp::NextWriteFault();
    if (fault.kind == vp::WriteFault::kFail) {
        errno = fault.value == ERROR_DISK_FULL ? ENOSPC : EIO;
        return -1;
    }
    // A short-write fault only ever lowers the count; the write then proceeds and the caller sees
    // fewer bytes than it asked for.
    if (fault.kind == vp::WriteFault::kShort && fault.value < count) {
        count = fault.value;
    }
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    if (!vp::IsText(fd)) {
        if (vp::WriteAll(fd, p, count, done) < 0) {
            // The failure is noted even when part of the data went out, because the call then
            // returns a positive count and no error.
            vast::NoteDescriptorWriteFailure(fd, errno);
            if (done == 0) {
                return -1;
            }
        }
        return static_cast<int>(done);
    }
    std::vector<char> out;
    out.reserve(count + count / 8);
    for (unsigned i = 0; i < count; ++i) {
        if (p[i] == '\n') {
            out.push_back('\r');
        }
        out.push_back(p[i]);
    }
    if (vp::WriteAll(fd, out.data(), out.size(), done) < 0) {
        vast::NoteDescriptorWriteFailure(fd, errno);
        if (done == 0) {
            return -1;
        }
        // Count the caller's bytes that went out whole.
        size_t src = 0, k = 0;
        // Maps expanded bytes back to the caller's bytes. If "a\nb" became 4 bytes and 2 were
        // written, the walk counts 'a', finds the newline's pair incomplete and returns 1.
        while (k < done) {
            k += p[src] == '\n' ? 2 : 1;
            if (k <= done) {
                ++src;
            }
        }
        return static_cast<int>(src);
    }
    return static_cast<int>(count);
}

LONGLONG __cdecl _lseeki64(int fd, LONGLONG offset, int origin) {
    // Other whence values the host's lseek may know are refused here.
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
        errno = EINVAL;
        return -1;
    }
    return lseek(fd, offset, origin);
}

LONG __cdecl _lseek(int fd, LONG offset, int origin) {
    // The starting position is fetched first so that a seek ending too far can be undone.
    off_t cur = lseek(fd, 0, SEEK_CUR);
    if (cur < 0) {
        return -1;
    }
    off_t r = _lseeki64(fd, offset, origin);
    if (r < 0) {
        return -1;
    }
    if (r > INT32_MAX) {
        lseek(fd, cur, SEEK_SET); // a position the 32-bit answer cannot carry
        errno = EINVAL;
        return -1;
    }
    return static_cast<LONG>(r);
}

LONG __cdecl _filelength(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    // A size beyond the 32-bit result is an error rather than a truncated number.
    if (st.st_size > INT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<LONG>(st.st_size);
}

int __cdecl _close(int fd) {
    vp::ShareToken share;
    {
        // The entries must go before close frees the number: another thread's open could receive
        // the same number at once, and a late erase would remove its new entries.
        std::lock_guard<std::mutex> g(vp::g_crtLock);
        vp::g_textMode.erase(fd);
        auto it = vp::g_shares.find(fd);
        if (it != vp::g_shares.end()) {
            share = std::move(it->second);
            vp::g_shares.erase(it);
        }
    }
    share.reset(); // while the descriptor still holds the inode
    return close(fd);
}

unsigned int __cdecl _controlfp(unsigned int newValue, unsigned int mask) {
    unsigned short cw = vp::ReadX87();
    // Bits outside the four supported fields are ignored, and a mask left at zero makes the call a
    // plain query.
    mask &= _MCW_EM | _MCW_RC | _MCW_PC | _MCW_IC;
    if (mask) {
        // Only the masked fields change: a mask of _MCW_PC with _PC_53 sets the precision and
        // leaves rounding and exception masks alone.
        unsigned a = (vp::ToAbstract(cw) & ~mask) | (newValue & mask);
        cw = vp::ToHardware(a, cw);
        vp::WriteX87(cw);
    }
    return vp::ToAbstract(cw);
}

unsigned int __cdecl _control87(unsigned int newValue, unsigned int mask) {
    return _controlfp(newValue, mask);
}
