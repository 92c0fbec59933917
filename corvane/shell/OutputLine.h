#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class CReport;

// The kinds of line in the output pane, by the code of what they report.
enum OutputLineKind : int
{
    eOutputPlain = 0,
    eOutputError = 1,
    eOutputWarning = 2,
};

struct OutputLine
{
    QString m_strText;
    OutputLineKind m_eKind = eOutputPlain;

    bool operator==(const OutputLine& o) const { return m_strText == o.m_strText && m_eKind == o.m_eKind; }
};

// Below 0 plain, 0 to 23 error, 24 and above warning.
OutputLineKind OutputKindOfCode(int nCode);
// The text colour of a kind as 0x00BBGGRR: black, red, blue.
uint32_t OutputKindColour(OutputLineKind eKind);
// One record as the log keeps it: "E%d:%s" / "W%d:%s" / the description, then ", " + message 1 + ", " +
// message 2 when message 2 is set, else ", " + message 1 when that is set.
OutputLine FormatReportRecordInFull(int nCode, const QString& strDescription, const QString& strUserMessage1,
                                    const QString& strUserMessage2);
// A name of the program's own ("CClass::Function"), which a record may carry as its first message.
bool IsInternalName(const QString& strText);
// One record as the output pane shows it: in full, except that a first message naming a function of the
// program is left out (the whole record goes to the program's log instead).
OutputLine FormatReportRecord(int nCode, const QString& strDescription, const QString& strUserMessage1,
                              const QString& strUserMessage2);
// One line per record of the report, in order; none for a null report.
std::vector<OutputLine> FormatReport(const CReport* pReport);
// A single line: "E%d:" or "W%d:" before the text, or the text alone for a negative code.
OutputLine FormatOutputMessage(const QString& strText, int nCode);
