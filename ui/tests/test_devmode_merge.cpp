// The merge of a caller's devmode into the printer's default, the
// resolution limit, the paper resolution against the spooler's forms, and
// the answers built on them: document properties without a sheet and
// GDI's question whether a devmode can print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/config/ddd_modelcfg.h"
#include "common/config/trc.h"
#include "common/ddd/paper.h"
#include "common/io/prn.h"
#include "common/printer/prn_data.h"
#include "common/services/res.h"
#include "ui/devmode/dm_convert.h"
#include "ui/devmode/dm_merge.h"
#include "ui/devmode/dm_paper.h"
#include "ui/entry/exports.h"
#include "ui/sheet/sheet.h"
#include "vast/bytes.h"
#include "vast/host.h"

namespace {

class Merge : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        LONG size = 1576;
        BOOL converted = FALSE;
        PRINTER_INFO_2W* info = dm_GetPrinterDefault(printer_, set_, &default_, &size, &converted);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(converted);
        EXPECT_EQ(size, 1576);
        EXPECT_EQ(static_cast<void*>(info->pDevMode), static_cast<void*>(&default_));
        GlobalFree(info);
    }
    // The caller's devmode: a heap block of exactly its own size.
    std::vector<BYTE> Caller(const DRVDEVMODEEX& dm, WORD size = 220, WORD extra = 1356) {
        std::vector<BYTE> b(reinterpret_cast<const BYTE*>(&dm),
                            reinterpret_cast<const BYTE*>(&dm) + size + extra);
        b[68] = BYTE(size);
        b[69] = BYTE(size >> 8);
        b[70] = BYTE(extra);
        b[71] = BYTE(extra >> 8);
        return b;
    }
    DWORD Item(const void* dm, WORD id) {
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(id, const_cast<void*>(dm), nullptr, &v)) << id;
        return v;
    }
    // Merges into a copy of the default devmode.
    DRVDEVMODEEX Merged(const std::vector<BYTE>& caller, DWORD mode = DMCHECK_FULL) {
        DRVDEVMODEEX w = default_;
        EXPECT_TRUE(dm_MergePlain(set_, &w, caller.data(), &dd_, printer_, mode));
        return w;
    }
    DRVDEVMODEEX default_;
};

TEST(GlobalSize, OfTheBlockAPointerStarts) {
    void* fixed = GlobalAlloc(GPTR, 1576);
    HGLOBAL movable = GlobalAlloc(GHND, 220);
    void* locked = GlobalLock(movable);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(dm_GetGlobalSize(fixed), 1576u);
    EXPECT_EQ(dm_GetGlobalSize(locked), 220u);
    EXPECT_EQ(dm_GetGlobalSize(static_cast<BYTE*>(fixed) + 64), 0u);
    EXPECT_EQ(dm_GetGlobalSize(nullptr), 0u);
    GlobalUnlock(movable);
    GlobalFree(movable);
    GlobalFree(fixed);
}

TEST_F(Merge, ShortInputContributesNothing) {
    Set(12, 2, 5);
    Set(6, 5, DM_COPIES);
    std::vector<BYTE> in = Caller(dm_, 187, 0);
    DRVDEVMODEEX w = Merged(in);
    EXPECT_EQ(std::memcmp(&w, &default_, sizeof w), 0);
}

// Another model's devmode: only the public fields it marks and the model
// supports; its private part stays out.
TEST_F(Merge, ForeignModelKeepsOnlyItsMarkedPublicFields) {
    Set(12, 2, 3);
    Set(7, 2, DMORIENT_LANDSCAPE);
    Set(6, 5, DM_COPIES);
    Set(454, 8, 3);
    LPCWSTR other = u"OTHER MODEL";
    ASSERT_EQ(item_SetValue(259, &dm_, nullptr, 6, 24, &other), ITEM_OK);
    DRVDEVMODEEX w = Merged(Caller(dm_));
    EXPECT_EQ(Item(&w, 12), 3u);
    EXPECT_EQ(Item(&w, 7), Item(&default_, 7)); // not marked
    EXPECT_EQ(Item(&w, 454), Item(&default_, 454));
    EXPECT_TRUE(Item(&w, 6) & DM_COPIES);
}

TEST_F(Merge, ScaleNeedsThePrivateScaleFlag) {
    DWORD supported = 0;
    ASSERT_TRUE(dm_GetSupportedFields(set_, &supported, 2));
    ASSERT_TRUE(supported & DM_SCALE);
    Set(11, 2, 50);
    Set(6, 5, DM_SCALE);
    for (DWORD flag : {0u, 1u}) {
        Set(1324, 8, flag);
        DRVDEVMODEEX w = Merged(Caller(dm_));
        EXPECT_EQ(Item(&w, 11), flag ? 50u : Item(&default_, 11)) << flag;
        EXPECT_EQ((Item(&w, 6) & DM_SCALE) != 0, flag == 1) << flag;
    }
}

// dmColor, dmICMMethod and their bits always follow the private items.
TEST_F(Merge, ColourAndIcmAreRecomputed) {
    struct Case {
        DWORD mode270, item345, item293;
        DWORD color, icm;
    } cases[] = {
        {1, 1, 3, DMCOLOR_MONOCHROME, 2},
        {2, 1, 1, DMCOLOR_COLOR, 1},
        {1, 0, 0, DMCOLOR_COLOR, 1},
    };
    for (const Case& c : cases) {
        Set(15, 2, c.color == DMCOLOR_COLOR ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR);
        Set(22, 5, 7);
        Set(6, 5, DM_COLOR | DM_ICMMETHOD);
        Set(270, 3, c.mode270);
        Set(345, 3, c.item345);
        Set(293, 3, c.item293);
        DRVDEVMODEEX w = Merged(Caller(dm_));
        EXPECT_EQ(Item(&w, 15), c.color) << c.mode270;
        EXPECT_EQ(Item(&w, 22), c.icm) << c.mode270;
        EXPECT_EQ(Item(&w, 6) & (DM_COLOR | DM_ICMMETHOD), DWORD(DM_COLOR | DM_ICMMETHOD));
    }
}

TEST_F(Merge, LimitResolutionKeepsTheLongerSideUnder28000Dots) {
    struct Case {
        DWORD width, length, dpi;
        BOOL result;
        DWORD after;
    } cases[] = {
        {2970, 8000, 1200, TRUE, 600},  // c = 889
        {8000, 2970, 1200, TRUE, 600},  // either side
        {2970, 8000, 300, FALSE, 300},  // within the limit
        {2970, 20000, 600, TRUE, 300},  // c = 355
        {2970, 40000, 1200, FALSE, 1200}, // c = 177: cannot
        {0, 0, 600, FALSE, 600},
    };
    for (const Case& c : cases) {
        Set(10, 2, c.width);
        Set(9, 2, c.length);
        Set(20, 2, c.dpi);
        Set(21, 2, c.dpi);
        EXPECT_EQ(dm_LimitResolution(&dm_), c.result) << c.length;
        EXPECT_EQ(Item(&dm_, 20), c.after) << c.length;
        EXPECT_EQ(Item(&dm_, 21), c.after) << c.length;
    }
}

// With the administrator's settings in force the input's collate goes
// through the value map: in a copy, never in the caller's devmode.
TEST_F(Merge, AdministratorMapsACopyOfTheInput) {
    ddd_Close(set_);
    std::ofstream(HostFile("c/drv/X8050.cfg"), std::ios::binary)
        << "[DME,1]\r\ncollate.merge=1\r\ncollate.COLLATE_TRUE=0\r\n";
    set_ = ddd_Open(printer_);
    ASSERT_NE(set_, nullptr);
    ASSERT_TRUE(cfg_DmeIsActive(set_->adminSettings));
    Set(5201, 8, 1);
    Set(18, 2, 0);
    Set(6, 5, DM_COLLATE);
    std::vector<BYTE> in = Caller(dm_);
    const std::vector<BYTE> before = in;
    DRVDEVMODEEX w = default_;
    Set(18, 2, 0);
    ASSERT_TRUE(dm_MergeTraced(set_, &w, in.data(), &dd_, printer_, DMCHECK_FULL));
    EXPECT_EQ(Item(&w, 18), 1u);
    EXPECT_EQ(in, before);
}

TEST_F(Merge, PaperSizesMatchEitherWayRound) {
    struct Case {
        WORD w1, l1, w2, l2;
        BOOL same;
    } cases[] = {
        {2100, 2970, 2100, 2970, TRUE},  {2100, 2970, 2975, 2095, TRUE},
        {2100, 2970, 2110, 2980, TRUE},  {2100, 2970, 2111, 2970, FALSE},
        {2970, 2100, 2095, 2975, TRUE},  {2100, 2970, 2970, 2100, TRUE},
        {2100, 2970, 2100, 2981, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paper_MatchSize(c.w1, c.l1, c.w2, c.l2), c.same) << c.w2 << "x" << c.l2;
    }
}

TEST_F(Merge, PaperRequestsResolveAgainstTheForms) {
    DWORD count = 0, size = 0;
    FORM_INFO_1W* forms = nullptr;
    ASSERT_EQ(prn_EnumForms(printer_, &forms, &size, &count), PRN_FORM_OK);
    DWORD a4 = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (forms[i].Size.cx == 210000 && forms[i].Size.cy == 297000) {
            a4 = i + 1;
            break;
        }
    }
    ASSERT_NE(a4, 0u);
    std::u16string a4Name = forms[a4 - 1].pName;
    GlobalFree(forms);

    PAPERREQ req{}, found{};
    req.width = 2100;
    req.length = 2970;
    ASSERT_TRUE(paper_ResolveRequest(&req, set_, &dm_, &dd_, printer_, &found,
                                     DM_PAPERWIDTH | DM_PAPERLENGTH, FALSE));
    EXPECT_EQ(found.code, a4);
    EXPECT_EQ(found.width, 2100);
    EXPECT_EQ(found.length, 2970);
    EXPECT_EQ(std::u16string(found.name), a4Name);
    // Landscape within 1 mm.
    req.width = 2975;
    req.length = 2095;
    ASSERT_TRUE(paper_ResolveRequest(&req, set_, &dm_, &dd_, printer_, &found,
                                     DM_PAPERWIDTH | DM_PAPERLENGTH, FALSE));
    EXPECT_EQ(found.code, a4);

    // By name alone: the form's 1-based number.
    PAPERREQ byName{};
    std::memcpy(byName.name, a4Name.c_str(), (a4Name.size() + 1) * 2);
    ASSERT_TRUE(paper_ResolveRequest(&byName, set_, &dm_, &dd_, printer_, &found, DM_FORMNAME,
                                     FALSE));
    EXPECT_EQ(found.code, a4);

    // Nothing asked: nothing found.
    EXPECT_FALSE(paper_ResolveRequest(&req, set_, &dm_, &dd_, printer_, &found, DM_COPIES, FALSE));

    // The code and name ways on their own; the size way is not theirs.
    PAPERREQ byCode{};
    byCode.code = WORD(a4);
    for (const auto& [request, way] : {std::pair{&byCode, PAPER_WAY_CODE},
                                       std::pair{&byName, PAPER_WAY_NAME}}) {
        found = {};
        ASSERT_TRUE(paper_MatchForm(request, set_, &dd_, printer_, way, &found)) << way;
        EXPECT_EQ(found.code, a4) << way;
        EXPECT_EQ(found.width, 2100) << way;
        EXPECT_EQ(std::u16string(found.name), a4Name) << way;
    }
    EXPECT_FALSE(paper_MatchForm(&req, set_, &dd_, printer_, PAPER_WAY_SIZE, &found));
    EXPECT_FALSE(paper_MatchForm(nullptr, set_, &dd_, printer_, PAPER_WAY_CODE, &found));
    byCode.code = WORD(count + 1); // no such form
    EXPECT_FALSE(paper_MatchForm(&byCode, set_, &dd_, printer_, PAPER_WAY_CODE, &found));
}

// A user-defined paper's option value finds its slot (compared at the
// value's width): default name, size and stored name of the slot.
TEST_F(Merge, CustomPaperItemsOfAnOptionValue) {
    Set(5890, 3, 1000);
    Set(5910, 3, 2000);
    const char16_t stored[] = u"Label sheet";
    item_SetTyped(&dm_, &dd_, 5930, 6, sizeof stored, reinterpret_cast<ULONG_PTR>(stored));
    WCHAR expected[RES_PAPER_NAME_CHARS] = {};
    ASSERT_TRUE(res_GetCustomPaperName(1, expected, RES_PAPER_NAME_CHARS));
    for (const auto& [value, type] : {std::pair<ULONG_PTR, WORD>{263, 3},
                                      std::pair<ULONG_PTR, WORD>{0xABCD0107, 2}}) {
        PAPERREQ req{};
        WCHAR name[RES_PAPER_NAME_CHARS] = {};
        ASSERT_TRUE(
            paper_ReadCustomItems(&dm_, &dd_, value, type, &req, name, RES_PAPER_NAME_CHARS))
            << value;
        EXPECT_EQ(std::u16string(name), std::u16string(expected));
        EXPECT_EQ(req.code, 263);
        EXPECT_EQ(req.width, 1000);
        EXPECT_EQ(req.length, 2000);
        EXPECT_EQ(std::u16string(req.name), u"Label sheet");
    }
    PAPERREQ req{};
    WCHAR name[RES_PAPER_NAME_CHARS] = {};
    EXPECT_FALSE(paper_ReadCustomItems(&dm_, &dd_, 9, 2, &req, name, RES_PAPER_NAME_CHARS));
    EXPECT_FALSE(paper_ReadCustomItems(&dm_, &dd_, 0x10107, 1, &req, name, RES_PAPER_NAME_CHARS));
}

// A custom size with both size bits, on a model that allows custom sizes,
// is kept as asked, without a form name.
TEST_F(Merge, CustomSizeIsKeptWithoutAFormName) {
    Set(5200, 8, 1);
    Set(8, 2, 256);
    Set(10, 2, 2000);
    Set(9, 2, 2500);
    Set(6, 5, DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_FORMNAME);
    DRVDEVMODEEX w = default_;
    ASSERT_TRUE(dm_MergePaper(set_, &w, &dm_, &dd_, printer_,
                              DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH));
    EXPECT_EQ(Item(&w, 8), 256u);
    EXPECT_EQ(Item(&w, 10), 2000u);
    EXPECT_EQ(Item(&w, 9), 2500u);
    const DWORD fields = Item(&w, 6);
    EXPECT_FALSE(fields & DM_FORMNAME);
    EXPECT_EQ(fields & (DM_PAPERWIDTH | DM_PAPERLENGTH), DWORD(DM_PAPERWIDTH | DM_PAPERLENGTH));
}

TEST_F(Merge, PaperFindWithoutAList) {
    WORD code = 0;
    EXPECT_EQ(paper_Find(set_, 1, 9, 1, &code), -2);
    EXPECT_EQ(paper_Find(nullptr, 1, 9, 1, &code), -1);
    EXPECT_EQ(paper_Find(set_, 4, 9, 1, &code), -100);
}

// A user size's entry text in millimetres and in inches (0.01 inch, or
// one decimal), framed by the resource strings; a module without them
// gives no text.
TEST_F(Merge, CustomSizeTextInMillimetresAndInches) {
    PAPERREQ a4{};
    a4.width = 2100;
    a4.length = 2970;
    std::memcpy(a4.name, u"Custom1", sizeof u"Custom1");
    const HMODULE module = res_GetModule();
    ASSERT_NE(module, nullptr);
    struct Case {
        DWORD unit;
        const char16_t* text;
    } cases[] = {
        {0, u"Custom1 (210 x 297 mm)"},
        {PAPER_UNIT_INCH, u"Custom1 (8.27 x 11.69 in)"},
        {PAPER_UNIT_INCH | PAPER_UNIT_ONE_DECIMAL, u"Custom1 (8.2 x 11.6 in)"},
        {PAPER_UNIT_ONE_DECIMAL, u"Custom1 (210 x 297 mm)"},
    };
    for (const Case& c : cases) {
        LPWSTR text = paper_FormatCustomSizeText(module, &a4, c.unit);
        ASSERT_NE(text, nullptr) << c.unit;
        EXPECT_EQ(std::u16string(text), c.text) << c.unit;
        GlobalFree(text);
    }
    // 1 mm and a whole inch: a leading zero in the hundredths.
    PAPERREQ small{};
    small.width = 254;
    small.length = 10;
    LPWSTR text = paper_FormatCustomSizeText(module, &small, PAPER_UNIT_INCH);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u" (1.00 x 0.04 in)");
    GlobalFree(text);

    EXPECT_EQ(paper_FormatCustomSizeText(module, nullptr, 0), nullptr);
    EXPECT_EQ(paper_FormatCustomSizeText(nullptr, &a4, 0), nullptr);
    const HMODULE own = LoadLibraryW(u"C:\\drv\\VASTUI.DLL");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(paper_FormatCustomSizeText(own, &a4, 0), nullptr);
    FreeLibrary(own);
}

// Document properties without a sheet, through the export.
class DocumentProperties : public Merge {
  protected:
    LONG Call(void* output, const void* input, DWORD mode) {
        WCHAR name[] = u"Vast Color";
        return DrvDocumentProperties(nullptr, printer_, name, static_cast<PDEVMODEW>(output),
                                     static_cast<PDEVMODEW>(const_cast<void*>(input)), mode);
    }
};

TEST_F(DocumentProperties, SizeAndModesWithoutOutput) {
    std::vector<BYTE> out(1576, 0xCD);
    EXPECT_EQ(Call(out.data(), nullptr, 0), 1576);
    EXPECT_EQ(Call(nullptr, nullptr, DM_OUT_BUFFER), 1576);
    // DM_IN_BUFFER alone: done, nothing written.
    std::vector<BYTE> in = Caller(dm_);
    EXPECT_EQ(Call(out.data(), in.data(), DM_IN_BUFFER), 1);
    EXPECT_EQ(out, std::vector<BYTE>(1576, 0xCD));
    // With DM_IN_PROMPT the sheet opens; no user answers it here, so it
    // is cancelled and the output stays as it was.
    EXPECT_EQ(Call(out.data(), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER), IDCANCEL);
    EXPECT_EQ(out, std::vector<BYTE>(1576, 0xCD));
}

TEST_F(DocumentProperties, OutputIsTheDefaultWithTheInputMerged) {
    std::vector<BYTE> out(1576, 0xCD);
    ASSERT_EQ(Call(out.data(), nullptr, DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(std::memcmp(out.data(), &default_, 1576), 0);

    Set(12, 2, 5);
    Set(6, 5, DM_COPIES);
    std::vector<BYTE> in = Caller(dm_);
    ASSERT_EQ(Call(out.data(), in.data(), DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(Item(out.data(), 12), 5u);
    // DM_USER_DEFAULT ignores the input.
    ASSERT_EQ(Call(out.data(), in.data(), DM_IN_BUFFER | DM_OUT_BUFFER | DM_USER_DEFAULT), IDOK);
    EXPECT_EQ(Item(out.data(), 12), Item(&default_, 12));
    // A foreign, short input gives the default.
    std::vector<BYTE> shortIn = Caller(dm_, 100, 0);
    ASSERT_EQ(Call(out.data(), shortIn.data(), DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(std::memcmp(out.data(), &default_, 1576), 0);
}

// The printer-upgrade hooks run once per process, after the first answer
// of 1 (a size question is not one). Each test runs in its own process
// under CTest; run with the others, the flag may be set already.
TEST_F(DocumentProperties, UpgradeCheckRunsOnceAfterTheFirstAnswerOfOne) {
    const bool fresh = !sheet_IsUpgradeChecked();
    std::vector<BYTE> out(1576, 0xCD);
    EXPECT_EQ(Call(out.data(), nullptr, 0), 1576);
    EXPECT_EQ(Call(nullptr, nullptr, DM_OUT_BUFFER), 1576);
    if (fresh) {
        EXPECT_FALSE(sheet_IsUpgradeChecked());
    }
    std::vector<BYTE> in = Caller(dm_);
    EXPECT_EQ(Call(out.data(), in.data(), DM_IN_BUFFER), 1);
    EXPECT_TRUE(sheet_IsUpgradeChecked());
    // Later calls answer as before; the hooks store nothing.
    ASSERT_EQ(Call(out.data(), nullptr, DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(std::memcmp(out.data(), &default_, 1576), 0);
    EXPECT_TRUE(sheet_IsUpgradeChecked());
}

// Callers that keep only the public part get only the public part.
TEST_F(DocumentProperties, PublicPartOnlyForCallersWithoutAPrivatePart) {
    Set(1341, 8, 0);
    std::vector<BYTE> in = Caller(dm_, 220, 0);
    std::vector<BYTE> out(1576, 0xCD);
    ASSERT_EQ(Call(out.data(), in.data(), DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(Item(out.data(), 5), 0u);
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 220, out.end()), std::vector<BYTE>(1356, 0xCD));

    // With the output-size check on, a block smaller than 1,576 bytes gets
    // 220 (and is never written past its end); a large one the whole devmode.
    Set(1341, 8, 1);
    std::vector<BYTE> full = Caller(dm_);
    for (SIZE_T block : {SIZE_T(600), SIZE_T(2000)}) {
        void* p = GlobalAlloc(GMEM_FIXED, block);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xCD, block);
        ASSERT_EQ(Call(p, full.data(), DM_IN_BUFFER | DM_OUT_BUFFER), IDOK) << block;
        EXPECT_EQ(Item(p, 5), block < 1576 ? 0u : 1356u) << block;
        GlobalFree(p);
    }
}

TEST_F(DocumentProperties, NoSheetPathOfDocumentPropertySheets) {
    std::vector<BYTE> out(1576, 0xCD);
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer_;
    header.pdmOut = reinterpret_cast<PDEVMODEW>(out.data());
    header.fMode = DM_OUT_BUFFER;
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 1);
    EXPECT_EQ(header.cbOut, 1576u);
    EXPECT_EQ(std::memcmp(out.data(), &default_, 1576), 0);
    header.fMode = 0;
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 1576);
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, 0), -1);
}

TEST_F(Merge, DevQueryPrintExAnswersAndExplains) {
    EXPECT_FALSE(DevQueryPrintEx(nullptr));
    DEVQUERYPRINT_INFO info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(DevQueryPrintEx(&info)); // no devmode
    std::vector<BYTE> good = Caller(dm_);
    info.pDevMode = reinterpret_cast<DEVMODEW*>(good.data());
    EXPECT_TRUE(DevQueryPrintEx(&info));

    struct Case {
        WORD at;
        WORD value;
    } bad[] = {{64, 0x400}, {68, 100}, {70, 1000}, {222, 4095}};
    for (const Case& c : bad) {
        std::vector<BYTE> b = good;
        b[c.at] = BYTE(c.value);
        b[c.at + 1] = BYTE(c.value >> 8);
        b.resize(std::max<size_t>(72, size_t(vast::load_le16(&b[68])) + vast::load_le16(&b[70])));
        info.pDevMode = reinterpret_cast<DEVMODEW*>(b.data());
        WCHAR text[10];
        std::fill(std::begin(text), std::end(text), u'#');
        info.pszErrorStr = text;
        info.cchErrorStr = 10;
        info.cchNeeded = 0;
        EXPECT_FALSE(DevQueryPrintEx(&info)) << c.at;
        EXPECT_EQ(info.cchNeeded, 27u);
        EXPECT_EQ(std::u16string(text), u"Invalid D") << c.at;
    }
    std::vector<BYTE> bad220 = good;
    bad220[223] = 0; // driver version 0
    info.pDevMode = reinterpret_cast<DEVMODEW*>(bad220.data());
    WCHAR whole[40];
    info.pszErrorStr = whole;
    info.cchErrorStr = 40;
    EXPECT_FALSE(DevQueryPrintEx(&info));
    EXPECT_EQ(std::u16string(whole), u"Invalid DEVMODE structure.");
    info.pszErrorStr = nullptr; // no buffer: only the count
    EXPECT_FALSE(DevQueryPrintEx(&info));
    EXPECT_EQ(info.cchNeeded, 27u);
}

} // namespace

namespace {

// The spooler's forms against the model's papers.
TEST_F(Merge, FormsAndTheModelsPaperCodes) {
    EXPECT_TRUE(paper_IsModelOption(printer_, 9));
    EXPECT_FALSE(paper_IsModelOption(printer_, 999));
    WORD code = 1;
    EXPECT_EQ(paper_CodeForForm(printer_, 9, &code), PRN_FORM_OK);
    EXPECT_EQ(code, 9);
    EXPECT_EQ(paper_CodeForForm(printer_, 100000, &code), PRN_FORM_BAD_ARG);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(paper_CodeForForm(printer_, 0, &code), PRN_FORM_BAD_ARG);
    // A user form goes by its name: one named as a model paper takes that
    // paper's code, one named as no paper none.
    auto addUserForm = [this](const char16_t* name) {
        FORM_INFO_1W form{};
        form.Flags = FORM_USER;
        form.pName = const_cast<LPWSTR>(name);
        form.Size = {100000, 150000};
        form.ImageableArea = {0, 0, form.Size.cx, form.Size.cy};
        EXPECT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)));
        FORM_INFO_1W* forms = nullptr;
        DWORD size = 0, count = 0, number = 0;
        EXPECT_EQ(prn_EnumForms(printer_, &forms, &size, &count), PRN_FORM_OK);
        for (DWORD i = 0; i < count; ++i) {
            if (std::u16string(forms[i].pName) == name) {
                EXPECT_EQ(forms[i].Flags & FORM_BUILTIN, 0u);
                number = i + 1;
            }
        }
        GlobalFree(forms);
        return number;
    };
    DWORD user = addUserForm(u"User Defined Size");
    ASSERT_NE(user, 0u);
    EXPECT_EQ(paper_CodeForForm(printer_, user, &code), PRN_FORM_OK);
    EXPECT_EQ(code, 256);
    DWORD other = addUserForm(u"A form of the user's with a name past thirty-two characters");
    ASSERT_NE(other, 0u);
    EXPECT_NE(paper_CodeForForm(printer_, other, &code), PRN_FORM_OK);
    EXPECT_EQ(code, 0);
    Set(8, 2, 9);
    EXPECT_EQ(dm_MatchPaperToForm(printer_, set_, &dm_, &dd_), 0);
    EXPECT_EQ(Item(&dm_, 8), 9u);
    // A user size with both size bits where custom sizes are allowed.
    Set(5200, 8, 1);
    Set(8, 2, 256);
    Set(6, 5, DM_PAPERLENGTH | DM_PAPERWIDTH);
    EXPECT_EQ(dm_MatchPaperToForm(printer_, set_, &dm_, &dd_), 0);
}

// A user-defined paper the Printing Preferences' OK stored comes back as its
// own code when a sheet opens on it: stored as the user size carrying its
// form's name at the form's size, or as its form's number. A user size of
// another size (the form was resized since) or of another name stays the
// user size, and a user-defined paper's own code is the model's paper even
// where the spooler has enough forms for it to name one.
TEST_F(Merge, AStoredUserDefinedPaperComesBackAsItsOwnCode) {
    WCHAR slotName[RES_PAPER_NAME_CHARS] = {};
    ASSERT_TRUE(res_GetCustomPaperName(6, slotName)); // the seventh slot: code 288
    FORM_INFO_1W form{};
    form.Flags = FORM_PRINTER;
    form.pName = slotName;
    form.Size = {100000, 150000};
    form.ImageableArea = {0, 0, form.Size.cx, form.Size.cy};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)));
    FORM_INFO_1W* forms = nullptr;
    DWORD size = 0, count = 0, number = 0;
    ASSERT_EQ(prn_EnumForms(printer_, &forms, &size, &count), PRN_FORM_OK);
    for (DWORD i = 0; i < count; ++i) {
        if (std::u16string(forms[i].pName) == slotName) {
            number = i + 1;
        }
    }
    GlobalFree(forms);
    ASSERT_NE(number, 0u);
    const DWORD sizeBits = DM_PAPERLENGTH | DM_PAPERWIDTH;
    struct Case {
        const char* what;
        DWORD code, fields;
        const char16_t* name;
        DWORD width, length;
        DWORD comesBackAs;
        bool usable; // dm_MatchPaperToForm answers 0
    } cases[] = {
        {"the user size at its form's size", 256, sizeBits, slotName, 1000, 1500, 288, true},
        {"the user size at another size", 256, sizeBits, slotName, 1200, 1800, 256, true},
        // Without both size bits the user size names no paper (and no form).
        {"the user size without both size bits", 256, DM_PAPERLENGTH, slotName, 1000, 1500, 256,
         false},
        {"the user size of another name", 256, sizeBits, u"Postcard", 1000, 1500, 256, true},
        {"its form's number", number, DM_FORMNAME, slotName, 1000, 1500, 288, true},
        {"its own code", 288, DM_PAPERSIZE, u"", 0, 0, 288, true},
    };
    Set(5200, 8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(8, 2, c.code);
        Set(6, 5, DM_ORIENTATION | DM_PAPERSIZE | c.fields);
        Set(9, 2, c.length);
        Set(10, 2, c.width);
        LPCWSTR name = c.name;
        ASSERT_EQ(
            item_SetValue(19, &dm_, &dd_, 6, DWORD((lstrlenW(name) + 1) * sizeof(WCHAR)), &name),
            ITEM_OK);
        EXPECT_EQ(dm_MatchPaperToForm(printer_, set_, &dm_, &dd_) == 0, c.usable);
        EXPECT_EQ(Item(&dm_, 8), c.comesBackAs);
    }
    // With more forms than the slot's code, the code still names the slot.
    for (DWORD n = count + 1; n <= 300; ++n) {
        const std::u16string extra = u"Form " + vast::Utf8ToUtf16(std::to_string(n));
        form.Flags = FORM_USER;
        form.pName = const_cast<LPWSTR>(extra.c_str());
        ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form))) << n;
    }
    Set(8, 2, 288);
    Set(6, 5, DM_ORIENTATION | DM_PAPERSIZE);
    EXPECT_EQ(dm_MatchPaperToForm(printer_, set_, &dm_, &dd_), 0);
    EXPECT_EQ(Item(&dm_, 8), 288u);
}

// The margins of a paper list entry: the pairs start with left and top,
// and margins plus printable size make the paper.
TEST_F(Merge, MarginsOfAPaperListEntry) {
    ddd_Close(set_);
    std::ofstream(HostFile("c/drv/X8050.cfg"), std::ios::binary) << "[DME,1]\nformdb.mode=1\n";
    set_ = ddd_Open(printer_);
    ASSERT_NE(set_, nullptr);
    ASSERT_EQ(paper_BuildList(printer_, set_, &dd_), 1);
    ASSERT_TRUE(paper_HasList(set_));
    SIZE size{}, printable{}, a{}, b{};
    ASSERT_EQ(paper_GetMargins(set_, 9, &size, &printable, &a, &b), 1);
    EXPECT_EQ(size.cx, 2100);
    EXPECT_EQ(size.cy, 2970);
    EXPECT_EQ(a.cx + printable.cx + b.cx, size.cx);
    EXPECT_EQ(a.cy + printable.cy + b.cy, size.cy);
    EXPECT_EQ(paper_GetMargins(set_, 999, &size, &printable, &a, &b), -3);
    WORD form = 0;
    EXPECT_EQ(paper_Find(set_, 1, 9, 2, &form), 1);
    EXPECT_EQ(form, 9);
}

TEST_F(Merge, CustomSizeSwapsBothWays) {
    Set(9, 2, 2500);
    Set(10, 2, 2000);
    ASSERT_TRUE(dm_SwapCustomSize(1, &dm_, &dd_));
    EXPECT_EQ(Item(&dm_, 1864), 2500u);
    EXPECT_EQ(Item(&dm_, 1863), 2000u);
    Set(9, 2, 1);
    Set(10, 2, 1);
    ASSERT_TRUE(dm_SwapCustomSize(0, &dm_, &dd_));
    EXPECT_EQ(Item(&dm_, 9), 2500u);
    EXPECT_EQ(Item(&dm_, 10), 2000u);
    EXPECT_FALSE(dm_SwapCustomSize(2, &dm_, &dd_));
}

// GDI's devmode: the default with the input merged and the resolution
// brought within 28,000 dots.
TEST_F(Merge, GdiDevmodeLimitsTheResolution) {
    Set(12, 2, 2);
    Set(6, 5, DM_COPIES);
    std::vector<BYTE> in = Caller(dm_);
    DRVDEVMODEEX out;
    ASSERT_EQ(dm_BuildGdiDevmode(&out, printer_, set_, &dd_, in.data()), 1);
    EXPECT_EQ(Item(&out, 12), 2u);
    EXPECT_EQ(dm_BuildGdiDevmode(&out, printer_, nullptr, &dd_, in.data()), -1);
}

} // namespace

namespace {

// The traced merge writes the input's and the output's public fields,
// dmFields bits and private items, each under its title.
TEST_F(Merge, TracedMergeDumpsBothDevmodes) {
    std::ofstream(HostFile("c/drv/vast.cfg"), std::ios::binary) << "[LOG]\r\nLog=15\r\n";
    trc_LoadSettings();
    Set(12, 2, 3);
    Set(6, 5, DM_COPIES);
    std::vector<BYTE> in = Caller(dm_);
    DRVDEVMODEEX w = default_;
    ASSERT_TRUE(dm_MergeTraced(set_, &w, in.data(), &dd_, printer_, DMCHECK_FULL));
    std::ifstream file(HostFile("c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt"), std::ios::binary);
    const std::string t((std::istreambuf_iterator<char>(file)), {});
    std::ofstream(HostFile("c/drv/vast.cfg"), std::ios::binary) << "[LOG]\r\nLog=0\r\n";
    trc_LoadSettings();
    for (const char* line : {"\nInput DEVMODE(Public)", "dmCopies           =3",
                             "\nInput DEVMODE(dmFields)", "dmCopies = ON", "dmScale = ",
                             "\nOutput DEVMODE(Private)", "FunctionID:270(0x10E)       = ",
                             "dmPanningHeight    =0", "dmPelsheight = OFF"}) {
        EXPECT_NE(t.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(t.find("dmDisplayOrientation"), std::string::npos);
}

} // namespace
