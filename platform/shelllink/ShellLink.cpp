/*
 * Builds the text of a desktop entry from a link's fields and saves it as an executable file. Save
 * takes the entry's name from the file name, EntryBytes checks the fields and assembles the lines,
 * and the safe write puts them on disk. The Exec line passes through two layers: each argument is
 * quoted first, then the joined line is escaped as a value. That order must hold, because readers
 * undo the layers in reverse.
 */
#include "platform/shelllink/ShellLink.h"

#include "platform/safefile/SafeFile.h"

#include <QFileInfo>

namespace
{
bool HasControlCharacter(const QString& strText)
{
    // This category includes tab, line feed, carriage return and NUL.
    for (const QChar ch : strText)
        if (ch.category() == QChar::Other_Control)
            return true;
    return false;
}

QString LinkName(const QString& strFile)
{
    QString strName = QFileInfo(strFile).fileName();
    // The suffix has 8 characters: "Editor.desktop" gives "Editor". A file named just ".desktop"
    // gives an empty name, which EntryBytes refuses.
    if (strName.endsWith(QStringLiteral(".desktop")))
        strName.chop(8);
    return strName;
}
} // namespace

void CShellLink::SetIconLocation(const QString& strIcon, int nIndex)
{
    Q_UNUSED(nIndex);
    m_strIcon = strIcon;
}

QString DesktopExecArgument(const QString& strArgument)
{
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // Without quotes an empty argument would vanish from the line.
    bool bQuote = strArgument.isEmpty();
    for (const QChar ch : strArgument)
        if (kReserved.contains(ch))
            bQuote = true;
    QString strOut;
    if (bQuote)
        strOut += u'"';
    for (const QChar ch : strArgument)
    {
        // A percent sign starts a field code even outside quotes, so it is doubled but does not
        // itself call for quoting: 100% becomes 100%%.
        if (ch == u'%')
            strOut += QStringLiteral("%%");
        else if (bQuote && (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\'))
            strOut += u'\\' + QString(ch);
        else
            strOut += ch;
    }
    if (bQuote)
        strOut += u'"';
    return strOut;
}

QString DesktopEscapeValue(const QString& strValue)
{
    // Readers drop blanks around a value: a blank at either end survives only as "\s".
    qsizetype nLead = 0;
    while (nLead < strValue.size() && strValue[nLead] == u' ')
        ++nLead;
    qsizetype nTrail = strValue.size();
    // Stopping at nLead keeps a value of blanks only from being counted twice. " a b " becomes
    // "\sa b\s", the inner blank staying as it is.
    while (nTrail > nLead && strValue[nTrail - 1] == u' ')
        --nTrail;
    QString strOut;
    for (qsizetype i = 0; i < strValue.size(); ++i)
    {
        const QChar ch = strValue[i];
        if (ch == u' ' && (i < nLead || i >= nTrail))
            strOut += QStringLiteral("\\s");
        else if (ch == u'\\')
            strOut += QStringLiteral("\\\\");
        else if (ch == u'\n')
            strOut += QStringLiteral("\\n");
        else if (ch == u'\t')
            strOut += QStringLiteral("\\t");
        else if (ch == u'\r')
            strOut += QStringLiteral("\\r");
        else
            strOut += ch;
    }
    return strOut;
}

QByteArray CShellLink::EntryBytes(const QString& strName) const
{
    // A control character cannot survive the Exec line's quoting, and a name or path that needs one
    // is no name a desktop can show; such a link is refused rather than written mangled.
    QStringList fields{strName, m_strTarget, m_strDescription, m_strWorkingDir, m_strIcon};
    fields += m_arguments;
    fields += m_categories;
    for (const QString& strField : fields)
        if (HasControlCharacter(strField))
            return {};
    // Only the form of the path is tested; the program need not exist.
    if (strName.trimmed().isEmpty() || !QFileInfo(m_strTarget).isAbsolute())
        return {};

    QString strExec = DesktopExecArgument(m_strTarget);
    for (const QString& strArgument : m_arguments)
        strExec += u' ' + DesktopExecArgument(strArgument);

    QString strText = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.4\n");
    strText += QStringLiteral("Name=") + DesktopEscapeValue(strName) + u'\n';
    if (!m_strDescription.isEmpty())
        strText += QStringLiteral("Comment=") + DesktopEscapeValue(m_strDescription) + u'\n';
    // The second layer doubles the backslashes of the first: the argument a$b is quoted as "a\$b"
    // and stands in the file as "a\\$b".
    strText += QStringLiteral("Exec=") + DesktopEscapeValue(strExec) + u'\n';
    if (!m_strWorkingDir.isEmpty())
        strText += QStringLiteral("Path=") + DesktopEscapeValue(m_strWorkingDir) + u'\n';
    if (!m_strIcon.isEmpty())
        strText += QStringLiteral("Icon=") + DesktopEscapeValue(m_strIcon) + u'\n';
    // Each category ends with a semicolon, the last one too: "Office;Finance;".
    if (!m_categories.isEmpty())
        strText += QStringLiteral("Categories=") + DesktopEscapeValue(m_categories.join(u';')) + u';' + u'\n';
    strText += QStringLiteral("Terminal=false\n");
    return strText.toUtf8();
}

int CShellLink::Save(const QString& strFile) const
{
    const QByteArray bytes = EntryBytes(LinkName(strFile));
    // An accepted entry holds at least its header, so empty bytes mean a refused field, a blank
    // name included.
    if (bytes.isEmpty())
        return kBadTarget;
    // The entry is written beside itself under a longer name first and renamed into place.
    if (QFileInfo(strFile).fileName().toUtf8().size() + kTempNameRoom > kMaxFileNameBytes)
        return kCannotWrite;
    // The name has at most 243 bytes here (255 less 12), counted in UTF-8 rather than in
    // characters.
    return QvWriteFileNoFollow(strFile, bytes, 0755) ? kOk : kCannotWrite;
}
