/*
 * Shows print figures in one of three modes chosen by radio buttons: the current task, the logged
 * history, or invoice totals. A mode method first sets which controls are usable, then has
 * m_summary or m_totals filled, and the Show methods rebuild the two lists from that stored data.
 * Regrouping the totals, sorting the rows and showing the dialog therefore need no new query.
 * Reading the records, sorting and writing files is left to CPrintSummary and CInvoiceTotals.
 */
#include "corvane/dialogs/task/PrintSumDlg.h"

#include "corvane/dialogs/task/AddFileDialog.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "resources/TextIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

namespace
{
// The parent owns the list. Uniform row heights let the view measure one row for all of them, so
// every row added later has to be equally high.
QTreeWidget* MakeList(QWidget* pParent, const QString& strName)
{
    auto* pList = new QTreeWidget(pParent);
    pList->setObjectName(strName);
    pList->setRootIsDecorated(false);
    pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    pList->setAlternatingRowColors(false);
    pList->setUniformRowHeights(true);
    return pList;
}

// Empties the list and sets its headings and column widths, so a Show method can be called
// repeatedly without piling up rows. Each width is a number of tenths of nWidth, rounded down: {6,
// 4} on 255 pixels gives 153 and 102. There must be at least as many tenths as titles, since the
// index is not checked.
void SetColumns(QTreeWidget* pList, const QStringList& titles, const std::vector<int>& tenths, int nWidth)
{
    pList->clear();
    pList->setColumnCount(static_cast<int>(titles.size()));
    pList->setHeaderLabels(titles);
    for (int i = 0; i < titles.size(); ++i)
        pList->setColumnWidth(i, nWidth * tenths[static_cast<size_t>(i)] / 10);
}
} // namespace

CPrintSumDlg::CPrintSumDlg(CPressyardDoc* pDocument, QWidget* pParent)
    : QDialog(pParent), m_pDocument(pDocument)
{
    setWindowTitle(QStringLiteral("打印统计"));
    setSizeGripEnabled(true);
    resize(1030, 470);

    // The questions, the file opening and the clock are held as callables, and the methods below
    // go through these members instead of calling Qt directly.
    m_confirm = [this](const QString& strQuestion)
    { return QMessageBox::question(this, windowTitle(), strQuestion) == QMessageBox::Yes; };
    // An empty string means that the user cancelled; OnExport then stops without writing.
    m_askExportPath = [this]
    {
        QFileDialog dialog(this);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("log"));
        dialog.selectFile(QStringLiteral("Plot.log"));
        dialog.setNameFilters(CAddFileDialog::ToNameFilters(LoadResString(40873)));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    m_askTotalsPath = [this]
    {
        QFileDialog dialog(this);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        dialog.selectFile(LoadResString(IDS_TOTALS_MODE) + QStringLiteral(".xlsx"));
        dialog.setNameFilters(CAddFileDialog::ToNameFilters(LoadResString(IDS_TOTALS_FILTER)));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    m_openFile = [](const QString& strPath) { QDesktopServices::openUrl(QUrl::fromLocalFile(strPath)); };
    // The constructor itself uses this clock for the first period, so a replacement set afterwards
    // affects only later choices in the range combo.
    m_now = [] { return QDateTime::currentDateTime(); };

    auto* pGrid = new QGridLayout(this);
    auto* pTop = new QHBoxLayout;
    pTop->addWidget(new QLabel(QStringLiteral("从"), this));
    m_pFrom = new QDateTimeEdit(this);
    m_pFrom->setObjectName(QStringLiteral("from1552"));
    m_pFrom->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_pFrom->setCalendarPopup(true);
    pTop->addWidget(m_pFrom);
    pTop->addWidget(new QLabel(QStringLiteral("到"), this));
    m_pTo = new QDateTimeEdit(this);
    m_pTo->setObjectName(QStringLiteral("to1553"));
    m_pTo->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_pTo->setCalendarPopup(true);
    pTop->addWidget(m_pTo);
    m_pRange = new QComboBox(this);
    m_pRange->setObjectName(QStringLiteral("range1038"));
    // The order matters: OnRangeChoice hands the index to CPrintSummary::RangeOf, and index 5, the
    // user's own period, is selected by number when a date is edited.
    m_pRange->addItems({QStringLiteral("最近1天"), QStringLiteral("最近3天"), QStringLiteral("最近7天"),
                        QStringLiteral("最近30天"), QStringLiteral("最近180天"),
                        QStringLiteral("用户输入时间")});
    pTop->addWidget(m_pRange);
    pTop->addWidget(new QLabel(QStringLiteral("文件名"), this));
    // Typing here starts no query; the text is read when OnQuery or a deletion runs.
    m_pFilter = new QLineEdit(this);
    m_pFilter->setObjectName(QStringLiteral("filter1644"));
    pTop->addWidget(m_pFilter, 1);
    m_pQuery = new QPushButton(QStringLiteral("查询"), this);
    m_pQuery->setEnabled(false);
    pTop->addWidget(m_pQuery);
    pGrid->addLayout(pTop, 0, 0, 1, 2);

    auto* pModes = new QHBoxLayout;
    // The three mode buttons share the dialog as parent, which makes them mutually exclusive
    // without a button group.
    m_pCurrentTask = new QRadioButton(QStringLiteral("当前任务信息"), this);
    m_pHistory = new QRadioButton(QStringLiteral("历史记录"), this);
    pModes->addWidget(m_pCurrentTask);
    pModes->addWidget(m_pHistory);
    m_pTotals = new QRadioButton(LoadResString(IDS_TOTALS_MODE), this);
    m_pTotals->setObjectName(QStringLiteral("totals"));
    pModes->addWidget(m_pTotals);
    m_pTotalsGroup = new QComboBox(this);
    m_pTotalsGroup->setObjectName(QStringLiteral("totalsGroup"));
    // TotalsGroup casts the index of this combo to CInvoiceTotals::EGroup, so the entries must
    // stay in the order of that enumeration's values.
    m_pTotalsGroup->addItems({LoadResString(IDS_TOTALS_BY_SELLER), LoadResString(IDS_TOTALS_BY_MONTH),
                              LoadResString(IDS_TOTALS_BY_SELLER_MONTH)});
    m_pTotalsGroup->setEnabled(false);
    pModes->addWidget(m_pTotalsGroup);
    m_pTotalsSource = new QComboBox(this);
    m_pTotalsSource->setObjectName(QStringLiteral("totalsSource"));
    // OnQuery tests for index 1, the task, by number; keep the order of these two entries.
    m_pTotalsSource->addItems({LoadResString(IDS_TOTALS_OF_LOG), LoadResString(IDS_TOTALS_OF_TASK)});
    m_pTotalsSource->setEnabled(false);
    pModes->addWidget(m_pTotalsSource);
    m_pByIssueDate = new QCheckBox(LoadResString(IDS_TOTALS_DATE_BASIS), this);
    m_pByIssueDate->setObjectName(QStringLiteral("byIssueDate"));
    m_pByIssueDate->setEnabled(false);
    pModes->addWidget(m_pByIssueDate);
    pModes->addStretch(1);
    pGrid->addLayout(pModes, 1, 0, 1, 2);

    m_pSummary = MakeList(this, QStringLiteral("summary1557"));
    m_pRows = MakeList(this, QStringLiteral("rows1561"));
    // A tree view's header ignores clicks by default; without this, sectionClicked would not be
    // emitted and OnSortColumn would never run.
    m_pRows->header()->setSectionsClickable(true);
    pGrid->addWidget(m_pSummary, 2, 0);
    pGrid->addWidget(m_pRows, 2, 1);
    pGrid->setColumnStretch(0, 122);
    pGrid->setColumnStretch(1, 377);

    auto* pBottom = new QHBoxLayout;
    m_pExport = new QPushButton(QStringLiteral("输出记录"), this);
    m_pDelete = new QPushButton(QStringLiteral("删除记录"), this);
    m_pDeleteAll = new QPushButton(QStringLiteral("删除全部记录"), this);
    m_pDelete->setEnabled(false);
    m_pDeleteAll->setEnabled(false);
    pBottom->addWidget(m_pExport);
    pBottom->addWidget(m_pDelete);
    pBottom->addWidget(m_pDeleteAll);
    pBottom->addStretch(1);
    auto* pOk = new QPushButton(QStringLiteral("确定"), this);
    pOk->setDefault(true);
    pBottom->addWidget(pOk);
    pGrid->addLayout(pBottom, 3, 0, 1, 2);

    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pExport, &QPushButton::clicked, this, &CPrintSumDlg::OnExport);
    connect(m_pQuery, &QPushButton::clicked, this, &CPrintSumDlg::OnQuery);
    connect(m_pDelete, &QPushButton::clicked, this, &CPrintSumDlg::OnDeleteRecords);
    connect(m_pDeleteAll, &QPushButton::clicked, this, &CPrintSumDlg::OnDeleteAllRecords);
    connect(m_pRows->header(), &QHeaderView::sectionClicked, this, &CPrintSumDlg::OnSortColumn);
    // The clicked signal comes from the user and not from setChecked, so the mode methods can
    // check a button themselves without being entered a second time.
    connect(m_pHistory, &QRadioButton::clicked, this, &CPrintSumDlg::SetHistoryMode);
    connect(m_pCurrentTask, &QRadioButton::clicked, this, &CPrintSumDlg::SetCurrentTaskMode);
    connect(m_pTotals, &QRadioButton::clicked, this, &CPrintSumDlg::SetTotalsMode);
    // A new grouping only redraws what m_totals already holds, whereas a new source or date basis
    // changes the data and goes through OnQuery.
    connect(m_pTotalsGroup, &QComboBox::activated, this, &CPrintSumDlg::ShowTotals);
    connect(m_pTotalsSource, &QComboBox::activated, this, &CPrintSumDlg::OnQuery);
    connect(m_pByIssueDate, &QCheckBox::toggled, this, &CPrintSumDlg::OnQuery);
    connect(m_pRange, &QComboBox::activated, this, &CPrintSumDlg::OnRangeChoice);
    // An edited date no longer matches a preset, so the combo moves to the user's own period. The
    // flag keeps SetRange, which changes the same fields, from having that effect. Setting the
    // index in code does not emit activated, so OnRangeChoice is not called.
    auto userRange = [this]
    {
        if (!m_bSettingRange)
            m_pRange->setCurrentIndex(5);
    };
    connect(m_pFrom, &QDateTimeEdit::dateTimeChanged, this, userRange);
    connect(m_pTo, &QDateTimeEdit::dateTimeChanged, this, userRange);

    m_pCurrentTask->setChecked(true);
    const QDateTime now = m_now();
    // The period has to be set before the first mode is entered, because without a view that mode
    // becomes a history query over these dates. It starts at midnight of the day before: at 14:30
    // on 5 March it runs from 4 March 00:00 to 14:30 on 5 March.
    SetRange(QDateTime(now.date().addDays(-1), QTime(0, 0)), now);
    m_pRange->setCurrentIndex(0);
    SetCurrentTaskMode();
}

// The flag must cover both calls, as each emits dateTimeChanged before it returns if its value
// changes, and userRange would then replace the chosen preset.
void CPrintSumDlg::SetRange(const QDateTime& from, const QDateTime& to)
{
    m_bSettingRange = true;
    m_pFrom->setDateTime(from);
    m_pTo->setDateTime(to);
    m_bSettingRange = false;
}

void CPrintSumDlg::OnRangeChoice(int nIndex)
{
    QDateTime from;
    QDateTime to;
    // When RangeOf returns false, the two date fields keep their values.
    if (CPrintSummary::RangeOf(nIndex, m_now(), from, to))
        SetRange(from, to);
    m_pRange->setCurrentIndex(nIndex);
}

// Lists the windows arranged in the document's view. Period, file name and deletion concern logged
// records, so their buttons are off here.
void CPrintSumDlg::SetCurrentTaskMode()
{
    m_pTotalsGroup->setEnabled(false);
    m_pTotalsSource->setEnabled(false);
    m_pByIssueDate->setEnabled(false);
    m_pQuery->setEnabled(false);
    m_pDelete->setEnabled(false);
    m_pDeleteAll->setEnabled(false);
    m_pSummary->clear();
    CSheafrunViewLink* pView = m_pDocument ? m_pDocument->GetSheafrunView() : nullptr;
    // Without a document or a view there is no task to list, so the dialog switches to the
    // history. The button must be checked first, since OnQuery returns at once when neither
    // history nor totals is selected.
    if (!pView)
    {
        m_pHistory->setChecked(true);
        SetHistoryMode();
        return;
    }
    m_pCurrentTask->setChecked(true);
    m_summary.FillCurrentTask(pView->ArrangedWindows());
    ShowSummary();
    ShowRows();
}

// Does not check the history button itself: it expects the click or the caller to have done so,
// otherwise the query does nothing.
void CPrintSumDlg::SetHistoryMode()
{
    m_pTotalsGroup->setEnabled(false);
    m_pTotalsSource->setEnabled(false);
    m_pByIssueDate->setEnabled(false);
    m_pQuery->setEnabled(true);
    m_pDelete->setEnabled(true);
    m_pDeleteAll->setEnabled(true);
    OnQuery();
}

void CPrintSumDlg::SetTotalsMode()
{
    m_pTotals->setChecked(true);
    m_pTotalsGroup->setEnabled(true);
    m_pTotalsSource->setEnabled(true);
    m_pByIssueDate->setEnabled(true);
    m_pQuery->setEnabled(true);
    // Rows are deleted where they are listed, in the history.
    m_pDelete->setEnabled(false);
    m_pDeleteAll->setEnabled(false);
    OnQuery();
}

// The clamp turns the index -1 of a combo without a selection into 0, so the cast gets a value
// from 0 to 2.
CInvoiceTotals::EGroup CPrintSumDlg::TotalsGroup() const
{
    return static_cast<CInvoiceTotals::EGroup>(std::clamp(m_pTotalsGroup->currentIndex(), 0, 2));
}

// Refills the data of the selected mode from the fields as they stand and redraws the lists. It
// does nothing in the current-task mode, whose data comes from SetCurrentTaskMode.
void CPrintSumDlg::OnQuery()
{
    if (!m_pHistory->isChecked() && !m_pTotals->isChecked())
        return;
    // The context points at this local report, so both are valid only until the method returns.
    // Without a document the null host, no project and the printer task type stand in.
    CDocReport report(m_pDocument ? m_pDocument->Host() : CPressyardDocHost::Null());
    CKestrinContex context;
    context.m_pProject = m_pDocument ? &m_pDocument->Project() : nullptr;
    context.m_pReport = &report;
    const int nTaskType = m_pDocument ? m_pDocument->Project().TaskType : QvOutputKind::Printer;
    if (m_pTotals->isChecked())
    {
        CSheafrunViewLink* pView = m_pDocument ? m_pDocument->GetSheafrunView() : nullptr;
        // Totals of the task take neither period nor file name. If the task is chosen but there is
        // no view, the log is used instead.
        if (m_pTotalsSource->currentIndex() == 1 && pView)
            m_totals.FillFromTask(pView->ArrangedWindows());
        else
            m_totals.FillFromLog(m_pFrom->dateTime(), m_pTo->dateTime(), m_pByIssueDate->isChecked(),
                                 nTaskType, m_pFilter->text(), &context);
        ShowTotals();
        return;
    }
    m_summary.FillHistory(m_pFrom->dateTime(), m_pTo->dateTime(), nTaskType, m_pFilter->text(), &context);
    ShowSummary();
    ShowRows();
}

void CPrintSumDlg::OnDeleteRecords()
{
    if (!m_confirm(LoadResString(40876)))
        return;
    CDocReport report(m_pDocument ? m_pDocument->Host() : CPressyardDocHost::Null());
    CKestrinContex context;
    context.m_pProject = m_pDocument ? &m_pDocument->Project() : nullptr;
    context.m_pReport = &report;
    // Period and file name are read from the fields after the confirmation, and the query that
    // follows lists what is left.
    CPrintSummary::DeleteRange(m_pFrom->dateTime(), m_pTo->dateTime(), m_pFilter->text(), &context);
    OnQuery();
}

void CPrintSumDlg::OnDeleteAllRecords()
{
    if (!m_confirm(LoadResString(40875)))
        return;
    CDocReport report(m_pDocument ? m_pDocument->Host() : CPressyardDocHost::Null());
    CKestrinContex context;
    context.m_pProject = m_pDocument ? &m_pDocument->Project() : nullptr;
    context.m_pReport = &report;
    CPrintSummary::DeleteAll(&context);
    OnQuery();
}

// Exports the data held for the current mode, without a new query: the totals in the grouping now
// selected, otherwise the text of m_summary. The file is opened only after it was written; a
// failure is reported through the document's host.
void CPrintSumDlg::OnExport()
{
    if (m_pTotals->isChecked())
    {
        const QString strPath = m_askTotalsPath();
        if (strPath.isEmpty())
            return;
        QString strError;
        if (!m_totals.WriteXlsx(strPath, TotalsGroup(), strError))
        {
            if (m_pDocument)
                m_pDocument->Host().OutputMessage(strPath + QStringLiteral(":   ") + LoadResString(251) +
                                                      QStringLiteral(" ") + strError,
                                                  17);
            return;
        }
        m_openFile(strPath);
        return;
    }
    const QString strPath = m_askExportPath();
    if (strPath.isEmpty())
        return;
    if (!CPrintSummary::WriteGbk(strPath, m_summary.ExportText()))
    {
        if (m_pDocument)
            m_pDocument->Host().OutputMessage(strPath + QStringLiteral(":   ") + LoadResString(251), 17);
        return;
    }
    m_openFile(strPath);
}

void CPrintSumDlg::OnSortColumn(int nColumn)
{
    // Sorting works on m_summary, and ShowRows would replace the totals on screen with its rows.
    if (m_pTotals->isChecked())
        return;
    m_summary.SortByColumn(nColumn);
    ShowRows();
}

// Rebuilds the lists from the stored data, so nothing is queried again.
void CPrintSumDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // The columns take their shares of the lists' widths, which are known once the dialog is laid out.
    if (m_pTotals->isChecked())
    {
        ShowTotals();
        return;
    }
    ShowSummary();
    ShowRows();
}

void CPrintSumDlg::ShowTotals()
{
    const CInvoiceTotals::EGroup eGroup = TotalsGroup();
    const CInvoiceTotals::Line total = m_totals.Total();
    SetColumns(m_pSummary, {LoadResString(IDS_TOTALS_ALL), QString()}, {6, 4},
               m_pSummary->viewport()->width());
    new QTreeWidgetItem(m_pSummary, {LoadResString(IDS_TOTALS_COUNT), QString::number(total.nCount)});
    // The amount is the last cell of a line's texts, so it reads here as it does in the rows.
    new QTreeWidgetItem(m_pSummary, {LoadResString(IDS_TOTALS_AMOUNT),
                                     CInvoiceTotals::Texts(total, CInvoiceTotals::eByMonth).last()});
    new QTreeWidgetItem(m_pSummary,
                        {LoadResString(IDS_TOTALS_UNREAD), QString::number(m_totals.UnreadPages())});

    const QStringList titles = CInvoiceTotals::Titles(eGroup);
    // The shares must match the titles of the grouping: by seller {4, 2, 1, 3}, by month {4, 1,
    // 3}, by both {4, 2, 1, 1, 2}. The month's shares add up to 8; the header stretches its last
    // section by default and fills the rest.
    std::vector<int> tenths;
    if (eGroup != CInvoiceTotals::eByMonth)
        tenths = {4, 2};
    if (eGroup != CInvoiceTotals::eBySeller)
        tenths.push_back(eGroup == CInvoiceTotals::eByMonth ? 4 : 1);
    tenths.push_back(1);
    tenths.push_back(eGroup == CInvoiceTotals::eBySellerAndMonth ? 2 : 3);
    SetColumns(m_pRows, titles, tenths, m_pRows->viewport()->width());
    for (const CInvoiceTotals::Line& line : m_totals.Lines(eGroup))
        new QTreeWidgetItem(m_pRows, CInvoiceTotals::Texts(line, eGroup));
    QStringList totalTexts = CInvoiceTotals::Texts(total, eGroup);
    // Keeps the last two cells, the figures, and overwrites the ones before them: of four cells,
    // the first becomes the label for all, the second is emptied, and the third and fourth stay.
    for (qsizetype i = 0; i + 2 < totalTexts.size(); ++i)
        totalTexts[i] = i == 0 ? LoadResString(IDS_TOTALS_ALL) : QString();
    auto* pTotal = new QTreeWidgetItem(m_pRows, totalTexts);
    QFont bold = pTotal->font(0);
    bold.setBold(true);
    for (int c = 0; c < totalTexts.size(); ++c)
        pTotal->setFont(c, bold);
}

// The counts per form come first, followed by the summary's own totals in the same two columns.
void CPrintSumDlg::ShowSummary()
{
    const int nWidth = m_pSummary->viewport()->width();
    SetColumns(m_pSummary, {LoadResString(40546), LoadResString(40881)}, {6, 4}, nWidth);
    for (const CPrintSummary::FormCount& form : m_summary.m_forms)
        new QTreeWidgetItem(m_pSummary, {form.strName, QString::number(form.nCount)});
    for (const auto& [strTitle, nCount] : m_summary.m_totals)
        new QTreeWidgetItem(m_pSummary, {strTitle, QString::number(nCount)});
}

void CPrintSumDlg::ShowRows()
{
    const int nWidth = m_pRows->viewport()->width();
    // The mode stored with the data decides, not the radio buttons, so the shares fit the columns
    // that were filled: at most three for the current task and five for the history. The last
    // share is 0 because the header stretches that column over whatever is left.
    if (m_summary.m_eMode == CPrintSummary::eCurrentTask)
        SetColumns(m_pRows, m_summary.m_columns, {4, 6, 0}, nWidth);
    else
        SetColumns(m_pRows, m_summary.m_columns, {2, 1, 5, 2, 0}, nWidth);
    for (const CPrintSummary::Row& row : m_summary.m_rows)
        new QTreeWidgetItem(m_pRows, row);
}
