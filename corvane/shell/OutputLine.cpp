#include "corvane/shell/OutputLine.h"

#include "corvane/shell/ProgramLog.h"
#include "morrowfen/objectmodel/Report.h"

#include <QRegularExpression>

namespace
{
// The pane shows one line per record: line breaks inside a text (the load summary's strings hold some, other
// texts end in one) are taken out.
QString OneLine(const QString& strText)
{
    QString strLine = strText;
    strLine.remove(u'\r');
    strLine.remove(u'\n');
    return strLine;
}

// Concatenated rather than formatted, so that a "%" in a text stays as it is.
QString CodePrefix(OutputLineKind eKind, int nCode)
{
    return (eKind == eOutputError ? QStringLiteral("E") : QStringLiteral("W")) + QString::number(nCode) +
           u':';
}
} // namespace

OutputLineKind OutputKindOfCode(int nCode)
{
    if (nCode < 0)
        return eOutputPlain;
    return nCode <= 23 ? eOutputError : eOutputWarning;
}

uint32_t OutputKindColour(OutputLineKind eKind)
{
    switch (eKind)
    {
    case eOutputError:
        return 0x0000FFu; // RGB(255, 0, 0)
    case eOutputWarning:
        return 0xFF3808u; // RGB(8, 56, 255)
    case eOutputPlain:
        break;
    }
    return 0;
}

bool IsInternalName(const QString& strText)
{
    // "CSheafrunView::OnScrollviewFilePrint", "ns::Class::~Class": identifiers joined by "::".
    static const QRegularExpression internal(
        QStringLiteral("^\\s*~?[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)+\\s*$"));
    return strText.contains(QStringLiteral("::")) && internal.match(strText).hasMatch();
}

OutputLine FormatReportRecordInFull(int nCode, const QString& strDescription, const QString& strUserMessage1,
                                    const QString& strUserMessage2)
{
    const OutputLineKind eKind = OutputKindOfCode(nCode);
    QString strLine;
    if (eKind == eOutputPlain)
        strLine = strDescription;
    else
        strLine = CodePrefix(eKind, nCode) + strDescription;
    if (!strUserMessage2.isEmpty())
        strLine += QStringLiteral(", ") + strUserMessage1 + QStringLiteral(", ") + strUserMessage2;
    else if (!strUserMessage1.isEmpty())
        strLine += QStringLiteral(", ") + strUserMessage1;
    return {OneLine(strLine), eKind};
}

OutputLine FormatReportRecord(int nCode, const QString& strDescription, const QString& strUserMessage1,
                              const QString& strUserMessage2)
{
    if (!IsInternalName(strUserMessage1))
        return FormatReportRecordInFull(nCode, strDescription, strUserMessage1, strUserMessage2);
    // Where in the program a fault was recorded is for the log; the user reads what failed and on what.
    AppendProgramLog(
        FormatReportRecordInFull(nCode, strDescription, strUserMessage1, strUserMessage2).m_strText);
    return FormatReportRecordInFull(nCode, strDescription, strUserMessage2, QString());
}

std::vector<OutputLine> FormatReport(const CReport* pReport)
{
    std::vector<OutputLine> lines;
    if (!pReport)
        return lines;
    for (unsigned i = 0; i < pReport->nRecords(); ++i)
        lines.push_back(FormatReportRecord(pReport->recordCode(i), pReport->recordDesc(i),
                                           pReport->recordUserMessage1(i), pReport->recordUserMessage2(i)));
    return lines;
}

OutputLine FormatOutputMessage(const QString& strText, int nCode)
{
    const OutputLineKind eKind = OutputKindOfCode(nCode);
    if (eKind == eOutputPlain)
        return {OneLine(strText), eKind};
    return {CodePrefix(eKind, nCode) + OneLine(strText), eKind};
}
