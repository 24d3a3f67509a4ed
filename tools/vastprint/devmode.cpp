// The job's devmode (devmode.h).
#include "devmode.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/items/devmode.h"
#include "common/items/item.h"
#include "gdihost.h"
#include "vast/bytes.h"
#include "vast/host.h"
#include "vast/gdi_host.h"

namespace vastprint {

namespace fs = std::filesystem;

namespace {

// The settings the stamp and annotation options write: the stamp's text
// (at most 32 characters) and the six annotation texts (user, host,
// document name, page number, date, time).
constexpr WORD kStampName = 297, kStampText = 299;
// A picture stamp: the BMP file, its scale in thousandths of the picture's
// own size, and whether it is drawn transparently (ANDed with the page).
constexpr WORD kStampPicture = 1857, kStampScale = 1856, kStampTransparent = 1287;
constexpr DWORD kOwnSize = 1000;
// The stamp is tiled over the page (else placed once by its position).
constexpr WORD kStampTiled = 1288;
constexpr WORD kFirstAnnotation = 1296, kLastAnnotation = 1301;
// The job settings file a devmode names, and the file's records: the
// extended settings (a 16-byte wide name, the block's version and length,
// the block), then the marking settings (a name and a length, empty here).
constexpr WORD kJobSettingsFile = 374;
constexpr char16_t kExtensionRecord[] = u"NDEV001";
constexpr char16_t kMarkingRecord[] = u"OLQINFO";
constexpr DWORD kExtensionVersion = 21048;
constexpr size_t kRecordNameBytes = 16;
constexpr DWORD kExtensionSize = DRVDEVMODEEX_SIZE - DRVDEVMODE_SIZE;

// A picture stamp's name: its file's name without the extension, at most
// the 32 characters of a stamp's name.
std::u16string PictureStampName(const std::string& file) {
    std::u16string name = vast::Utf8ToUtf16(fs::path(file).stem().string());
    if (name.empty()) {
        name = u"Picture";
    }
    if (name.size() > kStampLength) {
        // Never split a surrogate pair.
        const bool split = name[kStampLength - 1] >= 0xD800 && name[kStampLength - 1] < 0xDC00;
        name.resize(split ? kStampLength - 1 : kStampLength);
    }
    return name;
}

// The settings a run writes over the devmode it starts from: every option
// over the model's defaults; with --ui only the options given (and the
// paper and orientation a document names) over the preferences. The stamp
// and the annotations go over either.
std::vector<vast::gdihost::Item> JobItems(const Settings& s, const Document& doc,
                                          unsigned nup, const std::u16string& settingsFile,
                                          const std::u16string& picture) {
    using vast::gdihost::Item;
    const bool all = !s.ui;
    auto given = [&](const char* name) { return all || s.Given(name); };
    std::vector<Item> items;
    if (all || doc.orientationGiven) {
        items.emplace_back(7, 2, doc.orientation);
    }
    if (all || doc.paperGiven) {
        items.emplace_back(8, 2, doc.paper.code);
        // The driver takes the form name before the paper code.
        items.emplace_back(19, 6, 0, vast::Utf8ToUtf16(doc.paper.name));
    }
    if (given("copies")) {
        items.emplace_back(12, 2, s.copies);
    }
    if (given("nup") || (all && doc.builtIn)) {
        items.emplace_back(295, 3, nup);
    }
    if (given("duplex")) {
        items.emplace_back(16, 2, s.duplex ? 2 : 1);
    }
    if (given("mono") || given("auto-colour")) {
        items.emplace_back(270, 3, s.autoColour ? 0 : s.mono ? 1 : 2);
    }
    if (given("borders") || given("nup")) {
        const bool borders = s.borders || (doc.builtIn && !s.nup);
        items.emplace_back(1337, 8, borders ? 1 : 0);
    }
    if (given("collate")) {
        items.emplace_back(18, 2, s.collate ? 1 : 0);
    }
    if (given("reverse")) {
        items.emplace_back(1312, 8, s.reverse ? 1 : 0);
    }
    if (given("booklet") || given("poster")) {
        items.emplace_back(321, 2, s.booklet ? 2 : s.poster ? 1 : 0);
    }
    if (s.poster) {
        items.emplace_back(296, 3, s.poster * 0x101);
    }
    if (!s.stamp.empty()) {
        // A stamp is a named one: the text names it as well.
        items.emplace_back(kStampName, 6, 0, vast::Utf8ToUtf16(s.stamp));
        items.emplace_back(kStampText, 6, 0, vast::Utf8ToUtf16(s.stamp));
        items.emplace_back(kStampTiled, 8, 1);
    }
    if (!picture.empty()) {
        // Named after its file; no text, which would be drawn instead.
        items.emplace_back(kStampName, 6, 0, PictureStampName(s.stampPicture));
        items.emplace_back(kStampText, 6, 0, u"");
        items.emplace_back(kStampPicture, 6, 0, picture);
        items.emplace_back(kStampScale, ITEMTYPE_DWORD, kOwnSize);
        items.emplace_back(kStampTransparent, ITEMTYPE_INT32, 1);
        items.emplace_back(kStampTiled, 8, 1);
    }
    if (!settingsFile.empty()) {
        items.emplace_back(kJobSettingsFile, 6, 0, settingsFile);
    }
    if (s.annotate) {
        for (WORD id = kFirstAnnotation; id <= kLastAnnotation; ++id) {
            items.emplace_back(id, 8, 1);
        }
    }
    return items;
}

// The preferences as the interface library hands them (DM_OUT_BUFFER of
// DocumentPropertiesW, what its property sheets stored); empty when it
// does not answer.
std::vector<BYTE> SheetDevmode(const PrinterSetup& printer) {
    HANDLE handle = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    LPWSTR name = const_cast<LPWSTR>(printer.name);
    if (!OpenPrinterW(name, &handle, &defaults)) {
        return {};
    }
    std::vector<BYTE> devmode;
    const LONG size = DocumentPropertiesW(nullptr, handle, name, nullptr, nullptr, 0);
    if (size > 0 && size <= (1 << 20)) {
        devmode.assign(size_t(size), 0);
        if (DocumentPropertiesW(nullptr, handle, name,
                                reinterpret_cast<PDEVMODEW>(devmode.data()), nullptr,
                                DM_OUT_BUFFER) != IDOK) {
            devmode.clear();
        }
    }
    ClosePrinter(handle);
    return devmode;
}

// The devmode the printer's DC hands to the graphics library when made
// without one: the interface library's preferences as CREATEDCPRE left
// them, cut to the driver's own record for the options to go over. The
// graphics library takes only a devmode with the DC's tail; where
// CREATEDCPRE adds none, no DC is made without a devmode, and the
// preferences come from the interface library directly (the same record
// the DC would have started from).
bool PreferencesDevmode(const PrinterSetup& printer, std::vector<BYTE>* devmode,
                        std::vector<BYTE>* extension, std::string* error) {
    {
        PrinterDc dc(CreateDCW(nullptr, printer.name, nullptr, nullptr));
        *devmode = dc ? vast::gdi::PrinterDcDevmode(dc.get()) : SheetDevmode(printer);
    }
    const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode->data());
    if (devmode->size() < DRVDEVMODE_SIZE || dm->dmSize != DEVMODE_PUBLIC_SIZE) {
        *error = "the printer's preferences cannot be read as a devmode of its driver";
        return false;
    }
    extension->clear();
    if (devmode->size() >= DRVDEVMODEEX_SIZE) {
        extension->assign(devmode->begin() + DRVDEVMODE_SIZE,
                          devmode->begin() + DRVDEVMODEEX_SIZE);
    }
    devmode->resize(DRVDEVMODE_SIZE);
    const WORD extra = DRVDEVMODE_SIZE - DEVMODE_PUBLIC_SIZE;
    std::memcpy(devmode->data() + offsetof(DEVMODEW, dmDriverExtra), &extra, sizeof extra);
    return true;
}

} // namespace

RunFile::~RunFile() {
    if (!host_.empty()) {
        std::error_code ec;
        fs::remove(host_, ec);
    }
}

bool RunFile::Name(std::string* error, const char16_t* prefix, const char16_t* ext) {
    windows_ = u"C:\\WINDOWS\\Temp\\" + std::u16string(prefix) +
               vast::Utf8ToUtf16(std::to_string(::getpid())) + ext;
    host_ = vast::HostPath(std::u16string_view(windows_));
    std::error_code ec;
    fs::create_directories(fs::path(host_).parent_path(), ec);
    if (!fs::is_directory(fs::path(host_).parent_path(), ec)) {
        *error = "cannot make the folder of " + host_;
        host_.clear();
        return false;
    }
    return true;
}

bool RunFile::Write(const BYTE* extension, std::string* error) const {
    std::vector<BYTE> bytes(kRecordNameBytes + 8 + kExtensionSize + kRecordNameBytes + 4, 0);
    BYTE* at = bytes.data();
    std::memcpy(at, kExtensionRecord, sizeof kExtensionRecord);
    vast::store_le32(at + kRecordNameBytes, kExtensionVersion);
    vast::store_le32(at + kRecordNameBytes + 4, kExtensionSize);
    std::memcpy(at + kRecordNameBytes + 8, extension, kExtensionSize);
    vast::store_le16(at + kRecordNameBytes + 8, WORD(kExtensionVersion));
    at += kRecordNameBytes + 8 + kExtensionSize;
    std::memcpy(at, kMarkingRecord, sizeof kMarkingRecord);
    std::ofstream out(host_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        *error = "cannot write the job settings file " + host_;
        return false;
    }
    return true;
}

bool RunFile::CopyPicture(const std::string& source, std::string* error) const {
    std::string bytes;
    // The option is named: the stamp's picture is not the document.
    if (!ReadAll(source, &bytes, error, "a BMP picture")) {
        *error = "--stamp-picture " + *error;
        return false;
    }
    // A file header (14 bytes) and at least the smallest info header.
    if (bytes.size() < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M') {
        *error = "--stamp-picture " + source + ": not a BMP picture";
        return false;
    }
    std::ofstream out(host_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        const int why = errno;
        *error = "cannot write " + host_ + (why ? std::string(": ") + std::strerror(why) : "");
        return false;
    }
    return true;
}

bool JobDevmode(const PrinterSetup& printer, const Settings& s, const Document& doc,
                Layout* layout, std::vector<BYTE>* devmode, RunFile* settings,
                RunFile* picture, std::string* error) {
    vast::gdihost::Options o;
    o.printer = printer.name;
    std::vector<BYTE> preferred; // the preferences' extended settings
    if (s.ui && !PreferencesDevmode(printer, &o.devmode, &preferred, error)) {
        return false;
    }
    const bool ownSettings = !s.stamp.empty() || !s.stampPicture.empty();
    if (ownSettings && !settings->Name(error)) {
        return false;
    }
    // The stamp's picture is read where the driver runs, in the sandbox.
    if (!s.stampPicture.empty() &&
        (!picture->Name(error, u"VPP", u".bmp") || !picture->CopyPicture(s.stampPicture, error))) {
        return false;
    }
    o.items = JobItems(s, doc, layout->nup, ownSettings ? settings->WindowsPath() : u"",
                       s.stampPicture.empty() ? u"" : picture->WindowsPath());
    // The graphics library's item access builds the devmode; the library
    // goes again before the DC loads it.
    vast::gdihost::GdiHost builder(o);
    if (!builder.Load() || !builder.BuildDevmode()) {
        *error = builder.FailedCall() + " failed, last error " +
                 std::to_string(builder.FailedError());
        return false;
    }
    *devmode = builder.Devmode();
    if (ownSettings) {
        if (devmode->size() < DRVDEVMODEEX_SIZE) {
            *error = "the job's devmode has no extended settings";
            return false;
        }
        // The preferences' extended settings with the stamp's over them
        // (its text, picture and scale), or the defaults' with them.
        std::vector<BYTE> full(devmode->begin(), devmode->begin() + DRVDEVMODEEX_SIZE);
        if (preferred.size() == kExtensionSize) {
            std::copy(preferred.begin(), preferred.end(), full.begin() + DRVDEVMODE_SIZE);
            for (const vast::gdihost::Item& item : o.items) {
                if (item.funcId != kStampText && item.funcId != kStampPicture &&
                    item.funcId != kStampScale) {
                    continue;
                }
                LPCWSTR text = item.text.c_str();
                const bool set =
                    item.type == ITEMTYPE_STRING
                        ? item_SetValue(item.funcId, full.data(), nullptr, ITEMTYPE_STRING,
                                        DWORD((item.text.size() + 1) * sizeof(WCHAR)),
                                        &text) == ITEM_OK
                        : item_SetByType(full.data(), nullptr, item.funcId, item.type,
                                         item.value) == ITEM_OK;
                if (!set) {
                    *error = "the stamp cannot be set in the preferences' settings";
                    return false;
                }
            }
        }
        if (!settings->Write(full.data() + DRVDEVMODE_SIZE, error)) {
            return false;
        }
    }
    // The DC gets the devmode an application has: the driver's own record,
    // without the tail the interface library adds at CREATEDCPRE. Given a
    // tail, CREATEDCPRE would keep it as it stands, and the page record,
    // the special-form word and the colour word would never be computed.
    // The extended settings reach the job through the settings file.
    devmode->resize(DRVDEVMODE_SIZE);
    const WORD extra = DRVDEVMODE_SIZE - DEVMODE_PUBLIC_SIZE;
    std::memcpy(devmode->data() + offsetof(DEVMODEW, dmDriverExtra), &extra, sizeof extra);
    if (s.ui) {
        void* dm = devmode->data();
        DWORD nup = 0, copies = 0, collate = 0, kind = 0, poster = 0;
        if (!item_GetNumber(295, dm, nullptr, &nup) || !item_GetNumber(12, dm, nullptr, &copies) ||
            !item_GetNumber(18, dm, nullptr, &collate) ||
            !item_GetNumber(321, dm, nullptr, &kind) || !item_GetNumber(296, dm, nullptr, &poster)) {
            *error = "the merged devmode's layout cannot be read";
            return false;
        }
        layout->nup = std::max<DWORD>(1, nup);
        layout->copies = std::max<DWORD>(1, copies);
        layout->collate = collate != 0 && s.collate;
        layout->booklet = kind == 2;
        layout->poster = kind == 1 ? std::max<DWORD>(1, poster & 0xFF) : 0;
    }
    return true;
}

} // namespace vastprint
