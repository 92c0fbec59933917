#pragma once

#include "corvane/printing/PrintPage.h"
#include "morrowfen/objectmodel/Report.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QString>

#include <list>
#include <memory>
#include <vector>

class CCandidatePaper;
class CPressyardDoc;
class CPressyardProject;
class CPrintSettingConfig;

// The paper a sheet is made for, in millimetres: from the print settings (index -1) or from a candidate
// paper. Margins are left, right, top, bottom.
struct CPaperRecord
{
    double m_dWidth = 0.0;
    double m_dLength = 0.0;
    int m_nSizeCode = 256;
    int m_bRoll = 0;
    int m_bCanTurn = 0;
    double m_dPortrait[4] = {0, 0, 0, 0};
    double m_dLandscape[4] = {0, 0, 0, 0};
    double m_dAdditional[4] = {0, 0, 0, 0};

    static CPaperRecord FromSettings(const CPrintSettingConfig& settings, const CPressyardProject& project);
    static CPaperRecord FromCandidate(const CCandidatePaper& paper);
    // A new sheet of this paper, portrait or turned.
    std::unique_ptr<CPrintPage> MakePage(int nPaperIndex, int bTurned) const;
};

// The arrangement of a task's windows on papers: which paper each window goes on, placing on an endless
// strip through the arrangement engine, rows cut into sheets (landscape where a window cannot turn), the
// end of a roll balanced, and every sheet fitted; a PDF task gets one sheet per window. It works on the
// batch print view's window and sheet lists, which it is given, and keeps no state between calls.
// User-interface thread.
class CSheafrunArrange
{
public:
    CSheafrunArrange(CPressyardDoc& document, std::list<CInforDbObjectID>& windows, CPrintPageList& pages);
    ~CSheafrunArrange();
    CSheafrunArrange(const CSheafrunArrange&) = delete;
    CSheafrunArrange& operator=(const CSheafrunArrange&) = delete;

    // The order windows are placed in (sorted by label and interleaved as the settings ask), worked out
    // ahead, and what it was worked out from: the windows, the settings and, when sorted, the labels.
    struct PlacingOrder
    {
        std::vector<CInforDbObjectID> m_windows;
        int m_nSortMode = 0;
        int m_nInvoiceSortKey = 0;
        int m_nArrangeMode = 0;
        int m_bStackOrder = 0;
        std::vector<QString> m_labels;
        std::list<CInforDbObjectID> m_ordered;
    };
    PlacingOrder OrderWindows() const;

    // Rebuilds every sheet: 1 when every window found a paper, else 0 (and records code 33 in the
    // report when one is given; code 31 when several printers have no candidate paper at all, code 32
    // for a window that lies on a sheet larger than its printable area). The view then recomputes its
    // scroll sizes and the task tree. An order worked out ahead is taken where the windows and the
    // settings (and labels) are still those it was worked out from, and worked out again otherwise.
    int Arrange(CReport* pReport, const PlacingOrder* pOrder = nullptr);
    // The same arrangement a part at a time: Begin clears the sheets, and each Continue works on until
    // the arrangement is done (true, the answer in Result) or the deadline has passed between two windows
    // (false). The windows, the settings and the labels must stay as they were from Begin to the end.
    void Begin(CReport* pReport, const PlacingOrder* pOrder = nullptr);
    bool Continue(const QDeadlineTimer& deadline);
    int Result() const { return m_bResult; }
    // Whether the last Arrange was asked for the stack order and left the sheets as arranged (code 100).
    bool StackOrderDropped() const { return m_bStackOrderDropped; }
    // Cuts the placed windows of one paper into sheets and appends them to the sheet list.
    void MakeSheets(int nPaperIndex, std::list<CInforDbObjectID>* pWindows);
    void MakePdfSheets();
    // Moves the windows of the sheets from nFirst on between the sheets' places so that, read in the
    // order they were placed, they fill place 1 of every sheet, then place 2, and so on: a stack of the
    // sheets cut apart lies in that order. False, with nothing moved, unless every sheet (the last one
    // may hold fewer) has windows of one size and turn in the same places; a last sheet laid out
    // otherwise keeps its windows, the last ones, and belongs below the stacks.
    bool StackSheets(std::size_t nFirst);

    // Mode 0 keeps the order; 1 sorts by label ascending, any other mode descending; equal labels keep
    // their order.
    static void SortWindowIds(const std::list<CInforDbObjectID>& in, int nSortMode,
                              std::list<CInforDbObjectID>& out);
    // The same with the windows' labels read beforehand, one for each window in its order.
    static void SortWindowIds(const std::list<CInforDbObjectID>& in, const std::vector<QString>& labels,
                              int nSortMode, std::list<CInforDbObjectID>& out);
    static std::vector<QString> ReadLabels(const std::list<CInforDbObjectID>& windows);
    // The order of labels sorted as SortWindowIds sorts them: indexes into the labels. Needs nothing but
    // its arguments and may run on any thread.
    static std::vector<std::size_t> LabelOrder(const std::vector<QString>& labels, int nSortMode);
    // Then by the invoice identities of the windows' documents (InvoiceIdentity::SortKey): windows
    // without the key's value after the others, each in their present order; key 0 changes nothing.
    static void SortWindowsByInvoice(std::list<CInforDbObjectID>& windows, int nKey);
    // Mode 1 interleaves the first half with the second; other modes copy.
    static void InterleaveWindowIds(const std::list<CInforDbObjectID>& in, int nArrangeMode,
                                    std::list<CInforDbObjectID>& out);
    // By the y of each window's position; equal positions keep their order.
    static void SortWindowsByTop(const std::list<CInforDbObjectID>& in, std::list<CInforDbObjectID>& out);

    // A strip width grown by the fixed allowance where the widening applies.
    static double WidenStripWidth(double dWidth);

    // The locale whose collation orders labels: the system's unless a caller sets another.
    static void SetSortLocale(const QLocale& locale);
    static QLocale SortLocale();

private:
    struct Work;
    struct SheetWork;
    bool Step(Work& work, const QDeadlineTimer& deadline);
    void BeginSheets(SheetWork& sheets, int nPaperIndex, std::list<CInforDbObjectID>* pWindows);
    bool SheetsStep(SheetWork& sheets, const QDeadlineTimer& deadline);
    static void ReportWindowsLargerThanPaper(const CPrintPage& page, CReport& report);
    void PlaceOnStrip(std::list<CInforDbObjectID>& windows, double dWidth, double dLength, int nPaperIndex);
    // The paper of index -1 (the print settings') or of a candidate paper.
    CPaperRecord PaperOf(int nPaperIndex, const CPrintSettingConfig& settings) const;
    // How long rows on one sheet may reach: the limit of the settings on a roll, the paper's length (and
    // its gaps) on sheets.
    static double SheetLengthLimit(const CPaperRecord& paper, const CPrintSettingConfig& settings);

    CPressyardDoc& m_document;
    std::list<CInforDbObjectID>& m_windows;
    CPrintPageList& m_pages;
    bool m_bStackOrderDropped = false;
    int m_bResult = 1;
    std::unique_ptr<Work> m_pWork;
};

// An arrangement of a task's windows done in slices on the user-interface thread, onto sheets of its own,
// so that the sheets shown stay whole until it ends: the windows it arranges are a copy of the list it was
// begun with. Its owner checks between slices that the task is still the one it was begun with.
class CSheafrunArrangeSlices
{
public:
    CSheafrunArrangeSlices(CPressyardDoc& document, const std::list<CInforDbObjectID>& windows);
    // True when the arrangement is done.
    bool Step(const QDeadlineTimer& deadline);
    bool Done() const { return m_bDone; }
    const std::list<CInforDbObjectID>& Windows() const { return m_windows; }
    CPrintPageList& Pages() { return m_pages; }
    int Result() const { return m_arrange.Result(); }
    bool StackOrderDropped() const { return m_arrange.StackOrderDropped(); }
    const CReport& Report() const { return m_report; }

private:
    std::list<CInforDbObjectID> m_windows;
    CPrintPageList m_pages;
    CReport m_report;
    CSheafrunArrange m_arrange;
    bool m_bDone = false;
};
