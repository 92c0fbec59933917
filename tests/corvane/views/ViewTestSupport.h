#pragma once

#include "corvane/panes/tasktree/ConfirmDialogs.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "quillstone/reader/PdfViewPort.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#ifndef QV_TEST_OUTPUT_DIR
#define QV_TEST_OUTPUT_DIR "."
#endif

template <class T> inline QvSmartPtr<T> Open(const CInforDbObjectID& id)
{
    return QvSmartPtr<T>(id.SafeOpenObject(QvDw::eRead, false));
}

// Waits until the pictures of pages that paints did not wait for are drawn and their parts painted again.
inline bool WaitForPagePictures()
{
    // The paints that are due ask for them first.
    QApplication::processEvents();
    const bool bDrawn =
        QTest::qWaitFor([] { return CPdfViewPort::GetLaterPicturesWaiting() == 0; }, QvTestPatience::kMs);
    // The pictures' word, then the paint it asks for.
    QApplication::processEvents();
    QApplication::processEvents();
    return bDrawn;
}

inline void Grab(QWidget& widget, const QString& strName)
{
    const QString strDir = QStringLiteral(QV_TEST_OUTPUT_DIR "/grabs");
    QDir().mkpath(strDir);
    EXPECT_TRUE(widget.grab().save(strDir + u'/' + strName + QStringLiteral(".png")));
}

// Answers the copy-count dialog as a user does: the text it shows (stored in pShown) replaced by the typed
// one, then OK.
inline std::function<int(CDrawingPrintCopyNumDlg&)> TypeCopies(const QString& strTyped,
                                                               QString* pShown = nullptr)
{
    return [strTyped, pShown](CDrawingPrintCopyNumDlg& dialog)
    {
        dialog.OnInitDialog();
        if (pShown)
            *pShown = dialog.Edit()->text();
        dialog.Edit()->setText(strTyped);
        dialog.accept();
        return dialog.result();
    };
}

// Answers the removal dialog: "否", or "是" with its two boxes ticked as given; counts the times asked.
inline std::function<int(CRemoveFileDlg&)> AnswerRemove(bool bYes, bool bRemoveCompletely = false,
                                                        bool bNoAsk = false, int* pnAsked = nullptr)
{
    return [=](CRemoveFileDlg& dialog)
    {
        if (pnAsked)
            ++*pnAsked;
        if (!bYes)
        {
            dialog.reject();
            return dialog.result();
        }
        dialog.m_pRemoveCompletely->setChecked(bRemoveCompletely);
        dialog.m_pNoAsk->setChecked(bNoAsk);
        dialog.accept();
        return dialog.result();
    };
}

// A view whose outside calls are recorded instead of made.
class TestView : public CSheafrunView
{
public:
    using CSheafrunView::CSheafrunView;
    using CSheafrunViewCore::m_bUserSelection;
    using CSheafrunViewCore::m_listPrintPage;

    QStringList m_started;
    QStringList m_opened;
    QStringList m_notices;
    QString m_strCad;
    int m_nShowCadDlg = 0;
    bool m_bOpenAnyway = true;

protected:
    bool StartProgram(const QString& strProgram, const QStringList& arguments) override
    {
        m_started.append((QStringList(strProgram) + arguments).join(u'|'));
        return true;
    }
    bool OpenWithAssociatedProgram(const QString& strPath) override
    {
        m_opened.append(QFileInfo(strPath).fileName());
        return true;
    }
    void ShowNotice(const QString& strText) override { m_notices.append(strText); }
    QString CadCommandLine() override { return m_strCad; }
    int ShowCadDialogPreference() override
    {
        return m_bRealCadNotice ? CSheafrunView::ShowCadDialogPreference() : m_nShowCadDlg;
    }
    bool AskOpenWithoutCad() override
    {
        return m_bRealCadNotice ? CSheafrunView::AskOpenWithoutCad() : m_bOpenAnyway;
    }

public:
    // The view's own notice and its kept answer instead of the two values above.
    bool m_bRealCadNotice = false;
};

// A listener that records what the task tree would be told.
class RecordingListener : public CSheafrunViewListener
{
public:
    void SetWindowCheck(int bCheck, CDrawingWindow*) override
    {
        m_calls.append(QStringLiteral("check%1").arg(bCheck));
    }
    void CheckAll(int bCheck, int nMask) override
    {
        m_calls.append(QStringLiteral("all%1:%2").arg(bCheck).arg(nMask, 0, 16));
    }
    void CheckRoot() override { m_calls.append(QStringLiteral("root")); }
    QStringList m_calls;
};

class ViewTestBase : public DocTestBase
{
protected:
    void SetUp() override
    {
        DocTestBase::SetUp();
        CSheafrunViewCore::ResetRemoveChoices();
        m_pDoc = std::make_unique<CPressyardDoc>(&m_host);
        m_pView = std::make_unique<TestView>(m_pDoc.get());
        m_pView->SetListener(&m_listener);
        ASSERT_TRUE(m_pDoc->OnNewDocument());
        m_pView->resize(900, 700);
        m_pView->show();
        m_pView->OnInitialUpdate();
    }
    void TearDown() override
    {
        m_pView.reset();
        m_pDoc.reset();
        DocTestBase::TearDown();
    }

    // n invoices into the task, arranged.
    void AddInvoices(int nCount)
    {
        m_pDoc->AddFiles(MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, nCount));
        ASSERT_EQ(m_pView->ArrangedWindows().size(), static_cast<size_t>(nCount));
        ASSERT_FALSE(m_pView->Sheets().empty());
    }
    std::vector<CInforDbObjectID> Arranged() const
    {
        return {m_pView->ArrangedWindows().begin(), m_pView->ArrangedWindows().end()};
    }
    QRect RectOf(const CInforDbObjectID& id) { return Open<CDrawingWindow>(id)->GetLogRectOnScreen(); }
    QPoint CentreOf(const CInforDbObjectID& id) { return RectOf(id).center(); }
    void Click(const CInforDbObjectID& id, int nKeys = 0)
    {
        m_pView->OnLButtonDown(CentreOf(id));
        m_pView->OnLButtonUp(CentreOf(id), nKeys);
    }
    std::vector<CInforDbObjectID> Selected() const
    {
        return {m_pView->SelectedWindows().begin(), m_pView->SelectedWindows().end()};
    }

    RecordingHost m_host;
    RecordingListener m_listener;
    std::unique_ptr<CPressyardDoc> m_pDoc;
    std::unique_ptr<TestView> m_pView;
};
