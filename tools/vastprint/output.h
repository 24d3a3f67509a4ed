// What vastprint writes once the job is spooled: a copy of the job (--out)
// and a picture of each side it prints (--preview): one per page record, so
// a two-sided sheet has two.
//
// The spool file is mapped, never read into memory: the job is parsed where
// it lies (only its records are touched), the copy streams out of the
// mapping, and each side's code is given back to the system once its
// picture is written, so a job of hundreds of photo pages needs little more
// memory than one page's lines. Every file is written whole or not at all
// (NAME.tmp, then a rename; a failed write removes NAME.tmp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "krnv.h"

namespace vastprint {

// The printer's resolution: a side's pixels per inch.
constexpr unsigned kSheetDpi = 600;

// The spooled job, mapped read-only and parsed where it lies.
class Spool {
  public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    bool Open(const std::string& path, std::string* error);
    const std::string& Path() const { return path_; }
    std::span<const uint8_t> Bytes() const { return {data_, size_}; }
    const krnv::Job& Job() const { return job_; }
    // Gives the memory pages that hold `bytes` back to the system; they
    // are read from the file again when touched.
    void Release(std::span<const uint8_t> bytes) const;

  private:
    std::string path_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    krnv::Job job_;
};

// Checks, before a job is printed, that its copy (a file, or - for standard
// output) and its preview folder can be written where they are asked for,
// relative places from the working folder: the copy's folder exists, can be
// written and the copy is no folder, or the copy is an existing device or
// pipe (/dev/null), which is written in place and must take writes itself;
// the preview folder is a folder or can be made below its nearest existing
// folder, which this run can write in.
// Nothing is created; false with the message and its reason on `error`.
bool CheckOutputPlaces(const std::string& copy, const std::string& preview, std::string* error);

// A copy of the spooled job at `path`, "-" for standard output. `stopped`,
// when given, is asked between the copy's blocks: true gives up (nothing of
// the copy stays).
bool WriteJobCopy(const Spool& spool, const std::string& path, std::string* error,
                  const std::function<bool()>& stopped = {});

// DIR/side-001.png, side-002.png, ... (krnv::WritePictures: decoded in
// parallel, line by line; names that sort; no side of an earlier job left
// in DIR) at `dpi` pixels per inch, 0 for the side's own; one line
// "preview: PATH (W x H)" per side on `report`, in the job's order.
// `stopped`, when given, is asked before each side: true leaves the sides
// not yet begun unwritten and fails.
bool WritePreview(const Spool& spool, const std::string& dir, unsigned dpi, FILE* report,
                  std::string* error, const std::function<bool()>& stopped = {});

} // namespace vastprint
