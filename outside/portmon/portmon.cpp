// The stand-in of the port monitor that owns the printer's port. Each port is
// a TCP connection to the printer simulator on 127.0.0.1; each port call is
// one request and one answer on it (see portwire.h). The simulator's TCP port
// comes from the monitor's registry key, value "SimulatorPort" (REG_DWORD)
// of the subkey "Ports\<port name>"; a port without it does not exist.
//
// A dropped connection fails every call with WSAECONNRESET until the next
// StartDocPort, which connects again (as a device that was plugged in again).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "portwire.h"
#include "vast/handles.h"
#include "win32.h"

namespace {

namespace pw = vast::portwire;

// The monitor's own copies of what the spooler passed in. init.pMonitorReg is pointed at reg, so a
// plain copy of this struct would still refer to the first one.
struct MonitorContext {
    MONITORINIT init;
    MONITORREG reg;
};

vast::handles::Kind PortKind();

std::string Utf8(LPCWSTR s) {
    std::string out;
    if (!s) {
        return out;
    }
    // With a length of -1 the count includes the terminator: USB001 gives 7, the string is sized
    // to 7 for the conversion and then cut to 6. A count of 1 (empty) or 0 (failure) leaves the
    // result empty.
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
        out.resize(size_t(n));
        WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
        out.resize(size_t(n - 1));
    }
    return out;
}

// One open port. It is held by shared_ptr, so a call in progress keeps it alive while another
// thread closes the handle; the socket closes with the last reference.
struct Port : vast::handles::Object {
    // Request holds this for a whole request and answer. Without it two threads could mix their
    // frames or read each other's answers.
    std::mutex lock;
    std::string name;
    uint16_t tcpPort = 0;
    // -1 means not connected; Exchange then fails without touching a socket.
    int fd = -1;

    ~Port() override { Drop(); }

    void Drop() {
        if (fd >= 0) {
            ::close(fd);
            // Reset so that a second Drop, or the destructor, does not close a descriptor number
            // that may since belong to something else.
            fd = -1;
        }
    }

    bool Connect() {
        Drop();
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) {
            return false;
        }
        // Requests are small and each waits for its answer, so they are sent at once instead of
        // being held back to be merged.
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(tcpPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(s);
            return false;
        }
        // Stored before the greeting because Exchange works on fd. The greeting names the port to
        // the simulator.
        fd = s;
        pw::Writer w;
        w.U8(pw::kOpen).Str(name);
        std::vector<uint8_t> answer;
        if (!Exchange(w, answer)) {
            return false;
        }
        pw::Reader r(answer);
        return r.U8() == 1 && r.Ok();
    }

    // One request and its answer; a broken connection is dropped.
    bool Exchange(const pw::Writer& request, std::vector<uint8_t>& answer) {
        if (fd < 0) {
            return false;
        }
        // If sending fails, no answer is waited for. After either failure the place in the stream
        // is unknown, so the connection cannot be used for another frame.
        if (!pw::SendFrame(fd, request.Payload()) || !pw::RecvFrame(fd, answer)) {
            Drop();
            return false;
        }
        return true;
    }
};

vast::handles::Kind PortKind() {
    // Registered once, on first use, so that inserting, looking up and closing handles all use the
    // same kind.
    static vast::handles::Kind k = vast::handles::RegisterKind("port monitor port");
    return k;
}

std::shared_ptr<Port> GetPort(HANDLE h) {
    auto p = vast::handles::Get<Port>(h, PortKind());
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return p;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Sends a request; on an answer reads its result and error into the reader's
// first fields and leaves the rest to the caller.
struct Call {
    std::vector<uint8_t> answer;
    std::unique_ptr<pw::Reader> reader;
    BOOL result = FALSE;
    DWORD error = WSAECONNRESET;

    // True means that a well-formed answer arrived, not that the call succeeded; the printer's
    // verdict is in result and error.
    bool Run(Port& port, const pw::Writer& request) {
        if (!port.Exchange(request, answer)) {
            return false;
        }
        reader = std::make_unique<pw::Reader>(answer);
        result = reader->U8() == 1;
        error = reader->U32();
        // Checked after both reads: an answer too short for the result byte and the error counts
        // as a broken connection.
        if (!reader->Ok()) {
            port.Drop();
            return false;
        }
        return true;
    }
    BOOL Finish() {
        if (!result) {
            // A failure that came with error 0 is reported as ERROR_GEN_FAILURE, so that a FALSE
            // does not leave the caller with a success code.
            SetLastError(error ? error : ERROR_GEN_FAILURE);
        }
        return result;
    }
};

// Returns 0 whenever no usable number is found, and PmOpenPort takes 0 as "no such port". A stored
// 0 therefore has the same effect as a missing value.
DWORD SimulatorPort(MonitorContext* m, LPCWSTR portName) {
    if (!m || !m->init.pMonitorReg || !portName) {
        return 0;
    }
    std::u16string sub = u"Ports\\";
    sub += portName;
    HANDLE key = nullptr;
    const MONITORREG& reg = *m->init.pMonitorReg;
    if (!reg.fpOpenKey || !reg.fpQueryValue ||
        reg.fpOpenKey(m->init.hckRegistryRoot, sub.c_str(), KEY_READ, &key, m->init.hSpooler) !=
            ERROR_SUCCESS) {
        return 0;
    }
    DWORD type = 0, value = 0, size = sizeof(value);
    LONG rc = reg.fpQueryValue(key, u"SimulatorPort", &type, reinterpret_cast<PBYTE>(&value), &size,
                               m->init.hSpooler);
    if (reg.fpCloseKey) {
        reg.fpCloseKey(key, m->init.hSpooler);
    }
    // The upper limit keeps PmOpenPort's cast to 16 bits exact; 65536 would otherwise turn into 0.
    return rc == ERROR_SUCCESS && type == REG_DWORD && size == 4 && value <= 0xFFFF ? value : 0;
}

BOOL WINAPI PmOpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle) {
    if (!pName || !pHandle) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD tcp = SimulatorPort(static_cast<MonitorContext*>(hMonitor), pName);
    if (!tcp) {
        return Fail(ERROR_UNKNOWN_PORT);
    }
    auto port = std::make_shared<Port>();
    port->name = Utf8(pName);
    port->tcpPort = static_cast<uint16_t>(tcp);
    // The result is ignored on purpose, and no lock is needed yet because no other thread can have
    // the handle.
    port->Connect(); // a printer that is off now may be there at the next job
    HANDLE h = vast::handles::Insert(PortKind(), port);
    // Without a handle the local shared_ptr is the last owner, so the port and its socket go away
    // on return.
    if (!h) {
        return FALSE;
    }
    *pHandle = h;
    return TRUE;
}

// Runs one request on a port under its lock. `take` reads the rest of the
// answer; false from it means a broken answer and drops the connection.
template <class Take> BOOL Request(HANDLE hPort, const pw::Writer& w, bool connect, Take take) {
    auto port = GetPort(hPort);
    if (!port) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(port->lock);
    // Only PmStartDocPort passes connect. The other calls fail on a dropped connection, so the
    // rest of a job is not sent into a new one.
    if (connect && port->fd < 0 && !port->Connect()) {
        return Fail(WSAECONNRESET);
    }
    Call c;
    if (!c.Run(*port, w)) {
        return Fail(WSAECONNRESET);
    }
    // This runs for failing results too, so an answer that reports an error must still carry the
    // fields `take` expects.
    if (!take(*c.reader)) {
        port->Drop();
        return Fail(WSAECONNRESET);
    }
    return c.Finish();
}

// For requests whose answer is only the result and the error.
BOOL Simple(HANDLE hPort, const pw::Writer& w, bool connect = false) {
    return Request(hPort, w, connect, [](pw::Reader&) { return true; });
}

// Copies the answer's data (at most `room` bytes, else the answer is broken).
bool TakeData(pw::Reader& r, void* out, DWORD room, LPDWORD got) {
    auto data = r.Bytes();
    // The size is checked before anything is copied, so the caller's buffer and count stay
    // untouched when the answer is rejected.
    if (!r.Ok() || data.size() > room) {
        return false;
    }
    std::copy(data.begin(), data.end(), static_cast<BYTE*>(out));
    *got = DWORD(data.size());
    return true;
}

BOOL WINAPI PmStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                           LPBYTE pDocInfo) {
    // The document name is the first member of DOC_INFO_1, 2 and 3, so one cast serves all three
    // levels. At other levels, or without a structure, the name is sent empty.
    LPCWSTR doc = pDocInfo && (Level == 1 || Level == 2 || Level == 3)
                      ? reinterpret_cast<DOC_INFO_1W*>(pDocInfo)->pDocName
                      : nullptr;
    pw::Writer w;
    w.U8(pw::kStartDoc).Str(Utf8(pPrinterName)).U32(JobId).U32(Level).Str(Utf8(doc));
    return Simple(hPort, w, true);
}

BOOL WINAPI PmWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    // A null buffer is accepted only with a length of 0.
    if (!pcbWritten || (!pBuffer && cbBuf)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcbWritten = 0;
    pw::Writer w;
    w.U8(pw::kWrite).Bytes(pBuffer, cbBuf);
    return Request(hPort, w, false, [&](pw::Reader& r) {
        // The count is read even if the write failed, so a partial write can be reported. A count
        // larger than was sent is not passed on: 2000 for a 1024-byte buffer becomes 0.
        DWORD taken = r.U32();
        *pcbWritten = r.Ok() && taken <= cbBuf ? taken : 0;
        return true;
    });
}

BOOL WINAPI PmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
    if (!pcbRead || (!pBuffer && cbBuffer)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcbRead = 0;
    pw::Writer w;
    // The room is sent along, and TakeData holds the answer to it.
    w.U8(pw::kRead).U32(cbBuffer);
    return Request(hPort, w, false,
                   [&](pw::Reader& r) { return TakeData(r, pBuffer, cbBuffer, pcbRead); });
}

BOOL WINAPI PmEndDocPort(HANDLE hPort) {
    pw::Writer w;
    w.U8(pw::kEndDoc);
    return Simple(hPort, w);
}

BOOL WINAPI PmClosePort(HANDLE hPort) {
    // Tested first so that a bad handle ends here with ERROR_INVALID_HANDLE and nothing is sent.
    if (!GetPort(hPort)) {
        return FALSE;
    }
    pw::Writer w;
    w.U8(pw::kClose);
    Simple(hPort, w); // a dropped connection closes all the same
    return vast::handles::Close(hPort, PortKind());
}

BOOL WINAPI PmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                     LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned) {
    if (!lpcbReturned || (!lpOutBuffer && cbOutBuffer) || (!lpInBuffer && cbInBuffer)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *lpcbReturned = 0;
    if (ControlID == 0 || pValueName) {
        return Fail(ERROR_NOT_SUPPORTED); // this monitor knows no value names
    }
    pw::Writer w;
    // Both sizes are in bytes although the buffers are typed as wide strings; the data passes
    // through unconverted.
    w.U8(pw::kControl).U32(ControlID).Bytes(lpInBuffer, cbInBuffer).U32(cbOutBuffer);
    return Request(hPort, w, false, [&](pw::Reader& r) {
        return TakeData(r, lpOutBuffer, cbOutBuffer, lpcbReturned);
    });
}

BOOL WINAPI PmSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD /*reserved*/) {
    if (!lpCTO) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    pw::Writer w;
    // The five values go out in the order of the COMMTIMEOUTS members, without names, so the
    // receiving end must read them in this order.
    w.U8(pw::kTimeouts)
        .U32(lpCTO->ReadIntervalTimeout)
        .U32(lpCTO->ReadTotalTimeoutMultiplier)
        .U32(lpCTO->ReadTotalTimeoutConstant)
        .U32(lpCTO->WriteTotalTimeoutMultiplier)
        .U32(lpCTO->WriteTotalTimeoutConstant);
    return Simple(hPort, w);
}

VOID WINAPI PmShutdown(HANDLE hMonitor) {
    // Pairs with the new in InitializePrintMonitor2. Ports keep their own name and TCP port and no
    // pointer to the context, so this does not leave them with a dangling one.
    delete static_cast<MonitorContext*>(hMonitor);
}

MONITOR2 MakeTable() {
    // Zeroed first, so entries not assigned below are null, which tells the spooler that the
    // function is not offered.
    MONITOR2 t{};
    t.cbSize = sizeof(MONITOR2);
    t.pfnOpenPort = PmOpenPort;
    t.pfnStartDocPort = PmStartDocPort;
    t.pfnWritePort = PmWritePort;
    t.pfnReadPort = PmReadPort;
    t.pfnEndDocPort = PmEndDocPort;
    t.pfnClosePort = PmClosePort;
    t.pfnGetPrinterDataFromPort = PmGetPrinterDataFromPort;
    t.pfnSetPortTimeOuts = PmSetPortTimeOuts;
    t.pfnShutdown = PmShutdown;
    return t;
}

// One table serves every initialization; what differs between them travels in the monitor handle.
MONITOR2 g_table = MakeTable();

} // namespace

VAST_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit,
                                                      PHANDLE phMonitor) {
    if (!pMonitorInit || !phMonitor || !pMonitorInit->pMonitorReg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Both structures are copied, and the next line turns the inner pointer to the copy. Later
    // registry calls then do not depend on the caller's structures staying in place.
    auto* m = new MonitorContext{*pMonitorInit, *pMonitorInit->pMonitorReg};
    m->init.pMonitorReg = &m->reg;
    *phMonitor = m;
    return &g_table;
}
