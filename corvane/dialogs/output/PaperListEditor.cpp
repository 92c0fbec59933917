/*
 * Rows of the candidate paper list are edited here by index, directly in the list passed to the
 * constructor. The constructor looks up the printers once and remembers a default printer with its
 * default paper, which Add copies into new rows. The commit methods write a changed cell through
 * to its list entry. Beside the list runs m_typed, which holds size texts under (row, column), and
 * CellText prefers it to the stored numbers. Because its keys are row numbers, moving, deleting or
 * clearing rows must change the list and the map together.
 */
#include "corvane/dialogs/output/PaperListEditor.h"

#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PrinterPaperChooser.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "corvane/shell/AppPrinter.h"
#include "morrowfen/objectmodel/QvNumber.h"

CPaperListEditor::CPaperListEditor(CCandidatePaperList& list) : m_list(list)
{
    m_printers = CPrinterPaperQuery::EnumPrinterNames();
    // The first enumerated printer is the fallback, replaced below when a default printer is
    // reported. With neither, the name stays empty.
    if (!m_printers.isEmpty())
        m_strDefaultPrinter = m_printers.front();
    const QString strDefault = CPrinterPaperQuery::GetDefaultPrinterName();
    if (!strDefault.isEmpty())
        m_strDefaultPrinter = strDefault;
    // If this fails, the default paper keeps its empty name and zero size and code, and Add
    // creates rows with those values.
    DefaultPaperOf(m_strDefaultPrinter, m_strDefaultPaper, m_nDefaultWidth, m_nDefaultLength, m_nDefaultCode);
}

bool CPaperListEditor::DefaultPaperOf(const QString& strPrinter, QString& strName, int& nWidth, int& nLength,
                                      int& nCode)
{
    bool bHasCode = false;
    // The size is read into locals, so a failed read leaves the caller's variables as they were.
    int w = 0, l = 0, c = 0;
    if (!CPrinterPaperQuery::GetDefaultPaper(strPrinter, w, l, c, &bHasCode))
        return false;
    nWidth = w;
    nLength = l;
    nCode = c;
    int nIgnored = 0;
    strName = bHasCode ? CPrinterPaperQuery::GetPaperById(strPrinter, c, nIgnored, nIgnored) : QString();
    return true;
}

std::vector<std::pair<QString, int>> CPaperListEditor::PaperEntries(const QString& strPrinter)
{
    std::vector<std::pair<QString, int>> entries;
    std::vector<CDriverPaper> papers;
    if (!CPrinterPaperQuery::GetDriverPapers(strPrinter, papers))
        return entries;
    for (const CDriverPaper& paper : papers)
        entries.emplace_back(paper.strName, paper.nCode);
    entries.emplace_back(CPrinterPaperChooser::CustomPaperText(), CPrinterPaperQuery::kCustomPaper);
    return entries;
}

QString CPaperListEditor::CellText(int nRow, int nColumn, int nUnits) const
{
    const CCandidatePaper& paper = m_list.GetAt(nRow);
    // A typed text wins because formatting the stored number can lose digits: 297.5 is stored as
    // 2975 and would come back as 297.
    const auto typed = m_typed.find({nRow, nColumn});
    if (typed != m_typed.end())
        return typed->second;
    switch (nColumn)
    {
    case 1:
        return paper.m_strPrinter;
    case 2:
        return paper.m_strName;
    case 3:
    case 4:
    {
        const int nValue = nColumn == 3 ? paper.m_nWidth : paper.m_nLength;
        // Sizes are held in tenths of a millimetre, 254 to the inch, so 2794 shows as 11.00. The
        // metric branch divides integers and drops the rest: 2159 shows as 215.
        if (nUnits == OutputUnits::kImperial)
            return QString::asprintf("%.2f", nValue / 254.0);
        return QString::asprintf("%d", nValue / 10);
    }
    case 5:
        return OutputStrings::Text(paper.m_nMediaType != 0 ? 40052 : 40051);
    case 6:
        return QStringLiteral("...");
    default:
        return QString();
    }
}

void CPaperListEditor::CommitPrinter(int nRow, const QString& strPrinter)
{
    CCandidatePaper& paper = m_list.GetAt(nRow);
    // Committing the same printer again must not reset the row's chosen paper to the printer's
    // default.
    if (strPrinter.isEmpty() || strPrinter == paper.m_strPrinter)
        return;
    paper.m_strPrinter = strPrinter;
    QString strName;
    int w = 0, l = 0, c = 0;
    // A printer that cannot be read leaves the paper as it was: there is nothing better to put there.
    if (DefaultPaperOf(strPrinter, strName, w, l, c))
    {
        paper.m_strName = strName;
        paper.m_nSizeId = c;
        paper.m_nWidth = w;
        paper.m_nLength = l;
    }
    // The typed sizes go even when the printer could not be read; the cells then show the stored
    // numbers.
    m_typed.erase({nRow, 3});
    m_typed.erase({nRow, 4});
}

void CPaperListEditor::CommitPaper(int nRow, const QString& strName, int nCode)
{
    CCandidatePaper& paper = m_list.GetAt(nRow);
    paper.m_strName = strName;
    paper.m_nSizeId = nCode;
    if (nCode == CPrinterPaperQuery::kCustomPaper)
        CPrinterPaperQuery::GetLargestCustomPaper(paper.m_strPrinter, paper.m_nWidth, paper.m_nLength);
    else
        CPrinterPaperQuery::GetPaperById(paper.m_strPrinter, nCode, paper.m_nWidth, paper.m_nLength);
    // Without this the cells would go on showing the old typed size over the new paper's.
    m_typed.erase({nRow, 3});
    m_typed.erase({nRow, 4});
}

void CPaperListEditor::CommitMedia(int nRow, int nIndex)
{
    if (nIndex >= 0)
        m_list.GetAt(nRow).m_nMediaType = nIndex;
}

void CPaperListEditor::CommitNumber(int nRow, int nColumn, const QString& strText)
{
    CCandidatePaper& paper = m_list.GetAt(nRow);
    // Typed 210 becomes 2100. The paper's name and size code are left alone.
    const int nValue = QvNumber::ToInt(OutputUnits::TextToDouble(strText) * 10, 0);
    (nColumn == 3 ? paper.m_nWidth : paper.m_nLength) = nValue;
    m_typed[{nRow, nColumn}] = strText;
}

void CPaperListEditor::SetAvailable(int nRow, bool bAvailable)
{
    m_list.GetAt(nRow).m_bAvailable = bAvailable ? 1 : 0;
}

void CPaperListEditor::Add()
{
    CCandidatePaper paper;
    paper.m_strPrinter = m_strDefaultPrinter;
    paper.m_strName = m_strDefaultPaper;
    paper.m_nSizeId = m_nDefaultCode;
    paper.m_nWidth = m_nDefaultWidth;
    paper.m_nLength = m_nDefaultLength;
    paper.m_nMediaType = CCandidatePaper::eRollPaper;
    paper.m_bAvailable = 1;
    m_list.Add(paper);
}

// Exchanges the typed texts of two rows to match a swap in the list. For a move from row 2 to row
// 1, key (2,3) becomes (1,3) and (1,4) becomes (2,4); other rows keep their keys. A new map is
// built so that a renamed key cannot overwrite one not yet visited.
void CPaperListEditor::MoveTyped(int nFrom, int nTo)
{
    std::map<std::pair<int, int>, QString> moved;
    for (const auto& [key, text] : m_typed)
    {
        int nRow = key.first;
        if (nRow == nFrom)
            nRow = nTo;
        else if (nRow == nTo)
            nRow = nFrom;
        moved[{nRow, key.second}] = text;
    }
    m_typed = std::move(moved);
}

bool CPaperListEditor::MoveUp(int nRow)
{
    if (nRow <= 0 || nRow >= RowCount())
        return false;
    std::swap(m_list.GetAt(nRow), m_list.GetAt(nRow - 1));
    MoveTyped(nRow, nRow - 1);
    return true;
}

bool CPaperListEditor::MoveDown(int nRow)
{
    if (nRow < 0 || nRow + 1 >= RowCount())
        return false;
    std::swap(m_list.GetAt(nRow), m_list.GetAt(nRow + 1));
    MoveTyped(nRow, nRow + 1);
    return true;
}

// Later rows close the gap, so their keys drop by one: deleting row 1 discards (1,3) and turns
// (2,3) into (1,3).
void CPaperListEditor::Delete(int nRow)
{
    if (nRow < 0 || nRow >= RowCount())
        return;
    m_list.RemoveAt(nRow);
    std::map<std::pair<int, int>, QString> kept;
    for (const auto& [key, text] : m_typed)
    {
        if (key.first < nRow)
            kept[key] = text;
        else if (key.first > nRow)
            kept[{key.first - 1, key.second}] = text;
    }
    m_typed = std::move(kept);
}

void CPaperListEditor::Restore()
{
    m_list.RemoveAll();
    // Texts left behind would reappear on rows added later under the same numbers.
    m_typed.clear();
}

void CPaperListEditor::MeasureMargins()
{
    CAppPrinter printer;
    for (int i = 0; i < RowCount(); ++i)
        printer.MeasurePaperMargins(m_list.GetAt(i));
}
