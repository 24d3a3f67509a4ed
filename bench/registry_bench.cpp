// Registry writes: every change is persisted by writing the whole tree to a
// temporary file renamed over the registry file. A batch of 300 value writes
// (printer data chunks of 768 bytes) into a tree of 300 such values; the
// time is per batch.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vast/platform_testing.h"
#include "win32.h"

namespace {

void RegistryWrites(benchmark::State& state) {
    std::string root = (std::filesystem::temp_directory_path() / "vast-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    vast::testing::SetSandboxRoot(root);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vast\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    BYTE chunk[768] = {};
    for (auto _ : state) {
        for (DWORD i = 0; i < 300; ++i) {
            std::u16string name = u"PrinterData" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                  std::u16string(1, char16_t(u'a' + i / 26));
            chunk[0] = static_cast<BYTE>(i);
            RegSetValueExW(key, name.c_str(), 0, REG_BINARY, chunk, sizeof chunk);
        }
    }
    RegCloseKey(key);
    vast::testing::SetSandboxRoot("");
    std::filesystem::remove_all(root);
}
BENCHMARK(RegistryWrites)->Unit(benchmark::kMillisecond);

} // namespace
