// Output channels: choosing the channel, the spool copy through a real
// dlopen'ed spool-output library, file output, per-page named output, and
// the clean-up paths (readers closed, reserved files deleted).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ENG_Output.h"
#include "FileProbes.h"
#include "HeldAtSetUp.h"
#include "SYS_TempFile.h"
#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32/loader.h"
#include "win32/spool.h"

namespace fs = std::filesystem;

namespace {

using vast::testing::OpenDescriptorCount;

// The test-only spool-output library, reached the way the engine reaches it.
struct Recorder {
    // The recorder keeps its own load of the library, so results can still be read after a channel
    // has let go of it. The destructor gives this load back.
    HMODULE module = LoadLibraryA("SPOOLREC.DLL");
    // The result is called without a check, so the name must be one the library exports and F must
    // match its exact signature.
    template <typename F> F Get(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(module, name));
    }
    // The default limit is the largest size_t, so no write in these tests falls short. A smaller
    // limit counts over all writes since the reset, which lets a test fail the copy partway
    // through.
    void Reset(size_t limit = static_cast<size_t>(-1)) {
        Get<void (*)(size_t)>("SpoolRecorder_Reset")(limit);
    }
    std::vector<DWORD> Pieces() {
        std::vector<DWORD> out;
        size_t n = Get<size_t (*)()>("SpoolRecorder_PieceCount")();
        for (size_t i = 0; i < n; ++i) {
            out.push_back(Get<DWORD (*)(size_t)>("SpoolRecorder_Piece")(i));
        }
        return out;
    }
    // Returns a copy, so the bytes stay valid after a later Reset. With two pointers in the braces
    // the vector takes them as an iterator range, not as a list of elements.
    std::vector<unsigned char> Bytes() {
        const unsigned char* p = Get<const unsigned char* (*)()>("SpoolRecorder_Bytes")();
        return {p, p + Get<size_t (*)()>("SpoolRecorder_ByteCount")()};
    }
    HANDLE LastHandle() { return Get<HANDLE (*)()>("SpoolRecorder_LastHandle")(); }
    ~Recorder() {
        if (module) {
            FreeLibrary(module);
        }
    }
};

// Gives each test a sandbox with C:\temp for the reserved stream files and C:\out for results,
// plus one output memory that channels and streams are made from. Tests open a channel, create its
// objects, push data through a writer set and the matching reader set, then destroy the objects
// before closing the channel. TearDown checks the output memory against its state at set-up before
// destroying it.
class Channel : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(Root() + "/c/temp");
        fs::create_directories(Root() + "/c/out");
        void* address = buffer_.data();
        // The size is passed in bytes: 524,288 elements of 8 bytes make 4,194,304.
        size_t size = buffer_.size() * 8;
        memory_ = SYS_CreateOutputMemory(&address, &size, 1, "C:\\temp\\");
        ASSERT_NE(memory_, nullptr);
        // Taken once the memory is complete and before a test can use it, so the check in TearDown
        // has a starting state to compare with.
        held_.Take(memory_);
    }
    void TearDown() override {
        // This has to come before the destroy below, while the memory still exists. An empty
        // string is the passing answer.
        EXPECT_EQ(held_.Check(), "");
        SYS_DestroyOutputMemory(memory_);
        SandboxTest::TearDown();
    }
    std::set<std::string> TempFiles() const {
        return vast::testing::FileNamesIn(Root() + "/c/temp");
    }
    // The descriptor starts zero-filled and each copy stops one byte short of its field, so both
    // paths stay terminated and a longer one is cut. The zero bytes after the text matter too: an
    // empty library path has to be zero over its whole field to select no library.
    static KR_OutputDescriptor Descriptor(const char* library, const char* file) {
        KR_OutputDescriptor d{};
        d.size = sizeof d;
        // A marker, not a real handle. The spool test looks for the same value on the library's
        // side.
        d.handle = 0x1234;
        std::strncpy(d.libraryPath, library, sizeof d.libraryPath - 1);
        std::strncpy(d.filePath, file, sizeof d.filePath - 1);
        return d;
    }
    // Writes `data` into stream 0 of the first writer set and returns the
    // matching reader set with one active stream.
    ENG_StreamSet* WriteStream0(ENG_Channel& channel, const std::vector<unsigned char>& data) {
        // Set 0 writes and set 1 reads the same files, so whatever goes in through one comes out
        // of the other.
        ENG_StreamSet* writers = channel.streamSets[0];
        ENG_StreamSet* readers = channel.streamSets[1];
        EXPECT_EQ(writers->ops.SetCount(writers, 1), 0);
        EXPECT_EQ(writers->ops.OpenAll(writers), 0);
        // The write function takes a non-const pointer, hence the cast.
        EXPECT_EQ(writers->ops.Write(writers, 0, const_cast<unsigned char*>(data.data()),
                                     static_cast<int32_t>(data.size())),
                  0);
        // A single integer is room enough only because SetCount made one stream active; GetSizes
        // fills one entry for each.
        int32_t size = -1;
        EXPECT_EQ(writers->ops.GetSizes(writers, &size), 0);
        EXPECT_EQ(size, static_cast<int32_t>(data.size()));
        // The writers are closed before the readers are handed on, so the copy opens files that
        // are complete. The readers are returned unopened, and the helper can be called again to
        // replace the stream's contents.
        EXPECT_EQ(writers->ops.CloseAll(writers), 0);
        EXPECT_EQ(readers->ops.SetCount(readers, 1), 0);
        return readers;
    }

    // The storage behind memory_, so it has to outlive it; TearDown destroys the memory while this
    // member still exists. The parentheses give 524,288 zero elements, where braces would give one
    // element with that value.
    std::vector<uint64_t> buffer_ = std::vector<uint64_t>(512 * 1024);
    SYS_OutputMemory* memory_ = nullptr;
    engine_test::HeldAtSetUp<SYS_OutputMemory> held_;
};

// Bytes that show a lost, repeated or swapped piece. The term i * 7 alone repeats every 256 bytes
// and would make all 64K pieces start alike; i / 251 shifts them. Byte 0 is 0, while byte 65536 is
// 5, because 65536 / 251 is 261 and 261 mod 256 is 5.
std::vector<unsigned char> Pattern(size_t n) {
    std::vector<unsigned char> data(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    }
    return data;
}

} // namespace

TEST_F(Channel, SpoolCopyGoesOutIn64KPieces) {
    Recorder recorder;
    ASSERT_NE(recorder.module, nullptr);
    recorder.Reset();
    vast::testing::LinkDeliverables(u"C:\\drivers"); // the folder the descriptor names
    KR_OutputDescriptor d = Descriptor("C:\\drivers\\SPOOLREC.DLL", "");
    ENG_Channel channel;
    // Type 0x6200 is above the 0x6100 threshold, so creating the output objects also makes stream
    // sets. ControlKinds opens with 0x10 and gets none.
    ASSERT_EQ(ENG_Channel_Open(&channel, memory_, &d, 0x6200), 0);
    EXPECT_TRUE(channel.spoolFlag);
    EXPECT_FALSE(channel.fileFlag);
    // The two pointers are equal only if the channel found the function in the same loaded module
    // as the recorder, although one used a full path and the other a bare name.
    EXPECT_EQ(channel.writer, recorder.Get<ENG_Writer>("SO_WriteSpool"));

    // Encoder 0x2001, layout 5: five streams a set, ten files (a writer and a
    // reader share each name).
    ASSERT_EQ(ENG_CreateOutputObjects(&channel, 0x2001, 5, nullptr), 0);
    EXPECT_EQ(TempFiles().size(), 10u);
    EXPECT_EQ(channel.streamSets[0]->ops.GetCapacity(channel.streamSets[0]), 5);

    std::vector<unsigned char> data = Pattern(200000);
    ENG_StreamSet* readers = WriteStream0(channel, data);
    EXPECT_EQ(channel.output->OutputStreams(channel.output, readers), 0);
    // 200,000 is 3 * 65,536 + 3,392, so three full pieces and a rest.
    EXPECT_EQ(recorder.Pieces(), (std::vector<DWORD>{65536, 65536, 65536, 3392}));
    EXPECT_EQ(recorder.Bytes(), data);
    EXPECT_EQ(recorder.LastHandle(), reinterpret_cast<HANDLE>(uintptr_t{0x1234}));

    // A short write fails the copy.
    recorder.Reset(100000);
    // The limit of 100,000 falls inside the second piece, which covers bytes 65,536 to 131,071:
    // the first piece fits and the second comes back short. The same readers are sent a second
    // time, which works because the copy leaves the stream files in place.
    EXPECT_EQ(channel.output->OutputStreams(channel.output, readers), -1);

    // The objects go before the channel is closed, since the output object holds a writer that
    // lives in the spool library the close unloads.
    EXPECT_EQ(ENG_DestroyOutputObjects(&channel), 0);
    EXPECT_TRUE(TempFiles().empty()) << "written streams delete their files";
    ENG_Channel_Close(&channel);
    EXPECT_EQ(channel.spoolLibrary, nullptr);
}

TEST_F(Channel, SpoolCopyReachesTheSpoolerJob) {
    // The product's spool-output library, loaded by the Windows name the
    // driver data file gives, writing into a spooler job of a printer.
    vast::testing::PrinterFixture fixture;
    fixture.name = u"Vast Color";
    vast::testing::AddPrinter(fixture);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<WCHAR*>(u"Vast Color"), &printer, nullptr));
    DOC_INFO_1W doc{const_cast<WCHAR*>(u"job"), nullptr, const_cast<WCHAR*>(u"RAW")};
    // The job must be started before anything is written to the printer handle. StartDocPrinterW
    // answers the job number, or 0 on failure, and the number is used at the end to fetch the
    // job's data.
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(job, 0u);

    vast::testing::LinkDeliverables(); // the driver folder the descriptor names
    KR_OutputDescriptor d =
        Descriptor("C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\VASTISPRN.DLL", "");
    // Replaces the marker with the real printer. The field has 32 bits, so the handle value must
    // fit in them to reach the library unchanged.
    d.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(printer));
    ENG_Channel channel;
    ASSERT_EQ(ENG_Channel_Open(&channel, memory_, &d, 0x6200), 0);
    ASSERT_EQ(ENG_CreateOutputObjects(&channel, 0x2001, 5, nullptr), 0);

    // Job header through control kind 1, then one page stream of 200,000
    // bytes through the reader set: the job holds exactly both, in order.
    const std::string header = "\x1b%-12345X@PJL JOB\r\n";
    // The block points into header without its terminating zero, so header must stay alive and
    // unchanged while the block is in use; it is sent again further down.
    ENG_WriteBlock block = {header.data(), static_cast<uint32_t>(header.size())};
    EXPECT_EQ(channel.output->Control(channel.output, ENG_CONTROL_WRITE, &block), 0);
    std::vector<unsigned char> data = Pattern(200000);
    ENG_StreamSet* readers = WriteStream0(channel, data);
    EXPECT_EQ(channel.output->OutputStreams(channel.output, readers), 0);

    // A handle that is no open printer: the library fails and so does the copy.
    ENG_OutputObject* output = channel.output;
    // The handle itself is passed as the argument, not a pointer to it. The object uses it from
    // here on, for stream copies and for control writes alike.
    ASSERT_EQ(output->Control(output, ENG_CONTROL_SET_HANDLE,
                              reinterpret_cast<HANDLE>(uintptr_t{0x7777})),
              0);
    EXPECT_EQ(output->OutputStreams(output, readers), -1);
    EXPECT_EQ(output->Control(output, ENG_CONTROL_WRITE, &block), -1);

    EXPECT_EQ(ENG_DestroyOutputObjects(&channel), 0);
    ENG_Channel_Close(&channel);
    // The test opened the printer, so it ends the document and closes the handle itself. That the
    // document can still be ended shows that closing the channel left the handle open.
    ASSERT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);

    // The 19 header bytes and then the 200,000 stream bytes. An exact match also shows that the
    // two failed calls added nothing to the job.
    std::vector<BYTE> expected(header.begin(), header.end());
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(vast::testing::JobData(job), expected);
}

// Runs the same control calls on a spool output (a) and a per-page output (b), to separate what
// depends on the kind of output from what both share.
TEST_F(Channel, ControlKinds) {
    Recorder recorder;
    recorder.Reset();
    KR_OutputDescriptor spool = Descriptor("SPOOLREC.DLL", ""), none = Descriptor("", "");
    ENG_Channel a, b;
    ASSERT_EQ(ENG_Channel_Open(&a, memory_, &spool, 0x10), 0);
    ASSERT_EQ(ENG_Channel_Open(&b, memory_, &none, 0x10), 0);
    ASSERT_EQ(ENG_CreateOutputObjects(&a, 0x1000, 0, nullptr), 0);
    ASSERT_EQ(ENG_CreateOutputObjects(&b, 0x1000, 0, nullptr), 0);
    EXPECT_TRUE(TempFiles().empty()) << "no stream sets below EdgeSink type 0x6100";
    // The length counts the six characters, with CR and LF as one each, and leaves out the
    // terminating zero.
    ENG_WriteBlock block = {"@PJL\r\n", 6};
    EXPECT_EQ(a.output->Control(a.output, ENG_CONTROL_WRITE, &block), 0);
    EXPECT_EQ(recorder.Pieces(), (std::vector<DWORD>{6}));
    const char* names[] = {"K"};
    ENG_NameTables tables = {names, names};
    EXPECT_EQ(a.output->Control(a.output, ENG_CONTROL_SET_BASENAME, const_cast<char*>("x")), 0);
    EXPECT_EQ(a.output->Control(a.output, ENG_CONTROL_SET_NAMES, &tables), 0);
    EXPECT_EQ(recorder.Pieces().size(), 1u) << "kinds 2 and 3 change nothing on a spool output";
    // Both kinds of output refuse an unknown control kind, accept BeginPage, and hand back the
    // writer their channel chose.
    for (ENG_Channel* c : {&a, &b}) {
        EXPECT_EQ(c->output->Control(c->output, 4, nullptr), -1);
        EXPECT_EQ(c->output->BeginPage(c->output), 0);
        EXPECT_EQ(c->output->GetWriter(c->output), c->writer);
    }
    // Three of the block's six bytes fit, so the write is partial and must be reported as a
    // failure.
    recorder.Reset(3);
    EXPECT_EQ(a.output->Control(a.output, ENG_CONTROL_WRITE, &block), -1) << "partial write";
    ENG_DestroyOutputObjects(&a);
    ENG_DestroyOutputObjects(&b);
    ENG_Channel_Close(&a);
    ENG_Channel_Close(&b);
}

TEST_F(Channel, ChoosingTheChannel) {
    // Both paths empty: per-page mode with handle -1.
    KR_OutputDescriptor none = Descriptor("", "");
    ENG_Channel channel;
    ASSERT_EQ(ENG_Channel_Open(&channel, memory_, &none, 0), 0);
    EXPECT_TRUE(channel.perPageFlag);
    EXPECT_EQ(channel.outputHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(channel.writer, &ENG_WriteFile);

    // A nonzero byte anywhere in the library field selects the library,
    // even after a zero first byte; this one names nothing and fails.
    KR_OutputDescriptor hidden = Descriptor("", "");
    // Earlier bytes are still zero, so the field reads as an empty string; only a look at the
    // whole field finds this one.
    hidden.libraryPath[200] = 'x';
    EXPECT_EQ(ENG_Channel_Open(&channel, memory_, &hidden, 0), -1);
    // The flag records which way was chosen even though the open failed, so it does not mean that
    // a library is loaded.
    EXPECT_TRUE(channel.spoolFlag);
    EXPECT_EQ(channel.spoolLibrary, nullptr);

    KR_OutputDescriptor missing = Descriptor("C:\\nowhere\\NOSUCH.DLL", "");
    EXPECT_EQ(ENG_Channel_Open(&channel, memory_, &missing, 0), -1);
}

// Both cases write NEW over "old content". Without keep the file is cut first and holds just the
// three new bytes. With keep and offset 2, the bytes "d c" at positions 2 to 4 are replaced,
// giving "ol" + "NEW" + "ontent".
TEST_F(Channel, FileOutputTruncatesOrKeeps) {
    const std::string host = Root() + "/c/out/job.prn";
    struct Case {
        int16_t keep;
        uint32_t offset;
        std::string expected;
    } cases[] = {{0, 0, "NEW"}, {1, 2, "olNEWontent"}};
    for (const Case& c : cases) {
        { std::ofstream(host) << "old content"; }
        KR_OutputDescriptor d = Descriptor("", "C:\\out\\job.prn");
        d.keepExisting = c.keep;
        d.startOffset = c.offset;
        ENG_Channel channel;
        ASSERT_EQ(ENG_Channel_Open(&channel, memory_, &d, 0), 0);
        EXPECT_TRUE(channel.fileFlag);
        ASSERT_EQ(ENG_CreateOutputObjects(&channel, 0x1000, 0, nullptr), 0);
        ENG_WriteBlock block = {"NEW", 3};
        EXPECT_EQ(channel.output->Control(channel.output, ENG_CONTROL_WRITE, &block), 0);
        ENG_DestroyOutputObjects(&channel);
        ENG_Channel_Close(&channel);
        // Closing resets the descriptor's handle to all ones, the 32-bit form of
        // INVALID_HANDLE_VALUE. The file is read back only after this close.
        EXPECT_EQ(channel.descriptor.handle, 0xFFFFFFFFu);
        std::ifstream in(host);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, c.expected);
    }
    KR_OutputDescriptor bad = Descriptor("", "C:\\no\\such\\dir\\job.prn");
    ENG_Channel channel;
    EXPECT_EQ(ENG_Channel_Open(&channel, memory_, &bad, 0), -1);
}

TEST_F(Channel, NamedOutputPublishesEachStream) {
    KR_OutputDescriptor none = Descriptor("", "");
    ENG_Channel first, second;
    ASSERT_EQ(ENG_Channel_Open(&first, memory_, &none, 0x6200), 0);
    ASSERT_EQ(ENG_Channel_Open(&second, memory_, &none, 0x6200), 0);
    ASSERT_EQ(ENG_CreateOutputObjects(&first, 0x2001, 2, nullptr), 0);
    // Two channels with layout 2 hold four reserved files each, two for each stream of a set, as
    // layout 5 gives ten. Both share one folder, so the count of eight further down covers them
    // together.
    ASSERT_EQ(ENG_CreateOutputObjects(&second, 0x2001, 2, nullptr), 0);
    const char* planes[] = {"K", "C"};
    const char* extensions[] = {"bin", "dat"};
    // Both tables are indexed by stream. Stream 0 is published as base name, plane name, a dot and
    // extension: "C:\out\a" + "K" + "." + "bin".
    ENG_NameTables tables = {planes, extensions};
    first.output->Control(first.output, ENG_CONTROL_SET_BASENAME, const_cast<char*>("C:\\out\\a"));
    first.output->Control(first.output, ENG_CONTROL_SET_NAMES, &tables);
    // The second channel gets a base name but no tables, so its file name ends in the bare dot.
    second.output->Control(second.output, ENG_CONTROL_SET_BASENAME,
                           const_cast<char*>("C:\\out\\b"));
    {
        std::ofstream(Root() + "/c/out/aK.bin") << "stale"; // replaced by publishing
    }
    std::vector<unsigned char> data = Pattern(1000);
    ENG_StreamSet* readers = WriteStream0(first, data);
    EXPECT_EQ(first.output->OutputStreams(first.output, readers), 0);
    readers = WriteStream0(second, data);
    EXPECT_EQ(second.output->OutputStreams(second.output, readers), 0);

    std::ifstream in(Root() + "/c/out/aK.bin", std::ios::binary);
    std::vector<unsigned char> back((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    EXPECT_EQ(back, data);
    EXPECT_TRUE(fs::exists(Root() + "/c/out/b.")) << "no tables: empty plane name and extension";
    // The published streams' temporary names are taken again at once.
    EXPECT_EQ(TempFiles().size(), 8u);
    const char* path = nullptr;
    // By now readers belongs to the second channel. Publishing renamed the stream's file away, so
    // its temporary name is reserved anew as an empty file, which is why the size must be 0.
    ENG_Stream* stream0 = readers->ops.GetStream(readers, 0);
    ASSERT_EQ(stream0->ops.Name(stream0, 0, &path), 0);
    EXPECT_EQ(fs::file_size(SYS_HostPath(path)), 0u);
    // Each object keeps its own published name.
    EXPECT_STREQ(reinterpret_cast<ENG_NamedOutput*>(first.output)->publishedName,
                 "C:\\out\\aK.bin");
    EXPECT_STREQ(reinterpret_cast<ENG_NamedOutput*>(second.output)->publishedName, "C:\\out\\b.");

    // A name that does not fit fails.
    std::string longBase = "C:\\out\\" + std::string(250, 'n');
    // The base name has 257 characters; with "K" and ".bin" the whole name would have 262.
    first.output->Control(first.output, ENG_CONTROL_SET_BASENAME, longBase.data());
    readers = WriteStream0(first, data);
    EXPECT_EQ(first.output->OutputStreams(first.output, readers), -1);
    char name[ENG_PATH_MAX];
    // Asked directly, the naming function refuses stream 1 as well, so the failure above comes
    // from the name's length and not from the copy.
    EXPECT_EQ(
        ENG_NamedOutput_PublishedName(reinterpret_cast<ENG_NamedOutput*>(first.output), 1, name),
        -1);

    // The failed publish left its stream file in the temporary folder; destroying the objects has
    // to remove that one too.
    EXPECT_EQ(ENG_DestroyOutputObjects(&first), 0);
    EXPECT_EQ(ENG_DestroyOutputObjects(&second), 0);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Channel, ReaderDestroyedWhileOpenIsClosed) {
    std::ofstream(Root() + "/c/temp/stream") << "abc";
    // Counted after the file has been written and closed, so the one extra descriptor seen later
    // is the reader's.
    int before = OpenDescriptorCount();
    ENG_Stream* reader = ENG_StreamReader_Create(memory_, "C:\\temp\\stream");
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->ops.Open(reader), 0);
    EXPECT_EQ(reader->ops.Size(reader), 3);
    const char* path = nullptr;
    EXPECT_EQ(reader->ops.Name(reader, 0, &path), 0);
    EXPECT_STREQ(path, "C:\\temp\\stream");
    // A single stream has one name, at index 0; other indexes are refused.
    EXPECT_EQ(reader->ops.Name(reader, 1, &path), -1);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    // There is deliberately no Close before this: Destroy has to give the descriptor back itself.
    EXPECT_EQ(reader->ops.Destroy(reader), 0);
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_TRUE(fs::exists(Root() + "/c/temp/stream")) << "readers never delete";
}

TEST_F(Channel, FailedCreationLeavesNoReservedFiles) {
    // Output memory with little room left: for some amounts the stream sets
    // cannot all be made. Whatever happens, no temporary file may remain once
    // the objects are destroyed, and a failure leaves none even before that.
    int failures = 0, successes = 0;
    for (size_t taken = 0; taken < 12000; taken += 96) {
        // Each round gets fresh storage of 320,000 bytes and its own memory, so nothing carries
        // over from the round before.
        std::vector<uint64_t> storage(40000);
        void* address = storage.data();
        size_t size = storage.size() * 8;
        SYS_OutputMemory* memory = SYS_CreateOutputMemory(&address, &size, 1, "C:\\temp\\");
        SYS_Pool* pool = memory->pool;
        // Leave the middle one growth step, then take `taken` bytes of what is left.
        size_t middle = (pool->total - pool->top - pool->bottom) * 8ULL;
        // The pool counts in units of 8 bytes, and middle is already in bytes. This takes all but
        // the last 8,200 of them.
        ASSERT_NE(SYS_OutputAlloc(memory, middle - 8192 - 8), nullptr);
        // Once this amount cannot be had, larger ones cannot either, so the sweep ends here, after
        // giving back this round's memory.
        if (taken > 0 && SYS_OutputAlloc(memory, taken) == nullptr) {
            SYS_DestroyOutputMemory(memory);
            break;
        }
        size_t room = taken;
        KR_OutputDescriptor none = Descriptor("", "");
        ENG_Channel channel;
        ASSERT_EQ(ENG_Channel_Open(&channel, memory, &none, 0x6200), 0);
        int result = ENG_CreateOutputObjects(&channel, 0x2001, 5, nullptr);
        if (result == 0) {
            ++successes;
        } else {
            ++failures;
            EXPECT_TRUE(TempFiles().empty()) << "room " << room;
        }
        // Called after a failed creation too, so it must accept a channel whose objects were never
        // completed.
        ENG_DestroyOutputObjects(&channel);
        EXPECT_TRUE(TempFiles().empty()) << "room " << room;
        SYS_DestroyOutputMemory(memory);
    }
    // Both outcomes must occur. Otherwise the sweep did not cross the point where memory runs out,
    // and the checks above would have covered only one side.
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);
}

namespace {

// Empty means there is nothing to cut. The writer clears it after use, so one setting cuts one
// file once.
std::string gTruncate; // host path of the stream file the writer cuts
// Reports each write as complete, so a copy that fails with this writer can only have failed on
// the reading side.
BOOL CuttingWriter(HANDLE, LPVOID, DWORD length, LPDWORD written) {
    if (!gTruncate.empty()) {
        // This runs during the first write, when the first 65,536 bytes have already been read.
        // The cut leaves 4,464 bytes for the second piece, and the rest of the 200,000 is gone.
        fs::resize_file(gTruncate, 70000);
        gTruncate.clear();
    }
    *written = length;
    return TRUE;
}

} // namespace

// A stream file that ends before the size it had when the copy opened it
// fails the copy: the page is not reported sent.
TEST_F(Channel, SpoolCopyOfACutStreamFails) {
    KR_OutputDescriptor none = Descriptor("", "");
    ENG_Channel channel;
    ASSERT_EQ(ENG_Channel_Open(&channel, memory_, &none, 0x6200), 0);
    ASSERT_EQ(ENG_CreateOutputObjects(&channel, 0x2001, 1, nullptr), 0);
    ENG_StreamSet* readers = WriteStream0(channel, Pattern(200000));
    // A separate output object with the cutting writer. The channel serves only to supply the
    // stream sets; its own output is not used.
    ENG_OutputObject* output = ENG_SpoolOutput_Create(CuttingWriter, nullptr, 1, memory_);
    ASSERT_NE(output, nullptr);
    const char* path = nullptr;
    ENG_Stream* stream0 = readers->ops.GetStream(readers, 0);
    ASSERT_EQ(stream0->ops.Name(stream0, 0, &path), 0);
    gTruncate = SYS_HostPath(path);
    EXPECT_EQ(output->OutputStreams(output, readers), -1);
    // Whole again, the stream copies.
    readers = WriteStream0(channel, Pattern(200000));
    EXPECT_EQ(output->OutputStreams(output, readers), 0);
    // The test made this object itself, outside the channel, so it destroys it itself.
    output->Destroy(output);
    EXPECT_EQ(ENG_DestroyOutputObjects(&channel), 0);
    ENG_Channel_Close(&channel);
}

// When something else holds a published stream's temporary name after the
// rename (here the published file is a second link of it, so the rename
// leaves the name in place), the writer and reader of that stream move to a
// fresh name together.
TEST_F(Channel, NamedOutputTakesAFreshNameWhenItsOwnIsHeld) {
    KR_OutputDescriptor none = Descriptor("", "");
    ENG_Channel channel;
    ASSERT_EQ(ENG_Channel_Open(&channel, memory_, &none, 0x6200), 0);
    ASSERT_EQ(ENG_CreateOutputObjects(&channel, 0x2001, 1, nullptr), 0);
    channel.output->Control(channel.output, ENG_CONTROL_SET_BASENAME,
                            const_cast<char*>("C:\\out\\page"));
    const std::vector<unsigned char> data = Pattern(1000);
    ENG_StreamSet* readers = WriteStream0(channel, data);
    ENG_Stream* reader = readers->ops.GetStream(readers, 0);
    ENG_Stream* writer = channel.streamSets[0]->ops.GetStream(channel.streamSets[0], 0);
    // A copy, because the reader's path is expected to change during the publish.
    const std::string old = reader->path;
    // With a base name and no tables the published name is "page.". POSIX rename succeeds without
    // doing anything when both names are links to the same file, which is how the old name stays
    // occupied.
    fs::create_hard_link(SYS_HostPath(old.c_str()), Root() + "/c/out/page.");
    EXPECT_EQ(channel.output->OutputStreams(channel.output, readers), 0);
    EXPECT_NE(std::string(reader->path), old);
    EXPECT_STREQ(writer->path, reader->path);
    EXPECT_EQ(fs::file_size(SYS_HostPath(reader->path)), 0u) << "the fresh name is reserved";
    // The next page goes through the fresh name.
    const std::vector<unsigned char> next = Pattern(777);
    readers = WriteStream0(channel, next);
    EXPECT_EQ(channel.output->OutputStreams(channel.output, readers), 0);
    // The size of the second page alone: 777 bytes have replaced the 1,000 published first.
    EXPECT_EQ(fs::file_size(Root() + "/c/out/page."), next.size());
    // No stream uses the old name any more, so destroying the objects would not remove it, and the
    // check for an empty folder would fail.
    fs::remove(SYS_HostPath(old.c_str()));
    EXPECT_EQ(ENG_DestroyOutputObjects(&channel), 0);
    EXPECT_TRUE(TempFiles().empty());
    ENG_Channel_Close(&channel);
}
