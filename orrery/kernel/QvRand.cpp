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

void QvRandSkip(uint64_t n)
{
    // n steps of x -> a x + c (mod 2^32) make one affine map, composed from the maps of 2^i steps.
    uint32_t stepA = 214013u, stepC = 2531011u;
    uint32_t a = 1u, c = 0u;
    for (; n; n >>= 1)
    {
        if (n & 1u)
        {
            a = stepA * a;
            c = stepA * c + stepC;
        }
        stepC = stepA * stepC + stepC;
        stepA = stepA * stepA;
    }
    s_nRandSeed = a * s_nRandSeed + c;
}
