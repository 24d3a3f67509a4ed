// The printer simulator: a colour laser printer as its port monitor sees it,
// listening on 127.0.0.1 for the stand-in port monitor (outside/portmon).
//
// It answers the PJL it is sent as the printer does (every reply ends with a
// form feed), skips page data up to the next UEL (a UEL anywhere, in the
// middle of a PJL line too, resets it), reports START, PAGE and END
// per job name when USTATUS JOB and PAGE are on (a sound KRNV job in the page
// data prints as many pages as it holds, counted as the bytes arrive, any
// other data as one page),
// answers its IEEE 1284 device
// ID "MFG:...;MDL:...;CMD:...;STS:<82 characters>;" built from its state (the
// STS value is the unpadded Base64 of the 61-byte big-endian status record),
// and records every byte it is sent. Tests steer it and script faults; the
// program simprinter runs it for the soak.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vast::sim {

// The status record carried in the device ID, 61 bytes, big-endian fields.
inline constexpr size_t kRecordSize = 61;
using StatusRecord = std::array<uint8_t, kRecordSize>;

// Byte offsets of the record's fields.
namespace rec {
inline constexpr size_t kRawState = 0;      // 32-bit raw firmware state code
inline constexpr size_t kHwError = 4;       // two 16-bit words
inline constexpr size_t kHwDetail = 8;      // 32-bit
inline constexpr size_t kStateClass = 12;   // 8-bit, 2 = idle
inline constexpr size_t kMemory = 13;       // 8-bit, units of 32 MB
inline constexpr size_t kCover = 14;        // 16-bit cover bits (0xFF = all closed)
inline constexpr size_t kSupply = 16;       // four 16-bit supply words
inline constexpr size_t kBusyFlag = 24;     // 8-bit
inline constexpr size_t kPeriodic = 28;     // 16-bit
inline constexpr size_t kTray = 30;         // 16-bit first tray
inline constexpr size_t kFeed = 48;         // 16-bit current feed
inline constexpr size_t kJam = 52;          // 32-bit jam location
inline constexpr size_t kRxBlockKB = 56;    // 8-bit receive-buffer block size
inline constexpr size_t kRxFreeBlocks = 57; // 8-bit free blocks
} // namespace rec

// Printer states and the raw firmware codes the record carries for them.
enum class State {
    Idle,      // ready, waiting for a job (raw 4876)
    Printing,  // raw 4101
    Jam,       // paper jam (raw 3072)
    CoverOpen, // raw 3840
    TonerLow,  // idle with toner low (raw 4864)
    Standby,   // idle, finishing (raw 4872)
};

// Unpadded standard Base64 (RFC 4648 alphabet, no '=').
std::string Base64(const uint8_t* data, size_t size);

// "MFG:<mfg>;MDL:<model>;CMD:<cmd>;STS:<sts>;"
std::string MakeDeviceId(const std::string& mfg, const std::string& model, const std::string& cmd,
                         const std::string& sts);

// Scripted faults. Call numbers count from when the fault is added, 1 being
// the next call of the kind named.
struct Fault {
    enum Kind {
        ShortWrite,         // write `at` takes at most `value` bytes (0: none), for `count` writes
        PartialTimeout,     // write `at` takes at most `value` bytes and then times out (1460)
        Stall,              // from I/O call `at` (writes and reads), `count` calls time out (1460)
        DisconnectAtByte,   // after `at` more input bytes the connection drops
        DisconnectMidReply, // read `at` drops the connection in the middle of its answer
        ReadFailsGen,       // read `at` fails with error 31 and no bytes, for `count` reads
        ReceiveBufferFull, // device-ID reads from `at` report no free receive buffer, `count` times
        Off,               // from request `at` (any kind), `count` requests find the printer off
        Garbage,           // read `at` answers `value` bytes of garbage ending in a form feed first
        SplitRead,         // read `at` answers at most `value` bytes
        DropPage,          // page `at` and the `count` - 1 after it are lost: not printed
        ExtraPage,         // pages `at` on, `count` of them, are each printed twice
    };
    Kind kind;
    uint64_t at = 1;
    uint32_t count = 1;
    uint32_t value = 0;
};

// One fault as text, "KIND AT COUNT VALUE", KIND one of short, partial,
// stall, disconnect-at-byte, disconnect-mid-reply, read-fails, buffer-full,
// off, garbage, split, drop-page, extra-page; false when it is not one.
bool ParseFault(const std::string& text, Fault* fault);

// A printer that starts takes the faults listed in this environment
// variable, separated by ';', as if added: tests steer a printer that a
// tool runs inside itself (vastprint --port) that way.
inline constexpr char kFaultsVariable[] = "VAST_SIMPRINTER_FAULTS";

// What the printer reported of a job.
struct JobEvent {
    enum Kind { Start, Page, End } kind;
    std::string name;
    uint32_t pages = 0; // pages so far (Page) or in all (End)
};

class SimPrinter {
  public:
    SimPrinter();
    ~SimPrinter();
    SimPrinter(const SimPrinter&) = delete;
    SimPrinter& operator=(const SimPrinter&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port) and serves connections on
    // threads of its own until Stop or destruction. False when it cannot listen.
    bool Start(uint16_t tcpPort = 0);
    void Stop();
    uint16_t TcpPort() const;

    // --- State ------------------------------------------------------------------
    void SetState(State state);
    // Any raw state code and state class.
    void SetRawState(uint32_t raw, uint8_t stateClass);
    // A printer that is off answers no device ID, takes no data (writes time
    // out) and has nothing to read.
    void SetPowered(bool on);
    StatusRecord Record() const;
    void SetRecord(const StatusRecord& record);
    void SetRecord8(size_t offset, uint8_t v);
    void SetRecord16(size_t offset, uint16_t v);
    void SetRecord32(size_t offset, uint32_t v);
    // The manufacturer, model and command-set texts of the device ID.
    void SetIdentity(const std::string& mfg, const std::string& model, const std::string& cmd);
    // Answers this text as the device ID instead of the built one.
    void SetDeviceIdOverride(std::optional<std::string> text);
    // The device ID as the printer answers it now.
    std::string DeviceId() const;
    // The panel text of a state.
    void SetDisplay(const std::string& text);

    // --- Replies ------------------------------------------------------------------
    // Appends bytes to what the printer has to read (any text, garbage too).
    void InjectReply(const std::string& bytes);
    // Every read answers at most this many bytes (0: as many as asked).
    void SetReadChunk(size_t bytes);
    // The next read that has data answers at most this many bytes.
    void SplitNextReadAt(size_t bytes);
    // Replies not read yet.
    std::string PendingReplies() const;
    // Texts of the INFO CONFIG and INFO VARIABLES replies (between the header
    // line and the form feed), the service tag, panel language and page count.
    void SetConfigText(const std::string& text);
    void SetVariablesText(const std::string& text);
    void SetServiceTag(const std::string& tag);
    void SetLanguage(const std::string& language);
    void SetPageCount(uint32_t pages);

    // --- Faults -------------------------------------------------------------------
    void AddFault(const Fault& fault);
    void ClearFaults();

    // --- What it saw ----------------------------------------------------------------
    std::vector<uint8_t> Input() const;
    // Whether the bytes it is sent are kept for Input (they are unless
    // told): a printer that only prints keeps none of a large job.
    void KeepInput(bool keep);
    void ClearInput();
    std::vector<JobEvent> Events() const;
    // Every PJL command line it executed, without the line end.
    std::vector<std::string> Commands() const;
    struct Counters {
        unsigned opens = 0, startDocs = 0, endDocs = 0, closes = 0, writes = 0, reads = 0,
                 controls = 0, deviceIds = 0, drops = 0;
    };
    Counters Count() const;
    // The last port time-outs it was given (five values, COMMTIMEOUTS order).
    std::array<uint32_t, 5> Timeouts() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vast::sim
