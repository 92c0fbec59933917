// The language resource library: the program's string table in a shared library of its own, loaded from
// the "Language" folder beside the program.
#include "resources/LanguageLibrary.h"

namespace
{
#define QV_STRING(id, text) {id, text},
const QvLanguageString g_strings[] = {
#include "resources/StringTable.inc"
};
#undef QV_STRING
} // namespace

extern "C" __attribute__((visibility("default"))) const QvLanguageString* QvLanguageStrings(int* pnCount)
{
    if (pnCount)
        *pnCount = static_cast<int>(sizeof(g_strings) / sizeof(g_strings[0]));
    return g_strings;
}

extern "C" __attribute__((visibility("default"))) int QvLanguageVersion()
{
    return kQvLanguageVersion;
}
