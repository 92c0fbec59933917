#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// What a user may read in the output pane: the program's texts are Chinese, from its string table, with file
// names, printer names and numbers filled in. A line that names a function or class of the program, or holds
// an English sentence that no text of the string table holds, was not meant for the user.

// The texts of the program's string table.
inline const QStringList& StringTableTexts()
{
    static const QStringList texts = []
    {
        QStringList out;
#define QV_STRING(id, text) out << QString::fromUtf16(text);
#include "resources/StringTable.inc"
#undef QV_STRING
        return out;
    }();
    return texts;
}

// Why the line is not for the user, or empty when it is.
inline QString ForeignText(const QString& strLine)
{
    if (strLine.contains(QStringLiteral("::")))
        return QStringLiteral("internal name \"::\"");
    static const QRegularExpression internalName(
        QStringLiteral("\\bC[A-Z][a-z]+(?:[A-Z][a-z0-9]*)+\\b|\\b(?:On|Get|Set)[A-Z][a-z]+[A-Z]\\w*\\b"));
    // Paths are the user's own names: a temporary folder may well be called "CBalbK".
    static const QRegularExpression path(QStringLiteral("\\S*/\\S*"));
    const QString strWithoutPaths = QString(strLine).replace(path, QStringLiteral(" "));
    if (const QRegularExpressionMatch match = internalName.match(strWithoutPaths); match.hasMatch())
        return QStringLiteral("internal name \"") + match.captured() + u'"';
    // Three words of Latin letters in a row, as English sentences have.
    static const QRegularExpression english(
        QStringLiteral("\\b[A-Za-z][a-z']+(?:[ ,;:]+[A-Za-z][a-z']+){2,}\\b"));
    for (QRegularExpressionMatchIterator it = english.globalMatch(strLine); it.hasNext();)
    {
        const QString strWords = it.next().captured();
        bool bTable = false;
        for (const QString& strText : StringTableTexts())
            bTable = bTable || strText.contains(strWords);
        if (!bTable)
            return QStringLiteral("English \"") + strWords + u'"';
    }
    return {};
}

// The lines not meant for the user, each with the reason.
inline QStringList ForeignLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& strLine : lines)
        if (const QString strWhy = ForeignText(strLine); !strWhy.isEmpty())
            out << strWhy + QStringLiteral(" in: ") + strLine;
    return out;
}
