#include "platform/cpu.h"

#include <cstdlib>

bool WideVectorsAvailable() {
    if (std::getenv("INTRO_BASELINE_VECTORS") != nullptr) {
        return false;
    }
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

bool ByteTableVectorsAvailable() {
    if (std::getenv("INTRO_BASELINE_VECTORS") != nullptr) {
        return false;
    }
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
#else
    return false;
#endif
}
