#pragma once

#include "morrowfen/drawing/CandidatePaperList.h"

#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

// The editing behind the paper list dialogs: one row per candidate paper of the edited list, the
// default printer and its default paper for new rows and printer changes, the committed cell edits and
// the row moves. The list given is the dialog's working copy; nothing outside it changes until Store.
// No widgets here.
class CPaperListEditor
{
public:
    explicit CPaperListEditor(CCandidatePaperList& list);

    // The default paper of a printer: code, size (width not greater than length) and its name (empty when
    // the printer's default was only a size). False when the printer cannot be read.
    static bool DefaultPaperOf(const QString& strPrinter, QString& strName, int& nWidth, int& nLength,
                               int& nCode);
    // The entries of a row's paper box: the driver's papers, then the custom paper; none when the printer
    // cannot be read.
    static std::vector<std::pair<QString, int>> PaperEntries(const QString& strPrinter);

    int RowCount() const { return m_list.GetSize(); }
    CCandidatePaper& Paper(int nRow) { return m_list.GetAt(nRow); }
    // The text of a cell (columns 1 to 6), as typed when the number editor left one.
    QString CellText(int nRow, int nColumn, int nUnits = 1) const;

    void CommitPrinter(int nRow, const QString& strPrinter);
    void CommitPaper(int nRow, const QString& strName, int nCode);
    void CommitMedia(int nRow, int nIndex);
    void CommitNumber(int nRow, int nColumn, const QString& strText);
    void SetAvailable(int nRow, bool bAvailable);

    void Add();
    // False when the row cannot move that way.
    bool MoveUp(int nRow);
    bool MoveDown(int nRow);
    void Delete(int nRow);
    void Restore();

    // Measures every paper's printer margins (papers whose printer cannot be read keep theirs).
    void MeasureMargins();

    const QStringList& Printers() const { return m_printers; }
    const QString& DefaultPrinter() const { return m_strDefaultPrinter; }

private:
    void MoveTyped(int nFrom, int nTo);

    CCandidatePaperList& m_list;
    QStringList m_printers;
    QString m_strDefaultPrinter;
    QString m_strDefaultPaper;
    int m_nDefaultWidth = 0;
    int m_nDefaultLength = 0;
    int m_nDefaultCode = 0;
    // Texts typed into size cells, kept until the dialog closes: (row, column) -> text.
    std::map<std::pair<int, int>, QString> m_typed;
};
