// The job's devmode: the model's defaults (with --ui the printer's
// preferences) with the run's settings over them, built by the graphics
// library's item access as an application's devmode is, and the job
// settings file that carries what a devmode cannot (a stamp's text or
// picture).
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "document.h"
#include "options.h"
#include "printer.h"
#include "win32.h"

namespace vastprint {

// What decides the sheets a job holds: from the options, or with --ui from
// the merged devmode.
struct Layout {
    unsigned nup = 1;
    unsigned copies = 1;
    bool collate = false;
    bool booklet = false;
    unsigned poster = 0;
};

// A printer DC, deleted with its owner (a document still open is aborted).
struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using PrinterDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// A file that this run makes for its job (a job settings file, a stamp's
// picture), removed with it.
class RunFile {
  public:
    RunFile() = default;
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;
    ~RunFile();
    // Names the file (in the sandbox's temporary folder, one per process
    // and prefix).
    bool Name(std::string* error, const char16_t* prefix = u"VPS", const char16_t* ext = u".tmp");
    // Writes the extended settings block (the devmode's extension) and an
    // empty marking record.
    bool Write(const BYTE* extension, std::string* error) const;
    // Copies a BMP picture (a host file) into the file; false, saying
    // why, for a file that cannot be read or is no BMP picture.
    bool CopyPicture(const std::string& source, std::string* error) const;
    const std::u16string& WindowsPath() const { return windows_; }

  private:
    std::u16string windows_;
    std::string host_;
};

// The job's devmode: the model's defaults (with --ui the preferences) with
// the run's settings over them, and the layout it gives (with --ui read
// from the merged devmode). A stamp's text goes in `settings`, which the
// devmode names, a stamp's picture into `picture`.
bool JobDevmode(const PrinterSetup& printer, const Settings& s, const Document& doc,
                Layout* layout, std::vector<BYTE>* devmode, RunFile* settings,
                RunFile* picture, std::string* error);

} // namespace vastprint
