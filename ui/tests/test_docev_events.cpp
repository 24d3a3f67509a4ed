// The document events' own part: the dispatch, the context list, the
// devmode handed to GDI with its tail, the page record, the user name and
// the start of a document. The graphics library is played by an escape hook
// on a memory DC (the recording peer), so what is sent can be read back
// byte by byte; the real library answers through CreateDCW.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/io/drvesc.h"
#include "common/printer/prn_data.h"
#include "fax_list.h"
#include "ui/docevent/docev.h"
#include "ui/entry/exports.h"
#include "ui/margins/margins.h"
#include "ui/settings/xset.h"
#include "ui/util/util.h"
#include "vast/bytes.h"
#include "vast/gdi_host.h"
#include "vast/host.h"
#include "vast/platform_testing_services.h"
#include "win32/printdc.h"
#include "win32/winddiui.h"

namespace {

constexpr WORD kPageParamsOn = 387;
constexpr WORD kMarginsPerUser = 463;
constexpr WORD kJobType = 334;
constexpr WORD kSettingsFile = 374;
constexpr WORD kSettingsPerUser = 439;

WORD U16(const void* p, size_t offset) {
    return vast::load_le16(static_cast<const BYTE*>(p) + offset);
}

// A DFAX001 list of n destinations whose first address is `address`.
std::vector<BYTE> FaxList(WORD n, const std::u16string& address) {
    std::vector<BYTE> list(FAXLIST_HEADER_SIZE + size_t(n) * FAXLIST_ENTRY_SIZE, 0);
    std::memcpy(list.data(), u"DFAX001", 14);
    vast::store_le16(list.data() + FAXLIST_COUNT, n);
    if (n > 0) {
        std::memcpy(list.data() + FAXLIST_HEADER_SIZE + FAXENTRY_ADDRESS, address.data(),
                    address.size() * 2);
    }
    return list;
}

class DocEvents : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc_, nullptr);
        vast::gdi::ClearEscapes();
        vast::gdi::RecordEscapes(true);
        vast::gdi::SetEscapeHook([this](HDC, int escape, const BYTE* in, int inSize, BYTE* out,
                                        int outSize, int* answer) {
            return Answer(escape, in, inSize, out, outSize, answer);
        });
    }
    void TearDown() override {
        vast::gdi::SetEscapeHook(nullptr);
        vast::gdi::RecordEscapes(false);
        vast::gdi::ClearEscapes();
        while (docev_FindContext(printer_)) {
            docev_DeleteContext(printer_);
        }
        DeleteDC(dc_);
        vast::testing::SetUserName(u"User");
        SettingsTest::TearDown();
    }

    // The graphics library's side: the job devmode is dm_, every setter
    // answers 1, the fax flag is faxJob_.
    bool Answer(int escape, const BYTE* in, int inSize, BYTE* out, int outSize, int* answer) {
        (void)in;
        (void)inSize;
        *answer = 1;
        switch (escape) {
        case DRVESC_GETDEVMODE:
            if (outSize != int(sizeof dm_)) {
                *answer = -1;
            } else {
                std::memcpy(out, &dm_, sizeof dm_);
            }
            return true;
        case DRVESC_GETRESTOREINFO:
            std::memset(out, 7, size_t(outSize));
            return true;
        case DRVESC_GETOLQDATA:
            *answer = -1; // no marking data
            return true;
        case DRVESC_ISFAXJOB:
            vast::store_le32(out, faxJob_);
            return true;
        default:
            return true;
        }
    }

    std::vector<int> Codes() {
        std::vector<int> codes;
        for (const auto& e : vast::gdi::Escapes()) {
            codes.push_back(e.escape);
        }
        return codes;
    }

    void SetText(WORD id, const std::u16string& text) {
        LPCWSTR p = text.c_str();
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING, DWORD(text.size() + 1) * 2, &p),
                  ITEM_OK);
    }

    // CREATEDCPRE as GDI sends it; the devmode handed out (or null).
    PDEVMODEW CreateDcPre(const DEVMODEW* given, int* answer) {
        DOCEVENT_CREATEDCPRE pre = {nullptr, nullptr, const_cast<PDEVMODEW>(given), FALSE};
        PDEVMODEW out = nullptr;
        *answer = docev_Dispatch(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre,
                                 sizeof out, &out);
        return out;
    }

    // The tail of a devmode built for dm_.
    DOCEVENT_DEVMODE_TAIL Tail() {
        int answer = 0;
        PDEVMODEW out = CreateDcPre(reinterpret_cast<DEVMODEW*>(&dm_), &answer);
        EXPECT_EQ(answer, 1);
        DOCEVENT_DEVMODE_TAIL tail{};
        if (out) {
            std::memcpy(&tail, reinterpret_cast<BYTE*>(out) + DRVDEVMODEEX_SIZE, sizeof tail);
            docev_Dispatch(printer_, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof out, &out, 0,
                           nullptr);
        }
        docev_DeleteContext(printer_);
        return tail;
    }

    int StartDoc(const DOCINFOW* info) {
        const DOCINFOW* p = info;
        return docev_Dispatch(printer_, dc_, DOCUMENTEVENT_STARTDOC, sizeof p, info ? &p : nullptr,
                              0, nullptr);
    }

    HDC dc_ = nullptr;
    DWORD faxJob_ = 0;
};

// ---------------------------------------------------------------------------
// The devmode GDI keeps

TEST_F(DocEvents, CreateDcPreHandsOutTheDevmodeWithItsTail) {
    int answer = 0;
    PDEVMODEW out = CreateDcPre(reinterpret_cast<DEVMODEW*>(&dm_), &answer);
    ASSERT_EQ(answer, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->dmSize, 220);
    EXPECT_EQ(out->dmDriverExtra, DOCEV_DRIVER_EXTRA);
    EXPECT_EQ(out->dmSize + out->dmDriverExtra, DOCEV_DEVMODE_SIZE);
    EXPECT_GE(GlobalSize(out), SIZE_T(DOCEV_DEVMODE_SIZE));
    EXPECT_EQ(U16(out, DRVDEVMODEEX_SIZE), DOCEV_TAIL_SIZE);
    EXPECT_NE(docev_FindContext(printer_), nullptr);

    // Given back, it carries the tail: GDI keeps it, nothing is handed out.
    PDEVMODEW again = CreateDcPre(out, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(again, nullptr);
    // CREATEDCPOST frees what was handed out.
    EXPECT_EQ(docev_Dispatch(printer_, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof out, &out, 0,
                             nullptr),
              1);

    // Without a devmode the printer's default is built.
    out = CreateDcPre(nullptr, &answer);
    ASSERT_EQ(answer, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->dmDriverExtra, DOCEV_DRIVER_EXTRA);
    GlobalFree(out);
    // Nowhere to hand it: the event fails and makes no context.
    while (docev_FindContext(printer_)) {
        docev_DeleteContext(printer_);
    }
    DOCEVENT_CREATEDCPRE pre = {nullptr, nullptr, nullptr, FALSE};
    EXPECT_EQ(docev_Dispatch(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, 0,
                             nullptr),
              -1);
    EXPECT_EQ(docev_FindContext(printer_), nullptr);
}

TEST_F(DocEvents, ResetDcPreBuildsTheDevmodeAndPostFreesIt) {
    PDEVMODEW in = reinterpret_cast<PDEVMODEW>(&dm_);
    PDEVMODEW out = nullptr;
    ASSERT_EQ(docev_Dispatch(printer_, dc_, DOCUMENTEVENT_RESETDCPRE, sizeof in, &in, sizeof out,
                             &out),
              1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->dmDriverExtra, DOCEV_DRIVER_EXTRA);
    GlobalFree(out);
}

// The page record: paper, matched paper and the margins in the order the
// graphics library reads the tail (left, right, top, bottom), read in
// portrait whatever the orientation.
TEST_F(DocEvents, PageRecordOfTheTail) {
    Set(FUNCID_PAPER_SIZE, ITEMTYPE_INT16, 9);
    // Off: all zero.
    Set(kPageParamsOn, ITEMTYPE_BYTE, 0);
    DOCEVENT_DEVMODE_TAIL tail = Tail();
    EXPECT_EQ(std::vector<WORD>(tail.pageRecord, tail.pageRecord + 6), std::vector<WORD>(6, 0));

    Set(kPageParamsOn, ITEMTYPE_BYTE, 1);
    Set(kMarginsPerUser, ITEMTYPE_BYTE, 1);
    // Nothing stored: 46 on every side.
    tail = Tail();
    EXPECT_EQ(std::vector<WORD>(tail.pageRecord, tail.pageRecord + 6),
              (std::vector<WORD>{9, 9, 46, 46, 46, 46}));

    // The printer's array holds the paper, the user's key does not: the
    // array's. {10, 20, 30, 40} set in landscape is stored {30, 40, 10, 20}
    // and read in portrait {30, 40, 20, 10}: top 30, bottom 40, right 20,
    // left 10.
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    const MARGINREC landscape = {{10, 20, 30, 40}};
    ASSERT_EQ(margin_SetInArray(9, &landscape, array, 2), MARGIN_OK);
    ASSERT_EQ(margin_SaveArray(printer_, array), MARGIN_OK);
    margin_FreeArray(array);
    tail = Tail();
    EXPECT_EQ(std::vector<WORD>(tail.pageRecord, tail.pageRecord + 6),
              (std::vector<WORD>{9, 9, 10, 20, 30, 40}));

    // The user's {10, 20, 30, 40} (top, bottom, right, left): left 40,
    // right 30, top 10, bottom 20, in portrait and in landscape alike.
    const MARGINREC mine = {{10, 20, 30, 40}};
    ASSERT_EQ(margin_WriteUserValue(printer_, set_, 9, &mine, nullptr, 1), MARGIN_OK);
    for (WORD orientation : {1, 2}) {
        Set(FUNCID_ORIENTATION, ITEMTYPE_INT16, orientation);
        tail = Tail();
        EXPECT_EQ(std::vector<WORD>(tail.pageRecord, tail.pageRecord + 6),
                  (std::vector<WORD>{9, 9, 40, 30, 10, 20}))
            << orientation;
    }
    // Setting 463 off: the printer's array again.
    Set(kMarginsPerUser, ITEMTYPE_BYTE, 0);
    tail = Tail();
    EXPECT_EQ(tail.pageRecord[2], 10);
}

// A printer DC made through GDI: the loaded interface library hands the
// devmode with its tail to the graphics library, and a devmode that already
// carries it is kept. Escapes on the DC reach the graphics library unless
// the hook answers them; the record holds what went in and came out.
TEST_F(DocEvents, PrinterDcThroughTheInterfaceLibrary) {
    vast::gdi::SetEscapeHook([](HDC, int escape, const BYTE*, int, BYTE* out, int outSize,
                                int* answer) {
        if (escape != DRVESC_ISFAXJOB || outSize < 4) {
            return false;
        }
        vast::store_le32(out, 1);
        *answer = 1;
        return true;
    });
    PDEVMODEW withTail = nullptr;
    ASSERT_EQ(docev_MakeGdiDevmode(printer_, reinterpret_cast<DEVMODEW*>(&dm_), &withTail), 1);
    ASSERT_NE(withTail, nullptr);
    for (const DEVMODEW* given : {static_cast<const DEVMODEW*>(nullptr),
                                  static_cast<const DEVMODEW*>(withTail)}) {
        vast::gdi::ClearDocumentEvents();
        vast::gdi::ClearEscapes();
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, given);
        ASSERT_NE(dc, nullptr);
        BYTE devmode[DRVDEVMODEEX_SIZE] = {};
        EXPECT_EQ(ExtEscape(dc, DRVESC_GETDEVMODE, 0, nullptr, sizeof devmode,
                            reinterpret_cast<LPSTR>(devmode)),
                  1);
        BYTE fax[4] = {};
        const BYTE selector[2] = {5, 6};
        EXPECT_EQ(ExtEscape(dc, DRVESC_ISFAXJOB, sizeof selector,
                            reinterpret_cast<LPCSTR>(selector), sizeof fax,
                            reinterpret_cast<LPSTR>(fax)),
                  1);
        EXPECT_TRUE(DeleteDC(dc));
        const auto escapes = vast::gdi::Escapes();
        ASSERT_EQ(escapes.size(), 2u);
        EXPECT_EQ(escapes[0].answer, 1);
        EXPECT_EQ(escapes[0].output, std::vector<BYTE>(devmode, devmode + sizeof devmode));
        EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(devmode)->dmSize, 220);
        EXPECT_EQ(escapes[1].input, (std::vector<BYTE>{5, 6}));
        EXPECT_EQ(escapes[1].output, (std::vector<BYTE>{1, 0, 0, 0}));
        std::vector<std::pair<int, int>> events;
        for (const auto& e : vast::gdi::DocumentEvents()) {
            if (e.event != DOCUMENTEVENT_ESCAPE) {
                events.emplace_back(e.event, e.answer);
            }
        }
        EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{DOCUMENTEVENT_CREATEDCPRE, 1},
                                                            {DOCUMENTEVENT_CREATEDCPOST, 1},
                                                            {DOCUMENTEVENT_DELETEDC, 1}}));
    }
    GlobalFree(withTail);
}

TEST_F(DocEvents, PagesThroughTheInterfaceLibrary) {
    vast::gdi::SetEscapeHook(nullptr);
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    const std::u16string name = u"pages";
    DOCINFOW info = {sizeof info, name.c_str(), nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &info), 0);
    EXPECT_EQ(StartPage(dc), 1);
    EXPECT_EQ(EndPage(dc), 1);
    EXPECT_EQ(EndDoc(dc), 1);
    DeleteDC(dc);
}

// ---------------------------------------------------------------------------
// The dispatch and the contexts

TEST_F(DocEvents, EventsOutsideTheHandledOnesAnswerZero) {
    for (int event : {0, DOCUMENTEVENT_ABORTDOC, DOCUMENTEVENT_ESCAPE, DOCUMENTEVENT_ENDDOCPOST,
                      DOCUMENTEVENT_QUERYFILTER, 15, 100, -1}) {
        EXPECT_EQ(docev_Dispatch(printer_, dc_, event, 0, nullptr, 0, nullptr), 0) << event;
        EXPECT_EQ(DrvDocumentEvent(printer_, dc_, event, 0, nullptr, 0, nullptr), 0) << event;
    }
    EXPECT_EQ(DrvDocumentEvent(nullptr, dc_, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr), -1);
    // Without a context or a DC.
    EXPECT_EQ(StartDoc(nullptr), -1);
    EXPECT_EQ(docev_Dispatch(printer_, nullptr, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(docev_Dispatch(printer_, nullptr, DOCUMENTEVENT_ENDDOC, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(docev_Dispatch(printer_, nullptr, DOCUMENTEVENT_STARTDOCPOST, 0, nullptr, 0, nullptr),
              -1);
    EXPECT_EQ(docev_Dispatch(printer_, dc_, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr), 1);
    EXPECT_TRUE(vast::gdi::Escapes().empty());
}

TEST_F(DocEvents, TheNewerContextOfAPrinterIsFound) {
    DOCEVENTCTX* older = docev_CreateContext(printer_);
    DOCEVENTCTX* newer = docev_CreateContext(printer_);
    DOCEVENTCTX* other = docev_CreateContext(reinterpret_cast<HANDLE>(0x5150));
    ASSERT_TRUE(older && newer && other);
    EXPECT_EQ(docev_FindContext(printer_), newer);
    EXPECT_EQ(docev_DeleteContext(printer_), 1);
    EXPECT_EQ(docev_FindContext(printer_), older);
    EXPECT_EQ(docev_DeleteContext(printer_), 1);
    EXPECT_EQ(docev_FindContext(printer_), nullptr);
    EXPECT_EQ(docev_DeleteContext(printer_), 1); // none left: still 1
    EXPECT_EQ(docev_FindContext(reinterpret_cast<HANDLE>(0x5150)), other);
    docev_DeleteContext(reinterpret_cast<HANDLE>(0x5150));
}

// DCs made and deleted on several threads at once, the list running empty
// again and again: the list and its lock stay sound.
TEST_F(DocEvents, ContextsOnManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> lost{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &lost] {
            const HANDLE mine = reinterpret_cast<HANDLE>(ULONG_PTR(0x7000 + t));
            for (int i = 0; i < 300; ++i) {
                DOCEVENTCTX* c = docev_CreateContext(mine);
                if (!c || docev_FindContext(mine) != c) {
                    ++lost;
                }
                docev_DeleteContext(mine);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(lost.load(), 0);
}

// ---------------------------------------------------------------------------
// The user name

TEST_F(DocEvents, UserName) {
    struct Case {
        const char16_t* user; // null: GetUserNameW fails
        const char16_t* winlogon; // null: no value
        int answer;
        std::u16string name;
    };
    const std::u16string longName(300, u'n');
    const Case cases[] = {
        {u"alice", u"bob", 1, u"alice"},
        {u"SYSTEM", u"bob", 1, u"bob"},
        {nullptr, u"bob", 1, u"bob"},
        {u"SYSTEM", nullptr, 0, u"UnknownUser"},
        {u"SYSTEM", u" \x3000 ", 1, u"UnknownUser"},
        {u"SYSTEM", longName.c_str(), 0, u"UnknownUser"}, // does not fit 257
        {u"   ", nullptr, 1, u"UnknownUser"},
    };
    for (const Case& c : cases) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                  u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegDeleteValueW(key, u"DefaultUserName");
        if (c.winlogon) {
            const std::u16string v = c.winlogon;
            RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(v.c_str()), DWORD(v.size() + 1) * 2);
        }
        RegCloseKey(key);
        vast::testing::SetUserNameError(c.user ? 0 : ERROR_ACCESS_DENIED);
        if (c.user) {
            vast::testing::SetUserName(c.user);
        }
        WCHAR name[257] = {};
        DWORD length = 257;
        EXPECT_EQ(docev_GetUserName(name, &length), c.answer) << vast::Utf16ToUtf8(c.name);
        EXPECT_EQ(std::u16string(name), c.name);
    }
    vast::testing::SetUserNameError(0);
}

// ---------------------------------------------------------------------------
// The start of a document

TEST_F(DocEvents, StartDocReadsTheJobAndSendsTheDevmodeBack) {
    ASSERT_NE(docev_CreateContext(printer_), nullptr);
    StartDoc(nullptr);
    const std::vector<int> expected = {DRVESC_SETUIFLAG, DRVESC_GETDEVMODE, DRVESC_GETRESTOREINFO,
                                       DRVESC_GETOLQDATA, DRVESC_ISFAXJOB,  DRVESC_SETDEVMODE};
    EXPECT_EQ(Codes(), expected);
    const auto escapes = vast::gdi::Escapes();
    ASSERT_EQ(escapes.size(), expected.size());
    EXPECT_EQ(escapes[0].input, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(escapes[1].outputSize, DRVDEVMODEEX_SIZE);
    EXPECT_EQ(escapes[2].outputSize, RESTORE_INFO_SIZE);
    EXPECT_EQ(escapes[3].input, (std::vector<BYTE>{0, 0}));
    EXPECT_EQ(escapes[3].outputSize, 4);
    EXPECT_EQ(escapes[4].outputSize, 4);
    EXPECT_EQ(escapes[5].input.size(), size_t(DRVDEVMODEEX_SIZE));
    const DOCEVENTCTX* c = docev_FindContext(printer_);
    EXPECT_EQ(c->uiFlag, 1u);
    EXPECT_EQ(c->restore[0], 7);
    EXPECT_EQ(std::u16string(c->userName), u"User");
    EXPECT_EQ(std::memcmp(&c->devmode, &dm_, DEVMODE_PUBLIC_SIZE), 0);

    // The first two escapes failing end the event at once.
    vast::gdi::ClearEscapes();
    vast::gdi::SetEscapeHook([](HDC, int escape, const BYTE*, int, BYTE*, int, int* answer) {
        *answer = escape == DRVESC_GETDEVMODE ? -1 : 1;
        return true;
    });
    EXPECT_EQ(StartDoc(nullptr), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{DRVESC_SETUIFLAG, DRVESC_GETDEVMODE}));
}

TEST_F(DocEvents, StartDocAnswersOneForAPlainJob) {
    ASSERT_NE(docev_CreateContext(printer_), nullptr);
    const std::u16string name = u"report";
    DOCINFOW info = {sizeof info, name.c_str(), nullptr, nullptr, 0};
    EXPECT_EQ(StartDoc(&info), 1);
}

// A document never starts without its job origin for the secure-marking
// library: with any one allocation failing, a STARTDOC that answers 1 has
// the computer, user and printer in the origin record.
TEST_F(DocEvents, StartDocFailsWithoutItsJobOrigin) {
    const std::u16string name = u"report";
    DOCINFOW info = {sizeof info, name.c_str(), nullptr, nullptr, 0};
    int failed = 0;
    for (uint64_t n = 1; n <= 60; ++n) {
        ASSERT_NE(docev_CreateContext(printer_), nullptr);
        vast::testing::FailNthAllocation(n);
        const int answer = StartDoc(&info);
        vast::testing::ClearAllocationFailure();
        const DOCEVENTCTX* c = docev_FindContext(printer_);
        ASSERT_NE(c, nullptr);
        const auto* chars = reinterpret_cast<const char16_t*>(c->olqJobInfo);
        const bool whole = std::u16string(chars + OLQJI_COMPUTER_CHARS) == u"VASTPC" &&
                           std::u16string(chars + OLQJI_USER_CHARS) == u"User" &&
                           std::u16string(chars + OLQJI_PRINTER_CHARS) == kPrinter;
        if (answer == 1) {
            EXPECT_TRUE(whole) << "allocation " << n << " failing";
        }
        failed += !whole;
        while (docev_FindContext(printer_)) {
            docev_DeleteContext(printer_);
        }
    }
    EXPECT_GT(failed, 0) << "no allocation of the job origin was made to fail";
}

TEST_F(DocEvents, DocumentNameIsCutTo260) {
    ASSERT_NE(docev_CreateContext(printer_), nullptr);
    const std::u16string name(300, u'd');
    DOCINFOW info = {sizeof info, name.c_str(), nullptr, nullptr, 0};
    StartDoc(&info);
    const DOCEVENTCTX* c = docev_FindContext(printer_);
    EXPECT_EQ(std::u16string(c->documentName), name.substr(0, 260));
}

// Started under SYSTEM on a machine without a Winlogon default name: the
// user becomes "UnknownUser" and the document fails before anything more
// is read or sent.
TEST_F(DocEvents, SystemWithoutDefaultNameFailsTheDocument) {
    vast::testing::SetUserName(u"SYSTEM");
    ASSERT_NE(docev_CreateContext(printer_), nullptr);
    EXPECT_EQ(StartDoc(nullptr), -1);
    EXPECT_EQ(std::u16string(docev_FindContext(printer_)->userName), u"UnknownUser");
    EXPECT_EQ(Codes(), (std::vector<int>{DRVESC_SETUIFLAG, DRVESC_GETDEVMODE}));
}

// The job's extended settings: the job settings file; a pipe's name is
// never opened (the printer's stored settings are taken instead).
TEST_F(DocEvents, JobSettingsFileAndPipes) {
    std::vector<BYTE> fileNDev(XSET_NDEV_SIZE, 0x5A);
    std::vector<BYTE> printerNDev(XSET_NDEV_SIZE, 0x3C);
    WCHAR path[MAX_PATH] = {};
    ASSERT_TRUE(xset_MakeTempFileName(path, 0));
    const std::vector<BYTE> fileFax = FaxList(2, u"5550100");
    ASSERT_TRUE(xset_WriteFile(path, fileFax.data(), WORD(fileFax.size()), fileNDev.data(),
                               XSET_NDEV_SIZE, nullptr, 0));
    ASSERT_TRUE(xset_Save(printer_, set_, nullptr, XSET_TARGET_PRINTER, nullptr, 0,
                          printerNDev.data(), nullptr, 0));
    // The same file where a pipe's name would lead.
    const std::u16string pipe = u"\\\\.\\PiPe\\jobsettings";
    const std::string pipeHost = vast::HostPath(pipe);
    ASSERT_FALSE(pipeHost.empty());
    std::filesystem::create_directories(std::filesystem::path(pipeHost).parent_path());
    std::filesystem::copy_file(vast::HostPath(std::u16string(path)), pipeHost,
                               std::filesystem::copy_options::overwrite_existing);
    faxJob_ = 1;
    Set(kSettingsPerUser, ITEMTYPE_BYTE, 0);

    struct Case {
        std::u16string path;
        BYTE ext;
        size_t faxCount;
    };
    const Case cases[] = {
        {path, 0x5A, 2},
        {pipe, 0x3C, 0},
        {u"\\\\.\\pipe\\", 0x3C, 0},
        {u"C:\\nowhere\\missing.tmp", 0x3C, 0},
    };
    for (const Case& c : cases) {
        SetText(kSettingsFile, c.path);
        ASSERT_NE(docev_CreateContext(printer_), nullptr);
        StartDoc(nullptr);
        const DOCEVENTCTX* ctx = docev_FindContext(printer_);
        EXPECT_EQ(ctx->devmode.dmExtension[100], c.ext) << vast::Utf16ToUtf8(c.path);
        if (c.faxCount) {
            ASSERT_NE(ctx->faxList, nullptr);
            EXPECT_EQ(ctx->faxListSize, fileFax.size());
            EXPECT_EQ(std::memcmp(ctx->faxList, fileFax.data(), fileFax.size()), 0);
        } else {
            EXPECT_EQ(ctx->faxList, nullptr);
            EXPECT_EQ(ctx->faxListSize, 0u);
        }
        // What was sent back is the job devmode with the extension loaded.
        const auto escapes = vast::gdi::Escapes();
        ASSERT_FALSE(escapes.empty());
        EXPECT_EQ(escapes.back().escape, DRVESC_SETDEVMODE);
        EXPECT_EQ(escapes.back().input[DRVDEVMODE_SIZE + 100], c.ext);
        docev_DeleteContext(printer_);
        vast::gdi::ClearEscapes();
    }
}

// A fax job without a list in its settings takes the printer's
// "FaxSendList"; another job takes none from there.
TEST_F(DocEvents, FaxJobTakesThePrintersSendList) {
    const std::vector<BYTE> stored = FaxList(3, u"5550199");
    ASSERT_TRUE(prn_SetChunkedBlob(printer_, stored.data(), DWORD(stored.size()), u"FaxSendList",
                                   u"FaxSendListSize"));
    for (DWORD fax : {1u, 0u}) {
        faxJob_ = fax;
        ASSERT_NE(docev_CreateContext(printer_), nullptr);
        StartDoc(nullptr);
        const DOCEVENTCTX* ctx = docev_FindContext(printer_);
        EXPECT_EQ(ctx->faxJob, fax);
        if (fax) {
            ASSERT_NE(ctx->faxList, nullptr);
            EXPECT_EQ(ctx->faxListSize, stored.size());
            EXPECT_EQ(std::memcmp(ctx->faxList, stored.data(), stored.size()), 0);
        } else {
            EXPECT_EQ(ctx->faxList, nullptr);
        }
        docev_DeleteContext(printer_);
    }
}

// A fax printer through GDI, the real graphics library answering: a
// document starts only with a send list whose count is the job's own and
// whose every destination its job header can carry; any other fails at
// StartDoc with one message that names the counts or the destination,
// before a page could go out without its destinations.
struct FaxListCase {
    const char* what;
    std::vector<std::u16string> addresses;
    WORD jobCount;
    std::vector<std::u16string> named; // in the message; none: the job prints
};

class FaxDocEvents : public DocEvents {
  protected:
    std::string Model() const override { return "variants/fax-device"; }

    // Each case's list stored as the printer's, its count in the job.
    void Print(const std::vector<FaxListCase>& cases) {
        vast::gdi::SetEscapeHook(nullptr);
        for (const FaxListCase& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<BYTE> list(FAXLIST_HEADER_SIZE + c.addresses.size() * FAXLIST_ENTRY_SIZE,
                                   0);
            std::memcpy(list.data(), u"DFAX001", 14);
            vast::store_le16(list.data() + FAXLIST_COUNT, WORD(c.addresses.size()));
            for (size_t i = 0; i < c.addresses.size(); ++i) {
                std::memcpy(list.data() + FAXLIST_HEADER_SIZE + i * FAXLIST_ENTRY_SIZE +
                                FAXENTRY_ADDRESS,
                            c.addresses[i].data(), c.addresses[i].size() * 2);
            }
            ASSERT_TRUE(prn_SetChunkedBlob(printer_, list.data(), DWORD(list.size()),
                                           u"FaxSendList", u"FaxSendListSize"));
            Set(380, ITEMTYPE_UINT16, c.jobCount);
            vast::testing::ClearMessageBoxes();
            HDC dc =
                CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(&dm_));
            ASSERT_NE(dc, nullptr);
            const std::u16string name = u"fax";
            DOCINFOW info = {sizeof info, name.c_str(), nullptr, nullptr, 0};
            const int started = StartDocW(dc, &info);
            const auto boxes = vast::testing::MessageBoxTranscript();
            if (c.named.empty()) {
                EXPECT_GT(started, 0);
                EXPECT_EQ(StartPage(dc), 1);
                EXPECT_TRUE(Rectangle(dc, 100, 100, 400, 300));
                EXPECT_EQ(EndPage(dc), 1);
                EXPECT_EQ(EndDoc(dc), 1);
                EXPECT_TRUE(boxes.empty());
            } else {
                EXPECT_LE(started, 0);
                if (started > 0) {
                    AbortDoc(dc);
                }
                EXPECT_EQ(boxes.size(), 1u);
                for (const auto& box : boxes) {
                    EXPECT_EQ(box.owner, nullptr);
                    EXPECT_TRUE(box.type & MB_SYSTEMMODAL);
                    for (const std::u16string& n : c.named) {
                        EXPECT_NE(box.text.find(n), std::u16string::npos)
                            << vast::Utf16ToUtf8(box.text) << " / " << vast::Utf16ToUtf8(n);
                    }
                }
            }
            DeleteDC(dc);
        }
    }
};

TEST_F(FaxDocEvents, TheSendListIsCheckedAtStartDoc) {
    const std::u16string longNumber(128, u'5'); // fills its field
    Print({
        {"sound", {u"5550101", u"5550102"}, 2, {}},
        {"one more in the list", {u"5550101", u"5550102", u"5550103"}, 2, {u"3", u"2"}},
        {"one less in the list", {u"5550101"}, 2, {u"1", u"2"}},
        {"a quote", {u"5550101", u"555\"0102"}, 2, {u"2", u"555\"0102"}},
        {"a line break", {u"5550101\r\n@PJL ECHO", u"5550102"}, 2, {u"1", u"5550101"}},
        {"too long a number", {u"5550101", longNumber}, 2, {u"2", longNumber}},
    });
}

// Bare header lines carry a quotation mark; a line break ends them still.
class BareFaxDocEvents : public FaxDocEvents {
  protected:
    std::string Model() const override { return "variants/fax-bare"; }
};

TEST_F(BareFaxDocEvents, TheSendListIsCheckedAsItsLinesAreWritten) {
    Print({
        {"a quote", {u"555\"0101"}, 1, {}},
        {"a line break", {u"5550101\n"}, 1, {u"1", u"5550101"}},
    });
}

// Job types 1 and 2 need the user id (device setting 5129); the others
// never ask.
TEST_F(DocEvents, JobTextNeedsTheUserId) {
    DOCEVENTCTX* ctx = docev_CreateContext(printer_);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(docev_CheckJobText(nullptr, printer_), -1);
    EXPECT_EQ(docev_CheckJobText(dc_, reinterpret_cast<HANDLE>(0x99)), 1); // no context
    BYTE* userId = reinterpret_cast<BYTE*>(&ctx->devData) + 1134;
    for (DWORD type : {0u, 1u, 2u, 3u}) {
        for (bool hasId : {false, true}) {
            std::memcpy(&ctx->devmode, &dm_, sizeof dm_);
            std::memcpy(&ctx->devData, &dd_, sizeof dd_);
            ASSERT_EQ(item_SetValue(kJobType, &ctx->devmode, &ctx->devData, ITEMTYPE_BYTE, 1,
                                    &type),
                      ITEM_OK);
            std::memset(userId, 0, 50);
            if (hasId) {
                std::memcpy(userId, u"u01", 6);
            }
            vast::testing::ClearMessageBoxes();
            const bool refused = (type == 1 || type == 2) && !hasId;
            EXPECT_EQ(docev_CheckJobText(dc_, printer_), refused ? -1 : 1) << type << hasId;
            const auto boxes = vast::testing::MessageBoxTranscript();
            ASSERT_EQ(boxes.size(), refused ? 1u : 0u);
            if (refused) {
                EXPECT_EQ(boxes[0].owner, nullptr);
                EXPECT_TRUE(boxes[0].type & MB_SYSTEMMODAL);
                EXPECT_EQ(boxes[0].text, ui_LoadWholeString(ui_GetResourceModule(), 9328));
                EXPECT_FALSE(boxes[0].text.empty());
            }
        }
    }
}

} // namespace
