/*
 * Stands in for the view, main frame and user around the task tree, so tests can drive the tree
 * without real windows or dialogs. The view cuts its arranged windows into sheets and the host
 * gives answers preset in its fields; both log the calls they receive in public lists that a test
 * reads afterwards. The fixture joins view, host and one document and resets the shared static
 * answers and registry store around each test. Its helpers fill the task with generated PDFs and
 * turn the tree and selection into text for comparison.
 */
#pragma once

#include "corvane/panes/tasktree/ConfirmDialogs.h"
#include "corvane/panes/tasktree/TaskTreeCore.h"
#include "corvane/panes/tasktree/TaskTreeHost.h"
#include "corvane/panes/tasktree/TaskTreeSort.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "platform/registry/RegKey.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/support/FakeRegistryStore.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <memory>

// The batch print view as the tree sees it: the document's list view with sheets of a fixed number of
// windows each (one row per sheet), candidate papers per sheet, and a record of the calls the tree makes.
class TreeTestView : public ListView, public CSheafrunTreeServices
{
public:
    // Cuts m_arranged into runs of m_nPerPage and appends one entry per run, leaving what out
    // already holds. Five windows at two per page give sheets of 2, 2 and 1; no windows give no
    // sheet. m_nPerPage must be at least 1, since at 0 the inner loop would take nothing and the
    // outer loop would never end.
    void GetSheetPages(std::vector<SheetPageEntry>& out) override
    {
        int nPage = 0;
        for (auto it = m_arranged.begin(); it != m_arranged.end(); ++nPage)
        {
            SheetPageEntry page;
            // Sheets past the end of m_paperIndexes get -1, so an empty vector leaves every sheet
            // without a candidate paper.
            page.m_nPaperIndex = nPage < static_cast<int>(m_paperIndexes.size()) ? m_paperIndexes[nPage] : -1;
            page.m_rows.emplace_back();
            for (int i = 0; i < m_nPerPage && it != m_arranged.end(); ++i, ++it)
                page.m_rows.back().push_back(*it);
            out.push_back(page);
        }
    }
    void ClearSelection(int bRedraw) override
    {
        m_selection.clear();
        // The redraw flag is logged even when the selection was already empty, so a test can count
        // calls as well as check their argument.
        m_clears.push_back(bRedraw);
    }
    // Takes one of two paths after logging the flag: nonzero hands the whole list to the document
    // and returns its count, zero drops the ids from this view's arrangement and leaves the task
    // alone.
    int RemoveDrawingWindows(const std::list<CInforDbObjectID>& windows, int bRemoveFromTask,
                             CKestrinContex* pContext) override
    {
        m_removals.push_back(bRemoveFromTask);
        if (bRemoveFromTask)
            return m_pDocument->RemoveDrawingWindows(windows, pContext);
        int nCount = 0;
        for (const CInforDbObjectID& id : windows)
        {
            // The size before and after tells whether the id was arranged. An unknown id, or one
            // repeated in the list, adds 0: removing {a, a, b} from {a, b, c} returns 2.
            const size_t nBefore = m_arranged.size();
            m_arranged.remove(id);
            nCount += nBefore != m_arranged.size() ? 1 : 0;
        }
        return nCount;
    }
    void ScrollToPosition(const QPoint& position) override { m_scrolls.push_back(position); }
    // Selecting one window adds it to the selection, as the view does for the tree.
    void SelectDrawingWindow(CDrawingWindow* pWindow, int, int bSingle) override
    {
        // Logged before the duplicate check, so selecting the same window twice counts as two
        // calls but leaves one entry in m_selection.
        m_singles.push_back(bSingle);
        if (std::find(m_selection.begin(), m_selection.end(), pWindow->ObjectId()) == m_selection.end())
            m_selection.push_back(pWindow->ObjectId());
    }
    // The calls that would reach the view's selection from the tree.
    size_t SelectionCalls() const { return m_singles.size(); }

    // Not owned. It must be set before a removal from the task, which dereferences it; the
    // fixture's SetUp does so.
    CPressyardDoc* m_pDocument = nullptr;
    int m_nPerPage = 2;
    std::vector<int> m_paperIndexes;
    std::vector<int> m_clears;
    std::vector<int> m_removals;
    std::vector<QPoint> m_scrolls;
};

// The main frame and the user as the tree's tests answer them.
class TreeTestHost : public CTaskTreeHost
{
public:
    CPressyardDoc* ActiveDocument() override { return m_pDocument; }
    int ActiveViewKind() override { return m_nViewKind; }
    bool EnsureBackgroundIdle() override
    {
        // A refusal leaves the bare line "45", while OutputMessage writes "code|text", so the two
        // can be told apart in m_lines.
        if (!m_bIdle)
            m_lines.append(QStringLiteral("45"));
        return m_bIdle;
    }
    void ForwardCommand(int nId) override { m_forwarded.push_back(nId); }
    int AskRemoveFile() override
    {
        m_asked.append(QStringLiteral("1319"));
        // The tick boxes reach the static answers only with answer 1; any other answer leaves them
        // as they were, like a cancelled dialog. The question is logged either way.
        if (m_nAnswer == 1)
        {
            CRemoveAnswers::s_bNoAskRemoveFile = m_bTickNoAsk;
            CRemoveAnswers::s_bRemoveCompletely = m_bTickCompletely;
        }
        return m_nAnswer;
    }
    int AskRemoveFileNoPrinting() override
    {
        m_asked.append(QStringLiteral("391"));
        // Sets just the flag of this question; the two answers of AskRemoveFile stay untouched.
        if (m_nAnswer == 1)
            CRemoveAnswers::s_bNoAskRemoveNoPrinting = m_bTickNoAsk;
        return m_nAnswer;
    }
    int AskTipsCadOpen(int& nResult) override
    {
        m_asked.append(QStringLiteral("385"));
        // Filled in whatever m_nAnswer is, so the caller has to look at the return value to know
        // whether the result counts.
        nResult = m_nTipsResult;
        return m_nAnswer;
    }
    int AskCadOpen(int& bOpen) override
    {
        m_asked.append(QStringLiteral("1098"));
        bOpen = m_bCadOpen;
        return m_nAnswer;
    }
    void MessageBox(const QString& strText, const QString& strCaption) override
    {
        m_boxes.append(strCaption + u'|' + strText);
    }
    void OutputMessage(const QString& strText, int nCode) override
    {
        m_lines.append(QString::number(nCode) + u'|' + strText);
    }
    bool StartProgram(const QString& strProgram, const QStringList& arguments) override
    {
        // Nothing is launched. Each call becomes one list with the program first and its arguments
        // after it, which keeps arguments containing spaces whole.
        m_started.append(QStringList{strProgram} + arguments);
        return true;
    }
    bool OpenWithDesktop(const QString& strPath) override
    {
        m_opened.append(strPath);
        return true;
    }
    void UpdateInforTableViewBar(CPressyardDoc*, int nType) override
    {
        m_panes.append(QString::number(nType));
    }
    void ShowWindowInformation(CPressyardDoc*, CDrawingWindow* pWindow) override
    {
        QString strLabel;
        pWindow->GetLabel(strLabel);
        m_panes.append(QStringLiteral("window:") + strLabel);
    }
    void ClearInformation(CPressyardDoc*) override { m_panes.append(QStringLiteral("clear")); }
    void ShowInBrowser(CDrawingWindow* pWindow) override
    {
        // A null window is a valid call here and is logged under its own word, unlike in
        // ShowWindowInformation, which needs a window.
        m_panes.append(pWindow ? QStringLiteral("browser") : QStringLiteral("browser-empty"));
    }

    CPressyardDoc* m_pDocument = nullptr;
    int m_nViewKind = eViewSheafrun;
    bool m_bIdle = true;
    int m_nAnswer = 1;
    int m_bTickNoAsk = 0;
    int m_bTickCompletely = 0;
    int m_nTipsResult = 1;
    int m_bCadOpen = 1;
    std::vector<int> m_forwarded;
    QStringList m_asked;
    QStringList m_boxes;
    QStringList m_lines;
    QList<QStringList> m_started;
    QStringList m_opened;
    QStringList m_panes;
};

// A task of generated invoices with the tree's view and host around it.
class TaskTreeTestBase : public DocTestBase
{
protected:
    // The answers and the registry store are static state that outlives a test, so they are set
    // before the document is used. The view is attached before OnNewDocument, so it is already
    // there while the new document is set up. If that call fails, the ASSERT leaves SetUp and the
    // test body does not run.
    void SetUp() override
    {
        DocTestBase::SetUp();
        CRemoveAnswers::Reset();
        QvRegistryStore::SetCurrent(m_pStore);
        CTaskTreeSort::SetSystemLocale(QLocale(QLocale::Chinese, QLocale::China));
        m_view.m_pDocument = &m_doc;
        m_doc.SetSheafrunView(&m_view);
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_host.m_pDocument = &m_doc;
    }
    void TearDown() override
    {
        CRemoveAnswers::Reset();
        // Puts an empty store in place of this test's one, so values written here do not reach the
        // next test.
        QvRegistryStore::SetCurrent(std::make_shared<FakeRegistryStore>());
        DocTestBase::TearDown();
    }

    // Invoices with the given base names (one page each), added to the task in order.
    QStringList AddNamed(const QStringList& names, const QString& strFolder = QStringLiteral("in"))
    {
        const QString strDir = m_dir.filePath(strFolder);
        QDir().mkpath(strDir);
        QStringList paths;
        int i = 0;
        for (const QString& strName : names)
        {
            const QString strPath = QDir(strDir).filePath(strName + QStringLiteral(".pdf"));
            PdfFixtures::InvoicePage page;
            // Sizes alternate by position: the first, third and fifth names get 210 x 297 mm, the
            // second and fourth 240 x 140 mm. Two or more names therefore give a task of mixed
            // page sizes.
            page.m_sizeMm = (i++ % 2 == 0) ? QSizeF(210, 297) : QSizeF(240, 140);
            page.m_strTitle = strName;
            EXPECT_TRUE(PdfFixtures::WriteInvoice(strPath, {page}));
            paths.append(strPath);
        }
        m_doc.AddFiles(paths);
        return paths;
    }
    QStringList AddInvoices(int nCount) { return AddNamed(Names(nCount)); }
    static QStringList Names(int nCount)
    {
        QStringList names;
        // Numbers start at 0 and are padded to two digits, so text order equals number order up to
        // 99: three names are invoice-00, invoice-01 and invoice-02.
        for (int i = 0; i < nCount; ++i)
            names.append(QStringLiteral("invoice-%1").arg(i, 2, 10, QChar(u'0')));
        return names;
    }

    QvSmartPtr<CPrintSettingConfig> PrintSettings()
    {
        return QvSmartPtr<CPrintSettingConfig>(
            m_doc.Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
    }
    // Pages grouped by paper: every sheet on one candidate paper of the task.
    void UsePaperGroups(int nSheets)
    {
        // The temporary pointer is released at the end of this statement, before the paper list is
        // opened for writing.
        PrintSettings()->m_nPrinterOption = 1;
        QvSmartPtr<CCandidatePaperList> papers(
            m_doc.Project().CandidatePaperList().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(papers);
        papers->RemoveAll();
        CCandidatePaper paper;
        paper.m_strPrinter = QStringLiteral("Office");
        paper.m_strName = QStringLiteral("A4");
        papers->Add(paper);
        // Index 0 is the paper just added to the emptied list. With nSheets 2 the view reports 0,
        // 0 and then -1 for a third sheet, so pass at least the number of sheets the view will
        // make.
        m_view.m_paperIndexes.assign(nSheets, 0);
    }
    QvSmartPtr<CDrawingWindow> Window(const CInforDbObjectID& id)
    {
        return QvSmartPtr<CDrawingWindow>(id.SafeOpenObject(QvDw::eWrite, false));
    }
    // i counts from 0 in the order of the task's list and must be below its size; nothing checks
    // it.
    CInforDbObjectID WindowAt(int i) { return *std::next(m_doc.Project().DrawingWindowList.begin(), i); }
    QString Label(const CInforDbObjectID& id)
    {
        QString strLabel;
        // An id that no longer opens, such as that of a removed window, gives an empty label
        // instead of a crash.
        if (auto window = Window(id))
            window->GetLabel(strLabel);
        return strLabel;
    }
    QStringList Labels(const std::list<CInforDbObjectID>& ids)
    {
        QStringList labels;
        for (const CInforDbObjectID& id : ids)
            labels.append(Label(id));
        return labels;
    }
    QStringList SelectedLabels() { return Labels(m_view.m_selection); }

    // The tree as indented text: one line per item, "[x]" for a checked box, "+" for an expanded item.
    static QString Dump(QStandardItem* pItem, int nDepth = 0)
    {
        if (!pItem)
            return QString();
        // A partly checked box prints as "[ ]" too. A checked, expanded item A with an unchecked
        // child B gives "[x]A +" and, on the next line, "[ ]B" indented by two spaces.
        QString strText =
            QString(nDepth * 2, u' ') + (pItem->checkState() == Qt::Checked ? "[x]" : "[ ]") + pItem->text() +
            (pItem->data(CTaskTreeCore::eExpandedRole).toBool() ? QStringLiteral(" +") : QString()) + u'\n';
        for (int r = 0; r < pItem->rowCount(); ++r)
            strText += Dump(pItem->child(r), nDepth + 1);
        return strText;
    }
    // The first item with that text, depth first.
    static QStandardItem* Find(QStandardItem* pItem, const QString& strText)
    {
        // Handles a null item and a match in one return, so a missing child simply counts as not
        // found and the search goes on.
        if (!pItem || pItem->text() == strText)
            return pItem;
        for (int r = 0; r < pItem->rowCount(); ++r)
        {
            if (QStandardItem* pFound = Find(pItem->child(r), strText))
                return pFound;
        }
        return nullptr;
    }
    void UserCheck(CTaskTreeCore& core, const QString& strText, int bCheck)
    {
        QStandardItem* pItem = Find(core.Root(), strText);
        // Checked before the user flag is raised, so a missing item cannot leave the core in
        // user-change mode. The ASSERT leaves this helper only; the calling test continues.
        ASSERT_NE(pItem, nullptr) << strText.toStdString();
        core.SetUserChange(1);
        core.CheckItem(pItem, bCheck);
        core.SetUserChange(0);
    }

    std::shared_ptr<FakeRegistryStore> m_pStore = std::make_shared<FakeRegistryStore>();
    // Host and view are declared before m_doc, which keeps pointers to them. Members are destroyed
    // in reverse order, so the document goes first; keep this order.
    RecordingHost m_docHost;
    TreeTestView m_view;
    CPressyardDoc m_doc{&m_docHost};
    TreeTestHost m_host;
};

// Writes a picture of the widget under the build folder, for anyone to look at.
inline void SaveGrab(QWidget& widget, const QString& strName)
{
    widget.show();
    // Lets the pending show and layout events run, so that the grab sees the widget laid out.
    QApplication::processEvents();
    // QPixmap::save does not create folders, so the folder has to exist first.
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    const QPixmap picture = widget.grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(
        picture.save(QDir(QStringLiteral(QV_PICTURE_DIR)).filePath(strName + QStringLiteral(".png"))));
}
