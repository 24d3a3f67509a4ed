// The sheet framework's own records and what closing a sheet stores:
// settings sets, sheet contexts, the UI state and its accessors, the steps
// of sheet_Create, the PROPSHEETUI reasons and the stored results of the
// document and device sheets, read back as the bytes the stores hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/ddd/paper.h"
#include "common/io/file.h"
#include "common/items/item_catalogue.h"
#include "common/printer/prn_data.h"
#include "common/printer/prnid.h"
#include "common/printer/usr.h"
#include "common/services/res.h"
#include "ui/entry/exports.h"
#include "ui/settings/xset.h"
#include "ui/sheet/sheet.h"
#include "ui/sheet/sheet_ctx.h"
#include "vast/platform_testing_windows.h"
#include "win32/crypt.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr WORD kTransferFile = 374;
constexpr WORD kTransferToUser = 439;

Bytes Span(const void* p, size_t n) {
    const auto* b = static_cast<const BYTE*>(p);
    return Bytes(b, b + n);
}

// A set whose every byte is known: devmode and device data filled by a
// pattern, a marking blob of `extraSize` bytes.
void FillSet(SETTINGSET* set, BYTE seed, DWORD extraSize) {
    ASSERT_TRUE(ss_Alloc(set));
    for (DWORD i = 0; i < DRVDEVMODEEX_SIZE; ++i) {
        set->devmode[i] = BYTE(seed + i * 7);
    }
    for (DWORD i = 0; i < DEVDATA_SIZE; ++i) {
        set->devData[i] = BYTE(seed + i * 11);
    }
    if (extraSize) {
        set->extra = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, extraSize));
        ASSERT_NE(set->extra, nullptr);
        for (DWORD i = 0; i < extraSize; ++i) {
            set->extra[i] = BYTE(seed ^ (i * 13) ^ (i >> 16));
        }
        set->extraSize = extraSize;
    }
}

bool SameSet(const SETTINGSET& a, const SETTINGSET& b) {
    return std::memcmp(a.devmode, b.devmode, DRVDEVMODEEX_SIZE) == 0 &&
           std::memcmp(a.devData, b.devData, DEVDATA_SIZE) == 0 && a.extraSize == b.extraSize &&
           (a.extraSize == 0 || std::memcmp(a.extra, b.extra, a.extraSize) == 0);
}

// A marking blob past 64 KB: its copy must hold every byte, not the low 16
// bits of its size.
TEST(SettingsSet, CopyTakesTheWholeExtraBlob) {
    SETTINGSET from{}, to{};
    FillSet(&from, 3, 0x10005);
    ASSERT_TRUE(ss_Copy(&to, &from)); // into a set without buffers: allocated
    EXPECT_TRUE(ss_IsValid(&to));
    EXPECT_EQ(to.extraSize, 0x10005u);
    EXPECT_TRUE(SameSet(to, from));
    EXPECT_NE(to.extra, from.extra);
    // Over a set that holds other settings and another blob.
    SETTINGSET other{};
    FillSet(&other, 99, 17);
    ASSERT_TRUE(ss_Copy(&other, &from));
    EXPECT_TRUE(SameSet(other, from));
    // A source without a blob leaves none.
    SETTINGSET plain{};
    FillSet(&plain, 5, 0);
    ASSERT_TRUE(ss_Copy(&other, &plain));
    EXPECT_EQ(other.extra, nullptr);
    EXPECT_EQ(other.extraSize, 0u);
    // An invalid source changes nothing.
    SETTINGSET empty{};
    EXPECT_FALSE(ss_IsValid(&empty));
    EXPECT_FALSE(ss_Copy(&other, &empty));
    EXPECT_TRUE(SameSet(other, plain));
    EXPECT_FALSE(ss_Copy(nullptr, &plain));
    ss_Free(&from);
    EXPECT_EQ(from.devmode, nullptr);
    EXPECT_EQ(from.extra, nullptr);
    EXPECT_EQ(from.extraSize, 0u);
    ss_Free(&to);
    ss_Free(&other);
    ss_Free(&plain);
    ss_Free(nullptr);
}

// Working, initial and applied over Apply, Cancel and reset.
TEST(SettingsSet, CommitAndRestoreFollowTheSheetsLife) {
    SETTINGSET opened{}, edited{}, later{};
    FillSet(&opened, 1, 4);
    FillSet(&edited, 2, 8);
    FillSet(&later, 3, 0);
    SHEETCTX* context = sheet_CreateContext(nullptr, nullptr, &opened, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(SameSet(context->working, opened));
    EXPECT_TRUE(SameSet(context->initial, opened));
    EXPECT_FALSE(ss_IsValid(&context->applied));
    for (UILIST* list : context->scratch) {
        EXPECT_EQ(list_Count(list), 0);
    }
    ASSERT_NE(context->lists, nullptr);
    EXPECT_EQ(list_Count(context->lists->runtime), 0);
    EXPECT_EQ(list_Count(context->lists->items), 0);

    // Cancel without an Apply: back to the settings the sheet opened with.
    ASSERT_TRUE(ss_Copy(&context->working, &edited));
    ASSERT_TRUE(sheet_RestoreSettings(context, FALSE));
    EXPECT_TRUE(SameSet(context->working, opened));
    // Apply, then more changes, then Cancel: the applied settings stay.
    ASSERT_TRUE(ss_Copy(&context->working, &edited));
    ASSERT_TRUE(sheet_CommitSettings(context));
    EXPECT_TRUE(SameSet(context->applied, edited));
    ASSERT_TRUE(ss_Copy(&context->working, &later));
    ASSERT_TRUE(sheet_RestoreSettings(context, FALSE));
    EXPECT_TRUE(SameSet(context->working, edited));
    // use-initial goes back past the Apply.
    ASSERT_TRUE(sheet_RestoreSettings(context, TRUE));
    EXPECT_TRUE(SameSet(context->working, opened));

    // A sub-dialog's context starts from the page's working set and its
    // applied set.
    SHEETCTX* sub = sheet_CreateContext(nullptr, nullptr, &later, &context->applied);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(SameSet(sub->working, later));
    EXPECT_TRUE(SameSet(sub->initial, later));
    EXPECT_TRUE(SameSet(sub->applied, edited));
    sheet_DestroyContext(&sub);
    EXPECT_EQ(sub, nullptr);
    sheet_FreeSettingSets(context);
    EXPECT_FALSE(ss_IsValid(&context->working));
    sheet_DestroyContext(&context);
    sheet_DestroyContext(&context);
    sheet_DestroyContext(nullptr);

    EXPECT_EQ(sheet_CreateContext(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(sheet_CommitSettings(nullptr));
    EXPECT_FALSE(sheet_RestoreSettings(nullptr, FALSE));
    ss_Free(&opened);
    ss_Free(&edited);
    ss_Free(&later);
}

// Every accessor answers 0 (or null, or -1 for the current page) without a
// record.
TEST(UiState, AccessorsWithoutARecord) {
    WORD w = 7;
    DWORD d = 7;
    WCHAR text[8] = {};
    BYTE* a = reinterpret_cast<BYTE*>(1);
    BYTE* b = reinterpret_cast<BYTE*>(1);
    EXPECT_FALSE(uis_GetLocaleUnit(nullptr, &w));
    EXPECT_FALSE(uis_SetUnit(nullptr, 1));
    EXPECT_EQ(uis_GetCurrentPage(nullptr), -1);
    EXPECT_FALSE(uis_GetSavedChoice(nullptr, &w));
    EXPECT_FALSE(uis_SetSavedChoice(nullptr, 1));
    EXPECT_FALSE(uis_GetEditFocusFlag(nullptr, &d));
    EXPECT_FALSE(uis_SetEditFocusFlag(nullptr, 1));
    EXPECT_EQ(uis_GetTooltipWindow(nullptr, 1), nullptr);
    EXPECT_FALSE(uis_GetTipText(nullptr, text, 8));
    EXPECT_FALSE(uis_SetTipText(nullptr, u"x"));
    EXPECT_FALSE(uis_IsComponentAvailable(nullptr));
    EXPECT_EQ(uis_GetFavorites(nullptr), nullptr);
    EXPECT_FALSE(uis_SetFavorites(nullptr, nullptr));
    EXPECT_FALSE(uis_SetHelpFile(nullptr, u"x"));
    EXPECT_EQ(uis_GetOptionCache(nullptr), nullptr);
    EXPECT_EQ(wnd_GetSheetContext(nullptr), nullptr);
    EXPECT_EQ(wnd_GetUIState(nullptr), nullptr);
    EXPECT_FALSE(wnd_GetSettingPair(nullptr, &a, &b));
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(wnd_GetInitialPair(nullptr, &a, &b));
    EXPECT_EQ(wnd_GetDddSet(nullptr), nullptr);
    EXPECT_EQ(wnd_GetFavorites(nullptr), nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(d, 7u);
}

class SheetTest : public vast::testing::PrinterTest {
  protected:
    void TearDown() override {
        sheet_Destroy(context_);
        PrinterTest::TearDown();
    }
    // A document or device sheet's context as INIT leaves it, built by hand:
    // the printer's settings, a known extension and marking blob.
    SHEETCTX* MakeContext(WORD kind, DWORD extraSize = 3) {
        // The printer's id, made when the printer was installed: the per-user
        // key is named after it.
        BYTE id[PRNID_SIZE] = {};
        EXPECT_TRUE(prnid_Obtain(printer_, id));
        SETTINGSET s{};
        EXPECT_TRUE(ss_Alloc(&s));
        EXPECT_TRUE(sheet_BuildSettings(printer_, set_, nullptr, 0, s.devmode, s.devData));
        // The block's own version word first, as a loaded block has it.
        s.devmode[DRVDEVMODE_SIZE] = BYTE(XSET_NDEV_VERSION & 0xFF);
        s.devmode[DRVDEVMODE_SIZE + 1] = BYTE(XSET_NDEV_VERSION >> 8);
        for (DWORD i = 2; i < XSET_NDEV_SIZE; ++i) {
            s.devmode[DRVDEVMODE_SIZE + i] = BYTE(i * 5 + 1);
        }
        s.extra = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, extraSize));
        for (DWORD i = 0; i < extraSize; ++i) {
            s.extra[i] = BYTE(0xA0 + i);
        }
        s.extraSize = extraSize;
        UISTATE* ui = uis_Create(printer_, 0, kPrinter, u"Base");
        EXPECT_NE(ui, nullptr);
        ui->ddd = ddd_Open(printer_);
        ui->kind = kind;
        ui->mayModify = 1;
        SHEETCTX* context = sheet_CreateContext(nullptr, ui, &s, nullptr);
        EXPECT_NE(context, nullptr);
        context->ownsUi = TRUE;
        ss_Free(&s);
        return context;
    }
    // A document-properties request writing into out.
    DOCUMENTPROPERTYHEADER Request(Bytes& out, DWORD mode) const {
        DOCUMENTPROPERTYHEADER header{};
        header.cbSize = sizeof header;
        header.hPrinter = printer_;
        header.pdmOut = reinterpret_cast<PDEVMODEW>(out.data());
        header.fMode = mode;
        return header;
    }
    Bytes Extension() const {
        return Span(context_->working.devmode + DRVDEVMODE_SIZE, XSET_NDEV_SIZE);
    }
    Bytes Marking() const { return Span(context_->working.extra, context_->working.extraSize); }
    static Bytes FileBytes(LPCWSTR path) {
        HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            return {};
        }
        Bytes b(1 << 16);
        DWORD got = 0;
        ReadFile(f, b.data(), DWORD(b.size()), &got, nullptr);
        CloseHandle(f);
        b.resize(got);
        return b;
    }
    // A chunked printer-data blob put together from its raw values.
    Bytes Chunked(const std::u16string& prefix) {
        const Bytes sizeValue = Data(printer_, prefix + u"Size");
        if (sizeValue.size() != 4) {
            return {};
        }
        const DWORD size = sizeValue[0] | sizeValue[1] << 8 | sizeValue[2] << 16 | sizeValue[3] << 24;
        Bytes all;
        for (DWORD n = 1; all.size() < size; ++n) {
            const Bytes chunk = Data(printer_, prefix + Number(n));
            if (chunk.empty()) {
                return {};
            }
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        all.resize(size);
        return all;
    }
    static std::u16string Number(DWORD n) {
        const std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    }
    // A value of the printer's per-user key, raw.
    Bytes UserValue(LPCWSTR name) {
        WCHAR path[USR_KEY_CHARS] = {};
        if (!usr_GetKeyPath(printer_, set_, path, nullptr, FALSE)) {
            return {};
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return {};
        }
        DWORD type = 0, size = 0;
        Bytes b;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            b.resize(size);
            RegQueryValueExW(key, name, nullptr, &type, b.data(), &size);
        }
        RegCloseKey(key);
        return b;
    }
    // The NDEV001 and OLQINFO records of the sheet's extended settings.
    Bytes NDevRecord() const {
        Bytes r(XSET_NDEV_HEADER, 0);
        const char16_t name[] = u"NDEV001";
        std::memcpy(r.data(), name, sizeof name);
        r[16] = BYTE(XSET_NDEV_VERSION & 0xFF);
        r[17] = BYTE(XSET_NDEV_VERSION >> 8);
        r[20] = BYTE(XSET_NDEV_SIZE & 0xFF);
        r[21] = BYTE(XSET_NDEV_SIZE >> 8);
        const Bytes block = Extension();
        r.insert(r.end(), block.begin(), block.end());
        return r;
    }
    // Saved settings whose block (at `block`) keeps its box password in a
    // protected record at `record`: the field is zeros there and the record
    // unprotects to it. Answers the bytes as they were before the password
    // was protected: the record taken out, the field put back.
    static Bytes Opened(Bytes saved, size_t block, size_t record) {
        const ITEMDEF* box = item_FindDef(1858);
        if (!box || saved.size() < record + 20) {
            ADD_FAILURE() << "no room for the password's record";
            return saved;
        }
        const char16_t name[] = u"NDSEC01";
        EXPECT_EQ(std::memcmp(saved.data() + record, name, sizeof name), 0);
        const DWORD length = saved[record + 16] | saved[record + 17] << 8 |
                             saved[record + 18] << 16 | DWORD(saved[record + 19]) << 24;
        if (saved.size() < record + 20 + length) {
            ADD_FAILURE() << "the password's record is cut";
            return saved;
        }
        const auto field = saved.begin() + long(block + box->offset);
        EXPECT_TRUE(std::all_of(field, field + box->size, [](BYTE b) { return b == 0; }));
        DATA_BLOB in = {length, saved.data() + record + 20}, out = {0, nullptr};
        EXPECT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
        if (out.pbData) {
            EXPECT_EQ(out.cbData, box->size);
            std::copy(out.pbData, out.pbData + std::min<DWORD>(out.cbData, box->size), field);
            LocalFree(out.pbData);
        }
        saved.erase(saved.begin() + long(record), saved.begin() + long(record + 20 + length));
        return saved;
    }
    // The sheet's fax list as saved: the DFAX001 header with no destinations
    // and empty sender texts.
    static Bytes FaxRecord() {
        Bytes r(XSET_FAX_HEADER, 0);
        const char16_t name[] = u"DFAX001";
        std::memcpy(r.data(), name, sizeof name);
        return r;
    }
    Bytes OlqRecord() const {
        Bytes r(XSET_OLQ_HEADER, 0);
        const char16_t name[] = u"OLQINFO";
        std::memcpy(r.data(), name, sizeof name);
        const Bytes marking = Marking();
        r[16] = BYTE(marking.size());
        r.insert(r.end(), marking.begin(), marking.end());
        return r;
    }
    static std::u16string Setting374(const void* devmode) {
        const BYTE* at = static_cast<const BYTE*>(devmode) + 1410;
        std::u16string s;
        for (int i = 0; i < 83 && (at[2 * i] || at[2 * i + 1]); ++i) {
            s.push_back(char16_t(at[2 * i] | at[2 * i + 1] << 8));
        }
        return s;
    }
    void Put374(const std::u16string& path) {
        const char16_t* p = path.c_str();
        ASSERT_EQ(item_SetValue(kTransferFile, context_->working.devmode, context_->working.devData,
                                ITEMTYPE_STRING, DWORD(2 * path.size() + 2), &p),
                  ITEM_OK);
    }
    // A setting of a 1,576-byte devmode.
    DWORD Item(WORD id, const void* devmode) {
        Bytes copy(DRVDEVMODEEX_SIZE, 0);
        std::memcpy(copy.data(), devmode, DRVDEVMODE_SIZE);
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(id, copy.data(), context_->working.devData, &v)) << id;
        return v;
    }
    SHEETCTX* context_ = nullptr;
};

TEST_F(SheetTest, UiStateFieldsAndPageWindowAccessors) {
    context_ = MakeContext(SHEET_KIND_DOCUMENT);
    UISTATE* ui = context_->ui;
    EXPECT_EQ(std::u16string(ui->printerName), kPrinter);
    EXPECT_EQ(std::u16string(ui->dddString30), u"Base");
    ui->currentPage = 5;
    EXPECT_EQ(uis_GetCurrentPage(ui), 5);
    ui->localeUnit = 1;
    WORD w = 0;
    EXPECT_TRUE(uis_GetLocaleUnit(ui, &w));
    EXPECT_EQ(w, 1);
    EXPECT_TRUE(uis_SetUnit(ui, 1));
    EXPECT_EQ(ui->unit, 1);
    EXPECT_TRUE(uis_SetSavedChoice(ui, 9));
    EXPECT_TRUE(uis_GetSavedChoice(ui, &w));
    EXPECT_EQ(w, 9);
    DWORD d = 0;
    EXPECT_TRUE(uis_SetEditFocusFlag(ui, 1));
    EXPECT_TRUE(uis_GetEditFocusFlag(ui, &d));
    EXPECT_EQ(d, 1u);
    ui->pageTooltip = reinterpret_cast<HWND>(11);
    ui->subTooltip = reinterpret_cast<HWND>(12);
    EXPECT_EQ(uis_GetTooltipWindow(ui, 1), reinterpret_cast<HWND>(11));
    EXPECT_EQ(uis_GetTooltipWindow(ui, 2), reinterpret_cast<HWND>(12));
    EXPECT_EQ(uis_GetTooltipWindow(ui, 0), reinterpret_cast<HWND>(12));
    ui->signInComponent = 1;
    EXPECT_TRUE(uis_IsComponentAvailable(ui));
    EXPECT_EQ(uis_GetOptionCache(ui), nullptr); // no page table yet

    // A tip's ANSI form must be shorter than 128 bytes.
    const std::u16string fits(127, u'a'), tooLong(128, u'b');
    EXPECT_TRUE(uis_SetTipText(ui, fits.c_str()));
    EXPECT_FALSE(uis_SetTipText(ui, tooLong.c_str()));
    WCHAR tip[128] = {};
    EXPECT_FALSE(uis_GetTipText(ui, tip, 127)); // no room for the terminator
    EXPECT_TRUE(uis_GetTipText(ui, tip, 128));
    EXPECT_EQ(std::u16string(tip), fits);

    const std::u16string longPath(MAX_PATH, u'p');
    EXPECT_TRUE(uis_SetHelpFile(ui, u"C:\\drv\\VAST.HLP"));
    EXPECT_FALSE(uis_SetHelpFile(ui, longPath.c_str()));
    EXPECT_EQ(std::u16string(ui->helpFile), u"C:\\drv\\VAST.HLP");

    // A page finds the sheet through the context in its DWLP_USER.
    HWND page = CreateWindowExW(0, u"#32770", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(wnd_GetSheetContext(page), nullptr);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(context_));
    EXPECT_EQ(wnd_GetSheetContext(page), context_);
    EXPECT_EQ(wnd_GetUIState(page), ui);
    EXPECT_EQ(wnd_GetDddSet(page), ui->ddd);
    BYTE* dm = nullptr;
    BYTE* dd = nullptr;
    EXPECT_TRUE(wnd_GetSettingPair(page, &dm, &dd));
    EXPECT_EQ(dm, context_->working.devmode);
    EXPECT_EQ(dd, context_->working.devData);
    EXPECT_TRUE(wnd_GetInitialPair(page, &dm, &dd));
    EXPECT_EQ(dm, context_->initial.devmode);
    EXPECT_EQ(dd, context_->initial.devData);
    EXPECT_EQ(wnd_GetResourceModule(page), res_GetModule());
    DestroyWindow(page);
}

// Step 5 of sheet_Create: the user paper slots take the spooler's forms
// "Custom1".."Custom20"; a missing one gives 2100 x 2970.
TEST_F(SheetTest, UserPaperSlotsFollowTheSpoolersForms) {
    for (WORD n = 1; n <= 20; ++n) {
        if (n == 7) {
            continue;
        }
        WCHAR name[RES_PAPER_NAME_CHARS] = {};
        ASSERT_TRUE(res_GetCustomPaperName(n - 1, name));
        FORM_INFO_1W form{};
        form.pName = name;
        form.Size = {LONG(100000 + n * 1000 + 99), LONG(150000 + n * 100)};
        form.ImageableArea = {0, 0, form.Size.cx, form.Size.cy};
        DeleteFormW(printer_, name);
        ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form))) << n;
    }
    SETTINGSET s{};
    ASSERT_TRUE(ss_Alloc(&s));
    ASSERT_TRUE(sheet_BuildSettings(printer_, set_, nullptr, 0, s.devmode, s.devData));
    sheet_ReadUserPapers(printer_, s.devmode, s.devData);
    for (WORD n = 1; n <= 20; ++n) {
        DWORD width = 0, height = 0;
        ASSERT_TRUE(item_GetNumber(WORD(5888 + n), s.devmode, s.devData, &width));
        ASSERT_TRUE(item_GetNumber(WORD(5908 + n), s.devmode, s.devData, &height));
        if (n == 7) {
            EXPECT_EQ(width, 2100u);
            EXPECT_EQ(height, 2970u);
        } else {
            EXPECT_EQ(width, 1000u + n * 10) << n; // 0.001 mm to 0.1 mm
            EXPECT_EQ(height, 1500u + n) << n;
        }
    }
    ss_Free(&s);
}

// Step 8 of sheet_Create: the job settings file that setting 374 names,
// else the printer's stored settings, else the printer's default block.
TEST_F(SheetTest, TransferredSettingsLoadFromFileThenStoreThenDefaults) {
    context_ = MakeContext(SHEET_KIND_DOCUMENT);
    SETTINGSET* s = &context_->working;
    const Bytes block = Extension();
    const Bytes marking = Marking();
    // A job settings file of ours, with two fax destinations.
    Bytes fax = FaxRecord();
    fax[16] = 2;
    fax.resize(XSET_FAX_HEADER + 2 * XSET_FAX_ENTRY, 0x61);
    WCHAR path[MAX_PATH] = {};
    ASSERT_TRUE(xset_MakeTempFileName(path, 2));
    ASSERT_EQ(xset_WriteFile(path, fax.data(), WORD(fax.size()), block.data(), XSET_NDEV_SIZE,
                             marking.data(), DWORD(marking.size())),
              1);
    Put374(path);
    std::memset(s->devmode + DRVDEVMODE_SIZE, 0, XSET_NDEV_SIZE);
    ss_Copy(&context_->initial, s); // keeps the blob apart from the working set
    GlobalFree(s->extra);
    s->extra = nullptr;
    s->extraSize = 0;
    sheet_LoadTransferred(printer_, context_->ui->ddd, s, context_->ui->fax);
    EXPECT_EQ(Extension(), block);
    EXPECT_EQ(Marking(), marking);
    EXPECT_EQ(Setting374(s->devmode), std::u16string(path));
    EXPECT_EQ(list_Count(context_->ui->fax->destinations), 2);
    // Read again into the same state: the list is the file's, not twice it.
    sheet_LoadTransferred(printer_, context_->ui->ddd, s, context_->ui->fax);
    EXPECT_EQ(list_Count(context_->ui->fax->destinations), 2);

    // A file that is gone: the path is cleared, the printer's stored block
    // (setting 439 is 0) is taken.
    Bytes stored(block);
    stored[100] ^= 0xFF;
    ASSERT_EQ(xset_Save(printer_, set_, nullptr, XSET_TARGET_PRINTER, nullptr, 0, stored.data(),
                        nullptr, 0),
              1);
    ASSERT_TRUE(DeleteFileW(path));
    sheet_LoadTransferred(printer_, context_->ui->ddd, s, context_->ui->fax);
    EXPECT_EQ(Extension(), stored);
    EXPECT_EQ(s->extraSize, 0u);
    EXPECT_EQ(Setting374(s->devmode), u"");
    EXPECT_EQ(list_Count(context_->ui->fax->destinations), 0);

    // Setting 439 = 1 reads the per-user key, where nothing is stored: the
    // printer's default block.
    ASSERT_EQ(item_SetByType(s->devmode, s->devData, kTransferToUser, ITEMTYPE_BYTE, 1), ITEM_OK);
    Bytes defaults(XSET_NDEV_SIZE);
    ASSERT_EQ(xset_GetDefaultNDev(printer_, defaults.data()), 1);
    sheet_LoadTransferred(printer_, context_->ui->ddd, s, context_->ui->fax);
    EXPECT_EQ(Extension(), defaults);
}

// SET_RESULT of the document sheet, for each host answer: where the
// extended settings go (bytes read back raw), setting 439 in the output
// devmode, and which copy of the per-user record is written.
TEST_F(SheetTest, DocumentResultGoesWhereTheHostLooks) {
    struct Case {
        LONG host;
        BYTE toUser;
        const char* place; // "file", "user", "printer"
    } cases[] = {{1, 1, "file"}, {2, 1, "user"}, {3, 1, "user"}, {4, 1, "user"}, {0, 0, "printer"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        sheet_Destroy(context_);
        context_ = MakeContext(SHEET_KIND_DOCUMENT);
        // Clean stores: no per-user record or extended settings yet.
        for (LPCWSTR name : {u"N_DevSize", u"OLQInfoSize", u"UserSettingInfoSize"}) {
            DeletePrinterDataW(printer_, const_cast<LPWSTR>(name));
        }
        WCHAR key[USR_KEY_CHARS] = {};
        if (usr_GetKeyPath(printer_, set_, key, nullptr, FALSE)) {
            RegDeleteKeyW(HKEY_CURRENT_USER, key);
        }
        Bytes out(DRVDEVMODE_SIZE, 0xCD);
        DOCUMENTPROPERTYHEADER header = Request(out, DM_COPY);
        ASSERT_TRUE(sheet_StoreDocumentResult(context_, &header, c.host));
        EXPECT_EQ(out, Span(context_->working.devmode, DRVDEVMODE_SIZE));
        EXPECT_EQ(Item(kTransferToUser, out.data()), c.toUser);
        Bytes expected = NDevRecord();
        const std::string place = c.place;
        if (place == "file") {
            const std::u16string path = Setting374(out.data());
            ASSERT_FALSE(path.empty());
            EXPECT_TRUE(tmp_IsTempName(path.c_str(), u"QKF"));
            Bytes file = expected;
            const Bytes olq = OlqRecord(), fax = FaxRecord();
            file.insert(file.end(), olq.begin(), olq.end());
            file.insert(file.end(), fax.begin(), fax.end());
            // The box password only protected, after the marking record.
            EXPECT_EQ(Opened(FileBytes(path.c_str()), XSET_NDEV_HEADER,
                             expected.size() + olq.size()),
                      file);
            DeleteFileW(path.c_str());
        } else if (place == "user") {
            // The box password is kept only protected beside the block.
            const ITEMDEF* box = item_FindDef(1858);
            ASSERT_NE(box, nullptr);
            const auto field = expected.begin() + XSET_NDEV_HEADER + box->offset;
            const Bytes password(field, field + box->size);
            std::fill(field, field + box->size, 0);
            Bytes kept(box->size);
            DWORD got = 0;
            EXPECT_EQ(usr_ReadProtected(printer_, set_, nullptr, u"N_DevSecret", kept.data(),
                                        DWORD(kept.size()), &got),
                      password[0] || password[1] ? USR_READ_OK : USR_READ_MISSING);
            if (got) {
                EXPECT_EQ(kept, password);
            }
            const Bytes fax = FaxRecord();
            expected.insert(expected.end(), fax.begin(), fax.end());
            EXPECT_EQ(UserValue(u"N_Dev"), expected);
            EXPECT_EQ(UserValue(u"OLQInfo"), OlqRecord());
            EXPECT_TRUE(Chunked(u"N_Dev").empty());
        } else {
            // The box password only protected (for the machine), after
            // the block.
            const Bytes fax = FaxRecord();
            const size_t record = expected.size();
            expected.insert(expected.end(), fax.begin(), fax.end());
            EXPECT_EQ(Opened(Chunked(u"N_Dev"), XSET_NDEV_HEADER, record), expected);
            EXPECT_EQ(Chunked(u"OLQInfo"), OlqRecord());
            EXPECT_TRUE(UserValue(u"N_Dev").empty());
        }
        // The per-user record: the registry copy (mode 2) or the
        // printer-data copy only (mode 3).
        EXPECT_EQ(usr_HasRegistryCopy(printer_, set_), place != "printer");
        EXPECT_EQ(!Chunked(u"UserSettingInfo").empty(), place == "printer");
    }
}

// Cancel, or a mode without DM_UPDATE and DM_COPY: 1, the result handed on,
// nothing copied or stored. A missing UI state or SET_RESULT record: -1.
TEST_F(SheetTest, DocumentSheetCancelCopiesNothing) {
    context_ = MakeContext(SHEET_KIND_DOCUMENT);
    Bytes out(DRVDEVMODE_SIZE, 0xCD);
    DOCUMENTPROPERTYHEADER header = Request(out, 0);
    struct Case {
        LRESULT result;
        DWORD mode;
    } cases[] = {{CPSUI_CANCEL, DM_COPY | DM_UPDATE}, {CPSUI_OK, DM_IN_BUFFER}};
    for (const Case& c : cases) {
        header.fMode = c.mode;
        SETRESULT_INFO set{sizeof(SETRESULT_INFO), 0, nullptr, c.result};
        PROPSHEETUI_INFO info{};
        info.cbSize = sizeof info;
        info.Reason = PROPSHEETUI_REASON_SET_RESULT;
        info.lParamInit = reinterpret_cast<LPARAM>(&header);
        info.UserData = reinterpret_cast<ULONG_PTR>(context_);
        info.Result = 77;
        EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&set)), 1);
        EXPECT_EQ(info.Result, ULONG_PTR(c.result));
        EXPECT_EQ(out, Bytes(DRVDEVMODE_SIZE, 0xCD));
        EXPECT_TRUE(Chunked(u"N_Dev").empty());
        EXPECT_FALSE(usr_HasRegistryCopy(printer_, set_));
        // Without the sheet's context, or without the result record.
        info.UserData = 0;
        EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&set)), -1);
        info.UserData = reinterpret_cast<ULONG_PTR>(context_);
        EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), -1);
    }
    // No header at all.
    PROPSHEETUI_INFO bare{};
    bare.Reason = PROPSHEETUI_REASON_SET_RESULT;
    EXPECT_EQ(DrvDocumentPropertySheets(&bare, 0), -1);
    // OK without an output devmode, or with a host answer that is none of
    // the table's: a failure, nothing stored.
    header.fMode = DM_COPY;
    header.pdmOut = nullptr;
    EXPECT_FALSE(sheet_StoreDocumentResult(context_, &header, 1));
    header.pdmOut = reinterpret_cast<PDEVMODEW>(out.data());
    EXPECT_FALSE(sheet_StoreDocumentResult(context_, &header, -1));
    EXPECT_FALSE(sheet_StoreDocumentResult(context_, &header, 5));
    EXPECT_TRUE(Chunked(u"N_Dev").empty());
    EXPECT_FALSE(usr_HasRegistryCopy(printer_, set_));
}

// A setting-374 path that is not one of our temporary names is never
// written: the settings go to a new temporary file, and the other file
// keeps its bytes.
TEST_F(SheetTest, ForeignTransferPathGetsANewName) {
    namespace fs = std::filesystem;
    fs::create_directories(HostFile("c/data"));
    std::ofstream(HostFile("c/data/keep.tmp"), std::ios::binary) << "precious";
    WCHAR otherPrefix[MAX_PATH] = {};
    ASSERT_TRUE(file_MakeTempName(otherPrefix, u"QKP"));
    const std::u16string fixed = u"c:\\qkfot.tmp";
    for (const std::u16string& victim : {std::u16string(u"C:\\data\\keep.tmp"),
                                         std::u16string(otherPrefix), fixed}) {
        SCOPED_TRACE(std::string(victim.begin(), victim.end()));
        sheet_Destroy(context_);
        context_ = MakeContext(SHEET_KIND_DOCUMENT);
        Put374(victim);
        const Bytes before = FileBytes(victim.c_str());
        Bytes out(DRVDEVMODE_SIZE, 0);
        DOCUMENTPROPERTYHEADER header = Request(out, DM_COPY);
        ASSERT_TRUE(sheet_StoreDocumentResult(context_, &header, 1));
        const std::u16string named = Setting374(out.data());
        EXPECT_NE(named, victim);
        EXPECT_TRUE(tmp_IsTempName(named.c_str(), u"QKF"));
        const size_t record = XSET_NDEV_HEADER + XSET_NDEV_SIZE + XSET_OLQ_HEADER +
                              Marking().size();
        EXPECT_EQ(Opened(FileBytes(named.c_str()), XSET_NDEV_HEADER, record).size(),
                  record + XSET_FAX_HEADER);
        EXPECT_EQ(FileBytes(victim.c_str()), before);
        DeleteFileW(named.c_str());
    }
    EXPECT_FALSE(fs::exists(HostFile("c/qkfot.tmp")));
    // A temporary name of ours is kept and written.
    WCHAR ours[MAX_PATH] = {};
    ASSERT_TRUE(xset_MakeTempFileName(ours, 2));
    Put374(ours);
    Bytes out(DRVDEVMODE_SIZE, 0);
    DOCUMENTPROPERTYHEADER header = Request(out, DM_UPDATE);
    ASSERT_TRUE(sheet_StoreDocumentResult(context_, &header, 1));
    EXPECT_EQ(Setting374(out.data()), std::u16string(ours));
    const size_t record = XSET_NDEV_HEADER + XSET_NDEV_SIZE + XSET_OLQ_HEADER + 3;
    EXPECT_EQ(Opened(FileBytes(ours), XSET_NDEV_HEADER, record).size(), record + XSET_FAX_HEADER);
}

// A temporary name of ours whose file the clean-up of old temporary files
// took: the settings go to a new temporary file, whole, and the devmode
// names it.
TEST_F(SheetTest, ACleanedUpTransferFileGetsANewName) {
    context_ = MakeContext(SHEET_KIND_DOCUMENT);
    WCHAR gone[MAX_PATH] = {};
    ASSERT_TRUE(xset_MakeTempFileName(gone, 2));
    ASSERT_TRUE(DeleteFileW(gone));
    Put374(gone);
    Bytes out(DRVDEVMODE_SIZE, 0);
    DOCUMENTPROPERTYHEADER header = Request(out, DM_UPDATE);
    ASSERT_TRUE(sheet_StoreDocumentResult(context_, &header, 1));
    const std::u16string named = Setting374(out.data());
    EXPECT_NE(named, std::u16string(gone));
    EXPECT_TRUE(tmp_IsTempName(named.c_str(), u"QKF"));
    const size_t record = XSET_NDEV_HEADER + XSET_NDEV_SIZE + XSET_OLQ_HEADER + 3;
    EXPECT_EQ(Opened(FileBytes(named.c_str()), XSET_NDEV_HEADER, record).size(),
              record + XSET_FAX_HEADER);
    DeleteFileW(named.c_str());
}

// When no temporary file can be made the settings are not saved and the
// result is a failure; neither fixed name in the drive's root is made.
TEST_F(SheetTest, NoTemporaryNameSavesNothing) {
    context_ = MakeContext(SHEET_KIND_DOCUMENT);
    vast::testing::SetTempPath(u"C:\\NoTemp");
    vast::testing::SetWindowsDirectory(u"C:\\NoWindows");
    vast::testing::SetSystemDirectory(u"C:\\NoSystem");
    std::filesystem::create_directories(HostFile("c/cwd"));
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\cwd"));
    std::filesystem::remove(HostFile("c/cwd"));
    Bytes out(DRVDEVMODE_SIZE, 0);
    DOCUMENTPROPERTYHEADER header = Request(out, DM_COPY);
    EXPECT_FALSE(sheet_StoreDocumentResult(context_, &header, 1));
    EXPECT_EQ(Setting374(context_->working.devmode), u"");
    EXPECT_FALSE(std::filesystem::exists(HostFile("c/qkfot.tmp")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("c/qkfdp.tmp")));
    EXPECT_FALSE(usr_HasRegistryCopy(printer_, set_));
}

// The device sheet's OK: the per-user record, PrinterData and the two
// "DsDriver" values; stored device data of a later layout: nothing stored,
// the result still reported.
TEST_F(SheetTest, DeviceResultStoresUnlessTheStoredLayoutIsLater) {
    context_ = MakeContext(SHEET_KIND_DEVICE);
    BYTE* devData = context_->working.devData;
    DEVICEPROPERTYHEADER header{sizeof(DEVICEPROPERTYHEADER), 0, printer_, nullptr};
    SETRESULT_INFO set{sizeof(SETRESULT_INFO), 0, nullptr, CPSUI_OK};
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    info.lParamInit = reinterpret_cast<LPARAM>(&header);
    info.UserData = reinterpret_cast<ULONG_PTR>(context_);
    EXPECT_EQ(DrvDevicePropertySheets(&info, reinterpret_cast<LPARAM>(&set)), 1);
    EXPECT_EQ(info.Result, ULONG_PTR(CPSUI_OK));
    const Bytes stored = Chunked(u"PrinterData");
    ASSERT_EQ(stored.size(), DEVDATA_SIZE);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 8), Span(devData, 8)); // header in place
    EXPECT_TRUE(usr_HasRegistryCopy(printer_, set_));
    for (LPCWSTR name : {u"printDuplexSupported", u"printStaplingSupported"}) {
        DWORD type = 0, needed = 0;
        BYTE value[8] = {};
        EXPECT_EQ(GetPrinterDataExW(printer_, u"DsDriver", name, &type, value, sizeof value, &needed),
                  DWORD(ERROR_SUCCESS));
    }

    // Stored data of a later layout (a newer driver's): left as it is, no
    // record, no directory values; Cancel reported all the same.
    Bytes newer(stored);
    const WORD later = WORD(stored[0] | stored[1] << 8) + 1;
    newer[0] = BYTE(later);
    newer[1] = BYTE(later >> 8);
    ASSERT_TRUE(prn_SetChunkedData(printer_, newer.data(), DWORD(newer.size()),
                                   PRNDATA_PRINTERDATA, 0));
    WCHAR key[USR_KEY_CHARS] = {};
    ASSERT_TRUE(usr_GetKeyPath(printer_, set_, key, nullptr, FALSE));
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
    DeletePrinterDataExW(printer_, u"DsDriver", u"printDuplexSupported");
    DeletePrinterDataExW(printer_, u"DsDriver", u"printStaplingSupported");
    set.Result = CPSUI_CANCEL;
    info.Result = 77;
    EXPECT_EQ(DrvDevicePropertySheets(&info, reinterpret_cast<LPARAM>(&set)), 1);
    EXPECT_EQ(info.Result, ULONG_PTR(CPSUI_CANCEL));
    EXPECT_EQ(Chunked(u"PrinterData"), newer);
    EXPECT_FALSE(usr_HasRegistryCopy(printer_, set_));
    DWORD type = 0, needed = 0;
    BYTE value[8] = {};
    EXPECT_NE(GetPrinterDataExW(printer_, u"DsDriver", u"printDuplexSupported", &type, value,
                                sizeof value, &needed),
              DWORD(ERROR_SUCCESS));

    // Without the sheet's context: -1. Without a header or info: -1.
    info.UserData = 0;
    EXPECT_EQ(DrvDevicePropertySheets(&info, reinterpret_cast<LPARAM>(&set)), -1);
    info.lParamInit = 0;
    EXPECT_EQ(DrvDevicePropertySheets(&info, reinterpret_cast<LPARAM>(&set)), -1);
    EXPECT_EQ(DrvDevicePropertySheets(nullptr, 0), -1);
    EXPECT_FALSE(sheet_StoreDeviceResult(nullptr));
}

// A read-only device sheet (may-modify 0) leaves PrinterData alone.
TEST_F(SheetTest, ReadOnlyDeviceSheetKeepsPrinterData) {
    context_ = MakeContext(SHEET_KIND_DEVICE);
    context_->ui->mayModify = 0;
    const Bytes before = Chunked(u"PrinterData");
    context_->working.devData[200] ^= 0x5A;
    EXPECT_TRUE(sheet_StoreDeviceResult(context_));
    EXPECT_EQ(Chunked(u"PrinterData"), before);
}

// The reasons other than INIT on a context built by hand.
TEST_F(SheetTest, PropSheetReasons) {
    context_ = MakeContext(SHEET_KIND_DEVICE);
    DEVICEPROPERTYHEADER device{sizeof(DEVICEPROPERTYHEADER), 0, printer_, nullptr};
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.UserData = reinterpret_cast<ULONG_PTR>(context_);
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    EXPECT_EQ(sheet_PropSheetUI(1, &info, reinterpret_cast<LPARAM>(&header), sheet_PageCallback,
                                &device),
              1);
    EXPECT_EQ(header.Flags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
    EXPECT_EQ(header.IconID, 64082u);
    EXPECT_EQ(header.hInst, res_GetModule());
    // PrinterProperties names no printer: the printer's own name.
    EXPECT_EQ(std::u16string(header.pTitle), kPrinter);
    WCHAR named[] = u"Named";
    device.pszPrinterName = named;
    EXPECT_EQ(sheet_PropSheetUI(1, &info, reinterpret_cast<LPARAM>(&header), sheet_PageCallback,
                                &device),
              1);
    EXPECT_EQ(header.pTitle, named);
    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    EXPECT_EQ(sheet_PropSheetUI(1, &info, 0, sheet_PageCallback, &device), 0);
    info.Reason = 9;
    EXPECT_EQ(sheet_PropSheetUI(1, &info, 0, sheet_PageCallback, &device), -1);
    EXPECT_EQ(sheet_PageCallback(nullptr, PSPCB_CREATE, nullptr), 1u);
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(sheet_PropSheetUI(1, &info, 1, sheet_PageCallback, &device), 1);
    EXPECT_EQ(info.UserData, 0u);
    context_ = nullptr; // freed by DESTROY
    // No context: GET_INFO and DESTROY answer -1.
    EXPECT_EQ(sheet_PropSheetUI(1, &info, 1, sheet_PageCallback, &device), -1);
    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    EXPECT_EQ(sheet_PropSheetUI(1, &info, reinterpret_cast<LPARAM>(&header), sheet_PageCallback,
                                &device),
              -1);
}

// compstui is reached by name and handed the four arguments; an INIT that
// fails makes it answer -1 and leave the result variable alone.
TEST_F(SheetTest, CommonUiIsCalledWithTheCallersArguments) {
    static LPARAM seen;
    seen = 0;
    auto function = [](PPROPSHEETUI_INFO info, LPARAM) -> LONG {
        if (info && info->Reason == PROPSHEETUI_REASON_INIT) {
            seen = info->lParamInit;
            return -1;
        }
        return 1;
    };
    LRESULT result = 55;
    EXPECT_EQ(sheet_LoadCommonUI(nullptr, function, 1234, &result), -1);
    EXPECT_EQ(seen, 1234);
    EXPECT_EQ(result, 55);
}

// sheet_Create on the printer: working and initial sets alike, no applied
// set, the UI state holding the printer's names, the user paper slots and
// the transferred settings; a caller's devmode merged in; a null printer
// refused.
TEST_F(SheetTest, CreateBuildsTheSheetsSettings) {
    EXPECT_EQ(sheet_Create(nullptr, nullptr, 0), nullptr);
    // A devmode of the caller's with 3 copies.
    SETTINGSET mine{};
    ASSERT_TRUE(ss_Alloc(&mine));
    ASSERT_TRUE(sheet_BuildSettings(printer_, set_, nullptr, 0, mine.devmode, mine.devData));
    ASSERT_EQ(item_SetByType(mine.devmode, mine.devData, FUNCID_COPIES, ITEMTYPE_INT16, 3),
              ITEM_OK);
    context_ = sheet_Create(printer_, reinterpret_cast<const DEVMODEW*>(mine.devmode), DM_IN_BUFFER);
    ASSERT_NE(context_, nullptr);
    ss_Free(&mine);
    EXPECT_TRUE(context_->ownsUi);
    EXPECT_EQ(context_->owner, nullptr);
    EXPECT_TRUE(SameSet(context_->working, context_->initial));
    EXPECT_FALSE(ss_IsValid(&context_->applied));
    DWORD copies = 0;
    EXPECT_TRUE(item_GetNumber(FUNCID_COPIES, context_->working.devmode, context_->working.devData,
                               &copies));
    EXPECT_EQ(copies, 3u);
    UISTATE* ui = context_->ui;
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->printer, printer_);
    EXPECT_EQ(std::u16string(ui->printerName), kPrinter);
    EXPECT_EQ(std::u16string(ui->portName), u"USB001");
    EXPECT_NE(ui->dddString30, nullptr);
    EXPECT_NE(ui->favorites, nullptr);
    EXPECT_EQ(ui->ddd, nullptr); // INIT opens its own
    DWORD width = 0;
    EXPECT_TRUE(item_GetNumber(5895, context_->working.devmode, context_->working.devData, &width));
    EXPECT_EQ(width, 2100u); // no form "Custom7"
    Bytes defaults(XSET_NDEV_SIZE);
    ASSERT_EQ(xset_GetDefaultNDev(printer_, defaults.data()), 1);
    EXPECT_EQ(Extension(), defaults);
    // DM_USER_DEFAULT leaves the caller's devmode out.
    sheet_Destroy(context_);
    context_ = sheet_Create(printer_, nullptr, DM_USER_DEFAULT);
    ASSERT_NE(context_, nullptr);
}

// The sheet's own OK button, pressed through the frame (a page may have a
// control of its own with IDOK's id).
vast::testing::Step PressOk() {
    return vast::testing::act::Call([](HWND w) {
        HWND frame = GetParent(w) ? GetParent(w) : w;
        PostMessageW(frame, PSM_PRESSBUTTON, PSBTN_OK, 0);
    });
}

// A copy of the open sheet's UI state, taken from its current page.
vast::testing::Step SeeUiState(UISTATE* seen) {
    return vast::testing::act::Call([seen](HWND w) {
        HWND frame = GetParent(w) ? GetParent(w) : w;
        HWND page = reinterpret_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
        if (const UISTATE* ui = wnd_GetUIState(page)) {
            *seen = *ui;
        }
    });
}

// What stays to be seen once the pages, favourites and status-monitor
// parts are in: INIT end to end through compstui.
TEST_F(SheetTest, SheetsOpenThroughCompstui) {
    BYTE id[PRNID_SIZE] = {};
    ASSERT_TRUE(prnid_Obtain(printer_, id)); // made when the printer was installed
    // The document sheet, cancelled: 2 (IDCANCEL), the output untouched.
    Bytes out(DRVDEVMODE_SIZE, 0xCD);
    WCHAR name[] = u"Vast Color";
    vast::testing::QueueSheetScript(0, {vast::testing::act::Cancel()});
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, name, reinterpret_cast<PDEVMODEW>(out.data()),
                                    nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
              IDCANCEL);
    EXPECT_EQ(out, Bytes(DRVDEVMODE_SIZE, 0xCD));
    // OK: IDOK, the working devmode in the output.
    vast::testing::QueueSheetScript(0, {PressOk()});
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, name, reinterpret_cast<PDEVMODEW>(out.data()),
                                    nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
              IDOK);
    EXPECT_NE(out, Bytes(DRVDEVMODE_SIZE, 0xCD));
    // The device sheet through PrinterProperties, OK'd: "Permission" written,
    // PrinterData stored.
    vast::testing::QueueSheetScript(0, {PressOk()});
    EXPECT_TRUE(PrinterProperties(nullptr, printer_));
    EXPECT_EQ(Data(printer_, u"Permission"), (Bytes{1, 0, 0, 0}));
    EXPECT_FALSE(Chunked(u"PrinterData").empty());
    // A user who may not write printer data gets a read-only sheet.
    HANDLE user = OpenAs(kPrinter, PRINTER_ACCESS_USE);
    UISTATE seen{};
    vast::testing::QueueSheetScript(0, {SeeUiState(&seen), vast::testing::act::Cancel()});
    EXPECT_FALSE(PrinterProperties(nullptr, user));
    EXPECT_EQ(seen.kind, SHEET_KIND_DEVICE);
    EXPECT_EQ(seen.mayModify, 0u);
    // Printing preferences without permission: kind 17, read-only.
    seen = UISTATE{};
    vast::testing::QueueSheetScript(0, {SeeUiState(&seen), vast::testing::act::Cancel()});
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, name, reinterpret_cast<PDEVMODEW>(out.data()),
                                    nullptr, DM_IN_PROMPT | DM_OUT_BUFFER | DM_USER_DEFAULT |
                                                 DM_NOPERMISSION),
              IDCANCEL);
    EXPECT_EQ(seen.kind, SHEET_KIND_PREFERENCES);
    EXPECT_EQ(seen.mayModify, 0u);
    EXPECT_NE(seen.pageCount, 0u);
    // A page compstui refuses fails the sheet; what INIT built is freed at
    // the DESTROY that follows (the heap check at the test's end).
    vast::testing::RefuseCommonSheetPage(1);
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, name, reinterpret_cast<PDEVMODEW>(out.data()),
                                    nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
              -1);
}

} // namespace
