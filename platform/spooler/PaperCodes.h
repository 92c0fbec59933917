#pragma once

#include <cstdint>
#include <span>

// A paper code of the stored print settings with its PWG medium and portrait size in hundredths of a
// millimetre. Code 256 is a custom size and has no entry.
struct QvPaperCode
{
    int nCode;
    const char* pszPwgName;
    int32_t nWidth;
    int32_t nLength;
};

constexpr int kCustomPaperCode = 256;

std::span<const QvPaperCode> QvPaperCodes();
// Null for a code without a medium.
const QvPaperCode* QvPaperCodeFromCode(int nCode);
