// Chunked blobs in the printer's data, the font substitution table and the
// printer's device data with the conversion of older layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/items/item_catalogue.h"
#include "common/printer/prn_data.h"
#include "common/printer/prnid.h"
#include "common/printer/usr.h"
#include "failure_walk.h"
#include "printer_fixture.h"
#include "vast/bytes.h"

namespace {

using namespace std::string_literals;

std::vector<BYTE> Pattern(size_t n) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<BYTE>(i * 7 + i / 256);
    }
    return v;
}

class PrinterData : public vast::testing::PrinterTest {
  protected:
    DWORD StoredSize(const std::u16string& name) {
        std::vector<BYTE> v = Data(printer_, name + u"Size");
        return v.size() == 4 ? vast::load_le32(v.data()) : 0xFFFFFFFFu;
    }
    std::vector<BYTE> Read(int kind) {
        DWORD size = 0;
        if (!prn_GetChunkedData(printer_, kind, nullptr, &size)) {
            return {};
        }
        std::vector<BYTE> v(size);
        EXPECT_TRUE(prn_GetChunkedData(printer_, kind, v.data(), &size));
        EXPECT_EQ(size, v.size());
        return v;
    }
};

// Chunk counts at the edges: each chunk 768 bytes but the last, the size
// value the blob's size; 99 chunks is the most.
TEST_F(PrinterData, ChunksAtTheEdges) {
    struct Case {
        DWORD size;
        DWORD chunks;
        DWORD last;
    } cases[] = {{1, 1, 1}, {768, 1, 768}, {769, 2, 1}, {76032, 99, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<BYTE> blob = Pattern(c.size);
        ASSERT_TRUE(prn_SetChunkedData(printer_, blob.data(), c.size, PRNDATA_PAPERMARGIN, 0));
        EXPECT_EQ(StoredSize(u"PaperMarginArray"), c.size);
        for (DWORD i = 1; i <= c.chunks; ++i) {
            EXPECT_EQ(
                Data(printer_, u"PaperMarginArray" + vast::Utf8ToUtf16(std::to_string(i))).size(),
                i < c.chunks ? 768u : c.last);
        }
        EXPECT_EQ(Read(PRNDATA_PAPERMARGIN), blob);
    }
}

TEST_F(PrinterData, RefusedWritesLeaveNothing) {
    std::vector<BYTE> big = Pattern(76033);
    EXPECT_FALSE(prn_SetChunkedData(printer_, big.data(), 76033, PRNDATA_SYSTTFONTLIST, 0));
    EXPECT_FALSE(prn_SetChunkedData(printer_, big.data(), 0, PRNDATA_SYSTTFONTLIST, 0));
    EXPECT_FALSE(prn_SetChunkedData(printer_, nullptr, 10, PRNDATA_SYSTTFONTLIST, 0));
    EXPECT_FALSE(prn_SetChunkedData(printer_, big.data(), 10, 5, 0));
    EXPECT_FALSE(prn_SetChunkedData(nullptr, big.data(), 10, PRNDATA_SYSTTFONTLIST, 0));
    EXPECT_TRUE(Data(printer_, u"SysTTFontListSize").empty());
    EXPECT_TRUE(Data(printer_, u"SysTTFontList1").empty());
    // Without the right to change the printer nothing is written either.
    HANDLE user = OpenAs(kPrinter, PRINTER_ACCESS_USE);
    EXPECT_FALSE(prn_SetChunkedData(user, big.data(), 10, PRNDATA_SYSTTFONTLIST, 0));
    EXPECT_TRUE(Data(printer_, u"SysTTFontListSize").empty());
}

// Each writer of a blob (a longer blob over a stored one, a blob where none
// is stored, the delete) with each fault of every kind in turn: the blob
// reads back whole, the new one (none, deleted) when the call reported
// success and the old one when it failed; never the new size over the
// chunks of the blob before. A refused read of the stored size fails the
// call before it writes anything: a blob may be stored.
TEST_F(PrinterData, EveryFailureOfAWriterLeavesTheOldBlobOrTheNew) {
    using vast::testing::Fault;
    const std::vector<BYTE> old = Pattern(1500), longer(2000, 0xEE), none;
    struct Row {
        const char* name;
        const std::vector<BYTE>& before;
        std::function<BOOL()> call;
        const std::vector<BYTE>& after;
    };
    const auto write = [&] {
        return prn_SetChunkedData(printer_, longer.data(), 2000, PRNDATA_PAPERMARGIN, 0);
    };
    const Row rows[] = {
        {"written over", old, write, longer},
        {"written anew", none, write, longer},
        {"deleted", old, [&] { return prn_DeleteChunkedData(printer_, PRNDATA_PAPERMARGIN); },
         none},
    };
    vast::testing::FailureWalk walk;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reset = [&] {
            ASSERT_TRUE(prn_DeleteChunkedData(printer_, PRNDATA_PAPERMARGIN));
            if (!row.before.empty()) {
                ASSERT_TRUE(prn_SetChunkedData(printer_, row.before.data(),
                                               DWORD(row.before.size()), PRNDATA_PAPERMARGIN, 0));
            }
        };
        reset();
        const vast::testing::WalkFailures failed =
            walk.RunEvery([&] { return row.call() != FALSE; },
                          [&](bool ok, unsigned) {
                              EXPECT_EQ(Read(PRNDATA_PAPERMARGIN), ok ? row.after : row.before);
                              reset();
                          });
        EXPECT_GT(failed[Fault::kPrinterDataRead], 0u);
        if (&row.after == &longer) {
            EXPECT_GT(failed[Fault::kPrinterDataWrite], 0u);
        }
    }
    // At rest the blob is under the plain names.
    EXPECT_TRUE(prn_SetChunkedData(printer_, longer.data(), 2000, PRNDATA_PAPERMARGIN, 0));
    EXPECT_EQ(Read(PRNDATA_PAPERMARGIN), longer);
    EXPECT_EQ(Data(printer_, u"PaperMarginArraySize"), (std::vector<BYTE>{0xD0, 0x07, 0, 0}));
    EXPECT_EQ(Data(printer_, u"PaperMarginArray3").size(), 2000u - 2 * 768);
}

TEST_F(PrinterData, ReadingChecksSizes) {
    std::vector<BYTE> blob = Pattern(1000);
    ASSERT_TRUE(prn_SetChunkedData(printer_, blob.data(), 1000, PRNDATA_PAPERMARGIN, 0));
    // A short buffer: FALSE and size 0; a null size pointer: FALSE.
    std::vector<BYTE> buffer(999);
    DWORD size = 999;
    EXPECT_FALSE(prn_GetChunkedData(printer_, PRNDATA_PAPERMARGIN, buffer.data(), &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(prn_GetChunkedData(printer_, PRNDATA_PAPERMARGIN, nullptr, nullptr));
    // A chunk of another length than its place calls for fails the read, as
    // does a size value that is not four bytes.
    SetData(printer_, u"PaperMarginArray2", REG_BINARY, std::vector<BYTE>(200));
    buffer.resize(1000);
    size = 1000;
    EXPECT_FALSE(prn_GetChunkedData(printer_, PRNDATA_PAPERMARGIN, buffer.data(), &size));
    EXPECT_EQ(size, 768u); // the bytes read so far
    SetData(printer_, u"PaperMarginArraySize", REG_BINARY, {0xE8, 0x03});
    EXPECT_FALSE(prn_GetChunkedData(printer_, PRNDATA_PAPERMARGIN, nullptr, &size));
    // More than 99 chunks are never read.
    SetData(printer_, u"PaperMarginArraySize", REG_DWORD, {0x01, 0x29, 0x01, 0x00});
    EXPECT_FALSE(prn_GetChunkedData(printer_, PRNDATA_PAPERMARGIN, nullptr, &size));
}

TEST_F(PrinterData, BlobsUnderTheirOwnNames) {
    std::vector<BYTE> list = Pattern(900);
    SetData(printer_, u"FaxSendListSize", REG_DWORD, {0x84, 0x03, 0, 0});
    SetData(printer_, u"FaxSendList1", REG_BINARY,
            std::vector<BYTE>(list.begin(), list.begin() + 768));
    SetData(printer_, u"FaxSendList2", REG_BINARY,
            std::vector<BYTE>(list.begin() + 768, list.end()));
    void* blob = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(prn_GetFaxSendList(printer_, &blob, &size));
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size), list);
    GlobalFree(blob);
    EXPECT_FALSE(prn_GetFaxSendList(printer_, nullptr, &size));
    // A missing chunk: nothing handed out.
    SetData(printer_, u"FaxSendListSize", REG_DWORD, {0x00, 0x06, 0, 0});
    blob = reinterpret_cast<void*>(1);
    EXPECT_FALSE(prn_GetFaxSendList(printer_, &blob, &size));
    EXPECT_EQ(blob, nullptr);
    // A stored size of 0: an empty blob.
    SetData(printer_, u"FaxSendListSize", REG_DWORD, {0, 0, 0, 0});
    ASSERT_TRUE(prn_GetChunkedBlob(printer_, &blob, &size, u"FaxSendList", u"FaxSendListSize"));
    EXPECT_EQ(size, 0u);
    GlobalFree(blob);
}

std::vector<std::u16string> Strings(LPCWSTR table) {
    std::vector<std::u16string> out;
    for (LPCWSTR p = table; *p; p += out.back().size() + 1) {
        out.emplace_back(p);
    }
    return out;
}

TEST_F(PrinterData, FontSubstitutionTable) {
    using V = std::vector<std::u16string>;
    // Nothing stored, then a stored size of 0: built from the data file.
    for (int round = 0; round < 2; ++round) {
        LPWSTR table = prn_GetFontSubTable(printer_);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(Strings(table), (V{u"Courier New", u"Courier"}));
        GlobalFree(table);
        SetData(printer_, u"FontSubTableSize", REG_DWORD, {0, 0, 0, 0});
    }
    // A stored table wins; one stored without its end still ends.
    std::u16string stored = u"Arial\0Helvetica\0Times\0Roman"s;
    std::vector<BYTE> bytes(stored.size() * 2);
    std::memcpy(bytes.data(), stored.data(), bytes.size());
    ASSERT_TRUE(
        prn_SetChunkedData(printer_, bytes.data(), DWORD(bytes.size()), PRNDATA_FONTSUBTABLE, 0));
    LPWSTR table = prn_GetFontSubTable(printer_);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Strings(table), (V{u"Arial", u"Helvetica", u"Times", u"Roman"}));
    GlobalFree(table);
    EXPECT_EQ(ddd_BuildFontSubTable(nullptr), nullptr);
}

// Reading chunked blobs with each allocation, then each read of the
// printer's data, failing in turn: a blob comes whole or not at all, a font table is the stored one, or, as when nothing
// is stored, the data file's, and nothing taken is left behind.
TEST_F(PrinterData, ReadFailuresGiveTheWholeBlobOrNone) {
    const std::vector<BYTE> list = Pattern(2000); // three chunks
    ASSERT_TRUE(prn_SetChunkedBlob(printer_, list.data(), DWORD(list.size()), u"FaxSendList",
                                   u"FaxSendListSize"));
    std::u16string stored = u"Arial\0Helvetica\0"s;
    ASSERT_TRUE(prn_SetChunkedData(printer_, stored.data(), DWORD(stored.size() * 2),
                                   PRNDATA_FONTSUBTABLE, 0));
    vast::testing::FailureWalk walk;
    walk.Run(vast::testing::Fault::kAllocation, [&] {
        void* blob = nullptr;
        DWORD size = 0;
        const BOOL ok = prn_GetFaxSendList(printer_, &blob, &size);
        EXPECT_EQ(ok ? std::vector<BYTE>(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size)
                     : list,
                  list);
        EXPECT_EQ(blob != nullptr, ok != FALSE);
        GlobalFree(blob);
        return ok != FALSE;
    }, [](bool, unsigned) {});
    using V = std::vector<std::u16string>;
    walk.Run(vast::testing::Fault::kAllocation, [&] {
        LPWSTR table = prn_GetFontSubTable(printer_);
        if (table) {
            const V strings = Strings(table);
            EXPECT_TRUE(strings == (V{u"Arial", u"Helvetica"}) ||
                        strings == (V{u"Courier New", u"Courier"}));
            GlobalFree(table);
        }
        return table != nullptr;
    }, [](bool, unsigned) {});
    walk.Run(vast::testing::Fault::kPrinterDataRead, [&] {
        void* blob = nullptr;
        DWORD size = 0;
        const BOOL ok = prn_GetFaxSendList(printer_, &blob, &size);
        EXPECT_EQ(blob != nullptr, ok != FALSE);
        EXPECT_EQ(ok ? std::vector<BYTE>(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size)
                     : list,
                  list);
        GlobalFree(blob);
        return ok != FALSE;
    }, [](bool, unsigned) {});
    walk.Run(vast::testing::Fault::kPrinterDataRead, [&] {
        LPWSTR table = prn_GetFontSubTable(printer_);
        EXPECT_NE(table, nullptr);
        const V strings = table ? Strings(table) : V{};
        EXPECT_TRUE(strings == (V{u"Arial", u"Helvetica"}) ||
                    strings == (V{u"Courier New", u"Courier"}));
        GlobalFree(table);
        return strings == (V{u"Arial", u"Helvetica"});
    }, [](bool, unsigned) {});
}

// ---------------------------------------------------------------------------
// Device data

class DeviceData : public PrinterData {
  protected:
    void SetUp() override {
        PrinterData::SetUp();
        ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &defaults_, u"DummyName"));
    }
    // A blob of the current model with the given header.
    std::vector<BYTE> Blob(WORD layout, WORD version, WORD size, size_t bytes = DEVDATA_SIZE) {
        std::vector<BYTE> b(bytes > 8 ? bytes : 8);
        vast::store_le16(&b[0], layout);
        vast::store_le16(&b[2], version);
        vast::store_le16(&b[4], size);
        vast::store_le16(&b[6], kModel);
        return b;
    }
    void Store(const std::vector<BYTE>& blob) {
        ASSERT_TRUE(
            prn_SetChunkedData(printer_, blob.data(), DWORD(blob.size()), PRNDATA_PRINTERDATA, 0));
    }
    static ULONG_PTR Get(DEVDATA& dd, WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, nullptr, &dd, &type, &size, &value), ITEM_OK) << id;
        return type == 6 ? value : type == 8 ? value & 0xFF : type == 3 ? value & 0xFFFF : value;
    }
    static std::u16string Text(DEVDATA& dd, WORD id) {
        return reinterpret_cast<LPCWSTR>(Get(dd, id));
    }
    static constexpr WORD kModel = 275; // the default model's code
    DEVDATA defaults_;
    DEVDATA out_;
};

// Layout 4096 is copied as stored whatever its version; only the user's
// settings are written into it (from the defaults, none being stored).
TEST_F(DeviceData, CurrentLayoutIsCopied) {
    std::vector<BYTE> blob = Pattern(DEVDATA_SIZE);
    std::vector<BYTE> header = Blob(4096, 20000, DEVDATA_SIZE, 8);
    std::memcpy(blob.data(), header.data(), 8);
    Store(blob);
    ASSERT_TRUE(prn_ReadDeviceData(printer_, &out_, set_));
    std::vector<bool> user(DEVDATA_SIZE);
    for (int list : {USR_FIELDS_A, USR_FIELDS_B}) {
        DWORD count = 0;
        const USRFIELD* fields = usr_GetFields(list, &count);
        for (DWORD i = 0; i < count; ++i) {
            const ITEMDEF* def = item_FindDef(fields[i].funcId);
            for (DWORD k = 0; k < def->size; ++k) {
                user[def->offset + k] = true;
            }
        }
    }
    for (size_t i = 0; i < DEVDATA_SIZE; ++i) {
        if (!user[i]) {
            ASSERT_EQ(out_.bytes[i], blob[i]) << i;
        }
    }
    EXPECT_EQ(Text(out_, 5150), u"Guest"); // the default text of the user's name
    // Version 20000 knows the printer id: the printer got one.
    BYTE id[PRNID_SIZE];
    EXPECT_TRUE(prnid_Get(printer_, id));
}

TEST_F(DeviceData, NothingStoredGivesTheDefaults) {
    std::memset(&out_, 0xA5, sizeof out_);
    ASSERT_TRUE(prn_ReadDeviceData(printer_, &out_, set_));
    EXPECT_EQ(std::memcmp(&out_, &defaults_, DEVDATA_SIZE), 0);
    EXPECT_FALSE(prn_ReadDeviceData(printer_, nullptr, set_));
    EXPECT_FALSE(prn_ReadDeviceData(printer_, &out_, nullptr));
}

TEST_F(DeviceData, ClassificationOfStoredData) {
    struct Case {
        WORD layout, version, model;
        int result;
    } cases[] = {
        {4096, 21048, kModel, DEVDATA_COPIED}, {4096, 21047, kModel, DEVDATA_DEFAULTS},
        {4096, 21048, 999, DEVDATA_DEFAULTS},  {8192, 21048, kModel, DEVDATA_DEFAULTS},
        {2048, 20600, 999, DEVDATA_DEFAULTS},  {2048, 20600, kModel, DEVDATA_CONVERTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<BYTE> blob = Blob(c.layout, c.version, DEVDATA_SIZE);
        vast::store_le16(&blob[6], c.model);
        vast::store_le16(&blob[1482], 1234); // item 5889
        EXPECT_EQ(prn_ConvertDeviceData(blob.data(), DWORD(blob.size()), &out_, set_), c.result);
        if (c.result == DEVDATA_DEFAULTS) {
            EXPECT_EQ(std::memcmp(&out_, &defaults_, DEVDATA_SIZE), 0);
        } else {
            EXPECT_EQ(Get(out_, 5889), 1234u);
            EXPECT_EQ(Get(out_, FUNCID_DEVDATA_VERSION), 21048u);
        }
    }
    EXPECT_EQ(prn_ConvertDeviceData(nullptr, 0, &out_, set_), DEVDATA_FAILED);
}

// Version 16388: the old layout's five user papers (widths at 896, heights
// at 906, 30-byte names from 916) reach their items through the 20480 form.
TEST_F(DeviceData, TwoStageConversionMovesTheOldUserPapers) {
    std::vector<BYTE> blob = Blob(2048, 16388, 1200, 1200);
    const char16_t* names[5] = {u"Card", u"Label", u"Envelope C6", u"Postcard", u"Banner"};
    for (int i = 0; i < 5; ++i) {
        vast::store_le16(&blob[896 + 2 * i], WORD(1000 + i));
        vast::store_le16(&blob[906 + 2 * i], WORD(2000 + i));
        for (int c = 0; names[i][c]; ++c) {
            vast::store_le16(&blob[916 + 30 * i + 2 * c], names[i][c]);
        }
    }
    ASSERT_EQ(prn_ConvertDeviceData(blob.data(), DWORD(blob.size()), &out_, set_),
              DEVDATA_CONVERTED);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Get(out_, WORD(5889 + i)), ULONG_PTR(1000 + i));
        EXPECT_EQ(Get(out_, WORD(5909 + i)), ULONG_PTR(2000 + i));
        EXPECT_EQ(Text(out_, WORD(5929 + i)), names[i]);
    }
    // The current header, and the slots after the five keep their defaults.
    EXPECT_EQ(Get(out_, FUNCID_DEVDATA_LAYOUT), 4096u);
    EXPECT_EQ(Get(out_, FUNCID_DEVDATA_VERSION), 21048u);
    EXPECT_EQ(Get(out_, FUNCID_DEVDATA_SIZE), ULONG_PTR(DEVDATA_SIZE));
    EXPECT_EQ(Get(out_, FUNCID_MODEL_CODE), kModel);
    EXPECT_EQ(Get(out_, 5894), Get(defaults_, 5894));
    EXPECT_EQ(Text(out_, 5934), Text(defaults_, 5934));
}

// A stored header that claims more bytes than were read: only the bytes
// read are taken, the rest keeps the defaults.
TEST_F(DeviceData, ShortBlobCopiesOnlyWhatWasRead) {
    std::vector<BYTE> blob = Blob(2048, 16000, 5000, 100);
    ASSERT_EQ(prn_ConvertDeviceData(blob.data(), DWORD(blob.size()), &out_, set_),
              DEVDATA_CONVERTED);
    for (WORD id : {WORD(5889), WORD(5909), WORD(8205)}) {
        EXPECT_EQ(Get(out_, id), Get(defaults_, id)) << id;
    }
    EXPECT_EQ(Text(out_, 5929), Text(defaults_, 5929));
    // In one stage a blob shorter than its stored size gives the defaults.
    blob = Blob(2048, 20600, 5000, 100);
    EXPECT_EQ(prn_ConvertDeviceData(blob.data(), DWORD(blob.size()), &out_, set_),
              DEVDATA_DEFAULTS);
}

// Each migration step applies below its version bound and not at it.
TEST_F(DeviceData, MigrationStepsByVersionBound) {
    struct Case {
        WORD bound; // first version the step leaves alone
        WORD item;  // what the step writes
        void (*prepare)(std::vector<BYTE>&);
        ULONG_PTR below; // the item's value below the bound
    } cases[] = {
        // 4101 set: the finisher by model class (0x110 gives 1).
        {20497, FUNCID_OPTION_FINISHER, [](auto& b) { b[8] |= 0x10; }, 1},
        // 4104 and 4117 set: memory option 3 ("1 GB", value 2).
        {20485, FUNCID_OPTION_MEMORYSELECT,
         [](auto& b) {
             b[8] |= 0x80;
             b[10] |= 0x10;
         },
         2},
        // Account mode 5: item 5163 becomes 1, 5178 becomes 7, 5127 its default.
        {20496, FUNCID_ACCOUNT_MODE, [](auto& b) { vast::store_le16(&b[290], 5); }, 1},
        {20496, 5178, [](auto& b) { vast::store_le16(&b[290], 5); }, 7},
        {20496, 5127, [](auto& b) { vast::store_le16(&b[290], 5); }, 0},
        {20496, 5127, [](auto& b) { vast::store_le16(&b[290], 1); }, 7},
        // 4097 set: item 4362 becomes 1.
        {20544, 4362, [](auto& b) { b[8] |= 0x01; }, 1},
        // 8213 takes the text of 8209.
        {20800, 8213, [](auto& b) { b[2916] = 'X'; }, 'X'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " below " << c.bound);
        for (WORD version : {WORD(c.bound - 1), c.bound}) {
            std::vector<BYTE> blob = Blob(2048, version, DEVDATA_SIZE);
            c.prepare(blob);
            ASSERT_EQ(prn_ConvertDeviceData(blob.data(), DWORD(blob.size()), &out_, set_),
                      DEVDATA_CONVERTED);
            ULONG_PTR value = Get(out_, c.item);
            if (c.item == 8213) {
                value = reinterpret_cast<LPCWSTR>(value)[0];
            }
            // At the bound the stored value stays.
            DEVDATA stored;
            std::memcpy(&stored, blob.data(), DEVDATA_SIZE);
            ULONG_PTR kept = c.item == 8213 ? reinterpret_cast<LPCWSTR>(Get(stored, c.item))[0]
                                            : Get(stored, c.item);
            EXPECT_EQ(value, version < c.bound ? c.below : kept) << version;
        }
    }
    // Exactly 20482: a zero item 4364 gets its default (2); other versions
    // keep it. Always: 4129 goes back to its default (0).
    for (WORD version : {WORD(20481), WORD(20482), WORD(20483)}) {
        std::vector<BYTE> blob = Blob(2048, version, DEVDATA_SIZE);
        vast::store_le32(&blob[12], 1); // item 4129
        ASSERT_EQ(prn_ConvertDeviceData(blob.data(), DWORD(blob.size()), &out_, set_),
                  DEVDATA_CONVERTED);
        EXPECT_EQ(Get(out_, 4364), version == 20482 ? 2u : 0u) << version;
        EXPECT_EQ(Get(out_, 4129), 0u) << version;
    }
}

} // namespace
