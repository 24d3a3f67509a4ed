#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/host.h"
#include "win32.h"

namespace {

using vast::HostPath;
using vast::testing::SandboxTest;

class HostPathTest : public SandboxTest {};

TEST_F(HostPathTest, MapsWindowsPathsIntoTheSandbox) {
    const std::string r = Root();
    const std::string build = vast::testing::BinaryDir();
    std::filesystem::create_directories(r + "/c/Drivers/W32X86");
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"C:\\Windows\\Temp\\a.tmp", r + "/c/Windows/Temp/a.tmp"},
        {"d:/x/y", r + "/d/x/y"},
        {"\\\\server\\share\\f", r + "/unc/server/share/f"},
        {"\\root\\f", r + "/c/root/f"},
        {"rel\\f.txt", r + "/c/rel/f.txt"}, // against the current directory
        {"", ""},
        // ".." stops at the drive and at the share: nothing leads out of the root.
        {"C:\\..\\..\\outside\\job.prn", r + "/c/outside/job.prn"},
        {"C:\\a\\.\\b\\..\\..\\..\\c", r + "/c/c"},
        {"\\\\srv\\share\\..\\..\\..\\f", r + "/unc/srv/share/f"},
        {"C:..\\..\\f", r + "/c/f"},
        // Host paths only inside the root and the registered folders; any
        // other '/'-rooted path is a rooted path on the system drive.
        {r + "/c/x", r + "/c/x"},
        {build + "/lib/../models", build + "/models"},
        {"/etc/passwd", r + "/c/etc/passwd"},
        {r + "/../../etc/passwd", r + "/c/etc/passwd"},
        {r + "/c/../../x", r + "/c" + std::filesystem::path(r).parent_path().string() + "/x"},
        // Existing folders match without regard to case; the rest stays.
        {"c:\\DRIVERS\\w32x86\\New\\F.DLL", r + "/c/Drivers/W32X86/New/F.DLL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostPath(std::string_view(c.in)), c.out) << c.in;
    }
    EXPECT_EQ(HostPath(std::u16string_view(u"C:\\\u00e9")), r + "/c/\xc3\xa9" /* UTF-8 of é */);

    // A folder a tool registers takes host paths too.
    const std::string tool = r + "-tool";
    EXPECT_EQ(HostPath(std::string_view(tool + "/f")), r + "/c" + tool + "/f");
    vast::AllowHostFolder(tool + "/", vast::HostFolderUse::Read);
    EXPECT_EQ(HostPath(std::string_view(tool + "/f")), tool + "/f");
}

// Host folders outside the root are there for reading: a file there opens
// for reading, and nothing is created, written, removed or moved there; a
// folder allowed for writing takes every change.
TEST_F(HostPathTest, HostFoldersForReadingRefuseChanges) {
    namespace fs = std::filesystem;
    const std::string reading = Root() + "-reading", writing = Root() + "-writing";
    fs::create_directories(reading + "/sub");
    fs::create_directories(writing);
    std::ofstream(reading + "/kept.bin") << "kept";
    fs::create_directories(HostFile("c"));
    std::ofstream(HostFile("c/mine.bin")) << "mine";
    vast::AllowHostFolder(reading, vast::HostFolderUse::Read);
    vast::AllowHostFolder(writing, vast::HostFolderUse::Write);
    auto wide = [](const std::string& s) { return vast::Utf8ToUtf16(s); };
    const std::u16string kept = wide(reading + "/kept.bin"), fresh = wide(reading + "/new.bin");
    const std::u16string mine = u"C:\\mine.bin"; // a file of the sandbox
    ASSERT_EQ(vast::HostPath(std::u16string_view(kept)), reading + "/kept.bin");

    HANDLE h = CreateFileW(kept.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "reading still works";
    CloseHandle(h);

    struct Change {
        const char* what;
        std::function<BOOL()> run;
    };
    const Change changes[] = {
        {"open for writing",
         [&] {
             HANDLE w =
                 CreateFileW(kept.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             return w == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(w);
         }},
        {"create",
         [&] {
             HANDLE w =
                 CreateFileW(fresh.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
             return w == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(w);
         }},
        {"truncate",
         [&] {
             HANDLE w = CreateFileW(kept.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    TRUNCATE_EXISTING, 0, nullptr);
             return w == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(w);
         }},
        {"delete", [&] { return DeleteFileW(kept.c_str()); }},
        {"move out",
         [&] { return MoveFileExW(kept.c_str(), u"C:\\moved.bin", MOVEFILE_COPY_ALLOWED); }},
        {"move in",
         [&] { return MoveFileExW(mine.c_str(), fresh.c_str(), MOVEFILE_COPY_ALLOWED); }},
        {"copy onto", [&] { return CopyFileW(mine.c_str(), fresh.c_str(), FALSE); }},
        {"make a folder",
         [&] { return CreateDirectoryW(wide(reading + "/made").c_str(), nullptr); }},
        {"remove a folder", [&] { return RemoveDirectoryW(wide(reading + "/sub").c_str()); }},
        {"create in the library folder",
         [&] {
             const std::u16string lib =
                 wide(vast::testing::LibraryDir() + "/created-by-a-test.bin");
             HANDLE w = CreateFileW(lib.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             return w == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(w);
         }},
    };
    for (const Change& c : changes) {
        SetLastError(0);
        EXPECT_FALSE(c.run()) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << c.what;
    }
    EXPECT_EQ(vast::testing::ReadHostFile(reading + "/kept.bin"), "kept");
    EXPECT_FALSE(fs::exists(reading + "/new.bin"));
    EXPECT_FALSE(fs::exists(reading + "/made"));
    EXPECT_TRUE(fs::exists(reading + "/sub"));
    EXPECT_FALSE(fs::exists(vast::testing::LibraryDir() + "/created-by-a-test.bin"));
    EXPECT_TRUE(fs::exists(HostFile("c/mine.bin")));
    // Copying out of a folder for reading is reading.
    EXPECT_TRUE(CopyFileW(kept.c_str(), u"C:\\copied.bin", FALSE));
    EXPECT_EQ(GetFileAttributesW(wide(reading + "/sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(CreateDirectoryW(wide(reading + "/sub").c_str(), nullptr)) << "an existing folder";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

    // A folder allowed for writing takes every change.
    const std::u16string w = wide(writing + "/w.bin");
    h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(MoveFileExW(w.c_str(), wide(writing + "/v.bin").c_str(), 0));
    EXPECT_TRUE(CopyFileW(kept.c_str(), w.c_str(), FALSE));
    EXPECT_TRUE(DeleteFileW(w.c_str()));
    EXPECT_TRUE(CreateDirectoryW(wide(writing + "/d").c_str(), nullptr));
    EXPECT_TRUE(RemoveDirectoryW(wide(writing + "/d").c_str()));
    fs::remove_all(reading);
    fs::remove_all(writing);
}

// A folder's modification time set an hour back, so that its names, once
// read, are kept.
void AgeFolder(const std::string& folder) {
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= 3600;
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// The first name of `folder` in reading order equal to `name` without regard
// to case: what a missing name's case is matched against.
std::string ScanFor(const std::string& folder, const std::string& name) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) {
                found = e->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

TEST_F(HostPathTest, NamesMatchWithoutCaseAsAFolderScanFindsThem) {
    const std::string folder = Root() + "/c/Many";
    std::filesystem::create_directories(folder);
    std::mt19937 rng(59);
    auto randomName = [&rng] {
        // A letter at each end: "." and ".." and trailing dots are path syntax.
        // Few letters in both cases: many names differ only in case.
        std::string name(1, "aAbB"[std::uniform_int_distribution<int>(0, 3)(rng)]);
        int n = std::uniform_int_distribution<int>(0, 2)(rng);
        for (int i = 0; i < n; ++i) {
            name += "aAbB._"[std::uniform_int_distribution<int>(0, 5)(rng)];
        }
        return name + "aAbB"[std::uniform_int_distribution<int>(0, 3)(rng)];
    };
    for (int i = 0; i < 300; ++i) {
        std::ofstream(folder + "/" + randomName()) << i;
    }
    AgeFolder(folder);
    for (int round = 0; round < 2; ++round) { // the second round from the kept names
        for (int i = 0; i < 400; ++i) {
            std::string name = randomName();
            // A name that is there is itself; a missing one takes the case of
            // the first that matches.
            struct stat st;
            bool there = lstat((folder + "/" + name).c_str(), &st) == 0;
            std::string found = there ? name : ScanFor(folder, name);
            std::string want = folder + "/" + (found.empty() ? name : found);
            EXPECT_EQ(HostPath(std::string_view("C:\\Many\\" + name)), want) << name;
        }
    }
}

TEST_F(HostPathTest, KeptFolderNamesFollowEveryChangeOfTheFolder) {
    namespace fs = std::filesystem;
    const std::string folder = Root() + "/c/Kept";
    fs::create_directories(folder);
    std::ofstream(folder + "/Alpha.txt") << "a";
    AgeFolder(folder);
    EXPECT_EQ(HostPath(std::string_view("C:\\kept\\ALPHA.TXT")), folder + "/Alpha.txt");
    EXPECT_EQ(HostPath(std::string_view("C:\\Kept\\gamma.txt")), folder + "/gamma.txt");

    // Added after the names were read.
    std::ofstream(folder + "/GAMMA.txt") << "g";
    EXPECT_EQ(HostPath(std::string_view("C:\\Kept\\gamma.txt")), folder + "/GAMMA.txt");
    AgeFolder(folder);
    EXPECT_EQ(HostPath(std::string_view("C:\\Kept\\gamma.txt")), folder + "/GAMMA.txt");
    // Renamed, then removed.
    fs::rename(folder + "/GAMMA.txt", folder + "/Gamma.Txt");
    EXPECT_EQ(HostPath(std::string_view("C:\\Kept\\gamma.txt")), folder + "/Gamma.Txt");
    AgeFolder(folder);
    fs::remove(folder + "/Gamma.Txt");
    EXPECT_EQ(HostPath(std::string_view("C:\\Kept\\gamma.txt")), folder + "/gamma.txt");
    // A folder of the same name made anew.
    AgeFolder(folder);
    EXPECT_EQ(HostPath(std::string_view("C:\\Kept\\delta")), folder + "/delta");
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder + "/Delta") << "d";
    AgeFolder(folder);
    EXPECT_EQ(HostPath(std::string_view("C:\\Kept\\delta")), folder + "/Delta");
}

// Case matching as a walk down from the root: each component as written
// when lstat finds it, else the first name of its folder that matches it
// without case; after a component matches nothing, the rest as written.
std::string WalkFromRoot(const std::string& root, const std::string& host) {
    struct stat st;
    if (lstat(host.c_str(), &st) == 0) {
        return host;
    }
    std::string cur = root;
    size_t i = root.size() + 1;
    while (i <= host.size()) {
        size_t j = std::min(host.find('/', i), host.size());
        const std::string comp = host.substr(i, j - i);
        if (!comp.empty()) {
            std::string cand = cur + "/" + comp;
            if (lstat(cand.c_str(), &st) != 0) {
                const std::string found = ScanFor(cur, comp);
                if (found.empty()) {
                    return cur + host.substr(i - 1);
                }
                cand = cur + "/" + found;
            }
            cur = cand;
        }
        i = j + 1;
    }
    return host.back() == '/' ? cur + '/' : cur;
}

// Every path of up to four components over a tree of folders, files and
// links in several cases, some missing, each with and without a trailing
// separator: the resolver answers as the walk from the root does, and the
// file functions see the file the answer names (or tell a missing file in
// a folder from a missing folder) as stat(2) of that answer does.
TEST_F(HostPathTest, ResolvesAsTheWalkFromTheRootAndTheFileFunctionsAgree) {
    namespace fs = std::filesystem;
    const std::string tree = Root() + "/c/Tree";
    fs::create_directories(tree + "/Sub/Deeper");
    fs::create_directories(tree + "/MiXed");
    std::ofstream(tree + "/Sub/File.txt") << "f";
    std::ofstream(tree + "/plain.txt") << "p";
    fs::create_directory_symlink("Sub", tree + "/LinkDir");
    fs::create_symlink("plain.txt", tree + "/FileLink");
    fs::create_symlink("nowhere", tree + "/Dangling");
    for (const std::string& f : {tree, tree + "/Sub", tree + "/MiXed", Root() + "/c"}) {
        AgeFolder(f); // the kept names serve the second round
    }
    const std::vector<std::vector<std::string>> levels = {
        {"Tree", "tree", "TREE", "Gone"},
        {"Sub", "sub", "mixed", "PLAIN.TXT", "LinkDir", "linkdir", "FileLink", "Dangling", "new"},
        {"File.txt", "file.TXT", "deeper", "x"},
        {"Y", "Deeper"},
    };
    std::vector<std::string> paths;
    std::function<void(const std::string&, size_t)> extend = [&](const std::string& p, size_t d) {
        if (d == levels.size()) {
            return;
        }
        for (const std::string& c : levels[d]) {
            const std::string longer = p + "\\" + c;
            paths.push_back(longer);
            extend(longer, d + 1);
        }
    };
    extend("", 0);
    ASSERT_EQ(paths.size(), 4u + 4 * 9 + 4 * 9 * 4 + 4 * 9 * 4 * 2);
    auto hostOf = [&](std::string w) {
        std::replace(w.begin(), w.end(), '\\', '/');
        return WalkFromRoot(Root(), Root() + "/c" + w);
    };
    for (int round = 0; round < 2; ++round) {
        for (const std::string& p : paths) {
            for (const std::string& w : {p, p + "\\"}) {
                ASSERT_EQ(HostPath(std::string_view("C:" + w)), hostOf(w)) << w;
            }
            const std::u16string wide = vast::Utf8ToUtf16("C:" + p);
            const std::string host = hostOf(p);
            struct stat st;
            const bool there = stat(host.c_str(), &st) == 0;
            const int error = errno;
            struct stat up;
            const bool inFolder =
                stat(host.substr(0, host.find_last_of('/')).c_str(), &up) == 0 && S_ISDIR(up.st_mode);
            const DWORD missing = error == ENOENT && inFolder ? ERROR_FILE_NOT_FOUND
                                                             : ERROR_PATH_NOT_FOUND;
            SetLastError(0);
            const DWORD attributes = GetFileAttributesW(wide.c_str());
            if (there) {
                EXPECT_EQ(attributes == FILE_ATTRIBUTE_DIRECTORY, S_ISDIR(st.st_mode)) << p;
            } else {
                EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << p;
                EXPECT_EQ(GetLastError(), missing) << p;
            }
            SetLastError(0);
            HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(h != INVALID_HANDLE_VALUE, there && !S_ISDIR(st.st_mode)) << p;
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
            } else {
                EXPECT_EQ(GetLastError(), there ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : missing)
                    << p;
            }
        }
    }
}

TEST(Utf, RoundTripsAndReplacesInvalidSequences) {
    const std::u16string wide = u"a\u00e9\u65e5\U0001F600";
    EXPECT_EQ(vast::Utf8ToUtf16(vast::Utf16ToUtf8(wide)), wide);
    EXPECT_EQ(vast::Utf8ToUtf16("\xff"
                                "a"),
              u"\uFFFDa");
    EXPECT_EQ(vast::Utf8ToUtf16("\xe6\x97"), u"\uFFFD\uFFFD"); // truncated sequence
    EXPECT_EQ(vast::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    // Ill-formed sequences never decode to a character, one U+FFFD a byte:
    // overlong spellings of '/' and '\\' would otherwise slip past path checks.
    const struct {
        const char* utf8;
        size_t bytes;
    } bad[] = {{"\xC0\xAF", 2},
               {"\xC1\x9C", 2},
               {"\xE0\x80\xAF", 3},
               {"\xF0\x80\x80\xAF", 4},
               {"\xED\xA0\x80", 3} /* a surrogate */,
               {"\xF4\x90\x80\x80", 4} /* past U+10FFFF */};
    for (const auto& b : bad) {
        EXPECT_EQ(vast::Utf8ToUtf16(b.utf8), std::u16string(b.bytes, u'\uFFFD')) << b.utf8;
    }
}

} // namespace
