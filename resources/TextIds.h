#pragma once

// The names of the program's own string-table texts (ProgramTexts.inc), and every id among them, for the
// code that loads them and for the checks that the tables hold them.
enum EProgramTextId : int
{
#define QV_PROGRAM_TEXT(name, id, text) name = id,
#include "resources/ProgramTexts.inc"
#undef QV_PROGRAM_TEXT
};

inline constexpr int kProgramTextIds[] = {
#define QV_PROGRAM_TEXT(name, id, text) id,
#include "resources/ProgramTexts.inc"
#undef QV_PROGRAM_TEXT
};

// The text of one of these ids as the tables hold it, for libraries that run without the program's table.
constexpr const char16_t* ProgramTextBuiltIn(int nId)
{
    switch (nId)
    {
#define QV_PROGRAM_TEXT(name, id, text)                                                                      \
    case id:                                                                                                 \
        return text;
#include "resources/ProgramTexts.inc"
#undef QV_PROGRAM_TEXT
    default:
        return u"";
    }
}
