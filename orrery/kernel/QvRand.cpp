#include "orrery/kernel/QvRand.h"

namespace
{
uint32_t s_nRandSeed = 1;
} // namespace

void QvSrand(uint32_t nSeed)
{
    s_nRandSeed = nSeed;
}

int QvRand()
{
    s_nRandSeed = s_nRandSeed * 214013u + 2531011u;
    return static_cast<int>((s_nRandSeed >> 16) & 0x7FFF);
}
