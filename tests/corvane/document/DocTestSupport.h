/*
 * Gives the document tests a fixture and the doubles that a CPressyardDoc talks to. A test makes a
 * RecordingHost, passes it to the document and may attach a ListView; what the document then says
 * or asks lands in public members for the test to read, and values set beforehand steer the
 * answers. A CountingMeter is reached through the host or a context, and cancels by writing the
 * status of the context it was given. DocTestBase points process-wide state (folder callback,
 * spooler factory, preferences) at the test before its body runs, so documents belong between
 * SetUp and TearDown.
 */
#pragma once

#include "corvane/shell/InvoiceFolderScan.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "platform/spooler/Spooler.h"
#include "tests/corvane/shell/BuiltInTables.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/support/FakeSpooler.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <ostream>
#include <vector>

// A frame as the tests answer it: records every output line and every call, and answers the dialogs from
// prepared values.
class RecordingHost : public CPressyardDocHost
{
public:
    void AddOutputLine(const QString& strLine, int nKind) override
    {
        // Entry i of m_kinds belongs to entry i of m_lines; a test that clears only one of them
        // loses that pairing.
        m_lines.append(strLine);
        m_kinds.push_back(nKind);
    }
    void CancelBackgroundLoading(bool bWait) override { m_calls.append(bWait ? "cancel-wait" : "cancel"); }
    void StopRenderer() override { m_calls.append("stop-renderer"); }
    void SetWaitCursor(bool bWait) override { m_calls.append(bWait ? "wait-cursor" : "arrow-cursor"); }
    bool IsBackgroundIdle() override { return !m_bBackgroundBusy; }
    CHostAppProgressMeter* ProgressMeter() override { return m_pMeter; }
    bool AskSaveTaskPath(const QString& strProposed, bool bSaveAs, QString& strPath) override
    {
        m_strProposed = strProposed;
        m_bSaveAsAsked = bSaveAs;
        strPath = m_strSavePath;
        // An empty m_strSavePath, the default, plays a user who dismisses the dialog. The proposal
        // is recorded first, so it can be checked after a refusal too.
        return !m_strSavePath.isEmpty();
    }
    int AskInvoiceFiles(const QString& strFilter, const QString& strInitial, QStringList& paths) override
    {
        m_strFilter = strFilter;
        m_strInitial = strInitial;
        paths = m_chosenFiles;
        // The answer is independent of the list: with the defaults the caller gets 1 and no paths.
        return m_nInvoiceAnswer;
    }
    bool AskFolderFiles(QStringList& paths) override
    {
        if (m_strFolder.isEmpty())
            return false;
        // The context lives only for this scan, so a CountingMeter whose m_pCancel was set
        // beforehand cancels some other context. A test that wants a scan cancelled part-way calls
        // ScanInvoiceFolder itself.
        CKestrinContex context;
        context.m_pProgressMeter = m_pMeter;
        return ScanInvoiceFolder(m_strFolder, true, &context, paths);
    }
    void ShowMessage(const QString& strText) override { m_messages.append(strText); }
    void OfferCancel(bool bOffered) override
    {
        m_calls.append(bOffered ? "offer-cancel" : "withdraw-cancel");
    }
    // The user cancels at the ask numbered m_nCancelAt (from 0), never when it is negative.
    bool CancelRequested() override { return m_nCancelAt >= 0 && m_nCancelAsks++ >= m_nCancelAt; }
    void FillTaskTree(CPressyardDoc* pDocument, int) override
    {
        m_calls.append(pDocument ? "tree" : "tree-null");
    }
    void ShowPropertySummary(const DrawingPropertySummary* pSummary) override
    {
        // Follows the latest call. A null summary leaves the previous contents in m_summary, so
        // read this flag first.
        m_bSummaryShown = pSummary != nullptr;
        if (pSummary)
            m_summary = *pSummary;
    }

    QStringList m_lines;
    std::vector<int> m_kinds;
    // One list for several callbacks, so a test can check their order relative to each other.
    QStringList m_calls;
    QStringList m_messages;
    // Not owned: the test keeps the meter alive as long as the host may hand it out.
    CHostAppProgressMeter* m_pMeter = nullptr;
    QString m_strSavePath;
    QString m_strProposed;
    bool m_bSaveAsAsked = false;
    QStringList m_chosenFiles;
    int m_nInvoiceAnswer = 1;
    QString m_strFilter;
    QString m_strInitial;
    QString m_strFolder;
    bool m_bSummaryShown = false;
    DrawingPropertySummary m_summary;
    int m_nCancelAt = -1;
    // Counts asks only while m_nCancelAt is not negative. With m_nCancelAt at 2, asks 0 and 1 are
    // answered false, ask 2 and those after it true.
    int m_nCancelAsks = 0;
    // Background work is said to be running: the views draw no sheets.
    bool m_bBackgroundBusy = false;
};

// A batch print view that keeps what it is given: every added window is arranged, selection by id.
class ListView : public CSheafrunViewLink
{
public:
    // Hands out the list itself, so a caller's changes to it change what the view holds.
    std::list<CInforDbObjectID>& ArrangedWindows() override { return m_arranged; }
    int AddDrawingWindow(CDrawingWindow* pWindow, int, CKestrinContex*) override
    {
        // Duplicates are not checked: a window added twice is held twice, and RemoveIf takes out
        // both entries.
        m_arranged.push_back(pWindow->ObjectId());
        return 1;
    }
    int RemoveWindowsOfDocument(CDrawingDoc* pDocument) override
    {
        return RemoveIf([pDocument](CDrawingWindow& w) { return w.IsReferenced(pDocument); });
    }
    int RemoveWindowsOfViewPort(CDrawingWindow* pWindow, int) override
    {
        const CInforDbObjectID viewPort = pWindow->GetViewPort();
        return RemoveIf([viewPort](CDrawingWindow& w) { return w.GetViewPort() == viewPort; });
    }
    // Only counted; the order of m_arranged stays as the windows were added.
    void Arrange(CReport*) override { ++m_nArranged; }
    int FindDrawingWindow(CDrawingWindow* pWindow) override
    {
        return std::find(m_arranged.begin(), m_arranged.end(), pWindow->ObjectId()) != m_arranged.end() ? 1
                                                                                                        : 0;
    }
    int IsViewPortInView(CDrawingWindow* pWindow) override
    {
        std::list<CInforDbObjectID> out;
        CollectWindowsOfViewPort(pWindow, out);
        return out.empty() ? 0 : 1;
    }
    void CollectWindowsOfViewPort(CDrawingWindow* pWindow, std::list<CInforDbObjectID>& out) override
    {
        // Appends to out without clearing it, and includes pWindow itself when it is arranged. Ids
        // that do not open as a window are passed over.
        for (const CInforDbObjectID& id : m_arranged)
        {
            QvSmartPtr<CDrawingWindow> w(id.SafeOpenObject(QvDw::eRead, false));
            if (w && w->GetViewPort() == pWindow->GetViewPort())
                out.push_back(id);
        }
    }
    int IsWindowSelected(CInforObject* pWindow) override
    {
        return std::find(m_selection.begin(), m_selection.end(), pWindow->ObjectId()) != m_selection.end()
                   ? 1
                   : 0;
    }
    void SelectDrawingWindow(CDrawingWindow* pWindow, int, int bSingle) override
    {
        // Select and deselect share this list, in call order.
        m_singles.push_back(bSingle);
        // Selecting A with bSingle 1 and B with 0 leaves A and B; C with 1 then leaves C alone.
        if (bSingle)
            m_selection.clear();
        m_selection.push_back(pWindow->ObjectId());
    }
    void DeselectDrawingWindow(CDrawingWindow* pWindow, int bSingle) override
    {
        m_singles.push_back(bSingle);
        m_selection.remove(pWindow->ObjectId());
    }
    // A copy, so a caller can walk it while deselecting windows.
    std::list<CInforDbObjectID> Selection() override { return m_selection; }
    void Invalidate() override { ++m_nInvalidated; }
    void QueueOutputKind(int nKind) override { m_queued.push_back(nKind); }
    void PostExportStart() override { ++m_nExportStarts; }
    void PostReArrange() override { ++m_nReArrangePosts; }

    std::list<CInforDbObjectID> m_arranged;
    std::list<CInforDbObjectID> m_selection;
    std::vector<int> m_singles;
    std::vector<int> m_queued;
    int m_nArranged = 0;
    int m_nInvalidated = 0;
    int m_nExportStarts = 0;
    int m_nReArrangePosts = 0;

private:
    // Opens each arranged window for reading and erases those that match, returning how many went.
    // An id that does not open stays in the list. The iterator advances either by erase or by the
    // increment, never both, or the entry after a removed one would be skipped.
    int RemoveIf(const std::function<bool(CDrawingWindow&)>& match)
    {
        int nRemoved = 0;
        for (auto it = m_arranged.begin(); it != m_arranged.end();)
        {
            QvSmartPtr<CDrawingWindow> w(it->SafeOpenObject(QvDw::eRead, false));
            if (w && match(*w))
            {
                it = m_arranged.erase(it);
                ++nRemoved;
            }
            else
                ++it;
        }
        return nRemoved;
    }
};

// A meter that counts its steps and asks the context to cancel after a number of them.
class CountingMeter : public CHostAppProgressMeter
{
public:
    void Start(const QString&) override { ++m_nStarts; }
    void Stop() override { ++m_nStops; }
    void MeterProgress() override
    {
        ++m_nSteps;
        // With m_nCancelAfter at 2500, step 2499 leaves the status alone and step 2500 sets it.
        // The meter stops nothing itself; the code reporting progress has to look at the status.
        // Zero or a null m_pCancel means no cancelling.
        if (m_pCancel && m_nCancelAfter > 0 && m_nSteps >= m_nCancelAfter)
            m_pCancel->m_nStatus = QvStatus::Cancelled;
    }
    void SetLimit(int nCount) override { m_nLimit = nCount; }
    void SetPrefix(const QString& strText) override { m_strPrefix = strText; }

    int m_nStarts = 0;
    int m_nStops = 0;
    int m_nSteps = 0;
    // Tells a limit that was never set from a limit of 0.
    int m_nLimit = -1;
    QString m_strPrefix;
    CKestrinContex* m_pCancel = nullptr;
    int m_nCancelAfter = 0;
};

// A temporary home for one test: the per-user folder (print log), no printers, the built-in tables.
class DocTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body.
        ASSERT_TRUE(m_dir.isValid());
        s_strVersionFolder = m_dir.filePath(QStringLiteral("home/Brelmont/Corvane/1.2"));
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&FolderCallback);
        CLogManager::Shutdown();
        m_pSpooler = FakeSpooler::Install();
        // The preferences are static and tests overwrite them freely, so they are saved before the
        // defaults below go in.
        m_nSavedOption = MainUserPreference::m_nFileRehandleOption;
        m_bSavedShowDialog = MainUserPreference::m_bShowSettingDlgWhileNewTask;
        MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
        MainUserPreference::m_nFileRehandleOption = 0;
        MainUserPreference::m_cPredefineDrawingFormList.Initial();
    }
    void TearDown() override
    {
        MainUserPreference::m_nFileRehandleOption = m_nSavedOption;
        MainUserPreference::m_bShowSettingDlgWhileNewTask = m_bSavedShowDialog;
        // Runs while the folder callback is still set and m_dir still exists, since the directory
        // is removed only when the fixture is destroyed.
        CLogManager::Shutdown();
        QvSpooler::SetFactory(nullptr);
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);
    }

    static int FolderCallback(PersonalWorkFoldType type, QString& strPath, int bCreate)
    {
        // Other folder types get 0 and leave strPath untouched.
        if (static_cast<int>(type) != 0)
            return 0;
        // Without bCreate the path is still returned, though the folder may not exist yet.
        if (bCreate)
            QDir().mkpath(s_strVersionFolder);
        strPath = s_strVersionFolder;
        return 1;
    }

    // Distinct one-page invoices (n0 .. n0+count-1) in a folder; their paths in order.
    QStringList MakeInvoices(const QString& strFolder, int nFirst, int nCount)
    {
        QDir().mkpath(strFolder);
        QStringList paths;
        for (int i = nFirst; i < nFirst + nCount; ++i)
        {
            // Padding to four digits makes the names sort in number order up to 9999: 7 gives
            // invoice-0007.pdf.
            const QString strPath =
                QDir(strFolder).filePath(QStringLiteral("invoice-%1.pdf").arg(i, 4, 10, QChar(u'0')));
            PdfFixtures::InvoicePage page;
            // Numbers divisible by three get the upright page, the others the wide one, so any
            // three consecutive invoices mix both sizes.
            page.m_sizeMm = (i % 3 == 0) ? QSizeF(210, 297) : QSizeF(240, 140);
            page.m_strTitle = QStringLiteral("发票 %1").arg(i);
            // 37 and 360 share no factor, so hues repeat only after 360 invoices; number 10 gives
            // 370 % 360 = 10.
            page.m_colorBlock = QColor::fromHsv((i * 37) % 360, 200, 200);
            EXPECT_TRUE(PdfFixtures::WriteInvoice(strPath, {page}));
            paths.append(strPath);
        }
        return paths;
    }

    // Static because FolderCallback is passed as a plain function and has no fixture to ask; each
    // SetUp overwrites it.
    inline static QString s_strVersionFolder;
    QTemporaryDir m_dir;
    BuiltInTables m_tables;
    std::shared_ptr<FakeSpoolerState> m_pSpooler;
    int m_nSavedOption = 0;
    bool m_bSavedShowDialog = false;
};
