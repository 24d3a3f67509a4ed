// COM over a class table that tests fill (win32/com.h). The apartment is
// counted per thread; nothing is marshalled, so the model only decides
// whether a second initialisation agrees with the first.
#include "win32/com.h"

#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"
#include "vast/platform_testing_shell.h"

namespace vast::platform {
namespace {

struct Apartment {
    int count = 0;
    DWORD model = 0;
};
thread_local Apartment t_apartment;

struct ComClass {
    DWORD contexts;
    testing::ComFactory factory;
};
struct ComState {
    std::mutex lock;
    std::map<std::string, ComClass> classes; // by the 16 bytes of the class id
};
ComState& State() {
    static auto* s = new ComState;
    return *s;
}
const SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(State().lock);
    State().classes.clear();
});

std::string Key(REFCLSID id) {
    return std::string(reinterpret_cast<const char*>(&id), sizeof id);
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

namespace vast::testing {

void RegisterComClass(REFCLSID clsid, DWORD contexts, ComFactory factory) {
    std::lock_guard<std::mutex> g(vp::State().lock);
    vp::State().classes[vp::Key(clsid)] = {contexts, std::move(factory)};
}

int ComInitCount() {
    return vp::t_apartment.count;
}

} // namespace vast::testing

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit) {
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    vp::Apartment& a = vp::t_apartment;
    if (a.count > 0 && a.model != model) {
        return RPC_E_CHANGED_MODE;
    }
    a.model = model;
    return a.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void WINAPI CoUninitialize(void) {
    if (vp::t_apartment.count > 0) {
        --vp::t_apartment.count;
    }
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                REFIID riid, LPVOID* ppv) {
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (pUnkOuter) {
        return CLASS_E_NOAGGREGATION;
    }
    if (vp::t_apartment.count == 0) {
        return CO_E_NOTINITIALIZED;
    }
    vast::testing::ComFactory factory;
    {
        std::lock_guard<std::mutex> g(vp::State().lock);
        auto it = vp::State().classes.find(vp::Key(rclsid));
        if (it == vp::State().classes.end() || !(it->second.contexts & dwClsContext)) {
            return REGDB_E_CLASSNOTREG;
        }
        factory = it->second.factory;
    }
    // The factory runs outside the lock: it may create objects itself.
    HRESULT hr = factory ? factory(riid, ppv) : E_NOINTERFACE;
    if (FAILED(hr)) {
        *ppv = nullptr;
    }
    return hr;
}
