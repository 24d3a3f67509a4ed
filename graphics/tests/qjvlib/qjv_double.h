// The tests' document monitor (qjvlib.cpp) set up in a sandbox the way the
// monitor's own set-up leaves a computer: the key
// HKEY_LOCAL_MACHINE\SOFTWARE\Kessa\Tallyfold\Client\Tracel with the
// monitor program's path as its default value and the library's full path
// in "QjvApi", the program file present and a build library of the double
// linked in as the monitor library. Attach keeps a reference to the loaded
// library so its log and copied records outlive the client's own release.
//
// The process never unloads such a library once loaded (its C++ runtime
// symbols pin it), so each variant is set up under a file name of its own
// (C:\Tallyfold\Client\QJVTEST.DLL, QJVTEST_NODATAEX.DLL, ...): a name
// reused for another variant would reach the one loaded first.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox.h"
#include "win32.h"

namespace vast::testing {

class QjvDouble {
  public:
    static constexpr const char16_t* kProgram = u"C:\\Tallyfold\\Client\\Tracel.exe";

    ~QjvDouble() { Detach(); }

    // Sets the monitor up in the sandbox at root: variant is the build
    // library ("qjvtest", "qjvtest_nodataex", "qjvtest_norequired");
    // program false leaves the program file out.
    void Install(const std::string& root, const std::string& variant = "qjvtest",
                 bool program = true) {
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(root) / "c" / "tallyfold" / "client";
        fs::create_directories(folder);
        const std::string file = "lib" + variant + ".so";
        fs::remove(folder / file);
        fs::create_symlink(fs::path(LibraryDir()) / file, folder / file);
        if (program) {
            std::ofstream(folder / "tracel.exe") << "monitor";
        } else {
            fs::remove(folder / "tracel.exe");
        }
        name_.clear();
        for (char c : variant) {
            name_.push_back(char16_t(std::toupper(static_cast<unsigned char>(c))));
        }
        name_ += u".DLL";
        library_ = u"C:\\Tallyfold\\Client\\" + name_;
        SetKey(kProgram, library_.c_str());
    }
    // The monitor library's full path and its file name.
    const std::u16string& Library() const { return library_; }
    const std::u16string& ModuleName() const { return name_; }
    // Writes the key's two values (null leaves a value out).
    static void SetKey(const char16_t* program, const char16_t* library) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kessa\\Tallyfold\\Client\\Tracel",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const auto put = [&](const char16_t* name, const char16_t* value) {
            if (value) {
                const DWORD bytes =
                    DWORD((std::char_traits<char16_t>::length(value) + 1) * sizeof(char16_t));
                ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                         bytes),
                          ERROR_SUCCESS);
            } else {
                RegDeleteValueW(key, name);
            }
        };
        put(nullptr, program);
        put(u"QjvApi", library);
        RegCloseKey(key);
    }

    // Loads the installed library and clears its log and script.
    void Attach() {
        Detach();
        module_ = LoadLibraryW(library_.c_str());
        ASSERT_NE(module_, nullptr);
        Call<void (*)()>("QJVTEST_Clear")();
    }
    void Detach() {
        if (module_) {
            FreeLibrary(module_);
            module_ = nullptr;
        }
    }
    bool Attached() const { return module_ != nullptr; }

    std::string Log() { return Call<const char* (*)()>("QJVTEST_Log")(); }
    void Clear() { Call<void (*)()>("QJVTEST_Clear")(); }
    void SetIds(const std::string& client, const std::string& job) {
        Call<void (*)(const char*, const char*)>("QJVTEST_SetIds")(client.c_str(), job.c_str());
    }
    // The result of an entry point named without "Qjv" ("ExecTracel").
    void SetResult(const char* entry, int result) {
        Call<void (*)(const char*, int)>("QJVTEST_SetResult")(entry, result);
    }
    // The last record head the monitor received (600 or 532 bytes) and the
    // job records its offset field led to.
    std::vector<BYTE> Head() { return Bytes("QJVTEST_Head"); }
    std::vector<BYTE> Jobs() { return Bytes("QJVTEST_Jobs"); }

  private:
    template <typename F> F Call(const char* name) {
        EXPECT_NE(module_, nullptr) << "attach the monitor first";
        return reinterpret_cast<F>(GetProcAddress(module_, name));
    }
    std::vector<BYTE> Bytes(const char* name) {
        const auto read = Call<uint32_t (*)(void*, uint32_t)>(name);
        std::vector<BYTE> out(read(nullptr, 0));
        read(out.data(), uint32_t(out.size()));
        return out;
    }

    HMODULE module_ = nullptr;
    std::u16string library_, name_;
};

} // namespace vast::testing
