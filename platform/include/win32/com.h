// COM as far as creating an in-process component: GUIDs, IUnknown,
// CoInitialize(Ex)/CoUninitialize and CoCreateInstance.
//
// Classes come from a table that tests fill (vast/platform_testing_shell.h):
// a class id, the contexts it serves and a factory that makes an object
// and asks it for the interface. Nothing is read from the registry. COM is
// initialised per thread and counted: the first CoInitialize(Ex) of a
// thread answers S_OK, later ones S_FALSE (RPC_E_CHANGED_MODE for another
// apartment model), and each successful one takes one CoUninitialize.
// CoCreateInstance on a thread that has not initialised COM answers
// CO_E_NOTINITIALIZED.
//
// Interfaces are C++ classes of pure virtual functions, so an object's
// first word points to its table of methods in declaration order, as a
// COM object's does.
#pragma once

#include "win32/base.h"
#include "win32/error.h"

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
static_assert(sizeof(GUID) == 16);

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
#define IsEqualIID   IsEqualGUID
#define IsEqualCLSID IsEqualGUID

#define STDMETHODCALLTYPE

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

// Class contexts.
#define CLSCTX_INPROC_SERVER  0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER   0x4
#define CLSCTX_REMOTE_SERVER  0x10
#define CLSCTX_INPROC         (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL            (CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Apartment models of CoInitializeEx.
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED     0x0

#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define REGDB_E_CLASSNOTREG   ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED   ((HRESULT)0x800401F0L)
#define RPC_E_CHANGED_MODE    ((HRESULT)0x80010106L)

// CoInitialize(null) is CoInitializeEx(null, COINIT_APARTMENTTHREADED).
VAST_EXPORT HRESULT WINAPI CoInitialize(LPVOID pvReserved);
VAST_EXPORT HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
VAST_EXPORT void WINAPI CoUninitialize(void);
// REGDB_E_CLASSNOTREG for a class the table lacks or that serves none of
// the contexts asked; CLASS_E_NOAGGREGATION with an outer object; else the
// factory's answer. *ppv is null on every failure.
VAST_EXPORT HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                            REFIID riid, LPVOID* ppv);
