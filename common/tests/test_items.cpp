// Item access through the real item-access library, loaded by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "common/items/item_catalogue.h"
#include "common/services/mod.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

// The driver library is the test program itself: its string 32766 names the
// item-access library to load.
class ItemAccess : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        module_ = GetModuleHandleW(nullptr);
        ASSERT_NE(module_, nullptr);
        // The driver module lies in a folder that holds the libraries it loads.
        vast::testing::LinkDeliverables(u"C:\\drv");
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        std::memset(&dm_, 0, sizeof(dm_));
        std::memset(&dd_, 0, sizeof(dd_));
    }
    void TearDown() override {
        for (; references_ > 0; --references_) {
            aux_Release();
        }
        mod_ReleaseResources();
        SandboxTest::TearDown();
    }
    BOOL Load(const std::string& libraryName) {
        EXPECT_TRUE(vast::testing::SetModuleStrings(module_, "32766=" + libraryName + "\n"));
        ++references_;
        return aux_Load(module_);
    }

    WORD Get(WORD id, WORD* type, DWORD* size, ULONG_PTR* value) {
        return item_GetValue(id, &dm_, &dd_, type, size, value);
    }
    ULONG_PTR GetValueOf(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(Get(id, &type, &size, &value), ITEM_OK) << id;
        return value;
    }
    WORD SetNumber(WORD id, WORD type, DWORD value) {
        return item_SetValue(id, &dm_, &dd_, type, 4, &value);
    }
    WORD SetText(WORD id, const std::u16string& text, DWORD size) {
        const char16_t* p = text.c_str();
        return item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING, size, &p);
    }
    const BYTE* At(const ITEMDEF* def) const {
        const BYTE* base =
            def->buffer == ITEMBUF_DEVDATA ? dd_.bytes : reinterpret_cast<const BYTE*>(&dm_);
        return base + item_BufferBase(def->buffer) + def->offset;
    }

    HMODULE module_ = nullptr;
    int references_ = 0;
    DRVDEVMODEEX dm_;
    DEVDATA dd_;
};

// Every scalar type round-trips, lands at the catalogue's place in the
// buffer's byte order, and reads back with the catalogue's type and width.
TEST_F(ItemAccess, ScalarsRoundTripForEveryValueType) {
    ASSERT_TRUE(Load("vastaux.dll"));
    struct Case {
        WORD id;
        WORD type;
        DWORD value;
    };
    const Case cases[] = {
        {392, ITEMTYPE_INT32, 0xFEDCBA98u},
        {FUNCID_ORIENTATION, ITEMTYPE_INT16, 0xFFFEu},
        {FUNCID_DDM_VERSION, ITEMTYPE_UINT16, 0xBEEF},
        {1284, ITEMTYPE_DWORD, 0x12345678u},
        {439, ITEMTYPE_BYTE, 0xA5},
        {FUNCID_EXT_VERSION, ITEMTYPE_UINT16, 21048},
        {5169, ITEMTYPE_INT32, 7},
        {FUNCID_MODEL_CODE, ITEMTYPE_UINT16, 0x351},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ITEMDEF* def = item_FindDef(c.id);
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(def->type, c.type);
        ASSERT_EQ(SetNumber(c.id, c.type, c.value), ITEM_OK);
        DWORD width = def->size;
        DWORD stored = 0;
        for (DWORD i = 0; i < width; ++i) {
            stored |= DWORD(At(def)[i]) << (8 * i);
        }
        DWORD mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        EXPECT_EQ(stored, c.value & mask);
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        ASSERT_EQ(Get(c.id, &type, &size, &value), ITEM_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, width);
        EXPECT_EQ(value & mask, c.value & mask);
    }
}

// A value of another scalar type is stored in the item's own width, by the
// sign of the type it came in.
TEST_F(ItemAccess, ScalarsOfAnotherTypeAreStoredInTheItemsWidth) {
    ASSERT_TRUE(Load("vastaux.dll"));
    SHORT minus = -2;
    ASSERT_EQ(item_SetValue(392, &dm_, &dd_, ITEMTYPE_INT16, 2, &minus), ITEM_OK);
    EXPECT_EQ(LONG(GetValueOf(392)), -2);
    BYTE b = 200;
    ASSERT_EQ(item_SetValue(FUNCID_COPIES, &dm_, &dd_, ITEMTYPE_BYTE, 1, &b), ITEM_OK);
    EXPECT_EQ(WORD(GetValueOf(FUNCID_COPIES)), 200);
    // item_SetByType passes no size for type 10; the type gives the width.
    ASSERT_EQ(item_SetByType(&dm_, &dd_, 1283, ITEMTYPE_INT32B, 5), ITEM_OK);
    EXPECT_EQ(DWORD(GetValueOf(1283)), 5u);
}

// Strings and records are read in place: the slot points into the caller's
// buffer, chosen by where the item lives.
TEST_F(ItemAccess, StringsAndRecordsAreReadInPlace) {
    ASSERT_TRUE(Load("vastaux.dll"));
    struct Case {
        WORD id;
        std::u16string text;
    };
    const Case cases[] = {
        {FUNCID_DEVICE_NAME, u"Printer 1"}, // public part
        {FUNCID_MODEL_NAME, u"Model X"},    // private part
        {1829, u"C:\\Jobs\\Out"},           // extension
        {5129, u"user-id"},                 // device data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ITEMDEF* def = item_FindDef(c.id);
        ASSERT_EQ(SetText(c.id, c.text, DWORD(2 * c.text.size() + 2)), ITEM_OK);
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        ASSERT_EQ(Get(c.id, &type, &size, &value), ITEM_OK);
        EXPECT_EQ(type, ITEMTYPE_STRING);
        EXPECT_EQ(size, def->size);
        EXPECT_EQ(reinterpret_cast<const BYTE*>(value), At(def));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(value)), c.text);
    }
    // The extension lies 1,576 bytes past the devmode's start.
    EXPECT_EQ(reinterpret_cast<BYTE*>(GetValueOf(1829)),
              reinterpret_cast<BYTE*>(&dm_) + DRVDEVMODE_SIZE + item_FindDef(1829)->offset);

    BYTE record[ITEM_REC92_SIZE];
    for (int i = 0; i < ITEM_REC92_SIZE; ++i) {
        record[i] = BYTE(i + 1);
    }
    const BYTE* recordPointer = record;
    ASSERT_EQ(item_SetValue(357, &dm_, &dd_, ITEMTYPE_REC92, ITEM_REC92_SIZE, &recordPointer),
              ITEM_OK);
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(Get(357, &type, &size, &value), ITEM_OK);
    EXPECT_EQ(type, ITEMTYPE_REC92);
    EXPECT_EQ(size, DWORD(ITEM_REC92_SIZE));
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(value), record, sizeof(record)), 0);
}

// A string never leaves its field: a longer one is cut and terminated inside
// it, and a field without a terminator is terminated before its pointer is
// handed out.
TEST_F(ItemAccess, StringsStayInsideTheirField) {
    ASSERT_TRUE(Load("vastaux.dll"));
    const ITEMDEF* def = item_FindDef(5130); // 10 bytes: four characters
    ASSERT_EQ(def->size, 10);
    BYTE* field = dd_.bytes + def->offset;
    std::memset(dd_.bytes, 0x5A, sizeof(dd_.bytes));
    ASSERT_EQ(SetText(5130, u"ABCDEFGHIJ", 22), ITEM_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(field)), u"ABCD");
    EXPECT_EQ(field[-1], 0x5A);
    EXPECT_EQ(field[def->size], 0x5A);

    // The size given bounds what is read of the source as well.
    ASSERT_EQ(SetText(5130, u"XYZ", 4), ITEM_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(field)), u"XY");

    std::memset(field, 'A', def->size); // no terminator anywhere
    ULONG_PTR text = GetValueOf(5130);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)).size(), 4u);
    EXPECT_EQ(field[def->size], 0x5A);
}

// The job text at devmode byte 693 is an ANSI text; it keeps its last two
// bytes zero so that no reader runs past it.
TEST_F(ItemAccess, AnsiJobTextIsBoundedToItsField) {
    ASSERT_TRUE(Load("vastaux.dll"));
    const char* text = "0123456789012345678901234567890123456789012345678901234567890";
    ASSERT_EQ(item_SetValue(329, &dm_, &dd_, ITEMTYPE_STRING, DWORD(std::strlen(text) + 1), &text),
              ITEM_OK);
    const char* stored = reinterpret_cast<const char*>(&dm_) + 693;
    EXPECT_EQ(std::string(stored), std::string(text, 48));
    EXPECT_EQ(reinterpret_cast<const char*>(GetValueOf(329)), stored);
    const char16_t empty[] = u"";
    const char16_t* emptyPointer = empty;
    ASSERT_EQ(item_SetValue(329, &dm_, &dd_, ITEMTYPE_STRING, 2, &emptyPointer), ITEM_OK);
    EXPECT_EQ(stored[0], 0);
}

// Installed options are bits of one flags word; the resolution pair is the
// two resolutions: writing it sets both (else the resolution would stay 0).
TEST_F(ItemAccess, OptionBitsAndTheResolutionPair) {
    ASSERT_TRUE(Load("vastaux.dll"));
    ASSERT_EQ(SetNumber(FUNCID_OPTION_DUPLEX, ITEMTYPE_INT32, 1), ITEM_OK);
    ASSERT_EQ(SetNumber(4101, ITEMTYPE_INT32, 7), ITEM_OK);
    DWORD flags = 0;
    std::memcpy(&flags, dd_.bytes + 8, 4);
    EXPECT_EQ(flags, (1u << 6) | (1u << 4));
    EXPECT_EQ(DWORD(GetValueOf(4101)), 1u);
    ASSERT_EQ(SetNumber(4101, ITEMTYPE_INT32, 0), ITEM_OK);
    std::memcpy(&flags, dd_.bytes + 8, 4);
    EXPECT_EQ(flags, 1u << 6);

    ASSERT_EQ(SetNumber(FUNCID_RESOLUTION, ITEMTYPE_DWORD, 0x0258012Cu), ITEM_OK); // 300 x 600
    EXPECT_EQ(SHORT(GetValueOf(FUNCID_PRINT_QUALITY)), 300);
    EXPECT_EQ(SHORT(GetValueOf(FUNCID_Y_RESOLUTION)), 600);
    ASSERT_EQ(SetNumber(FUNCID_Y_RESOLUTION, ITEMTYPE_INT16, 1200), ITEM_OK);
    EXPECT_EQ(DWORD(GetValueOf(FUNCID_RESOLUTION)), 0x04B0012Cu);
    EXPECT_EQ(SHORT(GetValueOf(FUNCID_COLOR)), 0) << "dmColor between them is untouched";
}

TEST_F(ItemAccess, LibraryRefusesWhatDoesNotFit) {
    ASSERT_TRUE(Load("vastaux.dll"));
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    EXPECT_EQ(Get(20000, &type, &size, &value), DMA_ERR_UNKNOWN);
    EXPECT_EQ(Get(289, &type, &size, &value), DMA_ERR_UNKNOWN) << "renumbered away";
    EXPECT_EQ(item_GetValue(7, nullptr, &dd_, &type, &size, &value), DMA_ERR_NO_BUFFER);
    EXPECT_EQ(item_GetValue(5129, &dm_, nullptr, &type, &size, &value), DMA_ERR_NO_BUFFER);
    EXPECT_EQ(Get(7, nullptr, &size, &value), DMA_ERR_ARGUMENT);
    EXPECT_EQ(SetText(7, u"x", 4), DMA_ERR_TYPE);
    EXPECT_EQ(SetNumber(5129, ITEMTYPE_INT32, 1), DMA_ERR_TYPE);
    EXPECT_EQ(item_SetValue(7, &dm_, &dd_, ITEMTYPE_FLOAT, 2, &value), DMA_ERR_TYPE);
    EXPECT_EQ(item_SetValue(7, &dm_, &dd_, ITEMTYPE_INT16, 2, nullptr), DMA_ERR_ARGUMENT);
}

// Without the library or its entry points every access reports 16, and the
// typed readers their failure values; the locally answered ids still work.
TEST_F(ItemAccess, MissingLibraryGives16) {
    EXPECT_FALSE(Load("nosuchaux.dll"));
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    EXPECT_EQ(Get(7, &type, &size, &value), ITEM_ERR_NOACCESS);
    EXPECT_EQ(SetNumber(7, ITEMTYPE_INT16, 1), ITEM_ERR_NOACCESS);
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, 7, ITEMTYPE_INT16), 0u);
    EXPECT_EQ(item_GetEffective(&dm_, &dd_, 7, ITEMTYPE_INT16), -1);
    EXPECT_EQ(item_GetApplicable(7, &dm_, &dd_, &type, &size, &value), ITEM_ERR_APPLICABLE);

    ASSERT_EQ(Get(FUNCID_LOCAL_THREE, &type, &size, &value), ITEM_OK);
    EXPECT_EQ(type, ITEMTYPE_UINT16);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(WORD(value), 3);
    ASSERT_EQ(Get(FUNCID_LOCAL_ZERO, &type, &size, &value), ITEM_OK);
    EXPECT_EQ(type, ITEMTYPE_INT32);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Get(FUNCID_LOCAL_THREE, nullptr, &size, &value), ITEM_ERR_NOACCESS);

    // A failed first load is not retried while a reference is held.
    EXPECT_TRUE(Load("vastaux.dll"));
    EXPECT_EQ(Get(7, &type, &size, &value), ITEM_ERR_NOACCESS);
}

// A library without the entry points, whose dma_GetValue throws.
TEST_F(ItemAccess, MissingEntryPointOrExceptionGives16) {
    ASSERT_TRUE(Load("auxprobe.dll"));
    WORD type = ITEMTYPE_STRING;
    DWORD size = 0;
    ULONG_PTR value = 0;
    EXPECT_EQ(Get(7, &type, &size, &value), ITEM_ERR_NOACCESS);
    EXPECT_EQ(type, ITEMTYPE_INT32) << "no pointer is formed after an exception";
    EXPECT_EQ(SetNumber(7, ITEMTYPE_INT16, 1), ITEM_ERR_NOACCESS);
}

TEST_F(ItemAccess, ReleaseUnloadsAtTheLastReference) {
    ASSERT_TRUE(Load("vastaux.dll"));
    ASSERT_TRUE(Load("vastaux.dll"));
    EXPECT_EQ(SetNumber(7, ITEMTYPE_INT16, 2), ITEM_OK);
    aux_Release();
    --references_;
    EXPECT_EQ(SetNumber(7, ITEMTYPE_INT16, 2), ITEM_OK);
    aux_Release();
    --references_;
    EXPECT_EQ(SetNumber(7, ITEMTYPE_INT16, 2), ITEM_ERR_NOACCESS);
}

TEST_F(ItemAccess, TypedReads) {
    ASSERT_TRUE(Load("vastaux.dll"));
    ASSERT_EQ(SetNumber(FUNCID_COPIES, ITEMTYPE_INT16, 3), ITEM_OK);
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, FUNCID_COPIES, ITEMTYPE_INT16), 3u);
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, FUNCID_COPIES, ITEMTYPE_INT32), 0u) << "size differs";
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, FUNCID_COPIES, ITEMTYPE_INT32B), 0u) << "type 10";
    EXPECT_EQ(item_GetTyped(nullptr, &dd_, FUNCID_COPIES, ITEMTYPE_INT16), 0u);
    ASSERT_EQ(SetText(FUNCID_FORM_NAME, u"A4", 6), ITEM_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(
                  item_GetTyped(&dm_, &dd_, FUNCID_FORM_NAME, ITEMTYPE_STRING))),
              u"A4");
    EXPECT_EQ(item_SetTyped(nullptr, &dd_, FUNCID_COPIES, ITEMTYPE_INT16, 2, 9), -1);
    EXPECT_EQ(item_SetTyped(&dm_, &dd_, FUNCID_COPIES, ITEMTYPE_INT16, 2, 9), 0);
    EXPECT_EQ(item_GetTyped(&dm_, &dd_, FUNCID_COPIES, ITEMTYPE_INT16), 9u);
}

// Items that do not apply to the colour and output settings read as 0.
TEST_F(ItemAccess, EffectiveValuesFollowTheControllingItems) {
    ASSERT_TRUE(Load("vastaux.dll"));
    struct Case {
        const char* what;
        WORD colourMode, select293, mode271, quality, jobToFile;
        WORD id;
        DWORD stored;
        LONG_PTR expected;
    };
    const Case cases[] = {
        {"1317 in black and white", 1, 2, 0, 0, 0, 1317, 5, 0},
        {"1317 in colour", 2, 2, 0, 0, 0, 1317, 5, 5},
        {"454 in colour", 2, 2, 0, 0, 0, 454, 3, 0},
        {"454 in black and white", 1, 2, 0, 0, 0, 454, 3, 3},
        {"273 when 293 selects 4", 2, 4, 0, 0, 0, 273, 9, 9},
        {"273 when 293 is 3", 2, 3, 0, 0, 0, 273, 9, 0},
        {"280 needs colour and 293", 1, 2, 0, 0, 0, 280, 6, 0},
        {"280 in colour with 293", 2, 2, 0, 0, 0, 280, 6, 6},
        {"1307 with 271 low byte 8", 2, 2, 0x308, 0, 0, 1307, 4, 4},
        {"1307 otherwise", 2, 2, 0x101, 0, 0, 1307, 4, 0},
        {"346 at 600 dpi", 2, 2, 0, 600, 0, 346, 8, 8},
        {"346 at 300 dpi", 2, 2, 0, 300, 0, 346, 8, 0},
        {"8205 for a job to file", 2, 2, 0, 0, 1, 8205, 0x1010903, 0x1010802},
        {"8205 otherwise", 2, 2, 0, 0, 0, 8205, 0x1010903, 0x1010903},
        {"an item without a rule", 1, 3, 0, 0, 0, 295, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetNumber(FUNCID_COLOR_MODE, ITEMTYPE_UINT16, c.colourMode), ITEM_OK);
        ASSERT_EQ(SetNumber(293, ITEMTYPE_UINT16, c.select293), ITEM_OK);
        ASSERT_EQ(SetNumber(271, ITEMTYPE_UINT16, c.mode271), ITEM_OK);
        ASSERT_EQ(SetNumber(FUNCID_PRINT_QUALITY, ITEMTYPE_INT16, c.quality), ITEM_OK);
        ASSERT_EQ(SetNumber(336, ITEMTYPE_UINT16, c.jobToFile), ITEM_OK);
        ASSERT_EQ(SetNumber(c.id, ITEMTYPE_DWORD, c.stored), ITEM_OK);
        EXPECT_EQ(item_GetEffective(&dm_, &dd_, c.id, 0), c.expected);
    }
    // A controlling item that cannot be read fails a rule (no device data:
    // 293 is fine, but the read of the item itself needs its buffer).
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    EXPECT_EQ(item_GetApplicable(1317, &dm_, &dd_, nullptr, &size, &value), ITEM_ERR_APPLICABLE);
    EXPECT_EQ(item_GetApplicable(5129, &dm_, nullptr, &type, &size, &value), ITEM_ERR_APPLICABLE);
}

TEST(ItemNumbering, OldIdsMapToCurrentItems) {
    struct Case {
        WORD old;
        WORD version;
        int known;
        WORD current;
    };
    const Case cases[] = {
        {1330, 20482, 1, 1330}, {1330, 21048, 1, 5918}, {1331, 20482, 1, 5929}, {1331, 0, 1, 5929},
        {565, 21048, 0, 0},     {448, 20482, 1, 448},   {448, 21048, 0, 0},     {289, 0, 1, 1832},
        {347, 0, 1, 1831},      {4105, 0, 1, 458},      {463, 0, 1, 4129},      {1026, 0, 1, 1333},
        {1673, 0, 1, 8214},     {1290, 0, 0, 0},        {14, 0, 1, 14},         {30, 0, 0, 0},
    };
    for (const Case& c : cases) {
        WORD current = 0xFFFF;
        EXPECT_EQ(item_ConvertOldFuncID(c.old, &current, c.version), c.known) << c.old;
        EXPECT_EQ(current, c.known ? c.current : 0xFFFF) << c.old;
        // The favourites file's name for the same mapping.
        WORD viaFileId = 0xFFFF;
        EXPECT_EQ(item_ConvertOldValue(c.old, &viaFileId, c.version), c.known ? TRUE : FALSE);
        EXPECT_EQ(viaFileId, current) << c.old;
    }
    // Every id an old numbering names is an item of the catalogue, and no
    // two old ids name the same item (in 20482 the current ids 1281-1330 map
    // to themselves beside their old names).
    for (WORD version : {WORD(0), WORD(20482)}) {
        std::vector<int> seen(65536, 0);
        for (DWORD old = 1; old <= 4118; ++old) {
            WORD current = 0;
            if (item_ConvertOldFuncID(WORD(old), &current, version)) {
                EXPECT_NE(item_FindDef(current), nullptr) << old << " -> " << current;
                if (version == 0) {
                    EXPECT_EQ(seen[current], 0)
                        << old << ", " << seen[current] << " -> " << current;
                }
                seen[current] = int(old);
            }
        }
    }
}

// Two values are "both on" only when each, read at its type's width, is 1.
TEST(ItemHandlers, CheckTwoValuesTruthTable) {
    struct Case {
        WORD typeA, typeB;
        ULONG_PTR a, b;
        int result;
    } cases[] = {
        {2, 2, 1, 1, 1},         {2, 2, 0, 1, 2},         {2, 2, 1, 0, 2},
        {2, 2, 2, 2, 2},         {2, 3, 0x10001, 1, 1},   {1, 2, 0x10001, 1, 2},
        {8, 8, 0x101, 0x201, 1}, {4, 1, 1, 0x100000001ull, 1},
    };
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_TRUE(hdl_CheckTwoValues(c.typeA, c.typeB, c.a, c.b, &result));
        EXPECT_EQ(result, c.result) << c.typeA << " " << c.a << " " << c.b;
    }
    EXPECT_TRUE(hdl_CheckTwoValues(2, 2, 1, 1, nullptr));
}

} // namespace
