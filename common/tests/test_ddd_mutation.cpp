// Seeded mutation of the default model's driver data: a few hundred damaged
// copies of its two data files go through every reader and query of the
// driver data. Each must answer or refuse cleanly: the sanitizers watch for
// reads past the file copy, leaks and undefined behaviour.
//
// A reader or query added later joins the probes in ExerciseSet, so every
// mutant reaches it too.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/ddd/paper.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<BYTE>;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Damages a copy: a few changed bytes or words (small and extreme values),
// sometimes a cut end. Record and table offsets, counts, lengths, value
// types and sizes all get hit somewhere over a few hundred copies.
void Mutate(Bytes& b, std::mt19937& rng) {
    auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int changes = 1 + int(pick(4));
    for (int c = 0; c < changes && b.size() > 2; ++c) {
        size_t at = pick(b.size() - 1);
        switch (pick(6)) {
        case 0:
            b[at] ^= BYTE(1u << pick(8));
            break;
        case 1: {
            static const BYTE extremes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
            b[at] = extremes[pick(6)];
            break;
        }
        case 2: {
            static const WORD words[] = {0, 1, 2, 5, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
            WORD w = words[pick(8)];
            b[at] = BYTE(w);
            b[at + 1] = BYTE(w >> 8);
            break;
        }
        case 3: {
            // A word near the file's size: offsets and lengths that just fit
            // or just do not.
            WORD w = WORD(b.size() - 8 + pick(16));
            b[at] = BYTE(w);
            b[at + 1] = BYTE(w >> 8);
            break;
        }
        case 4:
            b[at] = BYTE(pick(256));
            break;
        default:
            if (pick(3) == 0) {
                b.resize(at + 1);
            } else {
                b[at] = BYTE(b[at] + 1);
            }
            break;
        }
    }
}

// The record types of the index, in its order.
constexpr WORD kRecordTypes[] = {3,  4,  5,  6,  17, 7,  8,  9,  10, 11, 12,
                                 13, 14, 15, 16, 18, 19, 20, 21, 22, 23};
// At most this many records of a type are read from one copy.
constexpr WORD kMaxPerType = 16;

void ReleaseRecord(DDDREC* rec) {
    if (rec) {
        ddd_ReleaseRecord(rec);
    }
}

// Every accessor on one record.
void ProbeRecord(DDDSET* set, DDDREC* rec, WORD type) {
    EXPECT_EQ(rec->type, type);
    LPCWSTR name = ddd_GetRecordName(rec);
    if (name) {
        EXPECT_LE(std::u16string(name).size(), 0xFFFFu);
    }
    DDDSIZE a = {}, b = {};
    WORD word = 0;
    BYTE byte = 0;
    ddd_GetTrayMinSize(rec, &a);
    ddd_GetTrayMaxSize(rec, &b);
    ddd_GetTrayWord(rec, &word);
    ddd_GetTrayByte(rec, &byte);
    for (WORD n = 0; n <= 3; ++n) {
        ddd_GetTrayPaper(rec, n, &word);
        ddd_GetTrayPaperValue(rec, n, &word);
        LPCWSTR alias = nullptr;
        ddd_GetFontAlias(rec, n, &alias);
    }
    ddd_GetPaperSize(rec, &a);
    ddd_GetPaperMaxSize(rec, &a);
    ddd_GetPaperMargins(rec, &a, &b);
    ddd_GetPaperPrintSize(rec, &a);
    ddd_GetPaperMaxPrintSize(rec, &a);
    ddd_GetPaperFlag(rec);
    ddd_GetPaperExtra(rec, &byte, &a, &b);
    DWORD fontBytes = ddd_GetFontDataSize(rec);
    const BYTE* font = ddd_GetFontData(rec);
    if (font && fontBytes) {
        volatile BYTE last = font[fontBytes - 1];
        (void)last;
    }
    WORD values = ddd_GetValueListCount(rec);
    for (WORD n = 1; n <= values && n <= 8; ++n) {
        BYTE vtype = 0;
        const void* value = nullptr;
        DWORD size = ddd_GetValueListEntry(rec, n, &vtype, &value);
        if (value && size && vtype != 6) {
            volatile BYTE last = static_cast<const BYTE*>(value)[size - 1];
            (void)last;
        }
    }
    ddd_GetType15Text1(rec);
    ddd_GetType15Text2(rec);
    ddd_GetType19Byte(rec, &byte);
    ddd_GetRecordExtraWord(rec, &word);

    // Typed values: read them whole, and load the arrays they name.
    auto touch = [set](DDDCOND& c) {
        DWORD number = 0;
        ddd_ValueNumber(&c.value, &number);
        if (ddd_LoadValueArray(set->main, &c) == DDD_OK && c.value.value && c.value.size) {
            volatile BYTE last = static_cast<const BYTE*>(
                c.value.value)[DWORD(c.value.count ? c.value.count : 1) * c.value.size - 1];
            (void)last;
        }
    };
    if (type == DDDREC_TYPE_RULE7 || type == DDDREC_TYPE_RULE8) {
        auto* rule = reinterpret_cast<DDDREC_RULE*>(rec);
        touch(rule->subject);
        for (WORD i = 0; i < rule->conditions.count; ++i) {
            touch(rule->conditions.items[i]);
        }
        for (WORD i = 0; i < rule->results.count; ++i) {
            touch(rule->results.items[i]);
        }
    }
    if (type == DDDREC_TYPE_DEVOPTION || type == DDDREC_TYPE_DMOPTION) {
        DDDREC* linked = nullptr;
        WORD linkedType = 0;
        if (ddd_GetLinkedRecord(DDD_READ_SHORT, set->main, set->chained, rec, &linkedType,
                                &linked) == DDD_OK) {
            ReleaseRecord(linked);
        }
    }
}

// The item layer on one FuncID: defaults, record, options and names.
void ProbeItem(DDDSET* set, WORD funcId) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (ddd_GetItemDefaultEx(set, funcId, &type, &size, &value) == ITEMDEF_FOUND) {
        ddd_FreeItemDefault(funcId, &value, type);
    }
    BYTE valueType = 0;
    WORD options = 0;
    LPCWSTR name = nullptr;
    DDDREC* rec = nullptr;
    WORD status = 0;
    if (ddd_GetItemInfo(set, funcId, &valueType, &options, &name, &rec, &status)) {
        ddd_ReleaseRecord(rec);
    }
    for (WORD n = 0; n <= 2; ++n) {
        DDDREC_ITEMX* x = nullptr;
        if (ddd_GetOptionByIndex(set, funcId, n, &x)) {
            const void* v = nullptr;
            LPCWSTR optionName = nullptr;
            BYTE vtype = 0;
            const DDDREC_BLOB* blob = nullptr;
            ddd_GetOptionFields(x, &v, &optionName, &vtype, &blob);
            // The option's own value asks for itself.
            DDDQVALUE q = ddd_NumberValue(0);
            if (vtype == 6) {
                q = ddd_TextValue(static_cast<LPCWSTR>(v));
            } else {
                ddd_ValueNumber(&x->value, &q.number);
            }
            LPWSTR itemName = nullptr;
            if (ddd_GetItemName(set->main, set->chained, funcId, &q, &itemName) == DDD_OK) {
                GlobalFree(itemName);
            }
            ddd_CheckItemValue(set, funcId, &q);
            ddd_FreeOption(x);
        }
        LPWSTR optionName = nullptr;
        void* optionValue = nullptr;
        if (ddd_GetItemOptionData(set->main, set->chained, funcId, n, &optionName, &optionValue,
                                  &valueType) == DDD_OK) {
            GlobalFree(optionName);
            GlobalFree(optionValue);
        }
    }
    ULONG_PTR slot = 0;
    BYTE slotType = 0;
    if (ddd_GetDefaultValue(set, funcId, &slot, &slotType)) {
        ddd_FreeDefaultValue(&slot, slotType);
    }
    ddd_TestOptionMask(set->main, set->chained, funcId);
}

// Every reader and query of the driver data on one opened set. To keep each
// copy quick, the item queries take one quarter of the features (by slice,
// 0 to 3), and the defaults with the paper list built from them run for the
// even slices only; the sequence reaches all of them.
void ExerciseSet(HANDLE printer, DDDSET* set, unsigned slice) {
    WORD status = 0;
    GlobalFree(ddd_GetModelName(set, &status));
    ddd_GetDeviceByte(set);
    ddd_GetMaxCopies(set);
    ddd_GetDeviceClass(set->main);
    DWORD caps[DDD_CAP_WORDS] = {};
    ddd_GetCapabilities(set->main, caps);
    ddd_HasCapability(set, DDD_CAP_BIT(22));

    // General tables: the first and last element of each, read as it is
    // stored (numbers or strings).
    for (WORD table = 0; table < DDD_GENERAL_TABLES; ++table) {
        WORD count = ddd_GetTableCount(set->main, table);
        BYTE fixedCount = 0, size = 0;
        ddd_GetTableShape(table, &fixedCount, &size);
        for (WORD i : {WORD(0), WORD(count ? count - 1 : 0), count}) {
            if (size == 0) {
                GlobalFree(ddd_GetString(set->main, table, i));
            } else {
                ddd_GetNumber(set->main, table, size, i);
            }
        }
    }
    for (WORD entry = 0; entry <= 25; ++entry) {
        LPWSTR name = nullptr;
        ddd_GetFileName(set->main, entry, &name);
        GlobalFree(name);
        GlobalFree(ddd_GetDLLNameFromFile(printer, set->main, entry));
    }
    for (WORD selector = 0; selector <= 2; ++selector) {
        LPWSTR base = nullptr;
        ddd_GetRegistryBase(set->main, selector, &base);
        GlobalFree(base);
    }

    // Records of every type, in both read modes, and their accessors.
    std::vector<WORD> features;
    for (WORD type : kRecordTypes) {
        WORD count = ddd_GetRecordCount(set->main, type);
        for (WORD p = 1; p <= count && p <= kMaxPerType; ++p) {
            for (int mode : {DDD_READ_SHORT, DDD_READ_FULL}) {
                DDDREC* rec = nullptr;
                if (ddd_GetRecordByIndex(mode, set->main, set->chained, type, p, &rec) != DDD_OK) {
                    EXPECT_EQ(rec, nullptr);
                    continue;
                }
                ProbeRecord(set, rec, type);
                if (mode == DDD_READ_FULL && (type == 3 || type == 4)) {
                    features.push_back(rec->key);
                }
                LPWSTR name = nullptr;
                if (ddd_ReadRecordName(set->main, set->chained, type, rec->key, 0, &name) ==
                    DDD_OK) {
                    GlobalFree(name);
                }
                ReleaseRecord(rec);
            }
            BYTE file = 0;
            WORD key = 0;
            DWORD offset = 0;
            ddd_GetIndexEntry(set->main, type, p, &file, &key, &offset);
        }
    }

    // The item layer: the data file's features, the pseudo FuncIDs and the
    // handlers' items.
    for (size_t i = slice % 4; i < features.size(); i += 4) {
        ProbeItem(set, features[i]);
    }
    for (WORD funcId : {WORD(FUNCID_CUR_PAPER), WORD(FUNCID_CUR_SOURCE), WORD(FUNCID_DDD_SOURCE2),
                        WORD(FUNCID_DDD_T19), WORD(1), WORD(259)}) {
        ProbeItem(set, funcId);
    }
    WORD w = 0, h = 0, mw = 0, mh = 0;
    ddd_GetDefaultPaperSizes(set, 8, &w, &h, &mw, &mh, &status);
    GlobalFree(ddd_GetDefaultPaperName(set, 8, &status));
    for (WORD code : {1, 5, 8, 9, 256, 262}) {
        hdl_GetPaperPrintArea(set, code, &w, &h, &mw, &mh);
        DDDQVALUE q = ddd_NumberValue(code);
        ddd_GetPaperSizes(set, 8, &q, &w, &h, &mw, &mh, &status);
    }
    DWORD fields = 0;
    dm_GetSupportedFields(set, &fields, 1);

    // Defaults into full buffers through the item library, the paper list
    // built from them, and the paper-size item's control description.
    if (slice % 2 != 0) {
        return;
    }
    auto* dm = static_cast<DRVDEVMODEEX*>(dm_Alloc(DMKIND_EXTENDED));
    auto* dd = static_cast<DEVDATA*>(GlobalAlloc(GPTR, sizeof(DEVDATA)));
    ASSERT_NE(dm, nullptr);
    ASSERT_NE(dd, nullptr);
    ddd_FillDefaults(set, dm, dd, u"Vast Color");
    if (paper_BuildList(printer, set, dd) == 1 && paper_HasList(set)) {
        WORD all = 0;
        paper_GetCount(set, &all, PAPER_COUNT_ALL);
        for (int field = PAPER_FIELD_CODE; field <= PAPER_FIELD_SIZE; ++field) {
            void* array = nullptr;
            DWORD bytes = 0;
            int user = 0;
            if (paper_GetArray(set, field, &array, &bytes, TRUE, &user) == 1) {
                GlobalFree(array);
            }
        }
    }
    WCHAR name[64] = {};
    WORD entryType = 0, entryCount = 0;
    ULONG_PTR entryValue = 0;
    ITEMVALUE ctx = {};
    ctx.name = name;
    ctx.nameChars = 64;
    ctx.entryType = &entryType;
    ctx.entryCount = &entryCount;
    ctx.entryValue = &entryValue;
    if (hdl_Call(set, HDL_OP_DESCRIBE, 8, &ctx)) {
        for (WORD i = 0; i < entryCount && i < 12; ++i) {
            ctx.entryIndex = i;
            hdl_Call(set, HDL_OP_ENTRY, 8, &ctx);
        }
    }
    GlobalFree(dm);
    GlobalFree(dd);
}

// A printer whose driver lives in C:\drv, where each damaged copy is put,
// with the model's string library and a model configuration file that
// switches the paper list on.
class DddMutation : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        fs::path model = fs::path(vast::testing::BinaryDir()) / "models" / "TQ-X8050";
        main_ = ReadFile(model / "CVX8050.DDD");
        chained_ = ReadFile(model / "X8050.DDD");
        ASSERT_GT(main_.size(), 1000u);
        ASSERT_GT(chained_.size(), 500u);
        fs::create_directories(HostFile("c/drv"));
        fs::copy_file(model / "x8050str.strings", HostFile("c/drv/x8050str.strings"));
        std::ofstream(HostFile("c/drv/X8050.cfg")) << "[DME,1]\nformdb.mode=1\n";
        vast::testing::PrinterFixture p;
        p.name = u"Vast Color";
        p.driverFolder = u"C:\\drv";
        p.dataFile = u"CVX8050.DDD";
        vast::testing::AddPrinter(p);
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vast Color"), &printer_, nullptr));
        HMODULE self = GetModuleHandleW(nullptr);
        ASSERT_TRUE(vast::testing::SetModuleStrings(self, "32766=vastaux.dll\n"));
        mod_Shutdown();
        vast::testing::LinkDeliverables(u"C:\\drv"); // the driver module's folder
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        ASSERT_TRUE(aux_Load(self));
    }
    void TearDown() override {
        aux_Release();
        mod_Shutdown();
        ClosePrinter(printer_);
        SandboxTest::TearDown();
    }
    // Mutants first to last of the seeded sequence.
    void Run(unsigned first, unsigned last) {
        int opened = 0;
        for (unsigned n = first; n < last; ++n) {
            SCOPED_TRACE("mutant " + std::to_string(n));
            std::mt19937 rng(0x5eed0000u + n);
            Bytes main = main_;
            Bytes chained = chained_;
            // Most damage goes to the main file, which holds the index.
            Mutate(std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? chained : main, rng);
            WriteFile(HostFile("c/drv/CVX8050.DDD"), main);
            WriteFile(HostFile("c/drv/X8050.DDD"), chained);
            DDDSET* set = ddd_Open(printer_);
            if (!set) {
                continue;
            }
            ++opened;
            ExerciseSet(printer_, set, n);
            ddd_Close(set);
            GlobalFree(ddd_GetDLLName(printer_, DDD_FILE_ENGINE));
        }
        // Most copies still open: the damage reaches the records behind
        // the header.
        EXPECT_GT(opened, int(last - first) / 2);
    }
    Bytes main_, chained_;
    HANDLE printer_ = nullptr;
};

// The undamaged files answer every probe as well.
TEST_F(DddMutation, UndamagedModel) {
    WriteFile(HostFile("c/drv/CVX8050.DDD"), main_);
    WriteFile(HostFile("c/drv/X8050.DDD"), chained_);
    DDDSET* set = ddd_Open(printer_);
    ASSERT_NE(set, nullptr);
    for (unsigned slice = 0; slice < 4; ++slice) {
        ExerciseSet(printer_, set, slice);
    }
    EXPECT_TRUE(paper_HasList(set));
    ddd_Close(set);
}

// The sequence in eight slices of thirty copies, each a test of its own.
class DddMutants : public DddMutation, public ::testing::WithParamInterface<unsigned> {};

TEST_P(DddMutants, AnswerOrRefuseCleanly) {
    constexpr unsigned kPerSlice = 30;
    Run(GetParam() * kPerSlice, (GetParam() + 1) * kPerSlice);
}

INSTANTIATE_TEST_SUITE_P(Slices, DddMutants, ::testing::Range(0u, 8u));

} // namespace
