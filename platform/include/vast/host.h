// Bridges between Windows names and the host: where a Windows path lives in
// the sandbox, and UTF-8/UTF-16 conversions.
//
// Every Windows path the stand-in takes goes through one resolver, HostPath:
// - The path is made full: a relative one is taken against the current
//   directory (C:\ unless a caller set another), "." and ".." are resolved,
//   and ".." never climbs above the drive ("C:\..\x" is "C:\x") or the
//   \\server\share.
// - It then maps into the sandbox root: "C:\dir\file" is <root>/c/dir/file,
//   "\\server\share\f" is <root>/unc/server/share/f.
// - A path that starts with '/' is a host path, but only inside the folders
//   host paths may name: the sandbox root, the folders libraries load from
//   ($VAST_LIBRARY_PATH and the platform library's own folder) and folders
//   registered with AllowHostFolder (tests register the build tree). Any
//   other '/'-rooted path is a rooted Windows path on the current drive
//   ("/etc/passwd" is C:\etc\passwd), so no path leads out of the sandbox.
// - Below the root each component that does not exist as written is matched
//   without regard to ASCII case against its folder's entries.
// - Host folders outside the root are there for reading (the library
//   folders, and folders registered for reading): their files open for
//   reading only, and creating, writing, deleting, moving or copying onto a
//   file there, or making or removing a folder there, fails with
//   ERROR_ACCESS_DENIED. A folder registered for writing takes every file
//   operation, as the root does.
// The root is $VAST_ROOT, else $XDG_DATA_HOME/vast, else
// $HOME/.local/share/vast, else .local/share/vast below the home folder the
// password database names for the user (never a shared folder: the root
// holds the registry, which names libraries to load). Without any of them
// there is no root: SandboxRoot() is empty and no Windows path maps to a
// host path.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "win32/base.h"

namespace vast {

VAST_API std::string SandboxRoot();
// The host path of a Windows path ("" for ""); the narrow form takes UTF-8.
VAST_API std::string HostPath(std::u16string_view windowsPath);
VAST_API std::string HostPath(std::string_view windowsPath);
// What a registered host folder is there for.
enum class HostFolderUse { Read, Write };
// Lets '/'-rooted paths name a host folder outside the sandbox (for tools and
// tests that work on files of the build tree), for reading only or for
// writing too. Ignored unless '/'-rooted.
VAST_API void AllowHostFolder(const std::string& hostFolder, HostFolderUse use);
// Whether files may be created, written or removed at a host path that
// HostPath gave: inside the sandbox root or a folder allowed for writing.
VAST_API bool HostPathWritable(const std::string& hostPath);

// The last write of the process that found no room. The platform's own
// error for it (ERROR_DISK_FULL) names no file, so a write of the stand-in
// (WriteFile, _write, WritePrinter into a spool file) that fails with
// ENOSPC, EDQUOT or EFBIG also notes its file here, and so does a library
// that writes with the host's C library (the engine's files and
// descriptors). A program that reports a call failed for a full disk names
// the file, or its folder, from here.
struct WriteFailure {
    std::string path; // the file's host path ("" when none was noted)
    int error = 0;    // ENOSPC, EDQUOT or EFBIG
};
// Whether a write's errno value says the file found no room: those three.
inline bool NoRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}
// Notes a failed write of the file at `hostPath` when `error` is one of
// those three; other errors are not noted. The path of a descriptor is
// taken from the host (NoteDescriptorWriteFailure).
VAST_API void NoteWriteFailure(const std::string& hostPath, int error);
VAST_API void NoteDescriptorWriteFailure(int fd, int error);
VAST_API WriteFailure LastWriteFailure();

// Conversions between UTF-8 and UTF-16. Ill-formed input (overlong forms,
// encoded surrogates, stray bytes, lone surrogates) becomes U+FFFD, one for
// each bad byte or code unit.
VAST_API std::u16string Utf8ToUtf16(std::string_view s);
VAST_API std::string Utf16ToUtf8(std::u16string_view s);

// The text of a string-file entry (the module's "<module>.strings" files
// and the resource generator's sources) to UTF-16: UTF-8 with the escapes
// \\ \n \r \t \" and \uXXXX. "" when it reads, else what is wrong.
VAST_API std::string UnescapeStringText(std::string_view in, std::u16string& out);

// Length of a zero-terminated wide text (null counts as empty).
inline size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    if (s) {
        while (s[n]) {
            ++n;
        }
    }
    return n;
}

} // namespace vast
