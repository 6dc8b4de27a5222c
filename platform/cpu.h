// What the processor under the emulated PC offers the intro's fast paths.
#pragma once

// True when the processor runs 256-bit integer vectors (AVX2). Setting
// INTRO_BASELINE_VECTORS in the environment makes it false, so that the
// baseline paths every machine runs can be checked on any machine.
bool WideVectorsAvailable();
