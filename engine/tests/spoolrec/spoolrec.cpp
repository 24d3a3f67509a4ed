// A test-only spool-output library: SO_WriteSpool records every piece it is
// given (size, bytes, handle) and can be told to write short after a limit.
#include <cstring>
#include <vector>

#include "win32/base.h"

namespace {
std::vector<DWORD> g_pieces;
std::vector<unsigned char> g_bytes;
HANDLE g_lastHandle = nullptr;
size_t g_limit = static_cast<size_t>(-1);
} // namespace

VAST_EXPORT BOOL SO_WriteSpool(HANDLE handle, LPVOID data, DWORD length, LPDWORD written) {
    g_lastHandle = handle;
    g_pieces.push_back(length);
    size_t room = g_bytes.size() < g_limit ? g_limit - g_bytes.size() : 0;
    DWORD n = length < room ? length : static_cast<DWORD>(room);
    const auto* p = static_cast<const unsigned char*>(data);
    g_bytes.insert(g_bytes.end(), p, p + n);
    if (written) {
        *written = n;
    }
    return n == length;
}

VAST_EXPORT void SpoolRecorder_Reset(size_t limit) {
    g_pieces.clear();
    g_bytes.clear();
    g_lastHandle = nullptr;
    g_limit = limit;
}
VAST_EXPORT size_t SpoolRecorder_PieceCount() {
    return g_pieces.size();
}
VAST_EXPORT DWORD SpoolRecorder_Piece(size_t i) {
    return i < g_pieces.size() ? g_pieces[i] : 0;
}
VAST_EXPORT size_t SpoolRecorder_ByteCount() {
    return g_bytes.size();
}
VAST_EXPORT const unsigned char* SpoolRecorder_Bytes() {
    return g_bytes.data();
}
VAST_EXPORT HANDLE SpoolRecorder_LastHandle() {
    return g_lastHandle;
}
