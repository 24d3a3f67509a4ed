// vastprint's port road: the spooled job goes through the language monitor
// to a simulated printer on a USB port, and vastprint reports the pages the
// printer says it printed once the printer has reported the job's end. Its
// documents' text lines: toner where the text goes, and bad lines refused
// with their place. As a user meets it: papers of their own size, two prints
// at once in one root, UTF-8 names, pages of their own, and every hostile
// document or option refused with its line or argument, leaving nothing
// behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "krnv.h"
#include "page_record.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

class Vastprint : public vast::testing::SandboxTest {
  protected:
    static std::string Read(const std::string& path) { return vast::testing::ReadHostFile(path); }
    vast::testing::ToolResult Run(const std::string& args) { return RunTool(VAST_VASTPRINT, args); }
    // Writes a document below the root; returns its quoted path.
    std::string Document(const std::string& name, const std::string& text) {
        std::ofstream(HostFile(name), std::ios::binary) << text;
        return "'" + HostFile(name) + "'";
    }
    // The files in the spooler's folder.
    std::vector<std::string> SpoolFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e :
             fs::directory_iterator(HostFile("c/WINDOWS/system32/spool/PRINTERS"), ec)) {
            names.push_back(e.path().string());
        }
        return names;
    }
    static krnv::Job ParseFile(const std::string& path) {
        const std::string bytes = Read(path);
        return krnv::Parse(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
};

// The width and height in a PNG file's header (0 x 0 when it is not one).
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
    const std::string b = vast::testing::ReadHostFile(path);
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        return {0, 0};
    }
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
               uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
    };
    return {be32(16), be32(20)};
}

TEST_F(Vastprint, UsbPortReportsThePagesThePrinterPrinted) {
    // One logical page per side, two-sided: four sides on two sheets of
    // paper, each side reported by the printer as a page printed.
    vast::testing::ToolResult r = Run("--nup 1 --duplex --port USB001");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("job 1: 4 sides on 2 sheets, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" sent to USB001\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nprinted: 4 pages\n"), std::string::npos) << r.out;
    // The printer's entry now names the port.
    EXPECT_NE(Read(Root() + "/system/printers.ini").find("Port=USB001\n"), std::string::npos);
}

// A printer that loses a page or prints one twice (a faulty printer or
// link, scripted in the simulator vastprint runs) reports a page count other
// than the job's sheets: the run fails naming both, while the same job on a
// sound printer prints. The sheets are read from the spooled job itself.
TEST_F(Vastprint, APrinterCountingOtherPagesThanTheJobsSheetsFails) {
    const std::string doc = Document("three.txt", "name: three\npages: 3\ntext: 20 30 12 p\n");
    const struct {
        const char* faults; // as the simulator takes them; "" a sound printer
        int status;
        unsigned printed;
        const char* error;
    } cases[] = {
        {"", 0, 3, ""},
        {"drop-page 2 1 0", 1, 2, "vastprint: the printer printed 2 pages of a job of 3 sides\n"},
        {"extra-page 3 1 0", 1, 4, "vastprint: the printer printed 4 pages of a job of 3 sides\n"},
        {"drop-page 1 3 0", 1, 0, "vastprint: the printer printed 0 pages of a job of 3 sides\n"},
    };
    for (const auto& c : cases) {
        ::setenv("VAST_SIMPRINTER_FAULTS", c.faults, 1);
        const vast::testing::ToolResult r =
            Run("--out '" + HostFile("three.spl") + "' --port USB001 " + doc);
        ::unsetenv("VAST_SIMPRINTER_FAULTS");
        EXPECT_EQ(r.status, c.status) << c.faults << "\n" << r.err;
        EXPECT_EQ(r.err, c.error) << c.faults;
        EXPECT_NE(r.out.find("\nprinted: " + std::to_string(c.printed) + " pages\n"),
                  std::string::npos)
            << c.faults << "\n" << r.out;
        EXPECT_EQ(ParseFile(HostFile("three.spl")).pages.size(), 3u) << c.faults;
    }
}

// The spooler deletes a run's job once the run is over, so runs leave no
// spool file behind (--keep-spool keeps it, --out copies it); and a root
// whose spool folder is full of old jobs' files, every five-digit name
// taken, still prints: the next job takes the id after the highest.
TEST_F(Vastprint, RunsLeaveNoSpoolFilesAndOldOnesDoNotStopAPrint) {
    const std::string doc = Document("one.txt", "name: one\ntext: 20 30 12 one\n");
    std::string line;
    for (int k = 0; k < 12; ++k) {
        line += "VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT "' " + doc + " >/dev/null 2>&1 " +
                (k % 4 == 3 ? "& wait; " : "& ");
    }
    ASSERT_EQ(std::system((line + "wait").c_str()), 0);
    EXPECT_EQ(SpoolFiles(), std::vector<std::string>{});

    vast::testing::ToolResult r = Run("--keep-spool " + doc);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(SpoolFiles().size(), 1u);
    EXPECT_NE(r.out.find(" -> " + SpoolFiles()[0] + "\n"), std::string::npos) << r.out;

    const std::string folder = HostFile("c/WINDOWS/system32/spool/PRINTERS");
    for (int id = 0; id < 100000; ++id) {
        char name[16];
        std::snprintf(name, sizeof name, "/%05d.SPL", id);
        ::close(::open((folder + name).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    r = Run("--out '" + HostFile("copy.spl") + "' " + doc);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\njob 100000: 1 side on 1 sheet, "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(folder + "/100000.SPL"));
    EXPECT_EQ(ParseFile(HostFile("copy.spl")).pages.size(), 1u);
    // A file of the last id StartDoc can answer (and one beyond it): ids
    // wrap to the lowest free one.
    for (const char* name : {"/2147483647.SPL", "/4294967295.SPL"}) {
        ::close(::open((folder + name).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    for (int k = 0; k < 2; ++k) {
        r = Run(doc);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\njob 100000: 1 side on 1 sheet, "), std::string::npos) << r.out;
    }
}

// Runs at once on one port each print their own job on their own simulated
// printer, which reports that job's pages: the port is held for a job from
// pointing it at the printer until the printer reported the job's end.
TEST_F(Vastprint, RunsAtOnceOnOnePortEachPrintTheirOwnJob) {
    const int runs = 6;
    for (int round = 0; round < 2; ++round) {
        std::string line;
        for (int k = 0; k < runs; ++k) {
            const std::string name = "r" + std::to_string(round) + "-" + std::to_string(k);
            const std::string doc = Document(name + ".txt", "name: " + name + "\npages: " +
                                                                std::to_string(k + 1) +
                                                                "\ntext: 20 30 12 " + name + "\n");
            line += "(VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT "' --port USB001 " + doc +
                    " >'" + HostFile(name + ".out") + "' 2>&1; echo $? >'" +
                    HostFile(name + ".rc") + "') & ";
        }
        ASSERT_EQ(std::system((line + "wait").c_str()), 0);
        for (int k = 0; k < runs; ++k) {
            const std::string name = "r" + std::to_string(round) + "-" + std::to_string(k);
            const std::string out = Read(HostFile(name + ".out"));
            EXPECT_EQ(Read(HostFile(name + ".rc")), "0\n") << name << "\n" << out;
            EXPECT_NE(out.find("\nprinted: " + std::to_string(k + 1) + " pages\n"),
                      std::string::npos)
                << name << "\n" << out;
        }
    }
}

// Whether this machine lets a test mount a small file system of its own (a
// tmpfs in a user namespace).
bool SmallFileSystems() {
    return std::system("unshare -rm true 2>/dev/null") == 0;
}

// A run's memory limit: a run that keeps growing (a box retried without
// end, its transcript growing with it) is ended by it instead of taking
// the machine's memory. Under the address sanitizer, whose shadow memory
// an address-space limit cannot take, the sanitizer's own limit on the
// resident size does it.
std::string MemoryLimit() {
#if defined(__SANITIZE_ADDRESS__)
    return "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=1536\" ";
#else
    return "ulimit -v 4194304; ";
#endif
}

// A folder of the job on a file system without room, for every kind of
// job: the temporary folder, the spooler's folder and the whole sandbox
// root each on a small tmpfs of a mount namespace of the run's own, for a
// job printed at once and for each kind whose pages are held (reverse
// order, collated copies, a booklet), with text and drawings and with a
// picture (which the driver keeps in a temporary file of its own). Each run
// fails with status 1, naming the full disk and the folder of the write
// that found no room, whatever call failed; it stays within a memory limit
// set here (the page store's box, answered by nobody, counts as Cancel:
// no retry without end); and the root holds no spool file, job settings
// file or temporary file afterwards. A box left unanswered shows in the
// --dialogs transcript as Cancel; OK answers retry, and once the script's
// answers are spent the box counts as Cancel again. The rows run three at
// a time (skipped where user namespaces are not allowed).
TEST_F(Vastprint, AFullDiskIsNamedWithItsFolder) {
    if (!SmallFileSystems()) {
        GTEST_SKIP() << "no user namespaces to mount a small file system in";
    }
    fs::copy_file(vast::testing::BinaryDir() + "/share/vastprint/test-picture.png",
                  HostFile("photo.png"));
    const std::string text = Document("text.txt", "name: full\npages: 3\ntext: 20 30 12 full\n"
                                                  "fill: ellipse 20 30 60 40 solid E03C28\n");
    const std::string picture =
        Document("picture.txt", "name: photo\npages: 3\npicture: photo.png 20 30 120\n");
    std::ofstream(HostFile("unanswered.txt")) << "";
    std::ofstream(HostFile("twice-ok.txt")) << "box ok\nbox ok\n";
    // Both printers are installed outside the small folders.
    ASSERT_EQ(Run("--collate " + text).status, 0);
    ASSERT_EQ(Run(text).status, 0);
    const std::string spool = HostFile("c/WINDOWS/system32/spool/PRINTERS"),
                      temp = HostFile("c/WINDOWS/Temp"), rows = HostFile("rows");
    fs::create_directories(rows);
    enum Place { kTemp, kSpool, kRoot };
    struct Row {
        Place place;
        std::string options;
        std::string document;
        std::string answers; // the boxes' answers in the transcript, "" without --dialogs
    };
    std::vector<Row> table;
    for (const Place place : {kTemp, kSpool, kRoot}) {
        for (const char* kind : {"--nup 1", "--reverse", "--collate --copies 2", "--booklet"}) {
            for (const std::string& document : {text, picture}) {
                table.push_back({place, kind, document, ""});
            }
        }
    }
    table.push_back(
        {kTemp, "--reverse --dialogs '" + HostFile("unanswered.txt") + "'", text, "cancel\n"});
    table.push_back({kTemp, "--reverse --dialogs '" + HostFile("twice-ok.txt") + "'", text,
                     "ok\nok\ncancel\n"});
    // The folder under test is small; the other of the two is a roomy one
    // of the run's own, so that runs side by side see only their own files.
    // A root on a small file system is a copy of the root with room for 32
    // KiB more, staged in a folder beside it.
    auto mount = [&](Place place, size_t k) -> std::string {
        auto tmpfs = [](const std::string& folder, const char* size) {
            return "mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + folder + "'";
        };
        switch (place) {
        case kTemp:
            return tmpfs(temp, "16k") + " && " + tmpfs(spool, "64m");
        case kSpool:
            return tmpfs(spool, "16k") + " && " + tmpfs(temp, "64m");
        case kRoot: {
            const std::string stage = Root() + ".stage" + std::to_string(k);
            fs::create_directories(stage);
            return "mount -t tmpfs -o size=64m tmpfs '" + stage + "' && cp -a '" + Root() +
                   "/.' '" + stage + "/' && used=$(df -k --output=used '" + stage +
                   "' | tail -1) && mount -o remount,size=$((used + 32))k '" + stage +
                   "' && mount --bind '" + stage + "' '" + Root() + "'";
        }
        }
        return "";
    };
    auto file = [&](size_t k, const char* what) {
        return rows + "/" + std::to_string(k) + "." + what;
    };
    for (size_t first = 0; first < table.size(); first += 3) {
        std::string batch;
        for (size_t k = first; k < std::min(first + 3, table.size()); ++k) {
            const Row& r = table[k];
            // The run and what it leaves, seen inside its namespace; a run
            // that hangs is ended after two minutes (a safety net, never a
            // measure).
            std::ofstream(file(k, "sh"))
                << mount(r.place, k) << " || exit 99\n"
                << MemoryLimit() << "VAST_ROOT='" << Root()
                << "' timeout -s KILL 120 '" VAST_VASTPRINT "' --stamp FULL " << r.options << " "
                << r.document << "\nrc=$?\nfind '" << temp << "' '" << spool
                << "' -type f >&3\nexit $rc\n";
            batch += "(unshare -rm sh '" + file(k, "sh") + "' >'" + file(k, "out") + "' 2>'" +
                     file(k, "err") + "' 3>'" + file(k, "left") + "'; echo $? >'" + file(k, "rc") +
                     "') & ";
        }
        ASSERT_EQ(std::system((batch + "wait").c_str()), 0);
    }
    for (size_t k = 0; k < table.size(); ++k) {
        std::error_code ec;
        fs::remove(Root() + ".stage" + std::to_string(k), ec);
    }
    for (size_t k = 0; k < table.size(); ++k) {
        const Row& r = table[k];
        const std::string what = std::string(r.place == kTemp    ? "temporary folder"
                                             : r.place == kSpool ? "spool folder"
                                                                 : "root") +
                                 " full, " + r.options +
                                 (r.document == picture ? ", a picture" : ", text");
        const std::string err = Read(file(k, "err")), out = Read(file(k, "out"));
        EXPECT_EQ(Read(file(k, "rc")), "1\n") << what << "\n" << err;
        // The last line says it (an engine's report may stand before it),
        // naming the folder of the write that found no room.
        const size_t line = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
        const std::string last = err.substr(line == std::string::npos ? 0 : line + 1);
        EXPECT_EQ(last.rfind("vastprint: ", 0), 0u) << what << "\n" << err;
        const bool spoolNamed =
            last.find(": no space left on device (" + spool + ")\n") != std::string::npos;
        const bool tempNamed =
            last.find(": no space left on device (" + temp + ")\n") != std::string::npos;
        EXPECT_TRUE(r.place == kTemp    ? tempNamed
                    : r.place == kSpool ? spoolNamed
                                        : spoolNamed || tempNamed)
            << what << "\n"
            << err;
        EXPECT_EQ(err.find("hard rss limit"), std::string::npos) << what;
        EXPECT_EQ(Read(file(k, "left")), "") << what;
        if (!r.answers.empty()) {
            std::string answers;
            for (size_t at = out.find("box \"Printing Error\" \"Unable to write to print file.");
                 at != std::string::npos;
                 at = out.find("box \"Printing Error\" \"Unable to write", at + 1)) {
                const size_t arrow = out.find(" -> ", at);
                answers += out.substr(arrow + 4, out.find('\n', arrow) + 1 - arrow - 4);
            }
            EXPECT_EQ(answers, r.answers) << what << "\n" << out;
        }
    }
    EXPECT_TRUE(SpoolFiles().empty());

    // The job's copy and preview: their own write says it.
    const std::string outputs = HostFile("outputs");
    const struct {
        std::string options;
        std::string message;
    } copies[] = {
        {"--out '" + outputs + "/job.spl'",
         "vastprint: cannot write " + outputs + "/job.spl: No space left on device\n"},
        {"--preview '" + outputs + "/p'", "vastprint: side 1: cannot write " + outputs +
                                              "/p/side-001.png: No space left on device\n"},
    };
    fs::create_directories(outputs);
    for (const auto& c : copies) {
        const std::string line = "unshare -rm sh -c \"mount -t tmpfs -o size=4k tmpfs '" + outputs +
                                 "' && VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT "' --nup 1 " +
                                 c.options + " " + text + "\" >'" + HostFile("full.out") + "' 2>'" +
                                 HostFile("full.err") + "'";
        const int status = std::system(line.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.options;
        const std::string err = Read(HostFile("full.err"));
        EXPECT_TRUE(err.size() >= c.message.size() &&
                    err.compare(err.size() - c.message.size(), c.message.size(), c.message) == 0)
            << c.options << "\n" << err;
        EXPECT_TRUE(SpoolFiles().empty()) << c.options;
    }
    // The job on standard output: the engine's report of the failed page
    // goes to standard error, never into the job's bytes.
    const std::string line = "unshare -rm sh -c \"mount -t tmpfs -o size=4k tmpfs '" + spool +
                             "' && VAST_ROOT='" + Root() +
                             "' '" VAST_VASTPRINT "' --nup 1 --out - " + text + "\" >'" +
                             HostFile("full.out") + "' 2>'" + HostFile("full.err") + "'";
    EXPECT_EQ(WEXITSTATUS(std::system(line.c_str())), 1);
    EXPECT_EQ(Read(HostFile("full.out")), "");
    EXPECT_NE(Read(HostFile("full.err")).find("no space left on device (" + spool + ")\n"),
              std::string::npos)
        << Read(HostFile("full.err"));
}

// The README's print step as a user types it, from a fresh working folder
// that holds nothing yet: `--preview out` makes out/ there and writes the
// test page's sheet into it; relative places (a new folder, nested new
// folders, ./ and ../) and absolute ones each print and write where they
// were told, the folders that are missing made.
TEST_F(Vastprint, TheReadmesCommandAndRelativePlacesWriteWhereTheyAreTold) {
    const std::string work = HostFile("home/user/fresh");
    fs::create_directories(work);
    const std::string doc = Document("one.txt", "name: one\ntext: 20 30 12 one\n");
    const struct {
        std::string args;                        // after vastprint, run in `work`
        std::string sheet;                       // the preview's sheet, below the root
        std::string copy;                        // the job's copy, below the root; "" none
        std::string reported;                    // the preview line's path as reported
    } cases[] = {
        // The README's own command, on the built-in test page.
        {"--preview out", "home/user/fresh/out/side-001.png", "", "out/side-001.png"},
        {"--preview out/a/b --out ./x.spl " + doc, "home/user/fresh/out/a/b/side-001.png",
         "home/user/fresh/x.spl", "out/a/b/side-001.png"},
        {"--preview ./x --out ../x.spl " + doc, "home/user/fresh/x/side-001.png", "home/user/x.spl",
         "./x/side-001.png"},
        {"--preview ../x --out job.spl " + doc, "home/user/x/side-001.png",
         "home/user/fresh/job.spl", "../x/side-001.png"},
        {"--preview '" + HostFile("abs/p") + "' --out '" + HostFile("abs/job.spl") + "' " + doc,
         "abs/p/side-001.png", "abs/job.spl", HostFile("abs/p/side-001.png")},
    };
    fs::create_directories(HostFile("abs"));
    for (const auto& c : cases) {
        const std::string line = "cd '" + work + "' && VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT
                                 "' " + c.args + " >'" + HostFile("fresh.out") + "' 2>'" +
                                 HostFile("fresh.err") + "'";
        const int raw = std::system(line.c_str());
        const std::string out = Read(HostFile("fresh.out"));
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
            << c.args << "\n" << out << Read(HostFile("fresh.err"));
        EXPECT_NE(out.find("preview: " + c.reported + " ("), std::string::npos) << c.args << out;
        // The test page is one A4 sheet, the one-line document one page.
        EXPECT_EQ(PngSize(HostFile(c.sheet)), std::make_pair(uint32_t(4968), uint32_t(7016)))
            << c.args;
        if (!c.copy.empty()) {
            EXPECT_EQ(ParseFile(HostFile(c.copy)).pages.size(), 1u) << c.args;
        }
    }
}

// The README's main command itself, `scripts/print --preview out`, typed by
// a user whose working folder is a fresh one: the script builds vastprint in
// the checkout's optimised tree and prints the test page with the user's
// relative place taken from the user's folder, not the checkout's. It runs
// where that tree was built (scripts/test builds it before the tests run);
// elsewhere the script would build a whole optimised tree inside a test.
TEST_F(Vastprint, TheReadmesPrintScriptWritesIntoTheUsersFolder) {
    const fs::path top = vast::testing::SourceDir();
    if (!fs::exists(top / "build/bench/build.ninja")) {
        GTEST_SKIP() << "the optimised tree build/bench is not built (scripts/test builds it)";
    }
    const std::string work = HostFile("home/user/typed");
    fs::create_directories(work);
    const std::string line = "cd '" + work + "' && VAST_ROOT='" + Root() + "' '" +
                             (top / "scripts/print").string() + "' --preview out >'" +
                             HostFile("typed.out") + "' 2>'" + HostFile("typed.err") + "'";
    const int raw = std::system(line.c_str());
    const std::string out = Read(HostFile("typed.out"));
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << Read(HostFile("typed.err"));
    EXPECT_NE(out.find("preview: out/side-001.png ("), std::string::npos) << out;
    EXPECT_EQ(PngSize(work + "/out/side-001.png"), std::make_pair(uint32_t(4968), uint32_t(7016)));
}

// A run that ends early cancels its job as an application's abort does,
// lets every file it made go and leaves the sandbox root as it was before
// it: Ctrl-C (SIGINT) while the pages are sent, SIGTERM while the pages
// held for reverse order are played (a stamp's job settings file, the page
// store and the engine's temporary files exist by then), a reader of the
// job's copy or of the report that goes away (SIGPIPE): each dies of its
// signal, so a shell shows the usual status. A file-size limit (`ulimit
// -f`) is a failed write, named with its file.
TEST_F(Vastprint, RunsEndedEarlyLeaveTheRootAsItWas) {
    const std::string doc = Document("long.txt", "pages: 12\ntext: 20 30 12 long\n"
                                                 "fill: ellipse 20 30 60 40 solid E03C28\n");
    // The printer and the run's outputs exist before; the root's list of
    // files and folders is taken without them.
    ASSERT_EQ(Run("--stamp DRAFT " + doc).status, 0);
    const std::set<std::string> own = {"stdout", "stderr", "long.txt", "run.out", "run.err",
                                       "rc"};
    auto files = [&] {
        std::vector<std::string> list;
        std::error_code ec;
        for (auto e = fs::recursive_directory_iterator(Root(), ec);
             e != fs::recursive_directory_iterator(); e.increment(ec)) {
            const std::string relative = fs::relative(e->path(), Root(), ec).string();
            if (!own.count(relative)) {
                list.push_back(relative);
            }
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    const std::vector<std::string> before = files();
    const struct {
        const char* options;
        const char* after; // the report's line the signal waits for
        int signal;
    } signalled[] = {
        {"--stamp DRAFT", "page 3/12 sent\n", SIGINT},
        {"--stamp DRAFT --reverse", "page 12/12 sent\n", SIGTERM},
    };
    for (const auto& c : signalled) {
        const std::string line = "VAST_ROOT='" + Root() + "' exec '" VAST_VASTPRINT "' " +
                                 c.options + " " + doc + " >'" + HostFile("run.out") + "' 2>'" +
                                 HostFile("run.err") + "'";
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        bool seen = false;
        for (int k = 0; k < 1200 && !seen; ++k) {
            ::usleep(100000);
            seen = Read(HostFile("run.out")).find(c.after) != std::string::npos;
        }
        EXPECT_TRUE(seen) << c.options << "\n" << Read(HostFile("run.out"));
        ::kill(child, c.signal);
        int raw = 0;
        ASSERT_EQ(::waitpid(child, &raw, 0), child);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal)
            << c.options << ": " << raw << "\n" << Read(HostFile("run.err"));
        EXPECT_EQ(files(), before) << c.options;
    }
    // A reader that goes away: of the job's copy on standard output, of the
    // report; bash tells the writer's status.
    for (const char* pipeline : {"--out - DOC | head -c 10", "DOC | head -n 1"}) {
        std::string command = pipeline;
        command.replace(command.find("DOC"), 3, doc);
        const std::string line = "bash -c \"VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT "' " +
                                 command + " >/dev/null 2>'" + HostFile("run.err") +
                                 "'; echo \\${PIPESTATUS[0]} >'" + HostFile("rc") + "'\"";
        ASSERT_EQ(std::system(line.c_str()), 0);
        EXPECT_EQ(Read(HostFile("rc")), "141\n") << pipeline << "\n" << Read(HostFile("run.err"));
        EXPECT_EQ(files(), before) << pipeline;
    }
    // A file-size limit of 100 KiB, below the job's size.
    const std::string line = "bash -c \"ulimit -f 100; VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT
                             "' --stamp DRAFT " + doc + " >/dev/null 2>'" + HostFile("run.err") +
                             "'; echo \\$? >'" + HostFile("rc") + "'\"";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(Read(HostFile("rc")), "1\n");
    const std::string err = Read(HostFile("run.err"));
    // The spool file or an engine's temporary file, whichever reached it.
    EXPECT_NE(err.find("vastprint: EndPage failed: cannot write " + Root() + "/"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(": File too large\n"), std::string::npos) << err;
    EXPECT_EQ(files(), before);
}

// Starts vastprint with `args` in the sandbox root, its report and errors
// in `out` and `err`; the child is vastprint itself (exec), so a signal
// sent to it reaches the run.
pid_t StartVastprint(const std::string& root, const std::string& args, const std::string& out,
                     const std::string& err) {
    const std::string line = "VAST_ROOT='" + root + "' exec '" VAST_VASTPRINT "' " + args + " >'" +
                             out + "' 2>'" + err + "'";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Waits (in real time, at most `seconds`) until the file holds `text`.
bool WaitForText(const std::string& file, const std::string& text, int seconds) {
    for (int k = 0; k < seconds * 20; ++k) {
        if (vast::testing::ReadHostFile(file).find(text) != std::string::npos) {
            return true;
        }
        ::usleep(50000);
    }
    return false;
}

// The raw status of a child that ends within `seconds` (real time, a safety
// net); one that does not is killed and reported as -1.
int WaitForChild(pid_t child, int seconds) {
    int raw = 0;
    for (int k = 0; k < seconds * 20; ++k) {
        if (::waitpid(child, &raw, WNOHANG) == child) {
            return raw;
        }
        ::usleep(50000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &raw, 0);
    return -1;
}

// Ctrl-C while a run waits for the port another run holds: the wait ends at
// once (status 130) and the run's job is never sent (no "sent", no page
// printed, its spool file gone), while the run that waits beside it prints
// its job whole once the port is free. The test holds the port's lock as a
// printing run holds it.
TEST_F(Vastprint, CtrlCWhileWaitingForAPortSendsNothing) {
    const std::string doc = Document("wait.txt", "name: wait\npages: 2\ntext: 20 30 12 wait\n");
    ASSERT_EQ(Run(doc).status, 0); // the printer is set up
    fs::create_directories(HostFile("system"));
    const int held =
        ::open(HostFile("system/port-USB001.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const pid_t first = StartVastprint(Root(), "--port USB001 " + doc, HostFile("first.out"),
                                       HostFile("first.err"));
    const pid_t second = StartVastprint(Root(), "--port USB001 " + doc, HostFile("second.out"),
                                        HostFile("second.err"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const std::string waiting = "waiting for USB001: another run prints on it\n";
    EXPECT_TRUE(WaitForText(HostFile("first.out"), waiting, 120)) << Read(HostFile("first.out"));
    EXPECT_TRUE(WaitForText(HostFile("second.out"), waiting, 120)) << Read(HostFile("second.out"));
    ::kill(second, SIGINT);
    const int raw = WaitForChild(second, 60);
    EXPECT_TRUE(raw != -1 && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT)
        << raw << "\n"
        << Read(HostFile("second.err"));
    const std::string out = Read(HostFile("second.out"));
    EXPECT_EQ(out.find(" sent to USB001"), std::string::npos) << out;
    EXPECT_EQ(out.find("printed:"), std::string::npos) << out;
    // The port goes free: the other run prints its job whole.
    ::close(held);
    const int firstRaw = WaitForChild(first, 120);
    EXPECT_TRUE(firstRaw != -1 && WIFEXITED(firstRaw) && WEXITSTATUS(firstRaw) == 0)
        << firstRaw << "\n"
        << Read(HostFile("first.err"));
    EXPECT_NE(Read(HostFile("first.out")).find(" sent to USB001\nprinted: 2 pages\n"),
              std::string::npos)
        << Read(HostFile("first.out"));
    EXPECT_TRUE(SpoolFiles().empty());
}

// Ctrl-C right after the last page of a job whose copies the driver
// collates: the held pages are all played at EndDoc, inside one call, yet
// the run ends by the signal at once, its job cancelled and its files gone
// (999 copies would take many minutes to play; the run is given one). A
// second signal (SIGTERM sent right after SIGINT) ends the process at once,
// as a killed process ends: by whichever of the two came second, before
// its clean-up, so its spool file stays (what a killed process leaves),
// and that does not stop the next run.
TEST_F(Vastprint, CtrlCEndsCollatedCopiesAtOnceAndASecondSignalEndsTheProcess) {
    const std::string doc = Document("copies.txt", "name: copies\npages: 3\ntext: 20 30 12 c\n"
                                                   "fill: ellipse 20 30 60 40 solid E03C28\n");
    ASSERT_EQ(Run("--collate " + doc).status, 0); // the printer is set up
    const std::string temp = HostFile("c/WINDOWS/Temp");
    for (const bool twice : {false, true}) {
        const std::string out = HostFile(twice ? "twice.out" : "once.out");
        const pid_t child =
            StartVastprint(Root(), "--collate --copies 999 " + doc, out, HostFile("run.err"));
        ASSERT_GT(child, 0);
        EXPECT_TRUE(WaitForText(out, "page 3/3 sent\n", 120)) << Read(out);
        ::kill(child, SIGINT);
        if (twice) {
            ::kill(child, SIGTERM);
        }
        const int raw = WaitForChild(child, 60);
        ASSERT_NE(raw, -1) << "the held copies were played to their end";
        EXPECT_TRUE(WIFSIGNALED(raw) &&
                    (WTERMSIG(raw) == SIGINT || (twice && WTERMSIG(raw) == SIGTERM)))
            << twice << ": " << raw << "\n"
            << Read(HostFile("run.err"));
        EXPECT_EQ(Read(out).find("\njob "), std::string::npos);
        if (twice) {
            EXPECT_EQ(SpoolFiles().size(), 1u) << "ended before its clean-up";
        } else {
            EXPECT_TRUE(SpoolFiles().empty());
            std::error_code ec;
            EXPECT_TRUE(fs::is_empty(temp, ec)) << temp;
        }
    }
    const vast::testing::ToolResult r = Run("--collate " + doc);
    EXPECT_EQ(r.status, 0) << r.err;
}

// As a user who is not root: a device such as /dev/null is written in
// place and is checked for writing itself, not its folder (which such a
// user cannot write), while a folder the user cannot write is refused
// before the job prints. A user without a home folder (no HOME, no
// VAST_ROOT or XDG_DATA_HOME, no entry in the password database) is
// refused, never given a shared folder such as /tmp/.local/share/vast.
// Runs as other users (skipped where the test cannot switch users).
TEST_F(Vastprint, PlacesAreCheckedAsTheUserWritesThem) {
    if (::getuid() != 0 || std::system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "switching users needs root and setpriv";
    }
    // A folder of the user "nobody" (65534), its root and document in it.
    fs::permissions(Root(), fs::perms::others_exec, fs::perm_options::add);
    const std::string home = HostFile("nobody");
    fs::create_directories(home + "/root");
    std::ofstream(home + "/one.txt") << "name: one\ntext: 20 30 12 one\n";
    for (const std::string& path : {home, home + "/root", home + "/one.txt"}) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
    }
    auto as = [&](const std::string& user, const std::string& env, const std::string& args) {
        const std::string line = "cd '" + home + "' && " + env + " setpriv --reuid=" + user +
                                 " --regid=" + user + " --clear-groups '" VAST_VASTPRINT "' " +
                                 args + " >'" + HostFile("as.out") + "' 2>'" + HostFile("as.err") +
                                 "'";
        const int raw = std::system(line.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    const std::string root = "VAST_ROOT='" + home + "/root'";
    EXPECT_EQ(as("65534", root, "--out /dev/null one.txt"), 0) << Read(HostFile("as.err"));
    EXPECT_EQ(as("65534", root, "--out /dev/job.spl one.txt"), 1);
    EXPECT_EQ(Read(HostFile("as.err")), "vastprint: --out /dev/job.spl: /dev: Permission denied\n");
    const bool shared = fs::exists("/tmp/.local/share/vast");
    EXPECT_EQ(as("54321", "env -u HOME -u VAST_ROOT -u XDG_DATA_HOME", "one.txt"), 1);
    EXPECT_EQ(Read(HostFile("as.err")).rfind("vastprint: no sandbox root: ", 0), 0u)
        << Read(HostFile("as.err"));
    EXPECT_EQ(fs::exists("/tmp/.local/share/vast"), shared);
}

TEST_F(Vastprint, PortsWithoutStatusAreRefused) {
    for (const char* port : {"LPT1", "FILE:", "USB"}) {
        vast::testing::ToolResult r = Run(std::string("--port ") + port);
        EXPECT_EQ(r.status, 2) << port;
        EXPECT_NE(r.err.find("--port: '" + std::string(port) + "' is not a USB port"),
                  std::string::npos)
            << port << r.err;
        EXPECT_EQ(r.out, "") << port;
    }
}

// A --dialogs file that cannot be played is refused, with its place, before
// anything is spooled.
TEST_F(Vastprint, DialogScriptsThatCannotPlayAreRefusedBeforeTheJob) {
    struct Case {
        const char* text; // null: no such file
        std::string message;
    } cases[] = {
        {nullptr, "cannot read " + HostFile("answers.txt")},
        {"click 1\n", "answers.txt: line 1: only dialog and sheet blocks and box lines belong here"},
        {"dialog 3550\nok\n", "answers.txt: line 1: the dialog block has no \"end\""},
        {"\ndialog 3550\njump 4\nend\n", "answers.txt: dialog 3550: line 1: no step is called `jump`"},
        {"box maybe\n", "answers.txt: line 1: \"box\" needs an answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        fs::remove(HostFile("answers.txt"));
        if (c.text) {
            std::ofstream(HostFile("answers.txt")) << c.text;
        }
        const vast::testing::ToolResult r =
            Run("--dialogs '" + HostFile("answers.txt") + "' --out '" + HostFile("job.spl") + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("vastprint: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(HostFile("job.spl")));
        EXPECT_TRUE(SpoolFiles().empty());
    }
}

TEST_F(Vastprint, DrawingLinesPrintInsideTheirClip) {
    // A black square cut by a rectangle clip, then an unclipped one.
    std::ofstream(HostFile("drawn.txt"))
        << "name: drawn\n"
           "clip: rect 10 10 20 20\n"
           "fill: rect 0 0 60 60 solid 000000\n"
           "clip: none\n"
           "stroke: polyline 0 80 60 80 pen 2 000000 dash 5 5 cap flat\n"
           "fill: ellipse 80 0 40 40 hatch cross 000000 on FFFFFF\n";
    vast::testing::ToolResult r = Run("--out '" + HostFile("drawn.spl") + "' '" + HostFile("drawn.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(HostFile("drawn.spl"), std::ios::binary);
    const krnv::Job job = krnv::Parse(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(job.errors.empty()) << job.errors[0];
    ASSERT_EQ(job.pages.size(), 1u);
    krnv::Image page;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &page, &error)) << error;
    // Millimetres from the printable area's corner, 4.2 mm in from the
    // sheet's, at 600 dpi.
    auto at = [&](double x, double y) {
        return page.At(int32_t((x + 4.2) * 600 / 25.4), int32_t((y + 4.2) * 600 / 25.4));
    };
    const uint32_t paper = page.At(page.width - 1, page.height - 1);
    EXPECT_NE(at(20, 20), paper) << "inside the clip";
    EXPECT_EQ(at(5, 5), paper) << "outside the clip";
    EXPECT_EQ(at(40, 20), paper) << "outside the clip";
    EXPECT_NE(at(2.5, 80), paper) << "a dash";
    EXPECT_EQ(at(7.5, 80), paper) << "a gap";
    EXPECT_NE(at(2.5, 80.8), paper) << "2 mm wide";
    EXPECT_EQ(at(2.5, 81.3), paper);
}

TEST_F(Vastprint, ABadDrawingLineNamesItsLine) {
    std::ofstream(HostFile("bad.txt")) << "name: bad\nfill: rect 0 0 10 10 solid\n";
    vast::testing::ToolResult r = Run("'" + HostFile("bad.txt") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.txt:2: a brush is solid RRGGBB"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Vastprint, TextLinesPutTonerWhereTheyGoAndNowhereElse) {
    const std::string doc = HostFile("text.txt"), job = HostFile("text.spl");
    std::ofstream(doc) << "name: Letter\n# a comment\nfont: DejaVu Sans\n"
                          "text: 20 30 24 Hello, world\nfont: DejaVu Serif\n"
                          "text: 20 60 10 Second # line, with a hash\n";
    vast::testing::ToolResult r = Run("--out '" + job + "' '" + doc + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("document \"Letter\", 1 pages"), std::string::npos) << r.out;
    std::ifstream in(job, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const krnv::Job parsed = krnv::Parse(bytes);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    ASSERT_EQ(parsed.pages.size(), 1u);
    krnv::Image sheet;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(parsed.pages[0], &sheet, &error)) << error;
    // The two baselines at 600 dpi (30 and 60 mm, moved by the printable
    // area's margin of a few millimetres): the 24-point line's toner lies
    // within its em above and a fifth below it, the 10-point line's
    // likewise; nothing lies elsewhere (column 0 is the encoder's leading
    // pixel, not paper).
    const int32_t base1 = 709, base2 = 1417, em1 = 200, em2 = 83, slack = 150;
    int64_t first = 0, second = 0, elsewhere = 0;
    for (int32_t y = 0; y < sheet.height; ++y) {
        for (int32_t x = 1; x < sheet.width; ++x) {
            if (sheet.At(x, y) == 0) {
                continue;
            }
            if (y > base1 - em1 - slack && y < base1 + em1 / 5 + slack) {
                ++first;
            } else if (y > base2 - em2 - slack && y < base2 + em2 / 5 + slack) {
                ++second;
            } else {
                ++elsewhere;
            }
        }
    }
    EXPECT_GT(first, 20000) << "\"Hello, world\" at 24 points";
    EXPECT_GT(second, 5000) << "the 10-point line";
    EXPECT_LT(second, first);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(Vastprint, BadTextLinesAreRefusedWithTheirPlace) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"text: 20 30", "text is X Y SIZE TEXT"},
        {"text: 20 30 12", "text has no text after X Y SIZE"},
        {"text: left 30 12 Hi", "text is X Y SIZE TEXT"},
        {"text: 20 30 0 Hi", "1 to 500 points"},
        {"text: -5 30 12 Hi", "0 to 2000 mm"},
        {"text: 20 30 12x Hi", "text is X Y SIZE TEXT"},
        {"font:", "font names a family"},
    };
    for (const auto& c : cases) {
        const std::string doc = HostFile("bad.txt");
        std::ofstream(doc) << "name: Bad\n" << c.line << "\n";
        vast::testing::ToolResult r = Run("'" + doc + "'");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_NE(r.err.find("bad.txt:2: "), std::string::npos) << c.line << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line << ": " << r.err;
    }
}

TEST_F(Vastprint, PapersGiveSheetsOfTheirOwnSize) {
    // Page records and previews at 600 dpi; the printable width is rounded
    // up to whole 8-pixel groups. Each page record names its paper to the
    // printer: by the printer's own code (A4's is 2), or as 255 with the
    // paper's size (0x95, in 0.1 mm, shorter side first; unit 0x96 2), so
    // no code stands for two sizes.
    const struct {
        const char* paper;
        uint32_t width, height;
        bool preview;
        uint32_t tenthsWide, tenthsLong; // the paper's size, 0.1 mm
    } cases[] = {
        {"A4", 4968, 7016, false, 2100, 2970},
        {"Letter", 5104, 6600, true, 2159, 2794},
        {"A3", 7016, 9921, true, 2970, 4200},
        {"Legal", 5104, 8400, true, 2159, 3556},
    };
    std::map<uint32_t, std::set<std::pair<uint32_t, uint32_t>>> sizesOfCode;
    for (const auto& c : cases) {
        const std::string paper = c.paper;
        const std::string doc = Document(paper + ".txt", "paper: " + paper + "\n");
        const std::string job = HostFile(paper + ".spl"), folder = HostFile(paper + "-preview");
        vast::testing::ToolResult r = Run("--out '" + job + "' " +
                                          (c.preview ? "--preview '" + folder + "' " : "") + doc);
        ASSERT_EQ(r.status, 0) << paper << r.err;
        const krnv::Job parsed = ParseFile(job);
        ASSERT_TRUE(parsed.errors.empty()) << paper << parsed.errors[0];
        ASSERT_EQ(parsed.pages.size(), 1u) << paper;
        EXPECT_EQ(parsed.pages[0].width, c.width) << paper;
        EXPECT_EQ(parsed.pages[0].height, c.height) << paper;
        const krnv::Attribute* code = parsed.pages[0].header.Find(0x94);
        const krnv::Attribute* size = parsed.pages[0].header.Find(0x95);
        const krnv::Attribute* unit = parsed.pages[0].header.Find(0x96);
        ASSERT_TRUE(code && size && unit) << paper;
        const uint32_t want = vast::testing::PrinterPaperCode(c.tenthsWide, c.tenthsLong);
        const bool withSize = want == vast::testing::kPaperWithSize;
        EXPECT_EQ(code->values[0], want) << paper;
        EXPECT_EQ(size->values[0], withSize ? c.tenthsWide : 0u) << paper;
        EXPECT_EQ(size->values[1], withSize ? c.tenthsLong : 0u) << paper;
        EXPECT_EQ(unit->values[0], withSize ? 2u : 0u) << paper;
        sizesOfCode[code->values[0]].insert(withSize
                                                ? std::make_pair(size->values[0], size->values[1])
                                                : std::make_pair(c.tenthsWide, c.tenthsLong));
        if (c.preview) {
            std::vector<std::string> pictures;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec)) {
                pictures.push_back(e.path().string());
            }
            ASSERT_EQ(pictures.size(), 1u) << paper;
            EXPECT_EQ(PngSize(pictures[0]), std::make_pair(c.width, c.height)) << paper;
        }
    }
    // A code the printer knows names one size; 255 goes with the size itself.
    for (const auto& [code, sizes] : sizesOfCode) {
        EXPECT_TRUE(code == vast::testing::kPaperWithSize || sizes.size() == 1) << code;
    }
}

TEST_F(Vastprint, TwoPrintsAtOnceKeepTheirOwnJobs) {
    // Both start from the same empty root, so both spoolers would begin at
    // job 1; each job must stay whole and carry its own id and name.
    const int pages = 30;
    const std::string names[2] = {"first", "second"};
    std::string line;
    for (int k = 0; k < 2; ++k) {
        const std::string doc =
            Document(names[k] + ".txt", "name: " + names[k] + "\npages: " + std::to_string(pages) +
                                            "\ntext: 20 30 12 " + names[k] + "\n");
        line += "(VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT "' --keep-spool " + doc + " >'" +
                HostFile(names[k] + ".out") + "' 2>&1; echo $? >'" + HostFile(names[k] + ".rc") +
                "') & ";
    }
    line += "wait";
    ASSERT_EQ(std::system(line.c_str()), 0);
    std::vector<std::string> ids;
    for (const std::string& name : names) {
        const std::string out = Read(HostFile(name + ".out"));
        EXPECT_EQ(Read(HostFile(name + ".rc")), "0\n") << out;
        const auto at = out.find("\njob ");
        ASSERT_NE(at, std::string::npos) << out;
        ids.push_back(out.substr(at + 5, out.find(':', at) - at - 5));
        EXPECT_NE(out.find(": " + std::to_string(pages) + " sides on " + std::to_string(pages) +
                           " sheets, "),
                  std::string::npos)
            << out;
    }
    EXPECT_NE(ids[0], ids[1]);
    // The spool folder holds the two jobs, each sound and whole, each with
    // its own document's name.
    const std::vector<std::string> files = SpoolFiles();
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::string> seen;
    for (const std::string& file : files) {
        const krnv::Job parsed = ParseFile(file);
        EXPECT_TRUE(parsed.errors.empty()) << file << ": " << parsed.errors[0];
        EXPECT_EQ(parsed.pages.size(), size_t(pages)) << file;
        for (const std::string& h : parsed.header) {
            if (h.rfind("@PJL COMMENT DNAME=", 0) == 0) {
                seen.push_back(h.substr(19));
            }
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<std::string>(std::begin(names), std::end(names)));
}

TEST_F(Vastprint, RunsWithAndWithoutCollateAtOnceEachUseTheirOwnModel) {
    // Three copies of three pages, collated by the driver on its collation
    // variant and by the printer on the default model: each job's header
    // quantity times its sheets is the nine pages asked, whichever run
    // installs its printer first.
    const char* names[2] = {"collated", "plain"};
    const char* options[2] = {"--keep-spool --copies 3 --collate", "--keep-spool --copies 3"};
    std::string line;
    for (int k = 0; k < 2; ++k) {
        const std::string doc =
            Document(std::string(names[k]) + ".txt",
                     std::string("name: ") + names[k] + "\npages: 3\ntext: 20 30 12 x\n");
        line += "(VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT "' " + options[k] + " " + doc +
                " >'" + HostFile(std::string(names[k]) + ".out") + "' 2>&1; echo $? >'" +
                HostFile(std::string(names[k]) + ".rc") + "') & ";
    }
    line += "wait";
    ASSERT_EQ(std::system(line.c_str()), 0);
    const std::string out[2] = {Read(HostFile("collated.out")), Read(HostFile("plain.out"))};
    EXPECT_EQ(Read(HostFile("collated.rc")), "0\n") << out[0];
    EXPECT_EQ(Read(HostFile("plain.rc")), "0\n") << out[1];
    EXPECT_NE(out[0].find("printer \"Vast X8050 Collation\" (TQ-X8050 with driver collation,"),
              std::string::npos)
        << out[0];
    EXPECT_NE(out[1].find("printer \"Vast X8050\" (TQ-X8050,"), std::string::npos) << out[1];
    const std::vector<std::string> files = SpoolFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        const krnv::Job job = ParseFile(file);
        EXPECT_TRUE(job.errors.empty()) << file << ": " << job.errors[0];
        std::string name;
        int quantity = 1;
        for (const std::string& h : job.header) {
            if (h.rfind("@PJL COMMENT DNAME=", 0) == 0) {
                name = h.substr(19);
            } else if (h.rfind("@PJL SET QTY=", 0) == 0) {
                quantity = std::atoi(h.c_str() + 13);
            }
        }
        EXPECT_EQ(quantity * int(job.pages.size()), 9) << name << ": QTY=" << quantity;
        EXPECT_EQ(job.pages.size(), name == "collated" ? 9u : 3u) << name;
    }
    // Each printer's driver folder holds its own model's data file.
    const std::string drivers = "c/WINDOWS/system32/spool/DRIVERS/W32X86/3/";
    const std::string models = vast::testing::BinaryDir() + "/models/";
    const std::string model = Read(models + "TQ-X8050/CVX8050.DDD");
    const std::string variant = Read(models + "variants/collation/CVX8050.DDD");
    ASSERT_FALSE(model.empty());
    EXPECT_TRUE(Read(HostFile(drivers + "CVX8050.DDD")) == model);
    EXPECT_TRUE(Read(HostFile(drivers + "collation/CVX8050.DDD")) == variant);
    EXPECT_FALSE(model == variant);
}

TEST_F(Vastprint, Utf8NamesReachTheJobHeaderAndTheSpooler) {
    const std::string name = "Grüße aus Köln – März";
    // Plain, and after the byte-order mark an editor may write first.
    for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
        const std::string doc = Document("utf8.txt", bom + "name: " + name + "\n");
        vast::testing::ToolResult r = Run("--out '" + HostFile("utf8.spl") + "' " + doc);
        ASSERT_EQ(r.status, 0) << bom.size() << r.err;
        // The spooler's job name, as vastprint reads it back.
        EXPECT_NE(r.out.find("document \"" + name + "\""), std::string::npos) << r.out;
        const krnv::Job parsed = ParseFile(HostFile("utf8.spl"));
        ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
        bool found = false;
        for (const std::string& h : parsed.header) {
            found = found || h == "@PJL COMMENT DNAME=" + name;
        }
        EXPECT_TRUE(found) << "no DNAME line naming the document";
    }
}

TEST_F(Vastprint, PageLinesDrawOnTheirPageOnly) {
    // A mark on every page, one only on page 1 and one only on page 2;
    // reverse order shows page 2 first.
    const std::string doc = Document("pages.txt",
                                     "fill: rect 0 0 10 10 solid 000000\n"
                                     "page:\n"
                                     "fill: rect 50 0 10 10 solid 000000\n"
                                     "page:\n"
                                     "fill: rect 100 0 10 10 solid 000000\n");
    for (const bool reverse : {false, true}) {
        const std::string job = HostFile(reverse ? "reverse.spl" : "pages.spl");
        vast::testing::ToolResult r =
            Run(std::string(reverse ? "--reverse " : "") + "--out '" + job + "' " + doc);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(", 2 pages\n"), std::string::npos) << r.out;
        const krnv::Job parsed = ParseFile(job);
        ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
        ASSERT_EQ(parsed.pages.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            krnv::Image sheet;
            std::string error;
            ASSERT_TRUE(krnv::DecodePage(parsed.pages[k], &sheet, &error)) << error;
            const uint32_t paper = sheet.At(sheet.width - 1, sheet.height - 1);
            auto marked = [&](double x) {
                return sheet.At(int32_t((x + 5 + 4.2) * 600 / 25.4), int32_t((5 + 4.2) * 600 / 25.4)) !=
                       paper;
            };
            const size_t page = reverse ? 2 - k : k + 1;
            EXPECT_TRUE(marked(0)) << "every page, sheet " << k + 1;
            EXPECT_EQ(marked(50), page == 1) << "page 1's own, sheet " << k + 1;
            EXPECT_EQ(marked(100), page == 2) << "page 2's own, sheet " << k + 1;
        }
    }
}

TEST_F(Vastprint, StandardInputIsADocument) {
    const std::string doc = Document("in.txt", "pages: 2\n");
    vast::testing::ToolResult r = Run("- <" + doc);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("document \"(stdin)\", 2 pages\n"), std::string::npos) << r.out;
}

// Every run brings the driver folder's links to the build's libraries back:
// a file or a link elsewhere in a link's place and a missing link are made
// again, and a link that is right is left as it is.
TEST_F(Vastprint, EachRunMendsTheDriverFoldersLinksAndLeavesTheRightOnes) {
    const std::string doc = Document("links.txt", "pages: 1\n");
    ASSERT_EQ(Run(doc).status, 0);
    const std::string folder = HostFile("c/WINDOWS/system32/spool/DRIVERS/W32X86/3/");
    const std::string lib = fs::canonical(vast::testing::BinaryDir() + "/lib").string() + "/";
    struct stat kept;
    ASSERT_EQ(lstat((folder + "libvastmon.so").c_str(), &kept), 0);
    ASSERT_TRUE(S_ISLNK(kept.st_mode));
    fs::remove(folder + "libvastui.so");
    std::ofstream(folder + "libvastui.so") << "not a library";
    fs::remove(folder + "libvastgfx.so.strings");
    fs::create_symlink(lib + "libvastui.so.strings", folder + "libvastgfx.so.strings");
    fs::remove(folder + "vastres.vrb.strings");
    const vast::testing::ToolResult r = Run(doc);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"libvastui.so", "libvastgfx.so.strings", "vastres.vrb.strings",
                             "libvastmon.so"}) {
        EXPECT_TRUE(fs::is_symlink(folder + name)) << name;
        EXPECT_EQ(fs::read_symlink(folder + name).string(), lib + name) << name;
    }
    struct stat now;
    ASSERT_EQ(lstat((folder + "libvastmon.so").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, kept.st_ino);
}

// The job's copy is the spooled job byte for byte however it leaves: into a
// file and into standard output redirected to one (both copied by the
// kernel), and into a pipe (written from the mapped job). Only the comments
// with the time of the run may differ between runs.
TEST_F(Vastprint, TheJobsCopyIsTheSameIntoAFileStandardOutputAndAPipe) {
    const std::string doc = Document("copy.txt", "pages: 3\n");
    auto withoutTime = [](const std::string& job) {
        std::string kept;
        std::istringstream lines(job);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("@PJL COMMENT DATE=", 0) != 0 && line.rfind("@PJL COMMENT TIME=", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    vast::testing::ToolResult r = Run("--out '" + HostFile("copy.spl") + "' " + doc);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = Read(HostFile("copy.spl"));
    const krnv::Job parsed = krnv::Parse(std::vector<uint8_t>(file.begin(), file.end()));
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    EXPECT_EQ(parsed.pages.size(), 3u);
    for (const char* tail : {"", " | cat"}) {
        SCOPED_TRACE(*tail ? "a pipe" : "standard output to a file");
        r = Run("--out - " + doc + tail);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(withoutTime(r.out), withoutTime(file));
        EXPECT_EQ(r.out.size(), file.size());
    }
}

TEST_F(Vastprint, AWriteErrorOnStandardOutputFails) {
    const std::string doc = Document("full.txt", "name: full\n");
    const std::string line = "VAST_ROOT='" + Root() + "' '" VAST_VASTPRINT "' " + doc +
                             " >/dev/full 2>'" + HostFile("err") + "'";
    const int raw = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(Read(HostFile("err")).find("vastprint: cannot write standard output"),
              std::string::npos)
        << Read(HostFile("err"));
}

// Every bounded number of a document's lines at each of its bounds, as
// docs/vastprint.md states them: the last values within are taken, all in
// one document (the run then stops at its last line, which is no "key:
// value"), and each first value past is refused, naming its line.
TEST_F(Vastprint, DocumentNumbersTakeTheirLastValueAndRefuseTheFirstPast) {
    fs::copy_file(vast::testing::BinaryDir() + "/share/vastprint/test-picture.png",
                  HostFile("a.png"));
    const std::string pages = "pages must be 1 to 9999";
    const std::string text = "text lies at 0 to 2000 mm and is 1 to 500 points";
    const std::string picture = "picture is FILE X Y WIDTH";
    const std::string shape = "a shape is rect X Y W H";
    const std::string pen = "a pen is hairline RRGGBB";
    const std::string clip = "clip is none, rect X Y W H or region";
    std::string pageLines;
    for (int i = 0; i < 9999; ++i) {
        pageLines += "page:\n";
    }
    const std::string taken = "pages: 1\n"
                              "pages: 9999\n"
                              "text: 0 0 1 x\n"
                              "text: 2000 2000 500 x\n"
                              "picture: a.png 0 0 0.01 0\n"
                              "picture: a.png 99999.99 99999.99 99999.99 99999.99\n"
                              "fill: rect -99999.99 0 0.01 99999.99 solid 000000\n"
                              "stroke: polyline 0 0 10 10 pen 0.01 000000\n"
                              "clip: region ellipse 0 0 10 10 points 3\n"
                              "clip: region ellipse 0 0 10 10 points 1000000\n" +
                              pageLines + "hello\n";
    const struct {
        std::string lines; // ending in a newline
        std::string refused;
    } rows[] = {
        {taken, "expected \"key: value\""},
        {"pages: 0\n", pages},
        {"pages: 10000\n", pages},
        {pageLines + "page:\n", "a document has at most 9999 pages"},
        {"text: -0.01 0 12 x\n", text},
        {"text: 0 -0.01 12 x\n", text},
        {"text: 2000.01 0 12 x\n", text},
        {"text: 0 2000.01 12 x\n", text},
        {"text: 0 0 0.99 x\n", text},
        {"text: 0 0 500.01 x\n", text},
        {"picture: a.png -0.01 0 10\n", picture},
        {"picture: a.png 0 -0.01 10\n", picture},
        {"picture: a.png 0 0 0\n", picture},
        {"picture: a.png 0 0 10 -0.01\n", picture},
        {"picture: a.png 100000 0 10\n", picture},
        {"picture: a.png 0 0 100000\n", picture},
        {"fill: rect -100000 0 10 10 solid 000000\n", shape},
        {"fill: rect 0 0 0 10 solid 000000\n", shape},
        {"fill: rect 0 0 10 100000 solid 000000\n", shape},
        {"stroke: polyline 0 0 10 10 pen 0 000000\n", pen},
        {"clip: region ellipse 0 0 10 10 points 2\n", clip},
        {"clip: region ellipse 0 0 10 10 points 1000001\n", clip},
        {"clip: region ellipse 0 0 10 10 points 3.5\n", clip},
    };
    for (const auto& r : rows) {
        const std::string shown = r.lines.size() > 80 ? r.lines.substr(0, 40) + "..." : r.lines;
        const size_t last = size_t(std::count(r.lines.begin(), r.lines.end(), '\n'));
        const vast::testing::ToolResult res = Run(Document("bad.txt", r.lines));
        EXPECT_EQ(res.status, 1) << shown << res.err;
        EXPECT_NE(res.err.find("bad.txt:" + std::to_string(last) + ": " + r.refused),
                  std::string::npos)
            << shown << res.err;
        EXPECT_TRUE(SpoolFiles().empty()) << shown;
    }
}

// Every hostile document and option: its exit status, one line naming the
// document's line or the argument, nothing on standard output, and nothing
// left in the output file, the preview folder or the spooler's folder.
TEST_F(Vastprint, HostileDocumentsAndOptionsLeaveNothingBehind) {
    fs::create_directories(HostFile("folder.txt"));
    std::ofstream(HostFile("notes.txt")) << "not a picture\n";
    // A real picture, so a picture line is refused for its numbers alone.
    fs::copy_file(vast::testing::BinaryDir() + "/share/vastprint/test-picture.png", HostFile("a.png"));
    const struct {
        const char* document; // null: the options alone
        const char* options;
        int status;
        std::string message;
        // Refused by the driver while the job prints: the report has begun,
        // but no job is reported.
        bool whilePrinting = false;
    } cases[] = {
        {"name: \xC3\x28 report\n", "", 1, "bad.txt:1: name is not valid UTF-8"},
        {"name: ok\ntext: 10 10 12 caf\xE9\n", "", 1, "bad.txt:2: text is not valid UTF-8"},
        {"font: Deja\xFFVu\n", "", 1, "bad.txt:1: font is not valid UTF-8"},
        {"picture: a.png 10 10 50 -5\n", "", 1, "bad.txt:1: picture is FILE X Y WIDTH"},
        {"picture: a.png 10 10 1e300\n", "", 1, "bad.txt:1: picture is FILE X Y WIDTH"},
        {"picture: a.png 10 10 nan\n", "", 1, "bad.txt:1: picture is FILE X Y WIDTH"},
        {"picture: a.png -1 10 50\n", "", 1, "bad.txt:1: picture is FILE X Y WIDTH"},
        {"picture: a.png 10 10 50 20 tall\n", "", 1, "bad.txt:1: picture is FILE X Y WIDTH"},
        {"\npicture: missing.png 10 10 50\n", "", 1, "missing.png: No such file or directory"},
        {"picture: notes.txt 10 10 50\n", "", 1, "bad.txt:1: "},
        {"paper: B5\n", "", 1, "bad.txt:1: unknown paper B5"},
        {"pages: 0\n", "", 1, "bad.txt:1: pages must be 1 to 9999"},
        {"pages: 2x\n", "", 1, "bad.txt:1: pages must be 1 to 9999"},
        {"page: 2\n", "", 1, "bad.txt:1: page: takes no value"},
        {"pages: 1\npage:\npage:\n", "", 1, "bad.txt:3: page 2 lies beyond pages: 1"},
        {"page:\npaper: A3\n", "", 1, "bad.txt:2: paper is the whole document's"},
        {"hello\n", "", 1, "bad.txt:1: expected \"key: value\""},
        {"colour: red\n", "", 1, "bad.txt:1: unknown key colour"},
        {nullptr, "'FOLDER'", 1, "folder.txt: is a folder, not a document"},
        {nullptr, "'MISSING'", 1, "missing.txt: cannot read"},
        {nullptr, "--nup 3", 2, "--nup: '3' is not one of 1, 2, 4, 8, 16, 32"},
        {nullptr, "--copies 0", 2, "--copies: '0'"},
        {nullptr, "--copies 12x", 2, "--copies: '12x'"},
        {nullptr, "--poster 5", 2, "--poster: '5'"},
        {nullptr, "--preview-dpi 5", 2, "--preview-dpi: '5'"},
        {nullptr, "--booklet --poster 2", 2, "--booklet and --poster exclude each other"},
        {nullptr, "--mono --auto-colour", 2, "--mono and --auto-colour exclude each other"},
        {nullptr, "--frobnicate", 2, "unknown option --frobnicate"},
        {nullptr, "--stamp-picture 'NOTES'", 1,
         "--stamp-picture " + HostFile("notes.txt") + ": not a BMP picture"},
        // Pictures the driver cannot read: it warns naming its own copy and
        // would print without the stamp; the run fails naming the file.
        {"text: 10 10 12 x\n", "--stamp-picture 'BMP/garbage.bmp'", 1,
         "bmp/garbage.bmp cannot be read", true},
        {"text: 10 10 12 x\n", "--stamp-picture 'BMP/cut.bmp'", 1, "bmp/cut.bmp cannot be read",
         true},
        {"text: 10 10 12 x\n", "--stamp-picture 'BMP/empty.bmp'", 1, "bmp/empty.bmp cannot be read",
         true},
        {"text: 10 10 12 x\n", "--stamp-picture 'BMP/negative.bmp'", 1,
         "bmp/negative.bmp cannot be read", true},
        {"text: 10 10 12 x\n", "--stamp-picture 'BMP/rle8.bmp'", 1, "bmp/rle8.bmp cannot be read",
         true},
        {"text: 10 10 12 x\n", "--stamp-picture 'BMP/nomasks.bmp'", 1,
         "bmp/nomasks.bmp cannot be read", true},
        {"text: 10 10 12 x\n", "--stamp-picture 'BMP/huge.bmp'", 1, "bmp/huge.bmp cannot be read",
         true},
        {nullptr, "--stamp-picture 'MISSING'", 1,
         "--stamp-picture " + HostFile("missing.txt") + ": cannot read"},
        {nullptr, "--stamp-picture 'FOLDER'", 1,
         "--stamp-picture " + HostFile("folder.txt") + ": is a folder, not a BMP picture"},
        {nullptr, "--stamp-picture -", 2, "--stamp-picture: '-' is not a file"},
        {nullptr, "--stamp DRAFT --stamp-picture 'NOTES'", 2,
         "--stamp and --stamp-picture exclude each other"},
        {nullptr, "--clock '2026-02-29 10:00'", 2,
         "--clock: '2026-02-29 10:00' is not a time YYYY-MM-DD HH:MM"},
        {nullptr, "--clock '2026-12-17 24:00'", 2, "is not a time YYYY-MM-DD HH:MM"},
        {nullptr, "--clock '2026-12-17T09:30'", 2, "is not a time YYYY-MM-DD HH:MM"},
        {nullptr, "--clock '1600-12-31 23:59'", 2, "is not a time YYYY-MM-DD HH:MM"},
        {nullptr, "--clock ' 2026-1-7 9:30'", 2, "is not a time YYYY-MM-DD HH:MM"},
        {nullptr, "a.txt b.txt", 2, "unexpected argument 'b.txt'"},
        {nullptr, "--copies", 2, "--copies needs a value N"},
        {"name:\n", "", 1, "bad.txt:1: name needs a value"},
        {nullptr, "'NONUTF8'", 1, "the file's name is not valid UTF-8"},
        // Where the job's copy and preview go is checked before it prints.
        {nullptr, "--out 'MISSING/job.spl'", 1, "missing.txt/job.spl: no folder"},
        {nullptr, "--out 'FOLDER'", 1, "folder.txt: is a folder"},
        {nullptr, "--preview 'NOTES/sheets'", 1, "notes.txt is no folder"},
    };
    // BMP files as a damaged or unsupported picture has them: a file header
    // and an info header (width, height, bit count, compression), then
    // `rest` bytes.
    fs::create_directories(HostFile("bmp"));
    auto bmp = [this](const char* name, int32_t width, int32_t height, uint16_t bits,
                      uint32_t compression, size_t rest, size_t cut = 0) {
        std::string b(14 + 40 + rest, '\0');
        auto put = [&b](size_t at, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                b[at + size_t(i)] = char(v >> (8 * i));
            }
        };
        b[0] = 'B', b[1] = 'M';
        put(2, uint32_t(b.size()), 4);
        put(10, 14 + 40, 4);
        put(14, 40, 4);
        put(18, uint32_t(width), 4);
        put(22, uint32_t(height), 4);
        put(26, 1, 2);
        put(28, bits, 2);
        put(30, compression, 4);
        std::ofstream(HostFile(std::string("bmp/") + name), std::ios::binary)
            << (cut ? b.substr(0, cut) : b);
    };
    {
        std::string garbage = "BM" + std::string(60, '\xA5');
        std::ofstream(HostFile("bmp/garbage.bmp"), std::ios::binary) << garbage;
    }
    bmp("cut.bmp", 8, 8, 24, 0, 8 * 24, 30);      // cut inside the info header
    bmp("empty.bmp", 0, 0, 24, 0, 0);             // 0 x 0
    bmp("negative.bmp", -8, 8, 24, 0, 8 * 24);    // a negative width
    bmp("rle8.bmp", 8, 8, 8, 1, 1024 + 64);       // run-length coded (BI_RLE8)
    bmp("nomasks.bmp", 8, 8, 32, 3, 0);           // bit fields, no masks or rows
    bmp("huge.bmp", 100000, 100000, 24, 0, 64);   // 100000 x 100000, header only
    // A document whose file name is not UTF-8 (a name: line would name it).
    const std::string nonUtf8 = HostFile("r\xE9sum\xE9.txt");
    std::ofstream(nonUtf8) << "pages: 1\n";
    const std::string out = HostFile("job.spl"), preview = HostFile("preview");
    for (const auto& c : cases) {
        std::string args = c.options;
        if (c.document) {
            args += " " + Document("bad.txt", c.document);
        }
        if (const auto at = args.find("FOLDER"); at != std::string::npos) {
            args.replace(at, 6, HostFile("folder.txt"));
        }
        if (const auto at = args.find("MISSING"); at != std::string::npos) {
            args.replace(at, 7, HostFile("missing.txt"));
        }
        if (const auto at = args.find("NOTES"); at != std::string::npos) {
            args.replace(at, 5, HostFile("notes.txt"));
        }
        if (const auto at = args.find("NONUTF8"); at != std::string::npos) {
            args.replace(at, 7, nonUtf8);
        }
        if (const auto at = args.find("BMP/"); at != std::string::npos) {
            args.replace(at, 4, HostFile("bmp/"));
        }
        const bool ownPlaces =
            args.find("--out ") != std::string::npos || args.find("--preview ") != std::string::npos;
        vast::testing::ToolResult r =
            Run((ownPlaces ? "" : "--out '" + out + "' --preview '" + preview + "' ") + args);
        const std::string what = std::string(c.document ? c.document : "") + c.options;
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        if (c.whilePrinting) {
            EXPECT_EQ(r.out.find("\njob "), std::string::npos) << what << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, "") << what;
        }
        EXPECT_EQ(r.err.rfind("vastprint: ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_FALSE(fs::exists(out)) << what;
        EXPECT_FALSE(fs::exists(preview)) << what;
        EXPECT_FALSE(fs::exists(HostFile("notes.txt/sheets"))) << what;
        EXPECT_TRUE(SpoolFiles().empty()) << what;
    }
}

} // namespace
