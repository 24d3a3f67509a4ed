// Fax jobs: the destination list of the job, the cover sheet and its raw
// command blocks, the header's destination lines, the document monitor's
// registration and the per-destination replay.
#include "graphics/fax/fax.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/io/faxtemp.h"
#include "common/io/prn.h"
#include "common/items/item.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng.h"
#include "graphics/font/fnt.h"
#include "graphics/job/job.h"
#include "graphics/job/jobinfo.h"
#include "graphics/layout/lay.h"
#include "qjv.h"
#include "graphics/replay/replay.h"
#include "graphics/stream/strm.h"
#include "graphics/temp/tmp.h"
#include "svc_util.h"
#include "vast/bytes.h"

namespace {

// The cover's paper is the data file's paper record with this key; CoverPaper fails when the scan
// ends without meeting it.
constexpr WORD kCoverPaperKey = 9;
constexpr WORD kFontTable = 27;
constexpr WORD kFormFileString = 28;
// One job_WriteRaw call gets up to kFormChunk bytes, gathered in reads of up to kFormPiece: 32
// full pieces of 512 make 16384.
constexpr DWORD kFormChunk = 16384;
constexpr DWORD kFormPiece = 512;

// A byte buffer of the big-endian command form.
struct BLOCK {
    std::vector<BYTE> bytes;
    void Code(const char* c) { bytes.push_back(BYTE(c[0])), bytes.push_back(BYTE(c[1])); }
    void U8(BYTE v) { bytes.push_back(v); }
    void U16(WORD v) { bytes.push_back(BYTE(v >> 8)), bytes.push_back(BYTE(v)); }
    void U32(DWORD v) { U16(WORD(v >> 16)), U16(WORD(v)); }
    // The float's bits are copied unchanged and then sent high byte first, so 1.0f becomes 3F 80
    // 00 00.
    void F32(float v) {
        DWORD bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
};


// The data file's paper record of the cover.
bool CoverPaper(PDEV* p, PAPERREC* r, WORD* code) {
    // Record numbers start at 1, and the scan has no count to go by: the first fetch that fails or
    // yields no record ends it.
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(0, p->dddMain, p->dddChained, DDDREC_TYPE_PAPER, n, &rec) != 0 || !rec) {
            return false;
        }
        const auto* paper = reinterpret_cast<const DDDREC_PAPER*>(rec);
        const bool found = paper->hdr.key == kCoverPaperKey;
        if (found) {
            std::memset(r, 0, sizeof *r);
            r->code = kCoverPaperKey;
            r->width = paper->size.cx;
            r->height = paper->size.cy;
            r->printableWidth = paper->printSize.cx;
            r->printableHeight = paper->printSize.cy;
            // Half of the unprintable width, rounded up: a width of 2100 with 2033 printable
            // leaves 67, and (67 + 1) / 2 gives 34.
            r->leftOffset = WORD((r->width - r->printableWidth + 1) / 2);
            r->topOffset = WORD((r->height - r->printableHeight + 1) / 2);
            r->left = paper->margins1.cx;
            r->top = paper->margins1.cy;
            r->right = paper->margins2.cx;
            r->bottom = paper->margins2.cy;
            *code = paper->flags == 0xFFFF ? 255 : WORD(paper->flags & 0xFF);
        }
        // Each fetched record is released before the next fetch, found or not, so the values
        // needed later are copied out above.
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
        if (found) {
            return true;
        }
    }
}

// The device font of a font kind: its number (the record's key with bit 1
// set) and a copy of its metrics.
bool CoverFont(PDEV* p, WORD kind, WORD* number, std::vector<BYTE>* metrics) {
    // Kind 2 asks for entry 1 of the table, every other kind for entry 0. A zero answer means that
    // no font is assigned, and the caller gets a failure.
    const WORD wanted = WORD(ddd_GetNumber(p->dddMain, kFontTable, 2, kind == 2 ? 1 : 0));
    if (wanted == 0) {
        return false;
    }
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(1, p->dddMain, p->dddChained, DDDREC_TYPE_FONT, n, &rec) != 0 || !rec) {
            return false;
        }
        const auto* font = reinterpret_cast<const DDDREC_FONT*>(rec);
        // A record with the right key but no metrics does not end the search; later records with
        // the same key can still match.
        const bool found = font->hdr.key == wanted && font->data && font->dataSize;
        if (found) {
            // The metrics are copied because the record that holds them is released a few lines
            // down, while the caller reads widths from them afterwards.
            metrics->assign(font->data, font->data + font->dataSize);
            *number = WORD(font->hdr.key | 2);
        }
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
        if (found) {
            return true;
        }
    }
}

// A direct-fax temporary file the interface library keeps track of: a
// record of the direct-fax key names it (common/io/faxtemp.h).
bool IsDirectFaxFile(PDEV* p, LPCWSTR path) {
    LPWSTR base = nullptr;
    if (ddd_GetRegistryBase(p->dddMain, 0, &base) != 0 || !base) {
        if (base) {
            GlobalFree(base);
        }
        return false;
    }
    const std::u16string key = std::u16string(base) + FAXTEMP_DIRECTFAX_KEY;
    GlobalFree(base);
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
        return false;
    }
    bool found = false;
    for (DWORD i = 0; !found; ++i) {
        // Name, size and data are set up afresh on each pass because RegEnumValueW overwrites both
        // sizes with what it returned.
        WCHAR name[64] = {};
        DWORD chars = 64;
        DWORD type = 0;
        BYTE data[FAXTEMP_RECORD_SIZE] = {};
        DWORD size = sizeof data;
        const LSTATUS r = RegEnumValueW(h, i, name, &chars, nullptr, &type, data, &size);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // A value of another shape (too long a name or record) is not a record.
        FAXTEMPREC record;
        if (r != ERROR_SUCCESS || type != REG_BINARY || !fax_IsInfoValueName(name) ||
            !fax_UnpackTempRecord(data, size, &record)) {
            continue;
        }
        // The whole path has to match, without regard to case; the first match ends the loop.
        found = lstrcmpiW(record.path, path) == 0;
    }
    RegCloseKey(h);
    return found;
}

} // namespace

// Turns the job's items into the flags that the rest of the fax code reads. The cover kind is 0
// without a cover, otherwise 1 or 2 by item 377. The per-destination flag needs item 379 at zero,
// at least two destinations, a cover and no single job; with one destination it stays off whatever
// item 379 says.
void fax_ReadJobOptions(PDEV* p) {
    FAXSTATE& f = p->fax;
    f.oneJob = ddi_GetItemValue(p, 381) == 1;
    f.cover = ddi_GetItemValue(p, 376) == 1;
    f.coverKind = f.cover ? (ddi_GetItemValue(p, 377) != 0 ? 2 : 1) : 0;
    f.destinations = WORD(ddi_GetItemValue(p, 380));
    f.perDestination = ddi_GetItemValue(p, 379) == 0 && f.destinations >= 2 && f.cover && !f.oneJob;
}

// The pointer and the count are cleared together with the list, so a later lookup or replay does
// not work on released entries.
void fax_FreeList(PDEV* p) {
    fax_FreeSendList(p->fax.list);
    p->fax.list = nullptr;
    p->fax.count = 0;
}

// Replaces the job's destination list. On a device that is not a fax nothing changes and the
// result is 0. Otherwise the options are read again and the old list is gone before the new one
// loads, so a failed load leaves the job with no list. Only a blob that was passed but gave no
// list is an error; a null blob without a list counts as success.
int fax_SetList(PDEV* p, const void* blob, DWORD size) {
    if (!p->faxDevice) {
        return 0;
    }
    fax_ReadJobOptions(p);
    fax_FreeList(p);
    WORD count = 0;
    p->fax.list = fax_LoadSendList(p->printer, size, blob, &count);
    if (!p->fax.list) {
        return blob ? -1 : 0;
    }
    p->fax.count = count;
    return 0;
}

int fax_GetDestination(PDEV* p, WORD index, BYTE record[FAXDEST_RECORD_SIZE]) {
    return fax_CopyDestination(p->fax.list, index, record) ? 0 : -1;
}

// Keeps the paper in use now for fax_WriteCover, which takes it for a cover of kind 1 when each
// destination is sent separately. Without a device paper record the code and both sizes stay 0.
int fax_KeepCoverPaper(PDEV* p) {
    FAXSTATE& f = p->fax;
    f.paper = p->layout.current;
    f.paperCode = 0;
    f.paperWidthMm = f.paperHeightMm = 0;
    if (p->device.record) {
        const DDDREC_PAPER* r = p->device.record;
        f.paperCode = r->flags == 0xFFFF ? 255 : WORD(r->flags & 0xFF);
        // Code 255 stands for flags of 0xFFFF and is the one code that carries its size along,
        // scaled by a tenth: a width of 2100 is kept as 210.
        if (f.paperCode == 255) {
            f.paperWidthMm = p->layout.current.width * 0.1f;
            f.paperHeightMm = p->layout.current.height * 0.1f;
        }
    }
    f.paperKept = 1;
    return 0;
}

int blk_LanguageComment(char* /*buffer*/) {
    return 0;
}

// Writes the form's bare name with an identity matrix, not the form's contents. A missing path, or
// one whose name comes out empty, writes nothing and still succeeds.
int blk_WriteFormReference(PDEV* p) {
    const LPCWSTR path = ddi_GetItemString(p, 1830);
    if (!path) {
        return 0;
    }
    // The file name of the path without its drive, folders and extension.
    std::u16string name(path);
    // The drive goes first, so that a path without any slash, such as C:cover.frm, also comes down
    // to cover.
    if (name.size() >= 2 && name[1] == u':') {
        name.erase(0, 2);
    }
    const size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
        name = name.substr(slash + 1);
    }
    // Only the last extension is cut: cover.v2.frm becomes cover.v2. A name whose only dot is its
    // first character becomes empty and ends at the empty check below.
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) {
        name.resize(dot);
    }
    const std::string ansi = svc_ToAnsi(name.c_str());
    if (ansi.empty()) {
        return 0;
    }
    if (ansi.size() > 256) {
        return -1;
    }
    BLOCK b;
    b.Code("Eg");
    b.U16(WORD(ansi.size()));
    b.bytes.insert(b.bytes.end(), ansi.begin(), ansi.end());
    // The six values of an identity matrix: no scaling, rotation or shift.
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
        b.F32(v);
    }
    b.U8(0);
    return job_WriteRaw(p, DWORD(b.bytes.size()), b.bytes.data());
}

// Judges the text of the name alone and does not touch the disk. forms\cover.prn passes;
// \cover.prn, C:cover.prn and forms\..\cover.prn do not. Both kinds of slash separate parts.
BOOL blk_IsBelowFolder(LPCWSTR name) {
    if (!name || !name[0]) {
        return FALSE;
    }
    // No root, drive, device or stream name (':'), and no part that climbs.
    if (name[0] == u'\\' || name[0] == u'/') {
        return FALSE;
    }
    const std::u16string_view text(name);
    if (text.find(u':') != std::u16string_view::npos) {
        return FALSE;
    }
    // Each pass checks one part. After the last part, end is the text's length and start moves one
    // past it, which ends the loop; a trailing slash just gives one more, empty part.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        if (text.substr(start, end - start) == u"..") {
            return FALSE;
        }
        start = end + 1;
    }
    return TRUE;
}

// Sends the form file named in the data file to the job as raw bytes. The result starts as -1, so
// a missing driver folder, a refused name or a file that does not open all fail without a separate
// assignment.
int blk_CopyFormFile(PDEV* p) {
    LPWSTR dir = prn_GetDriverDirectory(p->printer);
    LPWSTR entry = ddd_GetString(p->dddMain, kFormFileString, 0);
    int result = -1;
    // The form file stays below the driver folder.
    const bool below = blk_IsBelowFolder(entry);
    // The entry may be null here, and a string must not be built from a null pointer; the check
    // above already refuses null.
    const std::u16string name = below ? entry : u"";
    if (dir && below) {
        std::u16string path(dir);
        if (!path.empty() && path.back() != u'\\') {
            path += u'\\';
        }
        path += name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        std::vector<BYTE> chunk;
        if (file != INVALID_HANDLE_VALUE) {
            chunk.resize(kFormChunk);
            result = 0;
            // Each pass fills one chunk and sends it: a file of 20000 bytes goes out as 16384 and
            // then 3616. An empty file sends nothing and succeeds. A failed write stops the loop.
            for (bool end = false; !end && result == 0;) {
                DWORD filled = 0;
                while (filled < kFormChunk) {
                    DWORD got = 0;
                    // After a short read the space left may be less than a full piece, so the
                    // request is cut to what still fits in the chunk.
                    const DWORD piece = std::min(kFormPiece, kFormChunk - filled);
                    if (!ReadFile(file, chunk.data() + filled, piece, &got, nullptr) || got == 0) {
                        end = true;
                        break;
                    }
                    filled += got;
                }
                if (filled) {
                    result = job_WriteRaw(p, filled, chunk.data());
                }
            }
            CloseHandle(file);
        }
    } else if (!below) {
        trc_Printf(u"blk_CopyFormFile: the form file %s is not a name below the driver folder",
                   entry ? entry : u"");
    }
    if (dir) {
        GlobalFree(dir);
    }
    if (entry) {
        GlobalFree(entry);
    }
    return result;
}

// Builds the cover's text commands in two passes: the first converts the texts and counts bytes,
// the second writes the commands. Both must agree on when the font or the size changes, or the
// count would not cover the output. On success the caller owns the block and frees it with
// GlobalFree; on failure it gets null and 0.
int blk_BuildCoverText(PDEV* p, const FAXCOVERENTRY* entries, DWORD count, BYTE** out, DWORD* outSize) {
    *out = nullptr;
    *outSize = 0;
    // Every value is worked out in double and rounded to float once.
    const double resX = double(ddi_GetItemValue(p, 20));
    const double resY = double(ddi_GetItemValue(p, 21));
    // Sizes first: the block is written at its counted size.
    DWORD size = 19;
    WORD kind = 0xFFFF, fontSize = 0;
    std::vector<std::string> texts(count);
    for (DWORD i = 0; i < count; ++i) {
        const FAXCOVERENTRY& e = entries[i];
        // One character longer than FAXCOVER_TEXT_CHARS and zeroed, so that a text filling all of
        // those characters still ends in a zero.
        WCHAR text[FAXCOVER_TEXT_CHARS + 1] = {};
        std::memcpy(text, e.text, sizeof e.text);
        texts[i] = svc_ToAnsi(text);
        if (texts[i].size() > 258) {
            return -1;
        }
        // The starting 19 bytes are the fixed commands AR, AK, AL and AM (2 + 3 + 7 + 7). A font
        // change takes 4 bytes, a size change 26, a text 15 plus 5 per byte: one for the byte,
        // four for its advance. "Fax" in a new font and size adds 4 + 26 + 15 + 15 = 60. The sum
        // is an upper bound, since a double-byte character has one advance for two bytes and an
        // empty text writes no Dd command.
        size += (e.fontKind != kind ? 4 : 0) + (e.size != fontSize ? 26 : 0) + 15 + 5 * DWORD(texts[i].size());
        kind = e.fontKind;
        fontSize = e.size;
    }
    BLOCK b;
    b.Code("AR");
    b.Code("AK"), b.U8(2);
    b.Code("AL"), b.U8(1), b.U32(13);
    b.Code("AM"), b.U8(2), b.U8(4), b.U8(0), b.U8(0), b.U8(0);
    // Back to the first pass's starting values, so that the font and size commands appear at the
    // same entries that were counted.
    kind = 0xFFFF;
    fontSize = 0;
    for (DWORD i = 0; i < count; ++i) {
        const FAXCOVERENTRY& e = entries[i];
        WORD number = 0;
        std::vector<BYTE> metrics;
        FNTWIDTHREADER reader{};
        if (!CoverFont(p, e.fontKind, &number, &metrics) ||
            !fnt_OpenWidthReader(&reader, metrics.data(), DWORD(metrics.size()))) {
            trc_Printf(u"blk_WriteCoverText: no device font for font kind %d", e.fontKind);
            return -1;
        }
        const std::string& t = texts[i];
        std::vector<float> advances;
        for (size_t c = 0; c < t.size();) {
            DWORD code = BYTE(t[c]);
            size_t step = 1;
            // In a double-byte code page a lead byte and its follower make one character with one
            // advance: 82 A0 is looked up as 82A0. A lead byte at the very end has no follower and
            // is looked up alone.
            if (IsDBCSLeadByte(BYTE(t[c])) && c + 1 < t.size()) {
                code = code << 8 | BYTE(t[c + 1]);
                step = 2;
            }
            const LONG width = fnt_GetCharWidth(&reader, code);
            // One character without a width fails the whole cover. store_ReplayFax relies on this
            // to find an unprintable text before it sends anything.
            if (width < 0) {
                return -1;
            }
            // The factor is 1 / 720000: widths count in thousandths of the font size, sizes in
            // 720ths of an inch. A width of 500 at size 100 and 600 dots per inch advances 500 *
            // 600 * 100 / 720000, about 41.67 dots.
            advances.push_back(float(width * resX * e.size * 0.0000013888889));
            c += step;
        }
        if (e.fontKind != kind) {
            b.Code("DA"), b.U16(number);
        }
        if (e.size != fontSize) {
            b.Code("Db");
            // The font matrix scales the size to dots: size 100 at 600 dots per inch gives 100 *
            // 600 / 720, about 83.33. The vertical scale is negative, which turns the glyphs'
            // upward axis against the page's.
            for (double v : {e.size * resX / 720, 0.0, 0.0, -e.size * resY / 720, 0.0, 0.0}) {
                b.F32(float(v));
            }
        }
        // Noted before the empty-text check, because the commands above were written for an empty
        // text too and the next entry must compare against them.
        kind = e.fontKind;
        fontSize = e.size;
        if (t.empty()) {
            continue;
        }
        b.Code("Dd");
        // Positions count 254 to the inch, so x = 508 at 600 dots per inch lands at dot 1200.
        b.F32(float(e.x * resX / 254));
        b.F32(float(e.y * resY / 254));
        b.U8(2);
        // This counts characters, while the length written after the advances counts bytes; the
        // two differ once a double-byte character occurs.
        b.U16(WORD(advances.size()));
        for (float a : advances) {
            b.F32(a);
        }
        b.U16(WORD(t.size()));
        b.bytes.insert(b.bytes.end(), t.begin(), t.end());
    }
    // Guards the copy below, which goes into a block of the counted size. GPTR zeroes that block,
    // so bytes counted but not used go out as zeros at its end.
    if (b.bytes.size() > size) {
        return -1;
    }
    auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!block) {
        return -1;
    }
    std::memcpy(block, b.bytes.data(), b.bytes.size());
    *out = block;
    *outSize = size;
    return 0;
}

// Lays out one destination's cover and turns it into a command block without sending it.
// store_ReplayFax calls it as a trial, blk_WriteCoverText for the real output. The layout entries
// are freed here on either outcome of the build; the finished block passes to the caller.
int blk_MakeCoverText(PDEV* p, const BYTE record[FAXDEST_RECORD_SIZE], BYTE** block, DWORD* size) {
    *block = nullptr;
    *size = 0;
    FAXCOVERFIELDS fields;
    FAXDIAL dial;
    fax_ReadCoverFields(&p->devmode, p->devData, p->fax.destinations, &fields);
    fax_ReadDialSettings(&p->devmode, p->devData, &dial);
    FAXCOVERENTRY* entries = nullptr;
    DWORD count = 0;
    if (!fax_LayoutCover(record, &fields, &dial, &entries, &count)) {
        return -1;
    }
    const int result = blk_BuildCoverText(p, entries, count, block, size);
    GlobalFree(entries);
    return result;
}

int blk_WriteCoverText(PDEV* p, const BYTE record[FAXDEST_RECORD_SIZE]) {
    BYTE* block = nullptr;
    DWORD size = 0;
    int result = blk_MakeCoverText(p, record, &block, &size);
    if (result == 0) {
        // The block is freed whatever the write returns; after a failed build there is none to
        // free.
        result = job_WriteRaw(p, size, block);
        GlobalFree(block);
    }
    return result;
}

// Prints one destination's cover as a sheet of its own: page start, form, text, page end. The
// steps after the page start are skipped once one fails, but the state flags and the job's layout
// are put back in either case. Each failure aborts the document before returning -1.
int fax_WriteCover(PDEV* p, const BYTE record[FAXDEST_RECORD_SIZE]) {
    FAXSTATE& f = p->fax;
    PAPERREC coverPaper{};
    WORD coverCode = 0;
    if (!CoverPaper(p, &coverPaper, &coverCode)) {
        trc_Printf(u"fax_WriteCover: the data file has no cover paper");
        job_AbortDoc(p);
        return -1;
    }
    // A copy of the job's layout reduced to one unrotated, unscaled, unshifted page on the cover's
    // paper, so that the document's pages per sheet, binding or scaling do not reach the cover.
    PAGELAYOUT cover = p->layout;
    cover.form = coverPaper;
    cover.current = coverPaper;
    cover.landscape = 0;
    cover.duplexBinding = 0;
    cover.bindingPosition = 0;
    cover.customScaling = 0;
    cover.order = 0;
    cover.pagesPerSheet = 1;
    cover.columns = cover.rows = 1;
    cover.rotatedCells = 0;
    cover.layoutLandscape = cover.cellLandscape = 0;
    // The form is placed at 600 dots per inch; the job's own resolution comes back before the text
    // is written.
    cover.resolution[0] = cover.resolution[1] = 600;
    cover.alignment = 0;
    cover.shiftMode = 0;
    cover.shift[0] = cover.shift[1] = 0;
    // The cover's paper.
    WORD code = 0;
    float w = 0, h = 0;
    // A single job or a cover of kind 2 takes the cover's own paper. Otherwise the paper kept by
    // fax_KeepCoverPaper comes first when destinations are sent separately, then the device's
    // current record. If none applies, code and size stay 0.
    if (f.oneJob || f.coverKind == 2) {
        code = coverCode;
        if (code == 255) {
            w = coverPaper.width * 0.1f, h = coverPaper.height * 0.1f;
        }
    } else if (f.perDestination && f.paperKept) {
        code = f.paperCode, w = f.paperWidthMm, h = f.paperHeightMm;
    } else if (p->device.record) {
        const DDDREC_PAPER* r = p->device.record;
        code = r->flags == 0xFFFF ? 255 : WORD(r->flags & 0xFF);
        if (code == 255) {
            w = p->layout.current.width * 0.1f, h = p->layout.current.height * 0.1f;
        }
    }
    p->job.state |= JOB_SHEET;
    int result = job_SendPageStart(p, 1, 0, code, w, h);
    result |= dst_SetGraphicsMode(p->drawState, p->settings.fillModeSwitch == 1 ? 1 : 0,
                                  p->settings.lineModeSwitch == 1 ? 1 : 0);
    p->job.state |= JOB_PAGE;
    // Kind 2 refers to the form by name, ahead of the page axis; kind 1 copies the form file in
    // after the axis is set.
    if (result == 0 && f.coverKind == 2) {
        result = blk_WriteFormReference(p);
    }
    // The calls below work on the job's own layout, so the cover's takes its place for a while.
    // The saved copy must be back before any return, or the document's pages would be laid out as
    // covers.
    const PAGELAYOUT saved = p->layout;
    p->layout = cover;
    float m[6];
    if (result == 0) {
        result = lay_GetCellTransform(&p->layout, 0, 0, m) | job_SetPageAxis(p, m);
    }
    if (result == 0 && f.coverKind == 1) {
        result = blk_CopyFormFile(p);
    }
    // The text block is scaled by the job's resolution items, so the axis is set once more at the
    // job's resolution, after the form and before the text.
    if (result == 0) {
        p->layout.resolution[0] = saved.resolution[0];
        p->layout.resolution[1] = saved.resolution[1];
        result = lay_GetCellTransform(&p->layout, 0, 0, m) | job_SetPageAxis(p, m);
    }
    if (result == 0) {
        result = blk_WriteCoverText(p, record);
    }
    // Both flags are cleared outside the result checks, so a failed cover does not leave them set
    // for the abort below.
    p->job.state &= ~JOB_PAGE;
    if (result == 0) {
        result = dst_ShowPage(p->drawState) | dst_EndPage(p->drawState);
    }
    p->job.state &= ~JOB_SHEET;
    p->layout = saved;
    if (result != 0) {
        trc_Printf(u"fax_WriteCover: the cover sheet failed");
        job_AbortDoc(p);
        return -1;
    }
    return 0;
}

// Deletes the file named by item 375. No name, or a file that is not recognised as a fax temporary
// file, is left alone and counts as success; -1 means that the deletion itself failed.
int fax_DeleteFile(PDEV* p) {
    const LPCWSTR path = ddi_GetItemString(p, 375);
    if (!path || !path[0]) {
        return 0;
    }
    // FuncID 375 is a devmode text applications can set: only the system's
    // own temporary files are deleted.
    const bool ours = fax_IsOwnTempFile(path);
    if (!ours && !IsDirectFaxFile(p, path)) {
        trc_Printf(u"fax_DeleteFile: %s is not a fax temporary file; it stays", path);
        return 0;
    }
    return DeleteFileW(path) ? 0 : -1;
}

// Registers the job with the document monitor and keeps the handle and text for fax_EndMonitor.
// The text is cleared before the first check, so a job that does not register shows none from an
// earlier one.
void fax_RegisterMonitor(PDEV* p, WORD entry) {
    std::memset(p->fax.monitorText, 0, sizeof p->fax.monitorText);
    if (ddi_GetItemValue(p, 8201) == 0 || ddi_GetItemValue(p, 1321) == 0) {
        return;
    }
    // A handle an earlier header left open is closed first.
    qjv_EndTracel(p->fax.monitor);
    p->fax.monitor = nullptr;
    if (qjv_CheckTracel() != 1) {
        return;
    }
    QJVREQUEST r{};
    r.resources = res_GetModule();
    r.printer = p->jobPrinter ? p->jobPrinter : p->printer;
    r.dddMain = p->dddMain;
    r.dddChained = p->dddChained;
    r.devmode = &p->devmode;
    r.devData = p->devData;
    r.faxJob = p->faxDevice && p->fax.list ? 1 : 0;
    r.documentName = p->doc.documentName;
    r.faxList = p->fax.list;
    r.destination = entry;
    // A job that is not a fax reports 0 destinations. With three destinations, separate sending
    // reports 1 for each job and common sending reports 3.
    r.destinations = !r.faxJob ? 0 : p->fax.perDestination ? 1 : p->fax.destinations;
    p->fax.monitor = qjv_RegisterJob(&r, p->fax.monitorText);
}

// The handle is taken out of the state before it is used, so a second call cannot end the same one
// again. Success runs the monitor, failure only ends it.
int fax_EndMonitor(PDEV* p, BOOL success) {
    HANDLE monitor = p->fax.monitor;
    p->fax.monitor = nullptr;
    std::memset(p->fax.monitorText, 0, sizeof p->fax.monitorText);
    return success ? qjv_RunTracel(monitor) : qjv_EndTracel(monitor);
}

namespace {

// Drops a destination's raw job unprinted: the stream lets go of it and its
// printer handle is closed.
void DropRawJob(PDEV* p, HANDLE raw) {
    // The stream is closed only if it still holds this very handle; an abort may have detached it
    // already. This comes before ClosePrinter, so the stream is not left with a closed handle.
    if (p->stream && p->stream->printer == raw) {
        strm_Close(p->stream);
    }
    AbortPrinter(raw);
    ClosePrinter(raw);
}

} // namespace

// Sends the held document once for each destination, each with its own job start and, if asked
// for, its own cover. The list must be loaded and hold at least as many entries as the job's
// destination count; otherwise the result is -1 before anything is sent.
int store_ReplayFax(PDEV* p) {
    const WORD count = p->fax.destinations;
    if (!p->fax.list || count == 0 || count > p->fax.count) {
        return -1;
    }
    BYTE record[FAXDEST_RECORD_SIZE];
    // Every destination's cover text is made before the first destination
    // is sent: one that cannot be printed (a text the device's font has no
    // width for) fails the document while nothing of it has gone out,
    // never after the destinations before it were sent.
    for (WORD i = 0; p->fax.cover && i < count; ++i) {
        BYTE* block = nullptr;
        DWORD size = 0;
        if (fax_GetDestination(p, i, record) != 0 ||
            blk_MakeCoverText(p, record, &block, &size) != 0) {
            trc_Printf(u"store_ReplayFax: destination %d's cover cannot be printed", i + 1);
            job_AbortDoc(p);
            return -1;
        }
        // This block was only a trial; blk_WriteCoverText builds it again when the destination is
        // sent.
        GlobalFree(block);
    }
    // The cache stays off for the whole replay. Every way out of the loop below is a break, so the
    // earlier setting is restored after it.
    const DWORD cached = dst_EnableCache(p->drawState, 0);
    int result = 0;
    for (WORD i = 0; i < count; ++i) {
        int one = 0;
        // The buffer still holds the last destination of the trial loop, so the record is read
        // again for each cover. Without a cover it is not needed.
        if (p->fax.cover && fax_GetDestination(p, i, record) != 0) {
            result = -1;
            break;
        }
        HANDLE raw = nullptr;
        // Stays null for destination 0, which uses the output already open. The check after the
        // job's end relies on this to tell whether there is a raw job to drop.
        if (i > 0) {
            if (job_OpenRawJob(p, p->doc.outputName[0] ? p->doc.outputName : nullptr,
                               p->doc.documentName) != 0) {
                result = -1;
                break;
            }
            raw = p->stream->printer;
            // The engine writes through the printer handle it was started
            // on: started again on the raw job, this destination's header
            // and pages go into the destination's own job with its cover.
            if (eng_Reopen(p) != 0) {
                trc_Printf(u"store_ReplayFax: the engine cannot write to destination %d's job", i);
                DropRawJob(p, raw);
                result = -1;
                break;
            }
            dst_ResetCache(p->drawState);
        }
        if (i > 0) {
            // Each destination's job describes its own cover and pages, not
            // the destinations sent before it.
            jinfo_StartNextJob(p);
        }
        one |= job_StartJob(p, i);
        if (one == 0 && p->fax.cover) {
            one |= fax_WriteCover(p, record);
        }
        if (one == 0) {
            one |= store_ReplayHeld(p);
        }
        // Runs even when the start, cover or pages failed, so the job's end is attempted on every
        // pass that got as far as its start.
        one |= job_EndJob(p);
        // Destination 0 ends the document's own spool job, the others
        // their raw jobs; each output closed gets its monitor run.
        bool closed = false;
        if (raw && (job_IsAborted(p) || one != 0)) {
            // The abort let go of the stream's raw job without ending it, or
            // the destination's job failed part way (its header, its pages):
            // the half-written destination is dropped, its handle closed,
            // never spooled for the printer.
            DropRawJob(p, raw);
        } else {
            closed = job_CloseRawJob(p) == 0;
        }
        // The monitor counts a destination as done only if its content went out and its output
        // closed; a dropped job leaves closed false and so ends as a failure.
        fax_EndMonitor(p, one == 0 && closed);
        // A failure is remembered but does not stop the loop by itself; only an abort does. If the
        // second of three fails without an abort, the third is still sent and the function returns
        // -1.
        result |= one | (closed ? 0 : -1);
        if (job_IsAborted(p)) {
            break;
        }
    }
    dst_EnableCache(p->drawState, cached);
    return result ? -1 : 0;
}
