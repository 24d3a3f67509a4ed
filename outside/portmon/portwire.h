// The wire between the stand-in port monitor and the printer simulator: each
// port call is one request frame and one answer frame on a TCP connection to
// 127.0.0.1. A frame is a 32-bit little-endian payload length and the payload.
//
// Requests begin with an operation byte; answers with the call's result
// (byte, 1 = TRUE) and its Win32 error (32-bit). Strings and byte blocks are
// a 32-bit length and the bytes (strings in UTF-8).
//   kOpen     port name                                  -> result
//   kStartDoc printer name, job id, level, document name -> result
//   kWrite    data                                       -> result, bytes taken (32-bit)
//   kRead     room (32-bit)                              -> result, data (at most room)
//   kEndDoc, kClose                                      -> result
//   kControl  control code, input data, room             -> result, data (at most room)
//   kTimeouts the five COMMTIMEOUTS values               -> result
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vast/bytes.h"

namespace vast::portwire {

enum Op : uint8_t {
    kOpen = 1,
    kStartDoc = 2,
    kWrite = 3,
    kRead = 4,
    kEndDoc = 5,
    kClose = 6,
    kControl = 7,
    kTimeouts = 8,
};

// No frame is larger: a peer that announces more is broken.
inline constexpr uint32_t kMaxFrame = 16u << 20;

class Writer {
  public:
    Writer& U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Writer& U32(uint32_t v) {
        uint8_t b[4];
        store_le32(b, v);
        bytes_.insert(bytes_.end(), b, b + 4);
        return *this;
    }
    Writer& Bytes(const void* p, size_t n) {
        U32(static_cast<uint32_t>(n));
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    Writer& Str(std::string_view s) { return Bytes(s.data(), s.size()); }
    const std::vector<uint8_t>& Payload() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads fields of a payload; any read past its end marks the reader bad and
// answers zeros.
class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& payload) : p_(payload) {}
    uint8_t U8() {
        if (!in_bounds(p_.size(), at_, 1)) {
            ok_ = false;
            return 0;
        }
        return p_[at_++];
    }
    uint32_t U32() {
        if (!in_bounds(p_.size(), at_, 4)) {
            ok_ = false;
            return 0;
        }
        uint32_t v = load_le32(p_.data() + at_);
        at_ += 4;
        return v;
    }
    std::vector<uint8_t> Bytes() {
        uint32_t n = U32();
        if (!ok_ || !in_bounds(p_.size(), at_, n)) {
            ok_ = false;
            return {};
        }
        std::vector<uint8_t> out(p_.begin() + long(at_), p_.begin() + long(at_ + n));
        at_ += n;
        return out;
    }
    std::string Str() {
        auto b = Bytes();
        return std::string(b.begin(), b.end());
    }
    bool Ok() const { return ok_; }

  private:
    const std::vector<uint8_t>& p_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Moves all n bytes with `io` (send or recv), resuming after interruptions.
template <class Io> bool Transfer(uint8_t* p, size_t n, Io io) {
    while (n > 0) {
        ssize_t k = io(p, n);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= size_t(k);
    }
    return true;
}

inline bool SendAll(int fd, const uint8_t* p, size_t n) {
    return Transfer(const_cast<uint8_t*>(p), n,
                    [fd](uint8_t* b, size_t k) { return ::send(fd, b, k, MSG_NOSIGNAL); });
}

inline bool RecvAll(int fd, uint8_t* p, size_t n) {
    return Transfer(p, n, [fd](uint8_t* b, size_t k) { return ::recv(fd, b, k, 0); });
}

inline bool SendFrame(int fd, const std::vector<uint8_t>& payload) {
    uint8_t len[4];
    store_le32(len, static_cast<uint32_t>(payload.size()));
    return SendAll(fd, len, 4) && SendAll(fd, payload.data(), payload.size());
}

// False when the connection ends or the peer announces an oversized frame.
inline bool RecvFrame(int fd, std::vector<uint8_t>& payload) {
    uint8_t len[4];
    if (!RecvAll(fd, len, 4)) {
        return false;
    }
    uint32_t n = load_le32(len);
    if (n > kMaxFrame) {
        return false;
    }
    payload.resize(n);
    return RecvAll(fd, payload.data(), n);
}

} // namespace vast::portwire
