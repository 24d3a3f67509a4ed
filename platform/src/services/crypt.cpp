// CryptProtectData and CryptUnprotectData over libsodium (win32/crypt.h).
//
// The user's key is made once, on first use: 32 random bytes written to a
// new file of mode 0600 that is then linked into place, so that two
// processes making it at once end up with one key (the second uses the
// first's). A key file that is not a regular file of 32 bytes, or that
// others could read (any group or other mode bit), is not used: the call
// fails with ERROR_ACCESS_DENIED instead of sealing under a key others may
// know. Clear text is only ever in memory, and is wiped once sealed.
//
// CRYPTPROTECT_LOCAL_MACHINE seals under the machine's key instead, made the
// same way in the common application-data folder: every user of the
// machine can unprotect such a blob. A blob names its scope in its magic,
// so unprotecting needs no flag.
#include "win32/crypt.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "services_internal.h"
#include "vast/bytes.h"
#include "vast/platform_testing_shell.h"
#include "win32/memory.h"
#include "win32/shell.h"

namespace vast::platform {
namespace {

constexpr char kMagic[4] = {'V', 'P', 'D', '1'};
constexpr char kMachineMagic[4] = {'V', 'P', 'M', '1'};
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kHeader = sizeof kMagic + crypto_secretbox_NONCEBYTES;
static_assert(kKeyBytes == 32 && crypto_secretbox_NONCEBYTES == 24 &&
              crypto_secretbox_MACBYTES == 16);

// Memory that is wiped when it goes.
struct Secret {
    std::vector<BYTE> bytes;
    explicit Secret(size_t n) : bytes(n) {}
    ~Secret() { sodium_memzero(bytes.data(), bytes.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
};

std::string KeyPath(bool machine = false) {
    std::u16string folder = SpecialFolder(machine ? CSIDL_COMMON_APPDATA : CSIDL_APPDATA);
    return folder.empty() ? std::string()
                          : ResolvePath(folder + (machine ? u"\\Microsoft\\Protect\\machine.key"
                                                          : u"\\Microsoft\\Protect\\user.key"));
}

// Reads the key file; 0 on success, else the Win32 error.
DWORD ReadKey(const std::string& path, BYTE (&key)[kKeyBytes]) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    }
    struct stat st {};
    DWORD error = ERROR_ACCESS_DENIED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
        st.st_size == static_cast<off_t>(kKeyBytes) &&
        read(fd, key, kKeyBytes) == static_cast<ssize_t>(kKeyBytes)) {
        error = 0;
    }
    close(fd);
    return error;
}

// Makes the key file unless it exists; 0 when a key file is there.
DWORD MakeKey(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    if (!MakeDirectories(folder)) {
        return ERROR_ACCESS_DENIED;
    }
    chmod(folder.c_str(), 0700);
    BYTE key[kKeyBytes];
    randombytes_buf(key, sizeof key);
    std::string temp = path + "." + std::to_string(getpid()) + "." +
                       std::to_string(randombytes_uniform(1u << 30)) + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        sodium_memzero(key, sizeof key);
        return ERROR_ACCESS_DENIED;
    }
    bool written = write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    close(fd);
    // link() never replaces: a key made meanwhile by another process wins.
    bool placed = written && (link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    unlink(temp.c_str());
    return placed ? 0 : ERROR_ACCESS_DENIED;
}

// The sealing key: the user's (or the machine's) key, keyed over the
// caller's entropy.
DWORD SealingKey(const DATA_BLOB* entropy, bool machine, BYTE (&out)[kKeyBytes]) {
    if (sodium_init() < 0) {
        return ERROR_ACCESS_DENIED;
    }
    const std::string path = KeyPath(machine);
    if (path.empty()) {
        return ERROR_ACCESS_DENIED;
    }
    BYTE key[kKeyBytes];
    DWORD error = ReadKey(path, key);
    if (error == ERROR_FILE_NOT_FOUND) {
        error = MakeKey(path);
        if (!error) {
            error = ReadKey(path, key);
        }
    }
    if (!error) {
        static const char kContext[] = "vast-protect";
        crypto_generichash_state state;
        crypto_generichash_init(&state, key, sizeof key, sizeof out);
        crypto_generichash_update(&state, reinterpret_cast<const BYTE*>(kContext),
                                  sizeof kContext - 1);
        if (entropy && entropy->cbData) {
            crypto_generichash_update(&state, entropy->pbData, entropy->cbData);
        }
        crypto_generichash_final(&state, out, sizeof out);
        sodium_memzero(&state, sizeof state);
    }
    sodium_memzero(key, sizeof key);
    return error;
}

bool BlobReadable(const DATA_BLOB* b) {
    return b && (b->cbData == 0 || b->pbData);
}

// The arguments both calls take alike; 0 when usable (the output is
// emptied then), else the error.
DWORD CheckArguments(const DATA_BLOB* in, const DATA_BLOB* entropy, DWORD flags, DATA_BLOB* out) {
    if (!BlobReadable(in) || !out || (entropy && !BlobReadable(entropy))) {
        return ERROR_INVALID_PARAMETER;
    }
    if (flags & ~DWORD(CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE)) {
        return ERROR_NOT_SUPPORTED;
    }
    out->cbData = 0;
    out->pbData = nullptr;
    return 0;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

namespace vast::testing {

std::string ProtectionKeyPath(bool machine) {
    return vp::KeyPath(machine);
}

} // namespace vast::testing

BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy,
                             PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD dwFlags, DATA_BLOB* pDataOut) {
    if (DWORD error = vp::CheckArguments(pDataIn, pOptionalEntropy, dwFlags, pDataOut)) {
        return vp::Fail(error);
    }
    const std::u16string description = szDataDescr ? szDataDescr : u"";
    // Sized in 64 bits: the sealed blob must still fit a DWORD.
    const uint64_t plainSize = 4 + 2 * uint64_t(description.size()) + pDataIn->cbData;
    const uint64_t total = vp::kHeader + crypto_secretbox_MACBYTES + plainSize;
    if (total > 0xFFFFFFFFu) {
        return vp::Fail(ERROR_INVALID_PARAMETER);
    }
    const bool machine = (dwFlags & CRYPTPROTECT_LOCAL_MACHINE) != 0;
    BYTE key[vp::kKeyBytes];
    if (DWORD error = vp::SealingKey(pOptionalEntropy, machine, key)) {
        return vp::Fail(error);
    }
    auto* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(total)));
    vp::Secret plain(static_cast<size_t>(plainSize));
    if (!out) {
        sodium_memzero(key, sizeof key);
        return FALSE;
    }
    vast::store_le32(plain.bytes.data(), static_cast<uint32_t>(description.size()));
    if (!description.empty()) {
        std::memcpy(plain.bytes.data() + 4, description.data(), 2 * description.size());
    }
    if (pDataIn->cbData) {
        std::memcpy(plain.bytes.data() + 4 + 2 * description.size(), pDataIn->pbData,
                    pDataIn->cbData);
    }
    std::memcpy(out, machine ? vp::kMachineMagic : vp::kMagic, sizeof vp::kMagic);
    BYTE* nonce = out + sizeof vp::kMagic;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + vp::kHeader, plain.bytes.data(), plain.bytes.size(), nonce, key);
    sodium_memzero(key, sizeof key);
    pDataOut->cbData = static_cast<DWORD>(total);
    pDataOut->pbData = out;
    return TRUE;
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr,
                               DATA_BLOB* pOptionalEntropy, PVOID, CRYPTPROTECT_PROMPTSTRUCT*,
                               DWORD dwFlags, DATA_BLOB* pDataOut) {
    if (ppszDataDescr) {
        *ppszDataDescr = nullptr;
    }
    if (DWORD error = vp::CheckArguments(pDataIn, pOptionalEntropy, dwFlags, pDataOut)) {
        return vp::Fail(error);
    }
    const size_t size = pDataIn->cbData;
    const BYTE* in = pDataIn->pbData;
    const bool machine = size >= sizeof vp::kMagic &&
                         std::memcmp(in, vp::kMachineMagic, sizeof vp::kMagic) == 0;
    if (size < vp::kHeader + crypto_secretbox_MACBYTES + 4 ||
        (!machine && std::memcmp(in, vp::kMagic, sizeof vp::kMagic) != 0)) {
        return vp::Fail(ERROR_INVALID_DATA);
    }
    BYTE key[vp::kKeyBytes];
    if (DWORD error = vp::SealingKey(pOptionalEntropy, machine, key)) {
        return vp::Fail(error);
    }
    const size_t boxSize = size - vp::kHeader;
    vp::Secret plain(boxSize - crypto_secretbox_MACBYTES);
    int opened = crypto_secretbox_open_easy(plain.bytes.data(), in + vp::kHeader, boxSize,
                                            in + sizeof vp::kMagic, key);
    sodium_memzero(key, sizeof key);
    if (opened != 0) {
        return vp::Fail(ERROR_INVALID_DATA);
    }
    // The sealed length is ours, but it is checked like any other field.
    const uint64_t chars = vast::load_le32(plain.bytes.data());
    if (chars > (plain.bytes.size() - 4) / 2) {
        return vp::Fail(ERROR_INVALID_DATA);
    }
    const size_t dataAt = 4 + 2 * static_cast<size_t>(chars);
    const size_t dataSize = plain.bytes.size() - dataAt;
    auto* data = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, dataSize ? dataSize : 1));
    WCHAR* text = nullptr;
    if (data && ppszDataDescr && chars) {
        text = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, 2 * (static_cast<size_t>(chars) + 1)));
        if (!text) {
            sodium_memzero(data, dataSize ? dataSize : 1);
            LocalFree(data);
            return FALSE;
        }
        std::memcpy(text, plain.bytes.data() + 4, 2 * static_cast<size_t>(chars));
        text[chars] = 0;
    }
    if (!data) {
        return FALSE;
    }
    if (dataSize) {
        std::memcpy(data, plain.bytes.data() + dataAt, dataSize);
    }
    pDataOut->cbData = static_cast<DWORD>(dataSize);
    pDataOut->pbData = data;
    if (ppszDataDescr) {
        *ppszDataDescr = text;
    }
    return TRUE;
}
