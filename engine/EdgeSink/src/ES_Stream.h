// Buffered byte streams of the band output. One operation table, six kinds
// that differ in where the bytes go:
//   0 printer writer        window overflows straight to the printer output
//   1 printer spool         page kept in memory, spilled to a temp file, sent at Commit
//   2 spool with read-back  temp-file spool that can be read back between passes
//   3 file writer           window over a file descriptor
//   4 file reader           buffered reads from a file descriptor
//   5 plane stream set      one printer spool per colour plane
// Bytes for the printer leave through ES_WriteToPrinter, which falls back to
// the spooler's WritePrinter when the host callback reports an invalid handle.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ES_System.h"
#include "win32/base.h"
#include "win32/error.h"

// The host write callback: the shape of WritePrinter.
typedef BOOL (*ES_WriteFn)(HANDLE handle, LPVOID data, DWORD size, LPDWORD written);

enum ES_StreamKind : int32_t {
    ES_STREAM_PRINTER = 0,
    ES_STREAM_SPOOL = 1,
    ES_STREAM_SPOOL_READBACK = 2,
    ES_STREAM_FILE_WRITER = 3,
    ES_STREAM_FILE_READER = 4,
    ES_STREAM_PLANE_SET = 5,
};

inline constexpr int32_t ES_STREAM_READING = 0;
inline constexpr int32_t ES_STREAM_WRITING = 1;

// Query codes.
inline constexpr int32_t ES_QUERY_POSITION = 1;
inline constexpr int32_t ES_QUERY_BUFFERED = 2;
inline constexpr int32_t ES_QUERY_OFFSET = 3;

struct ES_StreamBuffer {
    uint8_t* own;
    int32_t capacity;
    uint8_t* lent;
    int32_t lentSize;
    uint8_t* start;
    uint8_t* cursor;
    uint8_t* end;
    int32_t direction; // 1 writing, 0 reading
};

struct ES_Stream {
    int (*Open)(ES_Stream* s, void* lent, int32_t lentSize, int32_t direction, int32_t handle);
    int (*Close)(ES_Stream* s);
    int (*Commit)(ES_Stream* s);
    int32_t (*Read)(ES_Stream* s, void* destination, int32_t n);
    int32_t (*Write)(ES_Stream* s, const void* source, int32_t n);
    int32_t (*WriteDirect)(ES_Stream* s, const void* source, int32_t n);
    int (*Flush)(ES_Stream* s);
    int64_t (*Query)(ES_Stream* s, int32_t what);
    int64_t (*Reserve)(ES_Stream* s, int32_t n);
    int (*Destroy)(ES_Stream* s);

    ES_WriteFn writer;
    ES_StreamBuffer buffer;
    int32_t handle;   // descriptor or handle given to Open; -1 until then
    int64_t position; // bytes moved between the window and the descriptor
    SYS_OutputMemory* pool;
    int32_t kind;

    // file readers: the bytes of the descriptor that are the stream's data
    // (reads stop there, as at the end of the file); -1 reads to the end
    int64_t limit;

    // printer spool and spool with read-back. A stream keeps its spool files
    // from page to page and writes each page over the one before from
    // offset 0 (a file's bytes past the page are never read back or sent);
    // the files are removed when the stream is destroyed.
    FILE* spool;       // being written (kind 2: or kept for the next pass)
    int32_t outHandle; // output handle given to Open
    int32_t inMemory;  // kind 1: nothing spilled yet
    FILE* readSpool;   // kind 2: being read
    ES_Stream* reader; // kind 2: its reader (kind 4)

    // plane stream set
    ES_Stream** members;
    int32_t memberCount;
};

// The buffer window of a stream. The window lies over the lent buffer when it
// is larger than the own one, else over the own buffer; writing, the bytes
// from start to cursor are buffered output; reading, the bytes from cursor
// to end are unread input.
// Allocates the own buffer (at least one byte) and sets an empty window; 0 or -1.
int ES_StreamBuffer_Init(ES_StreamBuffer* b, int32_t capacity, SYS_OutputMemory* pool,
                         int32_t direction);
void ES_StreamBuffer_Free(ES_StreamBuffer* b, SYS_OutputMemory* pool);
// Copies up to n unread bytes out; the count copied.
int32_t ES_StreamBuffer_Take(ES_StreamBuffer* b, void* destination, int32_t n);
// Copies every unread byte out and empties the window; the count copied.
int32_t ES_StreamBuffer_Drain(ES_StreamBuffer* b, void* destination);
// Copies up to n bytes into the free space; the count copied.
int32_t ES_StreamBuffer_Put(ES_StreamBuffer* b, const void* source, int32_t n);
// Cursor to the window start (writing) or nothing unread (reading).
void ES_StreamBuffer_Reset(ES_StreamBuffer* b);
// Lends a buffer (null for none) with its size and direction, then resets.
void ES_StreamBuffer_Lend(ES_StreamBuffer* b, void* lent, int32_t size, int32_t direction);
// Forgets the lent buffer (the direction stays) and resets.
void ES_StreamBuffer_Clear(ES_StreamBuffer* b);

int32_t ES_WriteToPrinter(ES_WriteFn writer, int32_t handle, const void* data, int32_t size);

// Creation by kind (kinds 0-4 from capacity, writer and pool; kind 5 also
// from the plane count); null for any other kind or when memory runs out.
ES_Stream* ES_CreateStream(int32_t kind, int32_t capacity, int32_t count, ES_WriteFn writer,
                           SYS_OutputMemory* pool);
// Installs the ten operations of a kind; keeps the host write callback.
int ES_SetStreamSlots(ES_Stream* stream, int32_t kind);

// Kind 2: turns the spool being written into the one being read (start of a
// further coding pass) and returns the reader, which reads the page's bytes
// and no more.
ES_Stream* ES_SpoolStream_OpenReader(ES_Stream* stream);
// Kind 2: starts writing a further pass from offset 0 of the stream's other
// spool file (made when there is none) and rewinds the reader.
ES_Stream* ES_SpoolStream_Restart(ES_Stream* stream);

// Descriptor routines of readers: the number of bytes now unread after a
// refill; rewinding to offset 0; giving n bytes back (the new offset, or -1).
int32_t ES_Stream_Refill(ES_Stream* stream);
int ES_Stream_Rewind(ES_Stream* stream);
int64_t ES_Stream_SeekBack(ES_Stream* stream, int64_t n);
