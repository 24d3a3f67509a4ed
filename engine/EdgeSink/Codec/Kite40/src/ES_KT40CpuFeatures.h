// Processor features of the KT40 codec: a process-wide set of MMX, SSE and
// SSE2 bits, found once, minus a set the program may switch off. Every KT40
// routine that comes in a plain, an MMX and an SSE form is chosen with it:
// the SSE form when bit 1 is set, else the MMX form when bit 0 is set, else
// the plain form.
#pragma once

#include <cstdint>

inline constexpr uint32_t CPU_FEATURE_MMX = 1;  // the processor reports MMX
inline constexpr uint32_t CPU_FEATURE_SSE = 2;  // an SSE instruction runs
inline constexpr uint32_t CPU_FEATURE_SSE2 = 4; // an SSE2 instruction runs

// 0x200000 when the processor has the identification instruction, else 0.
uint32_t CPU_HasCpuid();
// The MMX, SSE and SSE2 bits of identification leaf 1 (EDX bits 23, 25, 26).
uint32_t CPU_ReadFeatures();
// Keeps the MMX bit of `set` and adds the SSE and SSE2 bits from whether an
// instruction of each runs here.
uint32_t CPU_ProbeFeatures(uint32_t set);
// Read, then probe; afresh on every call.
uint32_t CPU_DetectFeatures();
// Runs the detection once per process.
void CPU_InitFeatures();
// The detected set without the disabled bits.
uint32_t CPU_GetFeatures();
void CPU_DisableFeatures(uint32_t mask);
void CPU_EnableFeatures(uint32_t mask);
uint32_t CPU_NoFeatures();

// The three forms of a routine and the one a feature set chooses: the SSE
// form when the SSE bit is set, else the MMX form when the MMX bit is set,
// else the plain form.
template <class Fn> struct CPU_Forms {
    Fn plain, mmx, sse;
    constexpr Fn For(uint32_t features) const {
        return (features & CPU_FEATURE_SSE) != 0   ? sse
               : (features & CPU_FEATURE_MMX) != 0 ? mmx
                                                   : plain;
    }
};

// For tests only: answers that the detection uses instead of asking the
// processor (null restores the processor). The process-wide set, once
// detected, is not affected.
struct CPU_DetectionInputs {
    int32_t hasCpuid; // the identification instruction exists
    uint32_t edx;     // EDX of identification leaf 1
    int32_t sseRuns;  // an SSE instruction runs (processor and system support it)
    int32_t sse2Runs;
};
void CPU_SetDetectionInputs(const CPU_DetectionInputs* inputs);

// The window loops of the lossless line coder and of the encoder stage build
// the literal codes of a window with AVX2 (and BMI2's shifts) where the
// processor has both. The switch caps them at the SSE2 form (tests turn it
// off to compare the two); on by default.
void ES_KT40_UseWideVectors(bool on);
// Whether the window loops take the AVX2 form now: switched on and the
// processor has AVX2 and BMI2.
bool ES_KT40_WideVectorsInUse();
