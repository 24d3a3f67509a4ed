// The device ID read from the simulator: checks, the supported model, the
// firmware status block and what it sets.
#include "lm_fixture.h"

#include <algorithm>

#include "LmDevice.h"
#include "LmLink.h"
#include "LmVariables.h"

namespace {

using namespace lmtest;
using vast::sim::rec::kFeed;
using vast::sim::rec::kMemory;
using vast::sim::rec::kTray;

// Two tests hand text straight to the decoder and the setters; the others go through ReadStatus,
// which takes the simulator's device ID into the port. They then look at the port's variables, LM_
// values and flags, or at the status the spooler holds for the port. The helpers copy variables
// out under the port's lock, so the checks work on a snapshot. A change to the simulator has to be
// followed by another read before the port is checked again.
class DeviceId : public PortTest {
  protected:
    std::vector<BYTE> Var(const char* name) {
        // The return type is spelled out because one branch returns a bare {}, from which a lambda
        // can't deduce a type.
        return Locked(port, [&]() -> std::vector<BYTE> {
            LmStatusVariable* r = LmLookupVariable(name, port->variables, port);
            LONG n = LmVariableSize(r);
            if (!r || !r->data || n <= 0) {
                // An unknown name, a variable without data and one of size 0 all come back as an
                // empty vector, which tests use to mean "not set".
                return {};
            }
            return std::vector<BYTE>(r->data, r->data + n);
        });
    }
    std::vector<DWORD> Status() { return Words(Var("PrinterStatus")); }
    std::string Sts() {
        std::string id = sim.DeviceId();
        // The ID must contain "STS:", as the result of find is used unchecked. The 4 skips the
        // key, and the value runs up to the next ';'.
        size_t at = id.find("STS:") + 4;
        return id.substr(at, id.find(';', at) - at);
    }
};

TEST_F(DeviceId, StatusBlockIsUnpaddedBase64OfTheRecord) {
    vast::sim::StatusRecord record = sim.Record();
    for (size_t i = 0; i < record.size(); ++i) {
        // 37 is odd, so the bytes (11, 48, 85, 122, ...) don't repeat within 256 steps, and a
        // shifted or swapped byte shows in the comparison.
        record[i] = BYTE(i * 37 + 11);
    }
    sim.SetRecord(record);
    std::string sts = Sts();
    // 82 characters hold 61 bytes: twenty groups of 3 bytes make 80 characters, and the last byte
    // takes 2 more where padded base64 would add "==".
    ASSERT_EQ(sts.size(), 82u);
    LmFwStatus fw;
    ASSERT_TRUE(LmDecodeStatusBlock(sts.data(), DWORD(sts.size()), &fw));
    EXPECT_EQ(0, std::memcmp(fw.raw, record.data(), record.size()));
    // The numbers in the record are big-endian: the first four bytes 0x0B, 0x30, 0x55, 0x7A must
    // come out as state 0x0B30557A.
    EXPECT_EQ(fw.state, vast::load_be32(record.data()));
    EXPECT_EQ(fw.feed, vast::load_be16(record.data() + kFeed));
    // Each in a block of exactly its bytes: a decoder that read past them
    // would stop the sanitised build.
    struct Case {
        // In turn: one character short, one too many, a character outside the base64 alphabet in
        // the middle and at the end of a text of the right length, and no text.
        std::string text;
    } bad[] = {{sts.substr(0, 81)},
               {sts + "A"},
               {sts.substr(0, 40) + "*" + sts.substr(41)},
               {sts.substr(0, 81) + "."},
               {""}};
    for (const auto& c : bad) {
        const std::vector<char> exact(c.text.begin(), c.text.end());
        // For the empty text the length is 0 and the pointer may be null, so the length must be
        // judged before a byte is read.
        EXPECT_FALSE(LmDecodeStatusBlock(exact.data(), DWORD(exact.size()), &fw)) << c.text;
    }
}

// The device ID's values at the length their variables hold and one past
// it, each in a block of exactly its bytes: the maker's 31 characters, the
// model's 63, and a language list whose last name is the start of a longer
// one, or that names more languages than the 64 the value holds.
TEST_F(DeviceId, ValuesAtTheEndOfTheirRoom) {
    const struct {
        const char* variable;
        BOOL (*set)(const char*, DWORD, LmPort*);
        std::string text;
        std::vector<BYTE> held; // the variable's bytes, up to the first zero, or its words
    } cases[] = {
        {"PrinterManufacturer", LmSetPrinterManufacturer, std::string(31, 'M'),
         std::vector<BYTE>(31, 'M')},
        {"PrinterManufacturer", LmSetPrinterManufacturer, std::string(32, 'M'),
         std::vector<BYTE>(31, 'M')},
        {"PrinterModel", LmSetPrinterModel, std::string(63, 'Q'), std::vector<BYTE>(63, 'Q')},
        {"PrinterModel", LmSetPrinterModel, std::string(64, 'Q'), std::vector<BYTE>(63, 'Q')},
        {"EmulationInfo", LmSetEmulationInfo, "VPDL,VMPS-C", {2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}},
        {"EmulationInfo", LmSetEmulationInfo, "VPDL,VMPS", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"EmulationInfo", LmSetEmulationInfo, "VPD", {0, 0, 0, 0}},
        {"EmulationInfo", LmSetEmulationInfo, Repeat("VPDL,", 65),
         [] {
             // 65 names go in and 64 are kept: a count word of 64, then 64 words of 0, the code of
             // VPDL. Setting the first byte is enough as the words are little-endian.
             std::vector<BYTE> v(4 + 64 * 4, 0);
             v[0] = 64;
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + std::to_string(c.text.size()) + " bytes");
        const std::vector<char> exact(c.text.begin(), c.text.end());
        // The setters write port variables, so they run under the lock that Var takes to read
        // them.
        Locked(port, [&] { c.set(exact.data(), DWORD(exact.size()), port); });
        std::vector<BYTE> held = Var(c.variable);
        // Language values are compared whole, because zero bytes are part of their words:
        // "VPDL,VMPS-C" gives count 2 and codes 0 and 5, while "VPDL,VMPS" gives count 1, as VMPS
        // matches no full name.
        if (std::string(c.variable) != "EmulationInfo") {
            ASSERT_FALSE(held.empty());
            EXPECT_EQ(held.back(), 0); // ends in its zero
            // What follows the first zero is left out of the comparison. 32 letters M thus come
            // back as 31, the last byte being kept for the zero.
            held.resize(std::find(held.begin(), held.end(), 0) - held.begin());
        }
        EXPECT_EQ(held, c.held);
    }
}

TEST_F(DeviceId, SupportedModelSetsNamesLanguagesAndLmValues) {
    // The 40 letters are more than the maker's variable holds, so the cut is also tested on the
    // way through a whole device ID.
    sim.SetIdentity(std::string(40, 'M'), "Corvane X8050", "VMPS-C,VPDL");
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_TRUE(Locked(port, [&] { return port->knownModel.Get(); }));
    // The variable gets the supported model's own name, while LM_SysName below keeps the text of
    // the device ID.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Var("PrinterModel").data())), "TQ-X8050");
    std::vector<BYTE> mfg = Var("PrinterManufacturer");
    ASSERT_EQ(mfg.size(), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mfg.data())), std::string(31, 'M'));
    // The ID names VMPS-C first, yet code 0 comes before 5: the codes don't follow the order of
    // the text.
    EXPECT_EQ(Words(Var("EmulationInfo")), (std::vector<DWORD>{2, 0, 5}));
    BYTE name[32] = {};
    DWORD size = 0;
    // A null buffer of length 0 asks for the size and succeeds; the second call fetches the value.
    ASSERT_TRUE(LmGetLmValue(port, u"LM_SysName", nullptr, 0, &size));
    EXPECT_EQ(size, 32u);
    ASSERT_TRUE(LmGetLmValue(port, u"LM_SysName", name, sizeof(name), &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "Corvane X8050");
    DWORD mb = 0;
    ASSERT_TRUE(
        LmGetLmValue(port, u"LM_MemorySizeInMByte", reinterpret_cast<BYTE*>(&mb), 4, &size));
    EXPECT_EQ(mb, 256u);
    // This variable counts in kilobytes, the LM_ value above in megabytes: 256 * 1024 = 262144.
    EXPECT_EQ(Words(Var("PrinterMemory")), (std::vector<DWORD>{256 * 1024}));
    EXPECT_FALSE(LmGetLmValue(port, u"LM_Unknown", name, sizeof(name), &size));
}

TEST_F(DeviceId, SameModelUnderAnotherDriverIsNotSupported) {
    AddPrinter(u"Other", u"USB002", u"Vast Printer Driver");
    HANDLE other = Open(u"USB002", u"Other");
    LmPort* p = PortOf(other);
    // The read fails although the same simulator answers, so support depends on the printer's
    // driver as well as on the model in the ID.
    EXPECT_FALSE(ReadStatus(p));
    BYTE status[12];
    ASSERT_TRUE(LmReadVariable(p, "PrinterStatus", status, 12));
    // The second status word is 512 for an unsupported printer; one that does not answer gets 256
    // there.
    EXPECT_EQ(vast::load_le32(status + 4), 512u);
    EXPECT_FALSE(Locked(p, [&] { return p->knownModel.Get(); }));
}

TEST_F(DeviceId, TextsThatFailTheCheckChangeNothing) {
    std::string good = sim.DeviceId();
    std::string sts = Sts();
    std::string cases[] = {
        good.substr(0, good.size() - 1), // no final ';'
        good + std::string(300, ' '),    // padded with blanks
        vast::sim::MakeDeviceId("Corvane", "Corvane X8050", "VPDL", sts.substr(0, 81)) +
            std::string(300, ' '),
        "",
    };
    for (const auto& text : cases) {
        sim.SetDeviceIdOverride(text);
        EXPECT_FALSE(ReadStatus(port));
        // No good ID has been read yet, so an empty variable proves that the refused text set
        // nothing.
        EXPECT_TRUE(Var("PrinterModel").empty());
        EXPECT_FALSE(Locked(port, [&] { return port->knownModel.Get(); }));
    }
    // Trailing blanks after the final ';' are allowed, a bad STS leaves the
    // other keys in force.
    sim.SetDeviceIdOverride(good + "   ");
    // Three blanks pass where 300 were refused above; the test doesn't pin down the limit between
    // them.
    EXPECT_TRUE(ReadStatus(port));
    sim.SetDeviceIdOverride(
        vast::sim::MakeDeviceId("Corvane", "Corvane X8050", "VPDL", sts.substr(0, 81)));
    std::vector<BYTE> before = Var("FWStatus");
    sim.SetRawState(4101, 1);
    EXPECT_TRUE(ReadStatus(port));
    // The 81-character block can't be decoded, so the raw state from the last good read stays,
    // even though the read as a whole succeeds.
    EXPECT_EQ(Var("FWStatus"), before);
}

TEST_F(DeviceId, RawStatesBecomeStatusWordsAndIcons) {
    struct Case {
        uint32_t raw;
        // Byte 24 of the record. It can override the raw state: 4101 gives third word 9 and icon 0
        // when it is 0, but the words and icon of 4878 when it is 1.
        uint8_t busy;
        std::vector<DWORD> words;
        DWORD icon;
    } cases[] = {
        {4878, 0, {0x100, 0, 1}, 2},   {4101, 0, {0, 0, 9}, 0},      {4101, 1, {0x100, 0, 1}, 2},
        {3072, 0, {0, 0, 0x10000}, 1}, {3840, 0, {0, 0, 0x8000}, 1}, {4876, 0, {0, 0, 1}, 0},
        {9999, 0, {0, 0, 0}, 0},       {0, 0, {0, 0, 0x1000}, 1},
    };
    for (const auto& c : cases) {
        sim.SetRawState(c.raw, 1);
        sim.SetRecord8(24, c.busy);
        ASSERT_TRUE(ReadStatus(port));
        EXPECT_EQ(Status(), c.words) << c.raw;
        EXPECT_EQ(Words(Var("IconState")), (std::vector<DWORD>{c.icon})) << c.raw;
        // The raw state is kept as it came, even for 9999, which sets no status bit.
        EXPECT_EQ(Words(Var("FWStatus")), (std::vector<DWORD>{c.raw}));
    }
}

TEST_F(DeviceId, MemoryTraysAndFeeder) {
    ASSERT_TRUE(ReadStatus(port));
    // No memory byte: PrinterMemory keeps its value, the LM_ sizes are 0.
    sim.SetRecord8(kMemory, 0);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Words(Var("PrinterMemory")), (std::vector<DWORD>{256 * 1024}));
    // Starts at 1 so that the 0 expected below must have been written by the call.
    DWORD kb = 1, size = 0;
    LmGetLmValue(port, u"LM_MemorySizeInKByte", reinterpret_cast<BYTE*>(&kb), 4, &size);
    EXPECT_EQ(kb, 0u);
    // First tray present, empty: one bin, level 0xFE, one LM_ tray record.
    sim.SetRecord16(kTray, 0xC000 | 0x1000);
    ASSERT_TRUE(ReadStatus(port));
    std::vector<BYTE> bins = Var("PrinterBinConfig");
    // A count word of 4 bytes and 12 bytes for the one bin, whose fields therefore start at offset
    // 4.
    ASSERT_EQ(bins.size(), 16u);
    EXPECT_EQ(vast::load_le16(&bins[4]), 2001);
    EXPECT_EQ(vast::load_le16(&bins[6]), 3);
    EXPECT_EQ(bins[10], 0xFE);
    ASSERT_TRUE(LmGetLmValue(port, u"LM_InputTray", nullptr, 0, &size));
    // 4 bytes of count and one record of 32; without a tray the count alone remains.
    EXPECT_EQ(size, 36u);
    // No tray: count 0 everywhere.
    sim.SetRecord16(kTray, 0);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Words(Var("PrinterBinConfig")), (std::vector<DWORD>{0}));
    ASSERT_TRUE(LmGetLmValue(port, u"LM_InputTray", nullptr, 0, &size));
    EXPECT_EQ(size, 4u);
    // Feeder index, paper size and media of the current feed.
    struct Case {
        // The top three bits are the feeder index, the next six the media, the low seven the
        // paper. Low values 2 and 28 both give paper 9 but directions 3 and 2; 50 gives paper
        // 65535.
        WORD feed;
        // Index 0 becomes 2001, the number the first bin has above; 1 and 2 stay as they are, and
        // 3 and 7 give 0.
        WORD feeder, paper;
        // Media 1 becomes 0, 4 becomes 1 and 60 becomes 15.
        BYTE media;
        WORD direction;
    } cases[] = {
        {WORD(0 << 13 | 4 << 7 | 2), 2001, 9, 1, 3},     {WORD(1 << 13 | 1 << 7 | 28), 1, 9, 0, 2},
        {WORD(2 << 13 | 60 << 7 | 50), 2, 65535, 15, 3}, {WORD(3 << 13 | 1 << 7 | 2), 0, 9, 0, 3},
        {WORD(7 << 13 | 1 << 7 | 2), 0, 9, 0, 3},
    };
    for (const auto& c : cases) {
        sim.SetRecord16(kFeed, c.feed);
        ASSERT_TRUE(ReadStatus(port));
        std::vector<BYTE> np = Var("ErrNoPaper2");
        ASSERT_EQ(np.size(), 8u);
        EXPECT_EQ(vast::load_le16(&np[0]), c.feeder) << c.feed;
        EXPECT_EQ(vast::load_le16(&np[2]), c.paper) << c.feed;
        EXPECT_EQ(np[4], c.media) << c.feed;
        EXPECT_EQ(vast::load_le16(&np[6]), c.direction) << c.feed;
    }
}

TEST_F(DeviceId, JamReachesTheSpoolerAsPortStatus) {
    LmReconcileLinks(port);
    // The test stops here without a live link, as its last check looks at what was published to
    // the status monitor.
    ASSERT_TRUE(Locked(port, [&] { return LmLinkIsLive(port->links); }));
    sim.SetState(vast::sim::State::Jam);
    ASSERT_TRUE(ReadStatus(port));
    auto s = vast::testing::PortStatus(u"USB001");
    EXPECT_EQ(s.status, DWORD(PORT_STATUS_PAPER_JAM));
    EXPECT_EQ(s.severity, DWORD(PORT_STATUS_TYPE_ERROR));
    sim.SetState(vast::sim::State::CoverOpen);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(vast::testing::PortStatus(u"USB001").status, DWORD(PORT_STATUS_DOOR_OPEN));
    sim.SetState(vast::sim::State::TonerLow);
    ASSERT_TRUE(ReadStatus(port));
    s = vast::testing::PortStatus(u"USB001");
    EXPECT_EQ(s.status, DWORD(PORT_STATUS_TONER_LOW));
    EXPECT_EQ(s.severity, DWORD(PORT_STATUS_TYPE_WARNING));
    sim.SetState(vast::sim::State::Idle);
    ASSERT_TRUE(ReadStatus(port));
    // Going idle must clear the port status; otherwise the toner warning would stay with the
    // spooler.
    EXPECT_EQ(vast::testing::PortStatus(u"USB001").status, 0u);
    // The status monitor got the jam's variables too.
    EXPECT_EQ(Words(Published("PrinterStatus")), (std::vector<DWORD>{0, 0, 1}));
}

TEST_F(DeviceId, PrinterThatDoesNotAnswer) {
    sim.SetState(vast::sim::State::Printing); // word 2 = 9
    // A good read first, so that the checks after power-off show old values being replaced and not
    // just defaults.
    ASSERT_TRUE(ReadStatus(port));
    sim.SetPowered(false);
    EXPECT_FALSE(ReadStatus(port));
    EXPECT_TRUE(LmHasFlag(port, LM_PF_NO_DEVICE_ID));
    EXPECT_FALSE(LmHasFlag(port, LM_PF_MODEL_SEEN));
    EXPECT_EQ(Status(), (std::vector<DWORD>{0, 256, 0}));
    // All bits set, unlike the icons 0 to 2 of a printer that answers.
    EXPECT_EQ(Words(Var("IconState")), (std::vector<DWORD>{0xFFFFFFFFu}));
    sim.SetPowered(true);
    // The same port recovers on the next read, without being opened again.
    EXPECT_TRUE(ReadStatus(port));
    EXPECT_FALSE(LmHasFlag(port, LM_PF_NO_DEVICE_ID));
}

TEST_F(DeviceId, UsbPrintClassIdLosesItsLengthPrefix) {
    HANDLE qk = Open(u"QKUSB1");
    LmPort* p = PortOf(qk);
    ASSERT_TRUE(ReadStatus(p));
    // The name is copied into a string inside the lock, so the comparison doesn't touch the port's
    // memory afterwards.
    EXPECT_EQ(Locked(p, [&] { return std::string(p->lm->sysName); }), "Corvane X8050");
    // A reply of fewer than 3 bytes (just the prefix) fails.
    sim.SetDeviceIdOverride("");
    char out[64];
    DWORD got = 0;
    EXPECT_FALSE(UnderMutex(p, [&] {
        // The reply is plain bytes: the cast just fits the parameter's type, and the size is given
        // in bytes.
        return LmPortControl(p, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                             reinterpret_cast<LPWSTR>(out), sizeof(out), &got);
    }));
}

} // namespace
