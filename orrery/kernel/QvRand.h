#pragma once

#include <cstdint>

// The process-wide random sequence of the geometry code: a linear congruential generator giving 15-bit
// results (0 to 32767), so that a run seeded with QvSrand(0) repeats on every platform. Not locked: two
// threads must not draw from it at the same time.
constexpr int QV_RAND_MAX = 32767;

void QvSrand(uint32_t nSeed);
int QvRand();
// Moves the sequence on by n draws, as n calls of QvRand would, in a time that grows with log n.
void QvRandSkip(uint64_t n);
