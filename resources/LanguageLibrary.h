#pragma once

// What the language resource library exports: its string table as an array of ids and texts, and the
// version of that layout, which the program checks before it reads the table.
struct QvLanguageString
{
    int nId;
    const char16_t* lpszText;
};

inline constexpr int kQvLanguageVersion = 1;

extern "C"
{
    using PFNQvLanguageStrings = const QvLanguageString* (*)(int* pnCount);
    using PFNQvLanguageVersion = int (*)();
}
