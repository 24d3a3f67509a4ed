// The driver data reader on the generated models: opening and its failures,
// header and version text, general tables, string forms, records and their
// format-version gates, and bounds checks on damaged files.
#include "sandbox.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/services/mod.h"
#include "vast/host.h"

namespace fs = std::filesystem;

namespace {

fs::path ModelDir(const std::string& name) {
    return std::filesystem::path(vast::testing::BinaryDir()) / "models" / name;
}

std::u16string W(const fs::path& p) {
    return vast::Utf8ToUtf16(p.string());
}

std::u16string Text(LPCWSTR s) {
    return s ? std::u16string(s) : std::u16string(u"<null>");
}

struct SetCloser {
    DDDSET* set;
    ~SetCloser() { ddd_Close(set); }
};

DDDSET* OpenModel(const std::string& dir, const std::string& file) {
    return ddd_OpenPath(W(ModelDir(dir) / file).c_str());
}

// The driver library's module directory for a test: string libraries are
// looked for there.
struct DriverDirectory {
    explicit DriverDirectory(const fs::path& dir) {
        mod_Shutdown();
        mod_Init(nullptr, W(dir / "vastgfx.dll").c_str());
    }
    ~DriverDirectory() { mod_Shutdown(); }
};

} // namespace

TEST(DddReader, OpensGoodModelsAndRefusesBrokenHeadersAndMissingFiles) {
    struct Case {
        const char* dir;
        const char* file;
        bool opens;
    } cases[] = {
        {"TQ-X8050", "CVX8050.DDD", true},           // with its chained file
        {"OLD256", "OLD256.DDD", true},              // without one
        {"variants/no-colon", "CVX8050.DDD", false}, // version text without ':'
        {"variants/version-300", "CVX8050.DDD", false},
        {"variants/chained-missing", "CVX8050.DDD", false},
        {"variants/truncated-record", "CVX8050.DDD", true}, // fails at the record
        {"OLD256", "OLD256.DDX", false},                    // wrong extension
        {"OLD256", "NOSUCH.ddd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + "/" + c.file);
        DDDSET* set = OpenModel(c.dir, c.file);
        EXPECT_EQ(set != nullptr, c.opens);
        ddd_Close(set);
    }
    // The extension is compared without case.
    fs::path lower = fs::temp_directory_path() / ("ddd-ext-" + std::to_string(getpid()));
    fs::create_directories(lower);
    // A host folder outside the sandbox, for reading.
    vast::AllowHostFolder(lower.string(), vast::HostFolderUse::Read);
    fs::copy_file(ModelDir("OLD256") / "OLD256.DDD", lower / "old.Ddd",
                  fs::copy_options::overwrite_existing);
    DDDSET* set = ddd_OpenPath(W(lower / "old.Ddd").c_str());
    EXPECT_NE(set, nullptr);
    ddd_Close(set);
    fs::remove_all(lower);
}

TEST(DddReader, CloseReportsWhetherBothFilesWereLoaded) {
    EXPECT_TRUE(ddd_Close(OpenModel("TQ-X8050", "CVX8050.DDD")));
    EXPECT_FALSE(ddd_Close(OpenModel("OLD256", "OLD256.DDD")));
    EXPECT_FALSE(ddd_Close(nullptr));
}

TEST(DddReader, VersionTextParsing) {
    struct Case {
        const char* text;
        int ok;
        WORD major, minor, build;
    } cases[] = {
        {"V:1.2.3", DDD_OK, 1, 2, 3},
        {"DDD:255.255.65535", DDD_OK, 255, 255, 65535},
        {"V:300.1.1", DDD_ERR_ARG, 0, 0, 0},
        {"V:1.256.1", DDD_ERR_ARG, 0, 0, 0},
        {"V:1.2.65536", DDD_ERR_ARG, 0, 0, 0},
        {"V 1.2.3", DDD_ERR_ARG, 0, 0, 0},
        {"V:1.2", DDD_ERR_ARG, 0, 0, 0},
        {"V:99999999999999999999.1.1", DDD_ERR_ARG, 0, 0, 0},
        {"V:1.2.", DDD_ERR_ARG, 0, 0, 0},
        {"V:..", DDD_ERR_ARG, 0, 0, 0},
        {"V:1.", DDD_ERR_ARG, 0, 0, 0},
        {"V:", DDD_ERR_ARG, 0, 0, 0},
        {"V:..7", DDD_OK, 0, 0, 7},
        {"V:1.2.3 beta", DDD_OK, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WORD a = 0, b = 0, d = 0;
        ASSERT_EQ(ddd_ParseVersion(c.text, std::strlen(c.text), &a, &b, &d), c.ok);
        if (c.ok == DDD_OK) {
            EXPECT_EQ(a, c.major);
            EXPECT_EQ(b, c.minor);
            EXPECT_EQ(d, c.build);
        }
    }
    DDDSET* set = OpenModel("OLD256", "OLD256.DDD");
    ASSERT_NE(set, nullptr);
    SetCloser closer{set};
    EXPECT_EQ(set->main->headerVersion, ddd_MakeVersion(1, 2, 3));
    EXPECT_EQ(set->main->formatVersion, 256u); // big-endian at offset 92
}

TEST(DddReader, GeneralTablesAndFileNames) {
    DDDSET* set = OpenModel("TQ-X8050", "CVX8050.DDD");
    ASSERT_NE(set, nullptr);
    SetCloser closer{set};
    EXPECT_EQ(ddd_GetMaxCopies(set), 999);
    // Capability bits 18 (quoted job attributes) and 30 (encoded secrets).
    EXPECT_EQ(ddd_GetNumber(set->main, 26, 4, 0), 0x40040000u);
    // An index at the count fails; the number then reads 0.
    BYTE b[4];
    EXPECT_EQ(ddd_ReadElement(set->main, 4, 2, 1, b), DDD_ERR_ARG);
    EXPECT_EQ(ddd_GetNumber(set->main, 39, 4, 2), 0u);
    EXPECT_EQ(ddd_SeekTable(set->main, 42), DDD_ERR_ARG);

    LPWSTR name = nullptr;
    ASSERT_EQ(ddd_GetFileName(set->main, 3, &name), DDD_OK); // the job-language library
    EXPECT_EQ(Text(name), u"VASTJL.DLL");
    GlobalFree(name);
    ASSERT_EQ(ddd_GetFileName(set->main, 12, &name), DDD_OK);
    EXPECT_EQ(Text(name), u"VAST?SPRN.DLL");
    GlobalFree(name);
    ASSERT_EQ(ddd_GetFileName(set->main, 13, &name), DDD_OK);
    EXPECT_EQ(Text(name), u"VASTRPRM.DLL");
    GlobalFree(name);
    for (WORD bad : {14, 15, 25}) {
        EXPECT_EQ(ddd_GetFileName(set->main, bad, &name), DDD_ERR_ARG);
        EXPECT_EQ(name, nullptr);
    }
    ASSERT_EQ(ddd_GetRegistryBase(set->main, 1, &name), DDD_OK);
    EXPECT_EQ(Text(name), u"Software\\Corvane\\X8050\\Printers\\");
    GlobalFree(name);
    EXPECT_EQ(ddd_GetRegistryBase(set->main, 2, &name), DDD_ERR_ARG);
}

// Every general table of every generated model: its last element is read
// (by its own element size, or as a text), the index past it is refused.
TEST(DddReader, EveryTableAtItsLastElementAndOnePast) {
    DriverDirectory driver(ModelDir("TQ-X8050"));
    const std::pair<const char*, const char*> models[] = {{"TQ-X8050", "CVX8050.DDD"},
                                                          {"OLD256", "OLD256.DDD"}};
    for (const auto& [dir, file] : models) {
        DDDSET* set = OpenModel(dir, file);
        ASSERT_NE(set, nullptr) << dir;
        SetCloser closer{set};
        int tried = 0;
        for (WORD t = 0; t < DDD_GENERAL_TABLES; ++t) {
            BYTE fixed = 0, size = 0;
            ASSERT_TRUE(ddd_GetTableShape(t, &fixed, &size)) << t;
            const WORD count = ddd_GetTableCount(set->main, t);
            if (count == 0) {
                continue;
            }
            ++tried;
            for (WORD index : {WORD(count - 1), count}) {
                const bool inside = index < count;
                int rc;
                if (size != 0) {
                    std::vector<BYTE> element(size);
                    rc = ddd_ReadElement(set->main, t, size, index, element.data());
                } else {
                    LPWSTR s = nullptr;
                    rc = ddd_ReadString(set->main, t, index, &s);
                    EXPECT_EQ(s != nullptr, inside) << dir << " table " << t;
                    GlobalFree(s);
                }
                EXPECT_EQ(rc, inside ? DDD_OK : DDD_ERR_ARG)
                    << dir << " table " << t << " index " << index << " of " << count;
            }
        }
        EXPECT_GT(tried, 10) << dir;
    }
}

TEST(DddReader, StringForms) {
    DriverDirectory driverDirectory(ModelDir("OLD256"));
    DDDSET* set = OpenModel("OLD256", "OLD256.DDD");
    ASSERT_NE(set, nullptr);
    SetCloser closer{set};
    struct Case {
        WORD type, key;
        std::u16string name;
    } cases[] = {
        {14, 2, u""},                             // stored as the single byte 0xFF
        {14, 3, u"abc"},                          // stored as 9E 9D 9C FF
        {4, 8, u"Paper"},                         // inverted text
        {3, 4103, u"Seven \\ \"quoted\" \u00e9"}, // string 7 of the default library
        {3, 4130, u"Fallback"},                   // a library that is missing: the inverted text
    };
    for (const Case& c : cases) {
        DDDREC* rec = nullptr;
        ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, c.type, c.key, 0, &rec),
                  DDD_OK);
        EXPECT_EQ(Text(ddd_GetRecordName(rec)), c.name);
        ddd_ReleaseRecord(rec);
        ASSERT_EQ(ddd_GetRecord(DDD_READ_FULL, set->main, set->chained, c.type, c.key, &rec), DDD_OK);
        EXPECT_EQ(Text(ddd_GetRecordName(rec)), c.name);
        ddd_ReleaseRecord(rec);
    }
    // The bytes of "abc" in the file.
    BYTE fileNumber = 0;
    WORD key = 0;
    DWORD offset = 0;
    ASSERT_EQ(ddd_GetIndexEntry(set->main, 14, 3, &fileNumber, &key, &offset), DDD_OK);
    const BYTE expected[] = {4, 0, 0x9E, 0x9D, 0x9C, 0xFF};
    EXPECT_EQ(std::memcmp(set->main->data + offset + 6, expected, sizeof(expected)), 0);
    // A name that is empty is "not found" for the name-only reader.
    LPWSTR name = nullptr;
    EXPECT_EQ(ddd_ReadRecordName(set->main, set->chained, 4, 8, 2, &name), DDD_ERR_NOTFOUND);
    ASSERT_EQ(ddd_ReadRecordName(set->main, set->chained, 4, 8, 3, &name), DDD_OK);
    EXPECT_EQ(Text(name), u"abc");
    GlobalFree(name);
}

TEST(DddReader, RecordLookupsAndValues) {
    DDDSET* set = OpenModel("OLD256", "OLD256.DDD");
    ASSERT_NE(set, nullptr);
    SetCloser closer{set};
    DDDREC* rec = nullptr;
    // Option 3 of a feature with two options.
    EXPECT_EQ(ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, 3, 4103, 3, &rec),
              DDD_ERR_NOTFOUND);
    // Option 1 of 4103: a type 1 value stored as 0x7F reads as 1; option 2 has none.
    ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, 3, 4103, 1, &rec), DDD_OK);
    auto* opt = reinterpret_cast<DDDREC_OPTION*>(rec);
    EXPECT_EQ(opt->hdr.type, 13);
    EXPECT_EQ(opt->value.size, 4u);
    EXPECT_EQ(*static_cast<DWORD*>(opt->value.value), 1u);
    ddd_ReleaseRecord(rec);
    ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, 3, 4103, 2, &rec), DDD_OK);
    EXPECT_EQ(reinterpret_cast<DDDREC_OPTION*>(rec)->value.count, 0);
    EXPECT_EQ(reinterpret_cast<DDDREC_OPTION*>(rec)->value.value, nullptr);
    ddd_ReleaseRecord(rec);
    // Unknown record type; position 0; position past the count.
    EXPECT_EQ(ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, 2, 1, 0, &rec),
              DDD_ERR_NOTFOUND);
    EXPECT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, 10, 0, &rec),
              DDD_ERR_ARG);
    EXPECT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, 10, 4, &rec),
              DDD_ERR_NOTFOUND);
    EXPECT_EQ(ddd_GetRecordCount(set->main, 10), 3);

    // An array reference of element type 10 with five elements expands to an
    // owned array of five 32-bit values.
    ASSERT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, 8, 1, &rec), DDD_OK);
    auto* rule = reinterpret_cast<DDDREC_RULE*>(rec);
    ASSERT_EQ(rule->subject.value.type, DDD_VALUE_ARRAYREF);
    ASSERT_EQ(ddd_LoadValueArray(set->main, &rule->subject), DDD_OK);
    EXPECT_EQ(rule->subject.value.type, 10);
    EXPECT_EQ(rule->subject.value.size, 4u);
    EXPECT_EQ(rule->subject.value.count, 5);
    EXPECT_TRUE(rule->subject.value.owned);
    const LONG expected[] = {1, -2, 3, -4, 5};
    EXPECT_EQ(std::memcmp(rule->subject.value.value, expected, sizeof(expected)), 0);
    ddd_ReleaseRecord(rec);

    // A device font read in mode 0 has no font data.
    ASSERT_EQ(ddd_GetRecordByIndex(DDD_READ_SHORT, set->main, set->chained, 11, 1, &rec), DDD_OK);
    EXPECT_EQ(ddd_GetFontDataSize(rec), 0u);
    ddd_ReleaseRecord(rec);
    ASSERT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, 11, 1, &rec), DDD_OK);
    EXPECT_GT(ddd_GetFontDataSize(rec), 87u);
    LPCWSTR alias = nullptr;
    EXPECT_EQ(ddd_GetFontAlias(rec, 2, &alias), DDD_OK);
    EXPECT_EQ(Text(alias), u"Five");
    EXPECT_EQ(ddd_GetFontAlias(rec, 3, &alias), DDD_ERR_NOTFOUND);
    ddd_ReleaseRecord(rec);
}

namespace {

// The old model's bytes, with a helper to patch them and open the copy.
struct PatchedModel {
    std::vector<BYTE> bytes;
    fs::path dir;
    PatchedModel() {
        std::ifstream in(ModelDir("OLD256") / "OLD256.DDD", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        dir = fs::temp_directory_path() / ("ddd-patch-" + std::to_string(getpid()));
        fs::create_directories(dir);
        // A host folder outside the sandbox, for reading.
        vast::AllowHostFolder(dir.string(), vast::HostFolderUse::Read);
    }
    ~PatchedModel() { fs::remove_all(dir); }
    DDDSET* Open(const std::vector<BYTE>& data) {
        fs::path file = dir / "PATCH.DDD";
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return ddd_OpenPath(W(file).c_str());
    }
    // File offset of a record: its index entry.
    DWORD RecordOffset(WORD type, WORD position) {
        DDDSET* set = Open(bytes);
        BYTE file = 0;
        WORD key = 0;
        DWORD offset = 0;
        EXPECT_EQ(ddd_GetIndexEntry(set->main, type, position, &file, &key, &offset), DDD_OK);
        ddd_Close(set);
        return offset;
    }
};

WORD Le16(const std::vector<BYTE>& b, size_t at) {
    return WORD(b[at] | b[at + 1] << 8);
}

// Replaces a stored (inverted) text by another of at most the same length,
// padded with NULs so that no offset moves.
void ReplaceText(std::vector<BYTE>& bytes, const std::string& from, const std::string& to) {
    ASSERT_LE(to.size(), from.size());
    std::vector<BYTE> pattern;
    for (char c : from + '\0') {
        pattern.push_back(BYTE(~BYTE(c)));
    }
    auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, bytes.end()) << from;
    std::string padded = to + std::string(from.size() + 1 - to.size(), '\0');
    for (char c : padded) {
        *at++ = BYTE(~BYTE(c));
    }
}

} // namespace

// A typed value stored shorter than its type is malformed, as an in-place
// array of elements narrower than their type is: both were handed out short.
TEST(DddReader, ValuesShorterThanTheirTypeAreRefused) {
    PatchedModel model;
    // The value of the first option of the paper feature (type 2, 2 bytes):
    // after size and key, the name, the link type and key, the reference key
    // and two rule lists.
    DWORD at = model.RecordOffset(DDDREC_TYPE_DMOPTION, 1) + 6;
    at += 2 + Le16(model.bytes, at);
    at += 6;
    for (int list = 0; list < 2; ++list) {
        at += 4 + (model.bytes[at] | model.bytes[at + 1] << 8);
    }
    ASSERT_EQ(model.bytes[at], 2);
    ASSERT_EQ(Le16(model.bytes, at + 1), 2);
    struct Case {
        BYTE type;
        WORD size;
        int err;
    } cases[] = {
        {2, 1, DDD_ERR_ARG}, {3, 1, DDD_ERR_ARG},  {4, 3, DDD_ERR_ARG},   {5, 3, DDD_ERR_ARG},
        {7, 3, DDD_ERR_ARG}, {10, 3, DDD_ERR_ARG}, {128, 1, DDD_ERR_ARG}, {2, 2, DDD_OK},
        {8, 1, DDD_OK},      {1, 1, DDD_OK},       {9, 1, DDD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        std::vector<BYTE> bytes = model.bytes;
        bytes[at] = c.type;
        bytes[at + 1] = BYTE(c.size);
        bytes[at + 2] = BYTE(c.size >> 8);
        DDDSET* set = model.Open(bytes);
        ASSERT_NE(set, nullptr);
        DDDREC* rec = nullptr;
        EXPECT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_DMOPTION,
                                       1, &rec),
                  c.err);
        EXPECT_EQ(rec != nullptr, c.err == DDD_OK);
        ddd_ReleaseRecord(rec);
        ddd_Close(set);
    }

    // The array "codes" (element type 2, three elements of 2 bytes) with its
    // element size cut to 1.
    DWORD array = model.RecordOffset(DDDREC_TYPE_ARRAY, 3) + 6;
    ASSERT_EQ(model.bytes[array + 2], 2);
    ASSERT_EQ(Le16(model.bytes, array + 3), 2);
    for (WORD size : {2, 1}) {
        std::vector<BYTE> bytes = model.bytes;
        bytes[array + 3] = BYTE(size);
        DDDSET* set = model.Open(bytes);
        ASSERT_NE(set, nullptr);
        WORD position = 3;
        DDDCOND item = {};
        item.value.type = DDD_VALUE_ARRAYREF;
        item.value.size = 2;
        item.value.value = &position;
        EXPECT_EQ(ddd_LoadValueArray(set->main, &item), size == 2 ? DDD_OK : DDD_ERR_ARG) << size;
        if (size == 2) {
            EXPECT_EQ(item.value.type, 2);
            EXPECT_EQ(item.value.count, 3);
        }
        ddd_FreeValue(&item.value);
        ddd_Close(set);
    }
}

// Names the data file gives for files beside the driver are plain file
// names: a folder, "..", a drive or a server are refused, for the file-name
// entries and for the string libraries (which load as data only).
TEST(DddReader, FileAndLibraryNamesWithAFolderOrDriveAreRefused) {
    PatchedModel model;
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {{"B.DLL", true},     {"..\\AB", false}, {"a/b.d", false}, {"C:A.D", false},
                 {"\\\\s\\x", false}, {"..", false},     {".", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = model.bytes;
        ReplaceText(bytes, "A.DLL", c.name); // entry 6, element 0 of table 36
        DDDSET* set = model.Open(bytes);
        ASSERT_NE(set, nullptr);
        LPWSTR name = nullptr;
        EXPECT_EQ(ddd_GetFileName(set->main, 6, &name), c.plain ? DDD_OK : DDD_ERR_ARG);
        EXPECT_EQ(name != nullptr, c.plain);
        GlobalFree(name);
        ddd_Close(set);
    }

    // A default string library named "..\\STR.DLL": a string file of that
    // name lies both beside the driver and in the folder above it, and
    // neither is loaded; references read as their inverted text.
    fs::path drv = model.dir / "drv";
    fs::create_directories(drv);
    for (const fs::path& dir : {model.dir, drv}) {
        std::ofstream(dir / "str.strings") << "5=Five\n7=Seven\n";
    }
    std::vector<BYTE> bytes = model.bytes;
    ReplaceText(bytes, "OLDSTR.DLL", "..\\STR.DLL");
    DriverDirectory driverDirectory(drv);
    DDDSET* set = model.Open(bytes);
    ASSERT_NE(set, nullptr);
    DDDREC* rec = nullptr;
    ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, 3, 4103, 0, &rec), DDD_OK);
    LPCWSTR name = ddd_GetRecordName(rec);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::u16string(name), u"Seven");
    ddd_ReleaseRecord(rec);
    ddd_Close(set);
}

// References resolve only while the default string library loads: without
// it, a reference to another library reads as its inverted text too, and
// the same whether or not a reference to the default library came first.
TEST(DddReader, WithoutTheDefaultStringLibraryNoReferenceResolves) {
    PatchedModel model;
    fs::path drv = model.dir / "drv";
    fs::create_directories(drv);
    fs::copy_file(ModelDir("OLD256") / "oldstr.strings", drv / "oldstr.strings");
    std::ofstream(drv / "twostr.strings") << "9=Nine\n";
    DriverDirectory driverDirectory(drv);
    struct Case {
        const char* library1;
        const char16_t* name4130; // library 2, string 9
    } cases[] = {{"OLDSTR.DLL", u"Nine"}, {"NOSTR.DLL", u"Fallback"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library1);
        std::vector<BYTE> bytes = model.bytes;
        ReplaceText(bytes, "GONESTR.DLL", "TWOSTR.DLL");
        ReplaceText(bytes, "OLDSTR.DLL", c.library1);
        for (bool defaultFirst : {false, true}) {
            DDDSET* set = model.Open(bytes);
            ASSERT_NE(set, nullptr);
            DDDREC* rec = nullptr;
            if (defaultFirst) {
                ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, 3, 4103, 0, &rec),
                          DDD_OK);
                ddd_ReleaseRecord(rec);
            }
            ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, 3, 4130, 0, &rec),
                      DDD_OK);
            EXPECT_EQ(Text(ddd_GetRecordName(rec)), c.name4130) << defaultFirst;
            ddd_ReleaseRecord(rec);
            ddd_Close(set);
        }
    }
}

// Accessors gate on the format version of the record's own file: with an old
// file opened last, the newer files' records keep their newer fields.
TEST(DddReader, FormatGatesFollowTheRecordsOwnFile) {
    DDDSET* current = OpenModel("TQ-X8050", "CVX8050.DDD");
    DDDSET* old = OpenModel("OLD256", "OLD256.DDD");
    ASSERT_NE(current, nullptr);
    ASSERT_NE(old, nullptr);
    SetCloser c1{current}, c2{old};
    ASSERT_EQ(ddd_GetProcessFormatVersion(), 256u);

    DDDREC* rec = nullptr;
    BYTE byte = 0;
    DDDSIZE a = {}, b = {};
    ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, current->main, current->chained, 10, 256, 0, &rec),
              DDD_OK);
    ASSERT_EQ(ddd_GetPaperExtra(rec, &byte, &b, &a), DDD_OK);
    EXPECT_EQ(byte, 2);
    EXPECT_EQ(a.cx, 900);
    EXPECT_EQ(b.cy, 4318);
    WORD word = 0;
    EXPECT_EQ(ddd_GetRecordExtraWord(rec, &word), DDD_OK); // 5632 >= 1280
    ddd_ReleaseRecord(rec);
    ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, current->main, current->chained, 5, 4, 0, &rec),
              DDD_OK);
    EXPECT_EQ(ddd_GetTrayByte(rec, &byte), DDD_OK);
    EXPECT_EQ(byte, 0);
    ddd_ReleaseRecord(rec);
    // The font lives in the chained file (format 1024): its value list is read.
    ASSERT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, current->main, current->chained, 11, 1, &rec),
              DDD_OK);
    EXPECT_EQ(rec->fileNumber, DDD_FILE_CHAINED);
    EXPECT_EQ(rec->formatVersion, 1024u);
    EXPECT_EQ(ddd_GetValueListCount(rec), 1);
    ddd_ReleaseRecord(rec);

    // The old file's paper has no extra pairs and no second word.
    ASSERT_EQ(ddd_ReadRecord(DDD_READ_FULL, old->main, old->chained, 10, 9, 0, &rec), DDD_OK);
    EXPECT_EQ(ddd_GetPaperExtra(rec, &byte, &b, &a), DDD_ERR_ARG);
    EXPECT_EQ(ddd_GetRecordExtraWord(rec, &word), DDD_ERR_ARG);
    ddd_ReleaseRecord(rec);
}

// Every prefix of a data file either fails to open or fails its lookups
// cleanly; nothing reads past the copy (the sanitizers watch).
TEST(DddReader, TruncatedFilesNeverReadPastTheCopy) {
    std::ifstream in(ModelDir("OLD256") / "OLD256.DDD", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 1000u);
    fs::path dir = fs::temp_directory_path() / ("ddd-cut-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A host folder outside the sandbox, for reading.
    vast::AllowHostFolder(dir.string(), vast::HostFolderUse::Read);
    fs::path file = dir / "CUT.DDD";
    const WORD types[] = {3,  4,  5,  6,  17, 7,  8,  9,  10, 11, 12,
                          13, 14, 15, 16, 18, 19, 20, 21, 22, 23};
    // Every record's type and key in the whole file, to look up by key in
    // each prefix as well.
    std::vector<std::pair<WORD, WORD>> keys;
    {
        DDDSET* whole = OpenModel("OLD256", "OLD256.DDD");
        ASSERT_NE(whole, nullptr);
        SetCloser closer{whole};
        for (WORD t : types) {
            WORD count = ddd_GetRecordCount(whole->main, t);
            for (WORD p = 1; p <= count; ++p) {
                BYTE fileNumber = 0;
                WORD key = 0;
                DWORD offset = 0;
                if (ddd_GetIndexEntry(whole->main, t, p, &fileNumber, &key, &offset) == DDD_OK) {
                    keys.emplace_back(t, key);
                }
            }
        }
    }
    ASSERT_FALSE(keys.empty());
    int opened = 0;
    for (size_t n = 0; n < bytes.size(); n += (n < 300 ? 1 : 3)) {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), n);
        DDDSET* set = ddd_OpenPath(W(file).c_str());
        if (!set) {
            continue;
        }
        ++opened;
        for (WORD t : types) {
            WORD count = ddd_GetRecordCount(set->main, t);
            for (WORD p = 1; p <= count; ++p) {
                DDDREC* rec = nullptr;
                if (ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, t, p, &rec) ==
                    DDD_OK) {
                    ddd_ReleaseRecord(rec);
                }
            }
        }
        for (const auto& [t, key] : keys) {
            DDDREC* rec = nullptr;
            const int err = ddd_ReadRecord(DDD_READ_FULL, set->main, set->chained, t, key, 0, &rec);
            ASSERT_TRUE(err == DDD_OK || err == DDD_ERR_ARG || err == DDD_ERR_NOTFOUND)
                << "cut at " << n << ", type " << t << ", key " << key << ": " << err;
            if (err == DDD_OK) {
                EXPECT_EQ(rec->key, key);
                ddd_ReleaseRecord(rec);
            }
        }
        for (WORD table = 0; table < 42; ++table) {
            LPWSTR s = ddd_GetString(set->main, table, 0);
            GlobalFree(s);
        }
        ddd_Close(set);
    }
    EXPECT_GT(opened, 0);
    fs::remove_all(dir);
}

// A set opened again while its files are unchanged may share the bytes read
// before; whatever it shares, every open reads the files as they are then.
TEST(DddReader, ASetOpenedAgainReadsItsFilesAsTheyAreNow) {
    fs::path dir = fs::temp_directory_path() / ("ddd-again-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    vast::AllowHostFolder(dir.string(), vast::HostFolderUse::Read);
    for (const char* name : {"CAPS.DDD", "CAPS2.DDD"}) {
        fs::copy_file(ModelDir("CAPS") / name, dir / name);
    }
    const fs::path main = dir / "CAPS.DDD", chained = dir / "CAPS2.DDD";
    auto contents = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), {});
    };
    auto write = [](const fs::path& p, const std::vector<BYTE>& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    auto age = [](const fs::path& p, int hours) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(hours));
    };
    auto reads = [&](DDDSET* set) {
        std::vector<BYTE> m = contents(main), c = contents(chained);
        return set && set->main->size == m.size() && set->chained->size == c.size() &&
               std::memcmp(set->main->data, m.data(), m.size()) == 0 &&
               std::memcmp(set->chained->data, c.data(), c.size()) == 0;
    };
    auto open = [&] { return ddd_OpenPath(W(main).c_str()); };

    age(main, 1);
    age(chained, 1);
    DDDSET* first = open();
    SetCloser closeFirst{first};
    ASSERT_TRUE(reads(first));
    DDDSET* again = open();
    SetCloser closeAgain{again};
    EXPECT_TRUE(reads(again));
    // Unchanged and written long ago: the bytes are shared.
    EXPECT_EQ(again->main->data, first->main->data);
    EXPECT_EQ(again->chained->data, first->chained->data);
    const std::vector<BYTE> before = contents(main);

    // Rewritten in place at the same size.
    std::vector<BYTE> changed = before;
    changed[1] ^= 0x55;
    write(main, changed);
    age(main, 2);
    DDDSET* rewritten = open();
    SetCloser closeRewritten{rewritten};
    EXPECT_TRUE(reads(rewritten));
    // A set already open keeps what it read.
    EXPECT_EQ(std::memcmp(first->main->data, before.data(), before.size()), 0);

    // Replaced by another file of the same size and time.
    auto stamp = fs::last_write_time(main);
    std::vector<BYTE> other = changed;
    other[2] ^= 0x33;
    fs::path fresh = dir / "fresh.tmp";
    write(fresh, other);
    fs::last_write_time(fresh, stamp);
    fs::rename(fresh, main);
    DDDSET* replaced = open();
    SetCloser closeReplaced{replaced};
    EXPECT_TRUE(reads(replaced));

    // Written just now: read every time.
    write(main, before);
    DDDSET* recent = open();
    SetCloser closeRecent{recent};
    EXPECT_TRUE(reads(recent));
    DDDSET* recentAgain = open();
    SetCloser closeRecentAgain{recentAgain};
    EXPECT_TRUE(reads(recentAgain));
    EXPECT_NE(recentAgain->main->data, recent->main->data);
    fs::remove_all(dir);
}

TEST(DddReader, VariantsFailWhereExpected) {
    DDDSET* set = OpenModel("variants/truncated-record", "CVX8050.DDD");
    ASSERT_NE(set, nullptr);
    SetCloser closer{set};
    DDDREC* rec = nullptr;
    WORD count = ddd_GetRecordCount(set->main, DDDREC_TYPE_RESMAP);
    ASSERT_GE(count, 1);
    EXPECT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_RESMAP,
                                   count, &rec),
              DDD_ERR_ARG);
    EXPECT_EQ(rec, nullptr);

    DDDSET* old = OpenModel("variants/type19-old", "CVX8050.DDD");
    ASSERT_NE(old, nullptr);
    SetCloser closer2{old};
    EXPECT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, old->main, old->chained, 19, 1, &rec),
              DDD_ERR_ARG);
}
