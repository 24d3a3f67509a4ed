// Processor features of the KT40 codec (see ES_KT40CpuFeatures.h).
//
// The SSE and SSE2 bits come from whether an instruction of each may run, not
// from the identification bits. On x86-64 both always run: they are part of
// the ABI, and the operating system enables their state for every process.
#include "ES_KT40CpuFeatures.h"

#include <atomic>
#include <mutex>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

std::once_flag g_detectOnce;
std::atomic<uint32_t> g_detected{0};
std::atomic<uint32_t> g_disabled{0};
std::atomic<const CPU_DetectionInputs*> g_inputs{nullptr};

constexpr uint32_t kCpuidFlag = 0x200000; // bit 21 of the flags register

bool SseRuns() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

} // namespace

uint32_t CPU_HasCpuid() {
    if (const CPU_DetectionInputs* in = g_inputs.load()) {
        return in->hasCpuid != 0 ? kCpuidFlag : 0;
    }
#if defined(__i386__) || defined(__x86_64__)
    // On 32-bit processors this tries to flip the flag bit first.
    return __get_cpuid_max(0, nullptr) != 0 ? kCpuidFlag : 0;
#else
    return 0;
#endif
}

uint32_t CPU_ReadFeatures() {
    if (CPU_HasCpuid() == 0) {
        return 0;
    }
    uint32_t edx = 0;
    if (const CPU_DetectionInputs* in = g_inputs.load()) {
        edx = in->edx;
    } else {
#if defined(__i386__) || defined(__x86_64__)
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
            edx = d;
        }
#endif
    }
    return ((edx >> 23) & 1) * CPU_FEATURE_MMX | ((edx >> 25) & 1) * CPU_FEATURE_SSE |
           ((edx >> 26) & 1) * CPU_FEATURE_SSE2;
}

uint32_t CPU_ProbeFeatures(uint32_t set) {
    const CPU_DetectionInputs* in = g_inputs.load();
    uint32_t out = set & CPU_FEATURE_MMX;
    if (in != nullptr ? in->sseRuns != 0 : SseRuns()) {
        out |= CPU_FEATURE_SSE;
    }
    if (in != nullptr ? in->sse2Runs != 0 : SseRuns()) {
        out |= CPU_FEATURE_SSE2;
    }
    return out;
}

uint32_t CPU_DetectFeatures() {
    return CPU_ProbeFeatures(CPU_ReadFeatures());
}

void CPU_InitFeatures() {
    std::call_once(g_detectOnce, [] { g_detected.fetch_or(CPU_DetectFeatures()); });
}

uint32_t CPU_GetFeatures() {
    CPU_InitFeatures();
    return g_detected.load() & ~g_disabled.load();
}

void CPU_DisableFeatures(uint32_t mask) {
    g_disabled.fetch_or(mask);
}

void CPU_EnableFeatures(uint32_t mask) {
    g_disabled.fetch_and(~mask);
}

uint32_t CPU_NoFeatures() {
    return 0;
}

void CPU_SetDetectionInputs(const CPU_DetectionInputs* inputs) {
    g_inputs.store(inputs);
}

namespace {
std::atomic<bool> g_useWideVectors{true};
} // namespace

void ES_KT40_UseWideVectors(bool on) {
    g_useWideVectors.store(on);
}

bool ES_KT40_WideVectorsInUse() {
    static const bool has =
        __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi2") != 0;
    return has && g_useWideVectors.load(std::memory_order_relaxed);
}
