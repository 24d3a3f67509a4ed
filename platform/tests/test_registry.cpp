/*
 * Drives the Win32 registry calls against a registry kept in a file under the sandbox root,
 * checking the codes they return and the state they leave. A test makes keys through the fixture's
 * helpers, changes them, and reads them back by query or enumeration. Where persistence matters, a
 * reload comes between writing and reading, so the answer comes from the file and not from the
 * tree in memory. One test forks, so that two processes write to the same registry at once. Write
 * refusals and faults are switched on only after the keys they concern have been made.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class RegistryTest : public SandboxTest {
  protected:
    // Makes any missing keys along the path as well, and opens the last one with full access. The
    // caller owns the handle and closes it. A failure is recorded but does not stop the test.
    HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition),
            ERROR_SUCCESS);
        return k;
    }
    // The view need not end in a terminator, so the text is copied to a string that does. The size
    // is in bytes and counts the terminator: four characters give (4 + 1) * 2 = 10.
    static LONG SetText(HKEY k, const char16_t* name, std::u16string_view text) {
        std::u16string t(text);
        return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                              DWORD((t.size() + 1) * 2));
    }
    // Hands back the code unchecked, because several tests expect a refusal here.
    static LONG SetDword(HKEY k, const char16_t* name, DWORD v) {
        return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
    static std::vector<std::u16string> SubKeys(HKEY k) {
        std::vector<std::u16string> out;
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            // The call reads n as the room in characters and overwrites it with the name's length,
            // so it has to be set again for every index.
            DWORD n = 256;
            LONG e = RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
            if (e == ERROR_NO_MORE_ITEMS) {
                return out;
            }
            EXPECT_EQ(e, ERROR_SUCCESS);
            out.emplace_back(name, n);
        }
    }
    // Lists names in the registry's own enumeration order, unsorted, so that callers can check
    // that order. The default value appears as an empty name.
    static std::vector<std::u16string> ValueNames(HKEY k) {
        std::vector<std::u16string> out;
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            DWORD n = 256;
            LONG e = RegEnumValueW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
            if (e == ERROR_NO_MORE_ITEMS) {
                return out;
            }
            EXPECT_EQ(e, ERROR_SUCCESS);
            out.emplace_back(name, n);
        }
    }
    // Decimal digits are ASCII, so widening them one by one gives valid UTF-16: prefix "child" and
    // 7 make "child7".
    static std::u16string Numbered(std::u16string_view prefix, int i) {
        std::string digits = std::to_string(i);
        return std::u16string(prefix) + std::u16string(digits.begin(), digits.end());
    }
    // Drops the cached tree so that the next call reads the file again.
    void Reload() { vast::testing::SetSandboxRoot(Root()); }
};

TEST_F(RegistryTest, CreateReportsDispositionAndNamesIgnoreCase) {
    DWORD d = 0;
    HKEY a = Create(HKEY_CURRENT_USER, u"Software\\Vast\\Test", &d);
    EXPECT_EQ(d, DWORD(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetDword(a, u"Count", 7), ERROR_SUCCESS);
    HKEY b = Create(HKEY_CURRENT_USER, u"SOFTWARE\\vast\\TEST\\", &d); // trailing '\' is fine
    EXPECT_EQ(d, DWORD(REG_OPENED_EXISTING_KEY));
    DWORD v = 0, size = 4, type = 0;
    EXPECT_EQ(RegQueryValueExW(b, u"COUNT", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(type, DWORD(REG_DWORD));

    HKEY c = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vast\\Missing", 0, KEY_READ, &c),
              ERROR_FILE_NOT_FOUND);
    // A failed open leaves the caller's handle as it was, here null.
    EXPECT_EQ(c, nullptr);
    // A leading backslash is a malformed path, told apart from a key that does not exist.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &c), ERROR_BAD_PATHNAME);
    // Handles are small ids, not addresses.
    EXPECT_LT(reinterpret_cast<uintptr_t>(a), 0x80000000u);
    EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    // The first close ended this id, so closing it again is reported and not ignored.
    EXPECT_EQ(RegCloseKey(b), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryValueSizeConventions) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vast");
    ASSERT_EQ(SetText(k, u"Path", u"C:\\x"), ERROR_SUCCESS); // 10 bytes with terminator
    BYTE buf[16];
    DWORD type, size;

    size = 0; // size query without a buffer
    EXPECT_EQ(RegQueryValueExW(k, u"Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    size = 9; // one byte short: the size needed comes back, nothing is copied
    // The marker differs from the first byte of the stored text ('C', 0x43), so a partial copy
    // would show in buf[0].
    std::fill(std::begin(buf), std::end(buf), 0xAB);
    EXPECT_EQ(RegQueryValueExW(k, u"Path", nullptr, &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buf[0], 0xAB);
    size = 10;
    EXPECT_EQ(RegQueryValueExW(k, u"Path", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"C:\\x");
    // With a buffer but no size, the call cannot know how much room there is, so it refuses.
    EXPECT_EQ(RegQueryValueExW(k, u"Path", nullptr, nullptr, buf, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(k, u"Nope", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The default value ("" and null name) is a value like any other.
    ASSERT_EQ(SetDword(k, nullptr, 3), ERROR_SUCCESS);
    // Written under a null name and read back under "": both reach the same value.
    size = 4;
    DWORD v = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 3u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, EnumerationOrder) {
    // Subkeys: upper-cased code-unit order whatever the creation order ('_'
    // sorts after the letters), with the case they were created with.
    HKEY k = Create(HKEY_CURRENT_USER, u"Order");
    // Upper-casing matters for '_' (0x5F): it comes after 'Z' (0x5A) but before 'a' (0x61), so
    // comparing in lower case would put "_under" first. A name that is a prefix of another sorts
    // before it, hence a, Alpha, ALPHA2.
    for (auto n : {u"beta", u"_under", u"Alpha", u"gamma", u"ALPHA2", u"a"}) {
        RegCloseKey(Create(k, n));
    }
    EXPECT_EQ(SubKeys(k), (std::vector<std::u16string>{u"a", u"Alpha", u"ALPHA2", u"beta", u"gamma",
                                                       u"_under"}));

    // Values: the order first set; resetting keeps the place, deleting closes
    // the gap.
    for (auto n : {u"z", u"m", u"a", u"q"}) {
        ASSERT_EQ(SetDword(k, n, 1), ERROR_SUCCESS);
    }
    // "M" finds the existing "m" and keeps both its place and its spelling. Deleting "A" then
    // removes "a", so z, m, a, q becomes z, m, q.
    ASSERT_EQ(SetDword(k, u"M", 2), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(k, u"A"), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(k), (std::vector<std::u16string>{u"z", u"m", u"q"}));

    // A name that does not fit the buffer (room counts the terminator).
    WCHAR name[8];
    // Index 1 is "Alpha": five characters need room for six with the terminator, so 5 fails and 6
    // succeeds. On success n comes back as 5, without the terminator.
    DWORD n = 5;
    EXPECT_EQ(RegEnumKeyExW(k, 1, name, &n, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA); // "Alpha"
    n = 6;
    EXPECT_EQ(RegEnumKeyExW(k, 1, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(n, 5u);
    // Value data that does not fit: the size needed.
    BYTE data[2];
    DWORD cb = 2;
    // The name "z" fits easily, so only the two-byte data buffer can cause the error. The DWORD
    // needs four.
    n = 8;
    EXPECT_EQ(RegEnumValueW(k, 0, name, &n, nullptr, nullptr, data, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 4u);

    DWORD subKeys = 0, values = 0, maxKey = 0, maxData = 0;
    EXPECT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, &maxKey, nullptr, &values,
                               nullptr, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 6u);
    // The longest subkey name is "ALPHA2", six characters with the terminator left out.
    EXPECT_EQ(maxKey, 6u);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxData, 4u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, PersistsAcrossReloadWithOddNamesAndData) {
    // Only the backslash separates keys, so the slashes, colon, percent sign and final space all
    // belong to the last key's name.
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Ambe Kessa\\TempFile\\c:/temp/a%b.tmp ");
    // Names that a line-based text file could easily spoil: empty, with a percent sign, a newline,
    // outer blanks or characters beyond ASCII. Each is stored with its own index as data, so
    // swapped names would show up as wrong numbers.
    const std::u16string odd[] = {u"",           u"100%",         u"line\nbreak",
                                  u"trailing  ", u"\u65e5\u672c", u" lead"};
    for (size_t i = 0; i < std::size(odd); ++i) {
        ASSERT_EQ(SetDword(k, odd[i].c_str(), DWORD(i)), ERROR_SUCCESS);
    }
    // Includes a zero byte, a newline (0x0A) and a percent sign (0x25), so the data must survive
    // as bytes and not as text.
    const BYTE bin[] = {0x00, 0xFF, 0x0A, 0x25};
    ASSERT_EQ(RegSetValueExW(k, u"bin", 0, REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, u"empty", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
    ASSERT_TRUE(std::filesystem::exists(vast::testing::RegistryFilePath()));

    Reload();
    // A handle from before the reload refers to a tree that is gone.
    DWORD v, size = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"bin", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    RegCloseKey(k);

    HKEY r = nullptr;
    // Opened in a different case from the one used to create it, so the reloaded tree must ignore
    // case too.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\ambe kessa\\tempfile\\C:/TEMP/A%B.TMP ",
                            0, KEY_READ, &r),
              ERROR_SUCCESS);
    // The order in which values were first set has to survive the file as well.
    EXPECT_EQ(ValueNames(r), (std::vector<std::u16string>{odd[0], odd[1], odd[2], odd[3], odd[4],
                                                          odd[5], u"bin", u"empty"}));
    for (size_t i = 0; i < std::size(odd); ++i) {
        size = 4;
        ASSERT_EQ(RegQueryValueExW(r, odd[i].c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v),
                                   &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(v, i);
    }
    BYTE back[8];
    DWORD type = 0;
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExW(r, u"bin", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(std::vector<BYTE>(back, back + size),
              std::vector<BYTE>(std::begin(bin), std::end(bin)));
    // Starts at a wrong size, so the zero checked below can only have come from the call.
    size = 99;
    EXPECT_EQ(RegQueryValueExW(r, u"empty", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, DWORD(REG_NONE));
    RegCloseKey(r);

    // Each sandbox has its own registry.
    std::string other = Root() + "/other";
    vast::testing::SetSandboxRoot(other);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Ambe Kessa", 0, KEY_READ, &r),
              ERROR_FILE_NOT_FOUND);
    vast::testing::SetSandboxRoot(Root());
}

// Every process of one root shares the registry, as on Windows: a change one
// process makes is seen by the others, through the handles they hold open,
// and two processes writing at once lose neither's changes.
TEST_F(RegistryTest, ProcessesShareOneRegistry) {
    HKEY shared = Create(HKEY_CURRENT_USER, u"Software\\Shared");
    // The parent keeps this handle open while the child deletes the key, to see the deletion
    // arrive through it.
    HKEY gone = Create(shared, u"Gone");
    ASSERT_EQ(SetDword(shared, u"before", 1), ERROR_SUCCESS);
    constexpr int kEach = 60;
    // The pipe holds the child back until the parent is about to write, so that the two loops
    // overlap.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the test framework's and the process's normal
    // shutdown. A failed check in the child would not reach the parent's results, so each stage
    // has its own exit code, 2 to 5.
    if (child == 0) {
        char c;
        if (read(go[0], &c, 1) != 1) {
            _exit(2);
        }
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_ALL_ACCESS, &k)) {
            _exit(3);
        }
        for (int i = 0; i < kEach; ++i) {
            std::u16string name = Numbered(u"child", i);
            if (SetDword(k, name.c_str(), DWORD(i)) != ERROR_SUCCESS) {
                _exit(4);
            }
        }
        HKEY made = nullptr;
        // Both calls return zero on success, so a nonzero result from either one ends the child
        // with 5. The deletion is tried only if the creation worked.
        if (RegCreateKeyExW(k, u"FromChild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made,
                            nullptr) ||
            RegDeleteKeyW(k, u"Gone")) {
            _exit(5);
        }
        _exit(0);
    }
    ASSERT_EQ(write(go[1], "x", 1), 1);
    for (int i = 0; i < kEach; ++i) {
        std::u16string name = Numbered(u"parent", i);
        ASSERT_EQ(SetDword(shared, name.c_str(), DWORD(i)), ERROR_SUCCESS);
    }
    int status = -1;
    // Waiting here ensures that the child has made all its changes before the parent looks at
    // them.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    close(go[0]);
    close(go[1]);

    auto expectAll = [&](HKEY k) {
        std::vector<std::u16string> names = ValueNames(k);
        // How the two processes' writes interleave differs between runs, so both lists are sorted
        // first. A full match is 1 + 60 + 60 = 121 names.
        std::sort(names.begin(), names.end());
        std::vector<std::u16string> want = {u"before"};
        for (int i = 0; i < kEach; ++i) {
            want.push_back(Numbered(u"child", i));
            want.push_back(Numbered(u"parent", i));
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
        EXPECT_EQ(SubKeys(k), std::vector<std::u16string>{u"FromChild"});
    };
    // The parent's open handle shows the child's values and keys; the key the
    // child deleted is deleted for the parent's handle too.
    expectAll(shared);
    EXPECT_EQ(SetDword(gone, u"x", 1), ERROR_KEY_DELETED);
    RegCloseKey(gone);
    RegCloseKey(shared);
    // And the file holds both processes' changes.
    Reload();
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &again),
              ERROR_SUCCESS);
    expectAll(again);
    RegCloseKey(again);
}

TEST_F(RegistryTest, UnreadableFileIsSetAsideAndDefaultsUsed) {
    std::filesystem::create_directories(Root() + "/system");
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the reload.
    std::ofstream(vast::testing::RegistryFilePath())
        << "VAST-REGISTRY 1\nK HKEY_LOCAL_MACHINE\nV 4 zz x\n";
    Reload();
    HKEY k = nullptr;
    // The file written above has no SOFTWARE key, so finding one shows that the defaults took its
    // place.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_TRUE(std::filesystem::exists(vast::testing::RegistryFilePath() + ".bad"));
}

TEST_F(RegistryTest, DeletingKeys) {
    HKEY parent = Create(HKEY_CURRENT_USER, u"Del");
    // Makes Child and Leaf in one call; the handle is Leaf's.
    HKEY child = Create(parent, u"Child\\Leaf");
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_ACCESS_DENIED); // it has a subkey
    // Removes only the last key on the path. Child stays, now without subkeys, and so can be
    // deleted below.
    EXPECT_EQ(RegDeleteKeyW(parent, u"child\\leaf"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(child, u"x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(SubKeys(parent).empty());
    RegCloseKey(child);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, AccessRightsAndReadOnlyRoots) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vast");
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vast", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(k, u"x", 1), ERROR_ACCESS_DENIED); // opened for reading only
    RegCloseKey(k);

    // A user who may not write below HKEY_LOCAL_MACHINE.
    vast::testing::SetRegistryRootWritable(HKEY_LOCAL_MACHINE, false);
    // The refusal applies to the root's predefined handle too, not just to keys opened below it.
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"WriteCheck", 1), ERROR_ACCESS_DENIED);
    // Asking for write access is refused at the open itself, before any write is tried.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_WRITE, &k),
              ERROR_ACCESS_DENIED);
    // Only read access is requested, but making the key would change the tree, so it is still
    // refused.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_READ,
                              nullptr, &k, nullptr),
              ERROR_ACCESS_DENIED);
    // Refused although only HKEY_LOCAL_MACHINE was locked, because this root is a view of a key
    // below it.
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, u"New", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr),
        ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    // The switch works per root: the current user's keys can still be written.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"x", 1), ERROR_SUCCESS);

    // HKEY_CLASSES_ROOT shows HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
    vast::testing::SetRegistryRootWritable(HKEY_LOCAL_MACHINE, true);
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u".vast"));
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.VAST", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

} // namespace

// A value write fails once at the chosen count and stores nothing; writes
// refused for their access do not count.
TEST_F(RegistryTest, NthValueWriteFails) {
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Faults");
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Faults", 0, KEY_READ, &readOnly),
              ERROR_SUCCESS);
    // The count is 2. The write through readOnly is refused and not counted, "A" is the first and
    // "B" the second, which fails. The fault is then spent, so the same write of "B" succeeds when
    // repeated.
    vast::testing::FailNthRegistryValueWrite(ERROR_CANTWRITE, 2);
    EXPECT_EQ(SetDword(readOnly, u"A", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDword(k, u"A", 1), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(k, u"B", 2), ERROR_CANTWRITE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"B", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetDword(k, u"B", 2), ERROR_SUCCESS);
    RegCloseKey(readOnly);
    RegCloseKey(k);
}
