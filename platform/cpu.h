// What the processor under the emulated PC offers the intro's fast paths.
#pragma once

// True when the processor runs 256-bit integer vectors (AVX2). Setting
// INTRO_BASELINE_VECTORS in the environment makes it false, so that the
// baseline paths every machine runs can be checked on any machine.
bool WideVectorsAvailable();

// True when the processor looks up 64 bytes at once in a 256-byte table
// (AVX-512 with its byte permutes, VBMI). Also false with
// INTRO_BASELINE_VECTORS set.
bool ByteTableVectorsAvailable();
