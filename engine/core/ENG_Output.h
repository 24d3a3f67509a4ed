// The engine's output channel and the objects on top of it.
//
// Everything the engine produces for the printer leaves through one channel,
// chosen once from the KR_OutputDescriptor: the spool-output library's
// SO_WriteSpool on the caller's printer handle, an output file, or neither
// (per-page mode, where each page publishes its own files). Every channel is
// driven through a writer with the shape of WritePrinter.
//
// On the channel sits an output object (ENG_SpoolOutput or ENG_NamedOutput)
// and, for EdgeSink types from 0x6100 on, four sets of code streams in
// temporary files. Every object starts with its operation table, filled by
// its constructor; the band output reaches the objects only through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "KR_Parameters.h"
#include "SYS_Pool.h"
#include "win32/base.h"

// Writer of a channel: (handle, data, length, written count) -> TRUE when the
// whole length was written.
typedef BOOL (*ENG_Writer)(HANDLE handle, LPVOID data, DWORD length, LPDWORD written);

// Invokes a writer; the count written, or 0 when the writer answered FALSE.
DWORD ENG_CallWriter(ENG_Writer writer, HANDLE handle, const void* data, DWORD length);

// The file writer: writes the whole length to the descriptor in the handle
// (a partial write goes on with the rest). On failure the count written so
// far (or -1 when nothing was) and the thread's last error from errno
// (ERROR_INVALID_HANDLE for a bad descriptor, ERROR_DISK_FULL when the disk
// is full, ERROR_WRITE_FAULT otherwise).
BOOL ENG_WriteFile(HANDLE fd, LPVOID data, DWORD length, LPDWORD written);

// Copy pieces of the spool output.
inline constexpr uint32_t ENG_COPY_PIECE = 65536;
inline constexpr int ENG_PATH_MAX = 260;

// --- Code streams --------------------------------------------------------------

struct ENG_Stream;

// Operations of a writer or reader stream, in slot order.
struct ENG_StreamOps {
    int (*Open)(ENG_Stream* stream);
    int (*Close)(ENG_Stream* stream);
    int32_t (*Size)(ENG_Stream* stream);
    // Writer: -1 unless all bytes were written, else length. Reader: the count
    // read (0 at the end), -1 when not open.
    int32_t (*Transfer)(ENG_Stream* stream, void* data, int32_t length);
    // Reader with flag 0: *out = the path, 0. Writer: 0 and nothing given.
    int (*Name)(ENG_Stream* stream, int flag, const char** out);
    int (*Destroy)(ENG_Stream* stream);
};

// A stream on one file path. The writer creates its file "wb" and deletes it
// when destroyed; the reader opens it "rb", notes its size and reads that
// many bytes (-1 when the file ends early or a read fails).
struct ENG_Stream {
    ENG_StreamOps ops;
    SYS_OutputMemory* memory;
    char* path;    // copy in output memory (Windows or host path), ENG_PATH_MAX bytes at least
    FILE* file;    // none while closed
    int32_t bytes; // written since open, or size found at open
    int32_t read;  // reader: bytes read since open
    ENG_Stream* partner; // the writer or reader on the same path, when paired
};
typedef ENG_Stream ENG_StreamWriter;
typedef ENG_Stream ENG_StreamReader;

ENG_Stream* ENG_StreamWriter_Create(SYS_OutputMemory* memory, const char* path);
ENG_Stream* ENG_StreamReader_Create(SYS_OutputMemory* memory, const char* path);
// Pairs a writer and a reader on the same path: a new temporary name given to
// one is given to both.
void ENG_Stream_Pair(ENG_Stream* writer, ENG_Stream* reader);

enum ENG_StreamKind { ENG_STREAM_WRITER = 0, ENG_STREAM_READER = 1 };

struct ENG_StreamSet;

// Operations of a stream set, in slot order.
struct ENG_StreamSetOps {
    int32_t (*GetCapacity)(ENG_StreamSet* set);
    int (*SetCount)(ENG_StreamSet* set, int32_t count); // 0..capacity, else -1
    int32_t (*GetCount)(ENG_StreamSet* set);
    ENG_Stream* (*GetStream)(ENG_StreamSet* set, int32_t index); // null outside the active ones
    int (*OpenAll)(ENG_StreamSet* set);
    // Writer set: 0 when every active stream took all length bytes. Reader
    // set: -1 at the first stream that fails.
    int (*WriteAll)(ENG_StreamSet* set, void* data, int32_t length);
    // Writer set: 0 when stream `index` took all bytes. Reader set: 0 unless
    // the stream failed. -1 for an index outside the active streams.
    int (*Write)(ENG_StreamSet* set, int32_t index, void* data, int32_t length);
    int (*GetSizes)(ENG_StreamSet* set, int32_t* sizes); // -1 at the first negative
    int (*CloseAll)(ENG_StreamSet* set);
    int (*Destroy)(ENG_StreamSet* set); // frees the set, not its streams
};

struct ENG_StreamSet {
    ENG_StreamSetOps ops;
    SYS_OutputMemory* memory;
    int32_t capacity;
    int32_t count;        // active streams, 0 at creation
    ENG_Stream** streams; // copy of the constructor's array, in output memory
    int32_t kind;         // ENG_StreamKind
};

ENG_StreamSet* ENG_StreamSet_Create(SYS_OutputMemory* memory, int32_t count, ENG_Stream** streams,
                                    ENG_StreamKind kind);

// --- Output objects ------------------------------------------------------------

struct ENG_OutputObject;

// Control kinds and their arguments.
enum {
    ENG_CONTROL_SET_HANDLE = 0,   // argument: the HANDLE itself
    ENG_CONTROL_WRITE = 1,        // argument: ENG_WriteBlock*
    ENG_CONTROL_SET_BASENAME = 2, // argument: const char* (named output only)
    ENG_CONTROL_SET_NAMES = 3,    // argument: ENG_NameTables* (named output only)
};
struct ENG_WriteBlock {
    const void* data;
    uint32_t length;
};
struct ENG_NameTables {
    const char* const* planeNames; // indexed by stream, may be null
    const char* const* extensions; // indexed by stream, may be null
};

// The seven operations of both output objects, in slot order.
struct ENG_OutputObject {
    ENG_Writer (*GetWriter)(ENG_OutputObject* object);
    HANDLE (*GetHandle)(ENG_OutputObject* object);
    int (*BeginPage)(ENG_OutputObject* object); // 0
    // Spool output: copies every active stream of the reader set to the
    // channel in pieces of 65,536 bytes. Named output: renames every active
    // stream's file to its published name.
    int (*OutputStreams)(ENG_OutputObject* object, ENG_StreamSet* readers);
    int (*Control)(ENG_OutputObject* object, int kind, void* argument);
    int (*Count)(ENG_OutputObject* object); // one more page done
    int (*Destroy)(ENG_OutputObject* object);
};

struct ENG_SpoolOutput {
    ENG_OutputObject ops;
    SYS_OutputMemory* memory;
    ENG_Writer writer;
    HANDLE handle;
    int32_t streamCount;
    uint8_t* copyBuffer; // ENG_COPY_PIECE bytes from output memory
    int32_t calls;       // starts at 0
};

struct ENG_NamedOutput {
    ENG_OutputObject ops;
    SYS_OutputMemory* memory;
    ENG_Writer writer;
    HANDLE handle;
    int32_t streamCount;
    char* baseName; // copy in output memory; null when none could be kept
    const char* const* planeNames;
    const char* const* extensions;
    int32_t calls; // starts at 1
    // The published name of the stream being renamed: each object has its
    // own, so two engines in one process never share it.
    char publishedName[ENG_PATH_MAX];
};

ENG_OutputObject* ENG_SpoolOutput_Create(ENG_Writer writer, HANDLE handle, int32_t count,
                                         SYS_OutputMemory* memory);
ENG_OutputObject* ENG_NamedOutput_Create(ENG_Writer writer, HANDLE handle, int32_t count,
                                         const char* baseName, SYS_OutputMemory* memory);

// Builds the published name of stream `index` into `out` (ENG_PATH_MAX
// characters): base name, plane name, ".", extension. -1 when there is no base
// name or the result does not fit.
int ENG_NamedOutput_PublishedName(const ENG_NamedOutput* object, int32_t index, char* out);

// --- The channel ---------------------------------------------------------------

// The engine context's channel fields. The engine context keeps one and hands
// it to the functions below.
struct ENG_Channel {
    SYS_OutputMemory* memory;
    KR_OutputDescriptor descriptor; // copy; its handle word is rewritten when a file is opened
    int32_t spoolFlag;
    int32_t fileFlag;
    int32_t perPageFlag;
    uint32_t edgeSinkType;
    void* spoolLibrary; // module handle of the spool-output library
    ENG_Writer writer;
    HANDLE outputHandle; // printer handle, file descriptor, or -1 in per-page mode
    ENG_OutputObject* output;
    // Code streams written, the same read back, a second written set and the
    // second read back; all null below EdgeSink type 0x6100.
    ENG_StreamSet* streamSets[4];
    int32_t streamSetSelector;
};

// Chooses and opens the channel from channel->descriptor; returns the writer
// or null. Sets the spool or file flag.
ENG_Writer ENG_OpenOutput(ENG_Channel* channel, KR_OutputDescriptor* descriptor, int32_t* spoolFlag,
                          int32_t* fileFlag);
int ENG_CloseOutput(ENG_Channel* channel, KR_OutputDescriptor* descriptor, int32_t fileFlag);

// Output object and, for EdgeSink types from 0x6100, the four stream sets.
// Stream count: 1 below encoder 0x2001, else the layout, else the first value
// of the encoder parameters. 0 or -1.
int ENG_CreateOutputObjects(ENG_Channel* channel, uint32_t encoderType, uint32_t layout,
                            const uint32_t* encoderParameters);
int ENG_DestroyOutputObjects(ENG_Channel* channel);

// Opens the channel, fills the output handle and the per-page flag as the
// engine context does; 0, or -1 when no writer could be had.
int ENG_Channel_Open(ENG_Channel* channel, SYS_OutputMemory* memory,
                     const KR_OutputDescriptor* descriptor, uint32_t edgeSinkType);
// Closes the channel (file closed, library freed).
int ENG_Channel_Close(ENG_Channel* channel);
