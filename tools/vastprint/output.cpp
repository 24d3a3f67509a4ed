// vastprint's files after the spooling (see output.h).
#include "output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace vastprint {

namespace {

// Bytes written from the mapping at a time, each block given back after.
constexpr size_t kCopyBlock = size_t(8) << 20;

// Copies the first `size` bytes of the file at `from` to the start of `to`
// inside the kernel, so that no page of the job passes through this process.
// Returns the bytes copied: `size`, or 0 where the kernel will not copy
// between the two (a pipe, another kind of file system) and the caller
// writes them itself; -1 with errno set when the copy failed part way or
// `stopped` said to stop (EINTR), asked before each block of kCopyBlock.
ssize_t CopyInKernel(const std::string& from, FILE* to, size_t size,
                     const std::function<bool()>& stopped) {
    if (size == 0 || std::fflush(to) != 0) {
        return 0;
    }
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return 0;
    }
    const int out = ::fileno(to);
    size_t done = 0;
    while (done < size) {
        if (stopped && stopped()) {
            ::close(in);
            errno = EINTR;
            return -1;
        }
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                            std::min(size - done, kCopyBlock), 0);
        if (n < 0 && done == 0) {
            break; // refused before anything was written
        }
        if (n <= 0) {
            const int why = n < 0 ? errno : EIO; // the spool file ended early
            ::close(in);
            errno = why;
            return -1;
        }
        done += size_t(n);
    }
    ::close(in);
    return ssize_t(done);
}

// The preview's place (CheckOutputPlaces).
bool CheckPreview(const std::string& preview, std::string* error);

} // namespace

Spool::~Spool() {
    if (data_ != nullptr) {
        ::munmap(const_cast<uint8_t*>(data_), size_);
    }
}

bool Spool::Open(const std::string& path, std::string* error) {
    path_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read the spooled job " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "the spooled job " + path + " is no file";
        ::close(fd);
        return false;
    }
    size_ = size_t(st.st_size);
    if (size_ > 0) {
        void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            *error = "cannot map the spooled job " + path + ": " + std::strerror(errno);
            size_ = 0;
            ::close(fd);
            return false;
        }
        data_ = static_cast<const uint8_t*>(map);
    }
    ::close(fd);
    job_ = krnv::ParseView(Bytes());
    return true;
}

void Spool::Release(std::span<const uint8_t> bytes) const {
    if (bytes.empty() || data_ == nullptr) {
        return;
    }
    // Whole memory pages around the bytes: a neighbour's bytes that go too
    // are read again from the file when touched.
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = uintptr_t(bytes.data()) & ~(page - 1);
    const uintptr_t end = uintptr_t(bytes.data() + bytes.size());
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

bool CheckOutputPlaces(const std::string& copy, const std::string& preview, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!copy.empty() && copy != "-") {
        // Relative places are taken from the working folder, as every later
        // write takes them.
        const fs::path path = fs::absolute(copy, ec);
        const fs::path folder = path.parent_path();
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            *error = "--out " + copy + ": is a folder";
            return false;
        }
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            // A device or a pipe is written in place: it must take writes
            // itself, whatever its folder takes (/dev/null in /dev).
            if (::access(path.c_str(), W_OK) != 0) {
                *error = "--out " + copy + ": " + std::strerror(errno);
                return false;
            }
            return CheckPreview(preview, error);
        }
        if (!fs::is_directory(folder, ec)) {
            *error = "--out " + copy + ": no folder " + folder.string();
            return false;
        }
        if (::access(folder.c_str(), W_OK) != 0) {
            *error = "--out " + copy + ": " + folder.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return CheckPreview(preview, error);
}

namespace {

bool CheckPreview(const std::string& preview, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!preview.empty()) {
        // The folders that are missing are made below the nearest one that
        // exists (the working folder at the latest), which must be a folder
        // this run can write in.
        fs::path at = fs::absolute(preview, ec);
        while (!fs::exists(at, ec) && at.has_relative_path()) {
            at = at.parent_path();
        }
        if (!fs::is_directory(at, ec)) {
            *error = "--preview " + preview + ": " + at.string() + " is no folder";
            return false;
        }
        if (::access(at.c_str(), W_OK) != 0) {
            *error = "--preview " + preview + ": " + at.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace

bool WriteJobCopy(const Spool& spool, const std::string& path, std::string* error,
                  const std::function<bool()>& stopped) {
    krnv::OutputFile out;
    if (!out.Open(path, error)) {
        return false;
    }
    const std::span<const uint8_t> bytes = spool.Bytes();
    const ssize_t copied = CopyInKernel(spool.Path(), out.Stream(), bytes.size(), stopped);
    if (copied < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false; // `out` removes what it wrote
    }
    for (size_t at = size_t(copied); at < bytes.size(); at += kCopyBlock) {
        if (stopped && stopped()) {
            *error = "cannot write " + path + ": stopped";
            return false; // `out` removes what it wrote
        }
        const std::span<const uint8_t> block =
            bytes.subspan(at, std::min(kCopyBlock, bytes.size() - at));
        if (!out.Write(block.data(), block.size(), error)) {
            return false;
        }
        spool.Release(block);
    }
    return out.Commit(error);
}

bool WritePreview(const Spool& spool, const std::string& dir, unsigned dpi, FILE* report,
                  std::string* error, const std::function<bool()>& stopped) {
    const krnv::Job& job = spool.Job();
    krnv::PictureOptions options;
    options.dpi = dpi;
    options.pageDpi = kSheetDpi;
    std::vector<krnv::Picture> pictures;
    const bool ok = krnv::WritePictures(
        job, dir, "side", options, &pictures, error,
        [&spool, &job](size_t k) {
            for (const krnv::ByteView& s : job.pages[k].streams) {
                spool.Release(s);
            }
        },
        stopped);
    for (size_t k = 0; k < pictures.size(); ++k) {
        const krnv::Picture& p = pictures[k];
        if (!p.error.empty()) {
            *error = "side " + std::to_string(k + 1) + ": " + p.error;
            return false;
        }
        std::fprintf(report, "preview: %s (%d x %d)\n", p.path.c_str(), p.width, p.height);
    }
    return ok;
}

} // namespace vastprint
