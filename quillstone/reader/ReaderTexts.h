#pragma once

#include "morrowfen/objectmodel/ResourceString.h"
#include "resources/TextIds.h"

#include <QString>

// A text of the reader and the composer from the host's string table, else as the program's table holds it
// (for the program's own ids) or as given.
inline QString ReaderText(int nId, const char16_t* pszBuiltIn = nullptr)
{
    const QString strText = CResourceString(nId, QString()).Text();
    if (!strText.isEmpty())
        return strText;
    return QString::fromUtf16(pszBuiltIn ? pszBuiltIn : ProgramTextBuiltIn(nId));
}
