#pragma once

#include "morrowfen/objectmodel/ResourceString.h"

#include <QString>

// A text of the string table, or the built-in one when the table lacks the id.
inline QString PaneText(int nId, const char16_t* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}
