// PNG pictures of decoded pages (see krnv.h), and the files they go into.
//
// A page is decoded one line at a time straight into the PNG writer: a
// 600-dpi A4 side never lies whole in memory. The PNG is compressed for
// speed (zlib level 1, no row filter instead of libpng's trial of all five
// on every row): a picture of a page is for looking at, and most of a page
// is paper, which packs well without a filter; on a photo the filters cost
// more time than they save bytes.
//
// A picture at another resolution averages, for each of its pixels, the
// page's pixels under it, each weighted by the share of its area it covers
// (a box filter over the exact footprint): thin lines grey out instead of
// vanishing or flickering as the nearest pixel would make them.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "krnv.h"

namespace krnv {

namespace {

constexpr int kPngLevel = 1;
constexpr int kPngFilter = PNG_FILTER_NONE;

Rgb ToRgb(uint32_t v, int components) {
    if (components == 1) {
        const uint8_t grey = uint8_t(255 - (v & 0xFF));
        return {grey, grey, grey};
    }
    // Toner amounts over white paper, black in byte 0, then cyan, magenta
    // and yellow.
    const uint32_t k = v & 0xFF;
    Rgb c{};
    for (int j = 0; j < 3; ++j) {
        c[size_t(j)] = uint8_t(255 - std::min<uint32_t>(255, ((v >> (8 * (j + 1))) & 0xFF) + k));
    }
    return c;
}

std::string Reason() {
    return std::strerror(errno);
}

// libpng's writer, one call at a time: each call sets its own return point,
// so that a libpng error (a failed write) comes back as false there and
// never unwinds through C++ frames.
class PngOut {
  public:
    explicit PngOut(FILE* file) : file_(file) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
        info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
    }
    ~PngOut() { png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr); }
    PngOut(const PngOut&) = delete;
    PngOut& operator=(const PngOut&) = delete;

    bool Begin(int32_t width, int32_t height) {
        if (info_ == nullptr) {
            message_ = "out of memory";
            return false;
        }
        if (setjmp(png_jmpbuf(png_))) {
            return false;
        }
        png_init_io(png_, file_);
        png_set_IHDR(png_, info_, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png_, kPngLevel);
        png_set_filter(png_, PNG_FILTER_TYPE_BASE, kPngFilter);
        png_write_info(png_, info_);
        return true;
    }
    bool Row(const uint8_t* rgb) {
        if (setjmp(png_jmpbuf(png_))) {
            return false;
        }
        png_write_row(png_, rgb);
        return true;
    }
    bool End() {
        if (setjmp(png_jmpbuf(png_))) {
            return false;
        }
        png_write_end(png_, nullptr);
        return true;
    }
    // Why the last call failed: the system's reason for a failed write,
    // else libpng's message.
    std::string Message() const { return ferror(file_) ? Reason() : message_; }

  private:
    static void OnError(png_structp png, png_const_charp message) {
        static_cast<PngOut*>(png_get_error_ptr(png))->message_ = message;
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}

    FILE* file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string message_;
};

// The input pixels each output pixel covers along one axis: from `first`
// on, each with its share of the output pixel's area.
struct Cover {
    int32_t first = 0;
    std::vector<float> weights;
};

std::vector<Cover> Covers(int32_t in, int32_t out) {
    const double scale = double(in) / double(out);
    std::vector<Cover> covers(static_cast<size_t>(out));
    for (int32_t i = 0; i < out; ++i) {
        const double a = i * scale;
        const double b = std::min(double(in), (i + 1) * scale);
        Cover& c = covers[size_t(i)];
        c.first = std::min(in - 1, int32_t(a));
        for (int32_t k = c.first; k < in && k < b; ++k) {
            const double overlap = std::min(double(k + 1), b) - std::max(double(k), a);
            c.weights.push_back(float(std::max(0.0, overlap) / (b - a)));
        }
    }
    return covers;
}

// Scales RGB rows by area average, one input row at a time; an output row
// leaves as soon as the last input row under it has come.
class AreaScaler {
  public:
    AreaScaler(int32_t inWidth, int32_t inHeight, int32_t outWidth, int32_t outHeight)
        : columns_(Covers(inWidth, outWidth)), rows_(Covers(inHeight, outHeight)),
          across_(size_t(outWidth) * 3), out_(size_t(outWidth) * 3) {
        // The output rows one input row can reach at once.
        size_t reach = 1;
        for (size_t j = 0, r = 0; r < size_t(inHeight); ++r) {
            while (j < rows_.size() && Last(rows_[j]) < int32_t(r)) {
                ++j;
            }
            size_t n = 0;
            while (j + n < rows_.size() && rows_[j + n].first <= int32_t(r)) {
                ++n;
            }
            reach = std::max(reach, n);
        }
        sums_.assign(reach, std::vector<float>(across_.size(), 0.0f));
    }

    // Adds input row `y`; `emit` takes each output row it completes.
    template <class Emit> bool Add(int32_t y, const uint8_t* rgb, Emit emit) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Cover& c = columns_[i];
            float r = 0, g = 0, b = 0;
            const uint8_t* p = rgb + size_t(c.first) * 3;
            for (float w : c.weights) {
                r += w * p[0];
                g += w * p[1];
                b += w * p[2];
                p += 3;
            }
            across_[i * 3] = r;
            across_[i * 3 + 1] = g;
            across_[i * 3 + 2] = b;
        }
        for (size_t j = next_; j < rows_.size() && rows_[j].first <= y; ++j) {
            const Cover& c = rows_[j];
            std::vector<float>& sum = sums_[j % sums_.size()];
            const float w = c.weights[size_t(y - c.first)];
            for (size_t i = 0; i < sum.size(); ++i) {
                sum[i] += w * across_[i];
            }
            if (Last(c) == y) {
                for (size_t i = 0; i < sum.size(); ++i) {
                    out_[i] = uint8_t(std::min(255.0f, sum[i] + 0.5f));
                }
                std::fill(sum.begin(), sum.end(), 0.0f);
                ++next_;
                if (!emit(out_.data())) {
                    return false;
                }
            }
        }
        return true;
    }

  private:
    static int32_t Last(const Cover& c) { return c.first + int32_t(c.weights.size()) - 1; }

    std::vector<Cover> columns_, rows_;
    std::vector<float> across_; // the input row scaled across
    std::vector<std::vector<float>> sums_; // open output rows, by row % reach
    std::vector<uint8_t> out_;
    size_t next_ = 0; // the first output row not yet sent
};

} // namespace

Rgb PixelRgb(const Image& image, int32_t x, int32_t y) {
    // Column 0 is the encoder's leading pixel, not page content: paper.
    if (x == 0) {
        return {255, 255, 255};
    }
    return ToRgb(image.At(x, y), image.components);
}

void LineRgb(const uint32_t* line, int32_t width, int components, uint8_t* rgb) {
    if (width <= 0) {
        return;
    }
    rgb[0] = rgb[1] = rgb[2] = 255;
    uint8_t* out = rgb + 3;
    if (components == 1) {
        for (int32_t x = 1; x < width; ++x, out += 3) {
            out[0] = out[1] = out[2] = uint8_t(255 - (line[x] & 0xFF));
        }
        return;
    }
    for (int32_t x = 1; x < width; ++x, out += 3) {
        const uint32_t v = line[x], k = v & 0xFF;
        out[0] = uint8_t(255 - std::min<uint32_t>(255, ((v >> 8) & 0xFF) + k));
        out[1] = uint8_t(255 - std::min<uint32_t>(255, ((v >> 16) & 0xFF) + k));
        out[2] = uint8_t(255 - std::min<uint32_t>(255, (v >> 24) + k));
    }
}

// --- Files -----------------------------------------------------------------------------

OutputFile::~OutputFile() {
    Drop();
}

bool OutputFile::Open(const std::string& path, std::string* error) {
    Drop();
    path_ = path;
    temp_.clear();
    if (path == "-") {
        file_ = stdout;
        return true;
    }
    // A link is followed, so that its target is replaced, not the link.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            path_ = target;
            std::free(target);
        }
    }
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = "cannot write " + path + ": it is a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written where it is.
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr) {
            *error = "cannot write " + path + ": " + Reason();
            return false;
        }
        return true;
    }
    temp_ = path_ + ".tmp";
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0) {
        *error = "cannot create " + temp_ + ": " + Reason();
        temp_.clear();
        return false;
    }
    // A replaced file keeps its permissions.
    if (exists) {
        (void)::fchmod(fd, st.st_mode & 07777);
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        *error = "cannot write " + temp_ + ": " + Reason();
        ::close(fd);
        Drop();
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
    if (file_ == nullptr || std::fwrite(data, 1, size, file_) != size) {
        *error = "cannot write " + path_ + ": " + Reason();
        Drop();
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (file_ == nullptr) {
        *error = "cannot write " + path_ + ": nothing open";
        return false;
    }
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    std::string why = ok ? "" : Reason();
    if (file_ != stdout) {
        FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            why = Reason();
        }
    } else {
        file_ = nullptr;
    }
    if (ok && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) {
        ok = false;
        why = Reason();
    }
    if (!ok) {
        *error = "cannot write " + path_ + ": " + why;
        Drop();
        return false;
    }
    temp_.clear();
    return true;
}

void OutputFile::Drop() {
    if (file_ != nullptr && file_ != stdout) {
        std::fclose(file_);
    }
    file_ = nullptr;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

// --- Pictures --------------------------------------------------------------------------

bool WritePng(const Image& image, const std::string& path, std::string* error) {
    if (image.width <= 0 || image.height <= 0) {
        *error = "an empty page has no picture";
        return false;
    }
    OutputFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    PngOut png(file.Stream());
    bool ok = png.Begin(image.width, image.height);
    std::vector<uint8_t> row(size_t(image.width) * 3);
    for (int32_t y = 0; ok && y < image.height; ++y) {
        LineRgb(&image.pixels[size_t(y) * size_t(image.width)], image.width, image.components,
                row.data());
        ok = png.Row(row.data());
    }
    if (!ok || !png.End()) {
        *error = "cannot write " + path + ": " + png.Message();
        return false;
    }
    return file.Commit(error);
}

bool WritePagePng(const Page& page, const std::string& path, const PictureOptions& options,
                  int32_t* width, int32_t* height, std::string* error) {
    std::unique_ptr<LineDecoder> decoder;
    if (!StartPage(page, &decoder, error)) {
        return false;
    }
    const int32_t inWidth = int32_t(page.width), inHeight = int32_t(page.height);
    if (inHeight == 0) {
        *error = "an empty page has no picture";
        return false;
    }
    const bool scaled = options.dpi != 0 && options.pageDpi != 0 && options.dpi != options.pageDpi;
    const auto size = [&](int32_t n) {
        return scaled ? std::max<int32_t>(1, int32_t(std::lround(double(n) * options.dpi /
                                                                 options.pageDpi)))
                      : n;
    };
    *width = size(inWidth);
    *height = size(inHeight);
    OutputFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    PngOut png(file.Stream());
    if (!png.Begin(*width, *height)) {
        *error = "cannot write " + path + ": " + png.Message();
        return false;
    }
    std::unique_ptr<AreaScaler> scaler;
    if (scaled) {
        scaler = std::make_unique<AreaScaler>(inWidth, inHeight, *width, *height);
    }
    const int components = FormOf(page).components;
    std::vector<uint8_t> rgb(size_t(inWidth) * 3);
    const auto row = [&png](const uint8_t* r) { return png.Row(r); };
    for (int32_t y = 0; y < inHeight; ++y) {
        const uint32_t* line = nullptr;
        if (!decoder->Next(&line, error)) {
            return false;
        }
        LineRgb(line, inWidth, components, rgb.data());
        if (!(scaler ? scaler->Add(y, rgb.data(), row) : row(rgb.data()))) {
            *error = "cannot write " + path + ": " + png.Message();
            return false;
        }
    }
    if (!decoder->Finish(error)) {
        return false;
    }
    if (!png.End()) {
        *error = "cannot write " + path + ": " + png.Message();
        return false;
    }
    return file.Commit(error);
}

namespace {

// Whether `name` is PREFIX-<digits>.png.
bool IsPictureName(const std::string& name, const std::string& prefix) {
    const std::string head = prefix + "-", tail = ".png";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    return std::all_of(name.begin() + std::ptrdiff_t(head.size()),
                       name.end() - std::ptrdiff_t(tail.size()),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool WritePictures(const Job& job, const std::string& dir, const std::string& prefix,
                   const PictureOptions& options, std::vector<Picture>* pictures,
                   std::string* error, const std::function<void(size_t)>& done,
                   const std::function<bool()>& stopped) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        *error = "cannot make the folder " + dir + (ec ? ": " + ec.message() : "");
        return false;
    }
    const size_t count = job.pages.size();
    const int digits = std::max<int>(3, int(std::to_string(count).size()));
    pictures->assign(count, Picture{});
    for (size_t k = 0; k < count; ++k) {
        std::string number = std::to_string(k + 1);
        number.insert(0, size_t(std::max(0, digits - int(number.size()))), '0');
        (*pictures)[k].path = (fs::path(dir) / (prefix + "-" + number + ".png")).string();
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t k = next++; k < count; k = next++) {
            Picture& p = (*pictures)[k];
            if (stopped && stopped()) {
                p.error = "stopped";
            } else if (!WritePagePng(job.pages[k], p.path, options, &p.width, &p.height,
                                     &p.error) &&
                       p.error.empty()) {
                p.error = "failed";
            }
            if (done) {
                done(k);
            }
        }
    };
    const size_t threads =
        std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& t : workers) {
        t.join();
    }
    // Every other picture of this name in the folder goes.
    std::set<std::string> written;
    for (const Picture& p : *pictures) {
        if (p.error.empty()) {
            written.insert(fs::path(p.path).filename().string());
        }
    }
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsPictureName(name, prefix) && written.count(name) == 0) {
            fs::remove(entry.path(), ec);
        }
    }
    for (const Picture& p : *pictures) {
        if (!p.error.empty()) {
            *error = p.error;
            return false;
        }
    }
    return true;
}

} // namespace krnv
