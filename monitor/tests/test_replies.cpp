// The PJL reply parser: replies joined across reads, their keywords in the
// status variables, job records placed for the sent jobs, and what the
// parser gives up.
#include "lm_fixture.h"

#include <cstring>

#include "LmJob.h"
#include "LmLink.h"
#include "LmReplies.h"
#include "LmVariables.h"

namespace {

using namespace lmtest;

constexpr DWORD kUnset = 0xFFFFFFFFu;

// What the replies below leave in a port.
struct Seen {
    std::u16string display;
    DWORD pageCount, outTray, paperType1, powerSaveTime, displayLang;
    WORD lang;
    std::string tag;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.display.size() << " chars, " << s.pageCount << ", " << s.outTray << ", "
              << s.paperType1 << ", " << s.powerSaveTime << ", " << s.displayLang << ", " << s.lang
              << ", " << s.tag << "}";
}

const std::string kReplies =
    "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f"
    "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f"
    "@PJL DINQUIRE LANG\r\nJAPANESE\r\n\f"
    "@PJL INQUIRE OUTBIN\r\nOUTTRAY2\r\n\f"
    "@PJL INFO VARIABLES\r\nCOPIES=1 [2 RANGE]\r\n\t1\r\n\t999\r\n"
    "PAPERTYPE1=HEAVY [2 ENUMERATED]\r\n\tNORMAL\r\n\tHEAVY\r\n"
    "POWERSAVETIME=30 [2 RANGE]\r\n\t1\r\n\t240\r\n\f"
    "@PJL INFO SERVICETAG\r\n7QX8050\r\n\f";

class Replies : public PortTest {
  protected:
    // The parser is the reader's, who holds the port mutex: so does the test
    // while it feeds the parser.
    void SetUp() override {
        PortTest::SetUp();
        LmWaitPortMutex(port);
    }
    void TearDown() override {
        LmReleasePortMutex(port);
        PortTest::TearDown();
    }

    // The variables and the parser as a new port has them.
    void Fresh() {
        LmForgetHeldReply(port);
        LmFreeVariableTable(port->variables);
        port->variables = LmCreateVariableTable();
        Locked(port, [&] {
            port->displayLang = 0;
            std::memset(port->serviceTag, 0, port->serviceTag.Size());
        });
        port->queryInProgress = TRUE;
    }

    // The text lies in a block of exactly its bytes, as a read leaves it:
    // a parser step that looks one byte past it stops the sanitised build
    // (a std::string would hold a zero there).
    DWORD Feed(const std::string& text, BOOL publish = FALSE) {
        std::vector<char> exact(text.begin(), text.end());
        DWORD flags = 0;
        return LmFeedReplyText(port, exact.data(), DWORD(exact.size()), nullptr, TRUE, &flags,
                               publish);
    }

    DWORD Number(const char* name) {
        BYTE b[4] = {};
        return LmReadVariable(port, name, b, 4) ? vast::load_le32(b) : kUnset;
    }

    std::u16string Display() {
        BYTE b[132] = {};
        if (!LmReadVariable(port, "PrinterDisplay", b, sizeof(b))) {
            return u"<none>";
        }
        EXPECT_EQ(vast::load_le32(b), 16u);
        std::u16string s;
        for (int i = 0; i < 32 && vast::load_le16(b + 4 + 2 * i); ++i) {
            s += char16_t(vast::load_le16(b + 4 + 2 * i));
        }
        return s;
    }

    Seen Now() {
        return {Display(),
                Number("PageCount"),
                Number("OppOuttray"),
                Number("OppPaperType1"),
                Number("OppPowerSaveTime"),
                Number("DisplayLang"),
                Locked(port, [&] { return port->displayLang.Get(); }),
                ServiceTag()};
    }
    std::string ServiceTag() {
        return Locked(port, [&] { return std::string(port->serviceTag, strnlen(port->serviceTag, 8)); });
    }

    // A spooled job queued as sent through the port's link, named as the
    // job header named it.
    LmSentJob* Sent(const std::string& name, DWORD* id) {
        *id = SpoolJob(kPrinter, "job");
        LmSentJob* e = LmPushSentJob(*id, port);
        std::strcpy(e->name1, name.c_str());
        std::strcpy(e->name2, name.c_str());
        return e;
    }
};

TEST_F(Replies, RepliesSplitAtAnyByteGiveTheSameVariables) {
    Fresh();
    Feed(kReplies);
    const Seen whole = Now();
    EXPECT_EQ(whole, (Seen{u"Ready", 1234, 2, 18, 30, 14, 14, "7QX8050"}));
    for (size_t k = 1; k < kReplies.size(); ++k) {
        Fresh();
        Feed(kReplies.substr(0, k));
        Feed(kReplies.substr(k));
        Feed("");
        ASSERT_EQ(Now(), whole) << "split at " << k;
    }
    // Through the port, one byte per read.
    Fresh();
    sim.SetReadChunk(1);
    sim.InjectReply(kReplies);
    ASSERT_TRUE(LmReadPjlReplies(port, FALSE));
    EXPECT_EQ(Now(), whole);
    EXPECT_TRUE(sim.PendingReplies().empty());
}

TEST_F(Replies, ValuesOfSingleReplies) {
    struct Case {
        std::string reply;
        const char* variable;
        DWORD expected;
    };
    const Case cases[] = {
        {"@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f", "PageCount", 1234},
        {"@PJL INQUIRE OUTBIN\r\nOUTTRAY2\r\n\f", "OppOuttray", 2},
        {"@PJL INQUIRE OUTBIN\r\nOUTTRAY9 [BOGUS]\r\n\f", "OppOuttray", kUnset},
        {"@PJL INQUIRE POWERSAVETIME\r\n20\r\n\f", "OppPowerSaveTime", 20},
        {"@PJL INQUIRE PAPERTYPE3\r\nLABEL\r\n\f", "OppPaperType3", 6},
        {"@PJL INFO VARIABLES\r\nOUTBIN=OUTTRAY1 [2 ENUMERATED]\r\n\tOUTTRAY1\r\n\f", "OppOuttray",
         1},
        {"@PJL INFO VARIABLES\r\nPAPERSORT=ON\r\nINTRAY MTDIR=LONG\r\n\f", "OppIntrayMTDir", 1},
        {"@PJL INFO VARIABLES\r\nPAPERSORT=ON\r\nINTRAY MTDIR=LONG\r\n\f", "OppPaperSort", 1},
        {"@PJL INFO VARIABLES\r\nPAPERTYPE=ENVELOPE\r\n\f", "OppPaperType", 7},
        // No row for the supported model: nothing is stored.
        {"@PJL INFO VARIABLES\r\nPAPERTYPE5=HEAVY\r\n\f", "OppPaperType5", kUnset},
        // The value line must be followed by the form feed.
        {"@PJL INFO PAGECOUNT\r\nPAGECOUNT=99\r\nMORE\r\n\f", "PageCount", kUnset},
    };
    for (const auto& c : cases) {
        Fresh();
        Feed(c.reply);
        EXPECT_EQ(Number(c.variable), c.expected) << c.reply;
        EXPECT_EQ(port->parser->state, DWORD(LM_PARSER_BETWEEN)) << c.reply;
    }
    // The display language: a known name, an unknown one.
    Fresh();
    Feed("@PJL DINQUIRE LANG\r\nJAPANESE\r\n\f");
    EXPECT_EQ(Locked(port, [&] { return port->displayLang.Get(); }), 14);
    Feed("@PJL DINQUIRE LANG\r\nKLINGON\r\n\f");
    EXPECT_EQ(Locked(port, [&] { return port->displayLang.Get(); }), 0);
    EXPECT_EQ(Number("DisplayLang"), 0u);
}

TEST_F(Replies, PanelText) {
    Fresh();
    Feed("@PJL INFO STATUS\r\nDISPLAY=\"Ready\"\r\n\f");
    EXPECT_EQ(Display(), u"Ready");
    // Without the equals sign and quote the line changes nothing.
    Feed("@PJL USTATUS DEVICE\r\nDISPLAY Busy\r\nONLINE=TRUE\r\n\f");
    EXPECT_EQ(Display(), u"Ready");
    // UTF-8, a check mark shown as V, at most 32 characters.
    Feed("@PJL INFO STATUS\r\nDISPLAY=\"\xE2\x9C\x93 Gr\xC3\xBC\xC3\x9F" + std::string(40, 'x') +
         "\"\r\n\f");
    EXPECT_EQ(Display(), u"V Gr\u00FC\u00DF" + std::u16string(26, u'x'));
    // The two marks at positions 23 and 31 turn that stretch into blanks.
    Feed("@PJL INFO STATUS\r\nDISPLAY=\"" + std::string(23, 'a') + "\xEE\x80\x81" +
         std::string(7, 'b') + "\xEE\x80\x82\"\r\n\f");
    EXPECT_EQ(Display(), std::u16string(23, u'a') + std::u16string(9, u' '));
}

// Reply values at the last length their fields hold and one past it: the
// panel's 32 characters (and its 128 bytes of UTF-8), the service tag's 7
// characters, and the 64 entries of the tray table a CONFIG reply edits.
TEST_F(Replies, ValuesAtTheEndOfTheirRoom) {
    const std::string euro = "\xE2\x82\xAC";
    const struct {
        std::string text;
        std::u16string shown;
    } panels[] = {
        {std::string(32, 'x'), std::u16string(32, u'x')},
        {std::string(33, 'x'), std::u16string(32, u'x')},
        {Repeat(euro, 42), std::u16string(32, u'\u20AC')}, // 126 bytes
        {Repeat(euro, 43), std::u16string(32, u'\u20AC')}, // 129: cut inside the last
    };
    for (const auto& c : panels) {
        Fresh();
        Feed("@PJL INFO STATUS\r\nDISPLAY=\"" + c.text + "\"\r\n\f");
        EXPECT_EQ(Display(), c.shown) << c.text.size() << " bytes";
    }
    for (const std::string tag : {"1234567", "12345678"}) {
        Fresh();
        Feed("@PJL INFO SERVICETAG\r\n" + tag + "\r\n\f");
        EXPECT_EQ(ServiceTag(), "1234567") << tag;
    }
    for (DWORD entries : {64u, 65u}) {
        Fresh();
        std::vector<BYTE> bins(4 + 12 * entries);
        vast::store_le32(bins.data(), entries);
        for (DWORD i = 0; i < entries; ++i) {
            vast::store_le16(bins.data() + 4 + 12 * i, WORD(i + 1));
        }
        ASSERT_TRUE(LmSetVariable(port, "PrinterBinConfig", bins.data(), DWORD(bins.size()), TRUE));
        Feed("@PJL INFO CONFIG\r\nINTRAY1 TYPE=LARGE\r\n\f");
        BYTE got[4 + 12 * 65] = {};
        ASSERT_TRUE(LmReadVariable(port, "PrinterBinConfig", got, sizeof(got)));
        EXPECT_EQ(vast::load_le16(got + 4 + 2), entries == 64 ? 3 : 0) << entries << " entries";
    }
}

// A value the printer's replies and device ID make lies in a block of
// exactly its bytes: a fixed-size variable takes only its whole size, a
// counted one (a count, then its elements) only a count its bytes hold.
// Rows just inside each bound and just past it; a store that read past its
// bytes would stop the sanitised build.
TEST_F(Replies, VariablesTakeOnlyValuesTheirBytesHold) {
    constexpr DWORD kFixed = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        DWORD bytes;
        DWORD count; // the first word of a counted value; kFixed for a fixed size
        bool taken;
    };
    const Case cases[] = {
        {"PrinterBinConfig", 4 + 3 * 12, 3, true}, // trays: 12-byte elements
        {"PrinterBinConfig", 4 + 3 * 12, 4, false},
        {"PrinterBinConfig", 4 + 3 * 12 - 1, 3, false},
        {"PrinterBinConfig", 4 + 12, 0x15555556, false}, // 4 + 12 * count wraps to 12
        {"PrinterBinConfig", 4, 0, true},
        {"PrinterBinConfig", 3, kFixed, false}, // no room for the count
        {"PrinterOptConfig", 4 + 64 * 8, 64, true}, // options: 8-byte elements
        {"PrinterOptConfig", 4 + 64 * 8, 65, false},
        {"EmulationInfo", 4 + 2 * 4, 2, true}, // languages: 4-byte elements
        {"EmulationInfo", 4 + 2 * 4, 3, false},
        {"PrinterStatus", 12, kFixed, true},
        {"PrinterStatus", 11, kFixed, false},
        {"PrinterModel", 64, kFixed, true},
        {"PrinterModel", 63, kFixed, false},
        {"SendingJobInfo", 292, kFixed, true},
        {"SendingJobInfo", 291, kFixed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes) + " bytes");
        Fresh();
        std::vector<BYTE> value(c.bytes);
        for (DWORD i = 0; i < c.bytes; ++i) {
            value[i] = BYTE(i * 7 + 1);
        }
        if (c.count != kFixed) {
            vast::store_le32(value.data(), c.count);
        }
        EXPECT_EQ(LmSetVariable(port, c.name, value.data(), c.bytes, TRUE) != 0, c.taken);
        const std::vector<BYTE> held = Locked(port, [&]() -> std::vector<BYTE> {
            LmStatusVariable* r = LmLookupVariable(c.name, port->variables, port);
            const LONG n = LmVariableSize(r);
            return r && r->data && n > 0 ? std::vector<BYTE>(r->data, r->data + n)
                                         : std::vector<BYTE>();
        });
        EXPECT_EQ(held, c.taken ? value : std::vector<BYTE>());
    }
}

TEST_F(Replies, ReplyStuckAtAnUnknownKeywordIsGivenUpOnItsThirdPass) {
    Fresh();
    Feed("@PJL INFO STATUS\r\nBOGUS=1\r\nDISPLAY=\"Lost\"\r\n\f"
         "@PJL INFO PAGECOUNT\r\nPAGECOUNT=5\r\n\f");
    EXPECT_EQ(Number("PageCount"), kUnset);
    Feed(""); // the read that ends a read-back
    EXPECT_EQ(Number("PageCount"), kUnset);
    Feed(""); // unchanged the third time: given up at its form feed
    EXPECT_EQ(Number("PageCount"), 5u);
    EXPECT_EQ(Display(), u"<none>");
    EXPECT_EQ(port->keptLength, 0u);
}

TEST_F(Replies, StuckReplyReadOneByteAtATimeIsGivenUpAtTheEndOfTheReadBack) {
    Fresh();
    sim.SetReadChunk(1);
    sim.InjectReply("@PJL INFO STATUS\r\nBOGUS=1\r\nDISPLAY=\"Lost\"\r\n\f"
                    "@PJL INFO PAGECOUNT\r\nPAGECOUNT=6\r\n\f");
    ASSERT_TRUE(LmReadPjlReplies(port, FALSE));
    EXPECT_EQ(Number("PageCount"), 6u);
    EXPECT_EQ(Display(), u"<none>");
    EXPECT_EQ(port->keptLength, 0u);
}

// A reply whose header line came, cut by a connection that dropped (a
// job's StartDocPort connects again).
class CutReplies : public Replies {
  protected:
    void Reconnect() {
        WCHAR doc[] = u"TRLMON Doc";
        DOC_INFO_3W info{doc, nullptr, nullptr, 0};
        std::u16string printer = kPrinter;
        ASSERT_TRUE(
            LmPortStartDoc(port, printer.data(), 0xFFFFFFFFu, 3, reinterpret_cast<LPBYTE>(&info)));
    }
    // The printer's next reply is read whole.
    void NextReplyIsRead() {
        sim.InjectReply("@PJL INFO PAGECOUNT\r\nPAGECOUNT=4321\r\n\f");
        Reconnect();
        ASSERT_TRUE(LmReadPjlReplies(port, FALSE));
        EXPECT_EQ(Number("PageCount"), 4321u);
        EXPECT_EQ(port->parser->state, DWORD(LM_PARSER_BETWEEN));
    }
};

TEST_F(CutReplies, ReadThatFailsForgetsTheReplyItCut) {
    Fresh();
    // The header line arrives; the read of the rest drops the connection
    // with that rest on its way.
    sim.InjectReply("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"03000000000000000000000A\"\r\n\f");
    sim.SplitNextReadAt(18);
    sim.AddFault({vast::sim::Fault::DisconnectMidReply, 2, 1, 0});
    ASSERT_TRUE(LmReadPjlReplies(port, FALSE));
    EXPECT_EQ(sim.Count().drops, 1u);
    NextReplyIsRead();
}

TEST_F(CutReplies, ReadsWithNothingYetKeepTheReplyInProgress) {
    // A USB port answers a read with nothing to give by failing it with
    // error 31, a slow one by timing out: neither cuts the reply that has
    // begun, whose rest comes with a later read.
    struct Case {
        const char* what;
        vast::sim::Fault fault;
    };
    const Case cases[] = {
        {"error 31", {vast::sim::Fault::ReadFailsGen, 1, 2, 0}},
        {"time-out", {vast::sim::Fault::Stall, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        Fresh();
        sim.InjectReply("@PJL INFO PAGECOUNT\r\n");
        ASSERT_TRUE(LmReadPjlReplies(port, FALSE)) << c.what;
        ASSERT_EQ(port->parser->state, DWORD(LM_PARSER_INSIDE)) << c.what;
        sim.AddFault(c.fault);
        sim.InjectReply("PAGECOUNT=77\r\n\f");
        BYTE buffer[64];
        DWORD got = 99;
        EXPECT_FALSE(LmPortRead(port, buffer, sizeof(buffer), &got)) << c.what;
        EXPECT_EQ(got, 0u) << c.what;
        ASSERT_TRUE(LmReadPjlReplies(port, FALSE)) << c.what;
        EXPECT_EQ(Number("PageCount"), 77u) << c.what;
        EXPECT_EQ(port->parser->state, DWORD(LM_PARSER_BETWEEN)) << c.what;
    }
}

TEST_F(CutReplies, PortOpenedAgainAfterALostConnectionForgetsTheReplyItCut) {
    Fresh();
    sim.InjectReply("@PJL USTATUS JOB\r\nSTART\r\n"); // the rest has not come yet
    ASSERT_TRUE(LmReadPjlReplies(port, FALSE));
    ASSERT_EQ(port->parser->state, DWORD(LM_PARSER_INSIDE));
    // The connection drops under a write, which leaves its bytes pending;
    // the printer connected again says nothing more of the reply it had
    // begun, and gets nothing of those bytes.
    sim.AddFault({vast::sim::Fault::DisconnectAtByte, 3, 1, 0});
    EXPECT_FALSE(
        LmSendWithRetry(port, reinterpret_cast<const BYTE*>(kUel.data()), 9, nullptr, TRUE));
    EXPECT_EQ(sim.Count().drops, 1u);
    EXPECT_EQ(port->pendingLength, 9u);
    NextReplyIsRead();
    EXPECT_EQ(port->pendingLength, 0u);
}

TEST_F(Replies, TraySequencesAtTheirLimits) {
    // An INFO VARIABLES reply gives one INTRAYn FIXED line per input tray
    // (PrinterBinConfig entries below code 1000): LETTER sets the tray's bit
    // of a mask, AUTO clears it; tray n must follow tray n-1 and lie in
    // 1..32. The mask is complete when every input tray has reported.
    auto line = [](DWORD tray) {
        return "INTRAY" + std::to_string(tray) + " FIXED=" + (tray % 2 ? "LETTER" : "AUTO") +
               " [2 ENUMERATED]\r\n\tLETTER\r\n\tAUTO\r\n";
    };
    auto trays = [](DWORD n) {
        std::vector<BYTE> v(4 + 12 * n);
        vast::store_le32(v.data(), n);
        for (DWORD i = 0; i < n; ++i) {
            vast::store_le16(v.data() + 4 + 12 * i, WORD(i + 1));
        }
        return v;
    };
    auto upTo = [](DWORD n) {
        std::vector<DWORD> s;
        for (DWORD t = 1; t <= n; ++t) {
            s.push_back(t);
        }
        return s;
    };
    const struct {
        const char* what;
        DWORD inputTrays;
        std::vector<DWORD> sequence;
        bool collecting; // still collecting after the lines
        DWORD counter, mask;
    } cases[] = {
        {"1..32 of 33 trays", 33, upTo(32), true, 32, 0x55555555u},
        {"1..33 of 33 trays: 33 is out of range", 33, upTo(33), true, 32, 0x55555555u},
        {"1..32 of 32 trays: complete", 32, upTo(32), false, 0, 0},
        {"a gap", 8, {1, 2, 4, 5}, false, 0, 0},
    };
    for (const auto& c : cases) {
        std::string text = "@PJL INFO VARIABLES\r\n";
        for (DWORD t : c.sequence) {
            text += line(t);
        }
        // Whole, and split at every line end and inside every line (the
        // reply's form feed has not come).
        for (size_t cut = 0; cut <= text.size(); cut += cut < 60 ? 1 : 97) {
            Fresh();
            std::vector<BYTE> bins = trays(c.inputTrays);
            ASSERT_TRUE(
                LmSetVariable(port, "PrinterBinConfig", bins.data(), DWORD(bins.size()), TRUE));
            Feed(text.substr(0, cut));
            Feed(text.substr(cut));
            const LmReplyParser* p = port->parser;
            EXPECT_EQ(p->trayKind != 0, c.collecting) << c.what << ", cut at " << cut;
            if (c.collecting) {
                EXPECT_EQ(p->trayCounter, c.counter) << c.what << ", cut at " << cut;
                EXPECT_EQ(p->trayMask, c.mask) << c.what << ", cut at " << cut;
            }
        }
    }
}

TEST_F(Replies, UnknownRepliesAndGarbageAreSkippedToTheirFormFeed) {
    Fresh();
    static const char kGarbage[] = "garbage\x01\x02\0bytes\f@PJL ECHO hello\r\nmore\r\n\f\r\n"
                                   "@PJL INFO PAGECOUNT\r\nPAGECOUNT=7\r\n\f";
    Feed(std::string(kGarbage, sizeof(kGarbage) - 1));
    EXPECT_EQ(Number("PageCount"), 7u);
    // A reply still arriving is waited for, not skipped.
    Feed("@PJL INFO PAGE");
    Feed("COUNT\r\nPAGECOUNT=8\r\n\f");
    EXPECT_EQ(Number("PageCount"), 8u);
}

TEST_F(Replies, TextHeldBetweenReadsIsCapped) {
    Fresh();
    Feed("@PJL INFO STATUS\r\n");
    const std::string piece(1024, 'x'); // a printer that never ends the line
    for (int i = 0; i < 80; ++i) {
        Feed(piece);
        ASSERT_LE(port->keptLength, kLmHeldReplyCap);
    }
    // The reply is dropped at its form feed; the next one is read.
    Feed(piece + "\f@PJL INFO PAGECOUNT\r\nPAGECOUNT=9\r\n\f");
    EXPECT_EQ(Number("PageCount"), 9u);
    EXPECT_EQ(port->keptLength, 0u);
}

TEST_F(Replies, PrinterJobWhileOlderJobsAwaitConfirmationClosesThem) {
    ASSERT_TRUE(LmReconcileLinks(port));
    Locked(port, [&] { port->currentLink = port->links.Get(); });
    DWORD a = 0, b = 0;
    const std::string nameA = "03000000000000000000000A", nameB = "03000000000000000000000B";
    Sent(nameA, &a);
    Sent(nameB, &b);
    Feed("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + nameB + "\"\r\n\f", TRUE);
    // The job reported first is B: A gets a record naming it and then one
    // with job id 0, and is confirmed to the spooler.
    EXPECT_EQ(JobInfoHistory(), (std::vector<std::vector<DWORD>>{{a, 0}, {0, 0}, {b, 0}}));
    EXPECT_EQ(vast::testing::JobControlCount(a, JOB_CONTROL_LAST_PAGE_EJECTED), 1u);
    LmSentJob head = Locked(port, [&] { return port->sentHead ? *port->sentHead : LmSentJob{}; });
    EXPECT_EQ(head.jobId, b);
    EXPECT_EQ(head.name1[0], 0); // a start is matched once
    // Its pages and its end.
    Feed("@PJL USTATUS PAGE\r\n1\r\n\f@PJL USTATUS PAGE\r\n2\r\n\f", TRUE);
    Feed("@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + nameB + "\"\r\nPAGES=2\r\n\f", TRUE);
    EXPECT_EQ(JobInfoHistory(),
              (std::vector<std::vector<DWORD>>{{a, 0}, {0, 0}, {b, 0}, {b, 1}, {b, 2}, {0, 0}}));
    EXPECT_EQ(vast::testing::JobControlCount(b, JOB_CONTROL_LAST_PAGE_EJECTED), 1u);
    EXPECT_FALSE(SentJobs(port));
    // A name that is not one of the monitor's is not taken.
    DWORD c = 0;
    Sent("03000000000000000000000C", &c);
    Feed("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"Other job\"\r\n\f", TRUE);
    Feed("@PJL USTATUS JOB\r\nSTART\r\nNAME=Other\r\n\f", TRUE);
    Feed("", TRUE);
    Feed("", TRUE);
    EXPECT_EQ(JobInfoHistory().size(), 6u);
    EXPECT_EQ(vast::testing::JobControlCount(c, JOB_CONTROL_LAST_PAGE_EJECTED), 0u);
}

} // namespace
