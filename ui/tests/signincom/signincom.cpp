// The tests' sign-in component: a COM object of the sign-in interface whose
// answer the test sets (bytes copied as they are into the caller's buffer,
// and the result) and which records the fields described to it and the
// names it was asked for. Loaded by the platform's loader; the test
// registers SIGNINTEST_Create as the class's factory.
#include <cstdint>
#include <cstring>
#include <string>

#include "ui/docevent/signin_com.h"

namespace {

std::string g_log;
std::string g_answer;
HRESULT g_askResult = S_OK;
HRESULT g_describeResult = S_OK;
int g_objects = 0;

// A NUL-separated list as "a|b|c".
std::string Joined(const char* list, DWORD bytes) {
    std::string out;
    for (DWORD i = 0; i < bytes; ++i) {
        out += list[i] ? list[i] : '|';
    }
    return out;
}

class SignIn final : public IVastSignIn {
  public:
    SignIn() { ++g_objects; }
    ~SignIn() { --g_objects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IVastSignIn)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (!left) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetVersion(DWORD* version) override {
        *version = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DescribeField(LPCSTR name, LPCSTR description,
                                            DWORD descriptionBytes) override {
        g_log += "describe ";
        g_log += name;
        g_log += ": " + Joined(description, descriptionBytes) + "\n";
        return g_describeResult;
    }
    HRESULT STDMETHODCALLTYPE Ask(HWND owner, LPCSTR names, DWORD namesBytes, LPSTR answers,
                                  DWORD answerBytes) override {
        g_log += "ask " + Joined(names, namesBytes) + (owner ? " owned" : "") + "\n";
        std::memcpy(answers, g_answer.data(),
                    g_answer.size() < answerBytes ? g_answer.size() : answerBytes);
        return g_askResult;
    }

  private:
    ULONG refs_ = 0;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT SIGNINTEST_Create(const IID* riid, void** ppv) {
    auto* object = new SignIn();
    object->AddRef();
    const HRESULT hr = object->QueryInterface(*riid, ppv);
    object->Release();
    return hr;
}

// The answer's bytes (a std::string may hold NULs) and Ask's result.
__attribute__((visibility("default"))) void SIGNINTEST_SetAnswer(const char* bytes, uint32_t size,
                                                                 int32_t result) {
    g_answer.assign(bytes, size);
    g_askResult = result;
}

__attribute__((visibility("default"))) void SIGNINTEST_SetDescribeResult(int32_t result) {
    g_describeResult = result;
}

__attribute__((visibility("default"))) const char* SIGNINTEST_Log() {
    return g_log.c_str();
}

// Clears the log and the answer; the objects still alive.
__attribute__((visibility("default"))) int SIGNINTEST_Clear() {
    g_log.clear();
    g_answer.clear();
    g_askResult = S_OK;
    g_describeResult = S_OK;
    return g_objects;
}
}
