#pragma once

#include <cstdint>
#include <span>

// One row of the program's error and warning codes: codes 0 to 23 are errors, 24 to 58 warnings. The
// string id names the user-visible text in the language resources; the English text is the built-in one.
struct ErrorWarningCode
{
    int32_t code;
    int32_t stringId;
    const char16_t* englishText;
};

// The constant table in ascending code order. It lives as long as the program, so the code map may keep
// pointers to its texts.
std::span<const ErrorWarningCode> ErrorWarningCodes();

// Enters every row, in table order, into the library's code map, which answers descriptions by code.
void RegisterErrorWarningCodes();
