// The window keeps answering while a job's file is composed and handed over: started from the print
// command's menu action, watched by a timer of the test's own and by the paints of the batch print view.
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/printing/OutputJob.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/printflow/PrintFlowFixture.h"
#include "tests/support/Patience.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>

namespace
{
// Counts the paints of a widget while a job's file is composed beside the event loop.
class PaintsWhileComposing : public QObject
{
public:
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject* /*pObject*/, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint && OutputWorksBesideEventLoop() > 0)
            ++m_nPaints;
        return false;
    }
};

// What the event loop did while the job's file was composed.
struct SeenWhileComposing
{
    int nTicks = 0;
    int nPaints = 0;
    bool bPictureTaken = false;
};

class OutputBesideLoopTest : public PrintFlowFixture
{
protected:
    void SetColourMode(int nMode)
    {
        QvSmartPtr<CPdfConvertConfig> pdf(
            m_pView->GetDocument()->Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_nColorMode = nMode;
    }
    // A task printed as one PLT file in the sandbox's output folder.
    void MakePltTask(int nMode)
    {
        m_pView->GetDocument()->Project().TaskType = QvOutputKind::Printer;
        QvSmartPtr<CPrintSettingConfig> print(
            m_pView->GetDocument()->Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(print);
        print->m_bPrintToPltFile = 1;
        print->m_nTaskToPLTOption = 1;
        print->m_nPLTFilePathOption = 1;
        print->m_strPLTFilePath = m_strOut;
        print->m_bUseSubDirectory = 0;
        print->m_bAutoOpenPLTFilePath = 0;
        print->m_nColorMode = nMode;
        // Coarse pictures: the plot's size is not what is looked at.
        print->m_nPrintPrecision = 2;
    }
    // The print command from its menu action, to the end of its run. A timer that fires at every turn of
    // the event loop asks the view for a paint at each while the run goes on, and counts its ticks while
    // a file is composed beside the loop; fnWhileComposing runs at every such tick.
    SeenWhileComposing PrintFromTheMenu(const QString& strPicture,
                                        const std::function<void()>& fnWhileComposing = {})
    {
        SeenWhileComposing seen;
        PaintsWhileComposing paints;
        m_pView->viewport()->installEventFilter(&paints);
        // The run may go from its start to its end inside one turn of the loop below; the ticker sees it.
        bool bStarted = false;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&]
                         {
                             const bool bRunning = m_pView->ExportLink().Session().IsRunning();
                             bStarted = bStarted || bRunning;
                             if (bRunning)
                                 m_pView->viewport()->update();
                             if (OutputWorksBesideEventLoop() == 0)
                                 return;
                             ++seen.nTicks;
                             if (!seen.bPictureTaken)
                             {
                                 seen.bPictureTaken = true;
                                 QDir().mkpath(PictureFolder());
                                 EXPECT_TRUE(Frame().grab().save(PictureFolder() + u'/' + strPicture +
                                                                 QStringLiteral(".png")));
                             }
                             if (fnWhileComposing)
                                 fnWhileComposing();
                         });
        ticker.start();
        Frame().UpdateCommandStates();
        QAction* pPrint = Frame().FindAction(57607);
        EXPECT_NE(pPrint, nullptr);
        if (pPrint)
            pPrint->trigger();
        WaitForRunEnd(bStarted);
        ticker.stop();
        QCoreApplication::processEvents();
        m_pView->viewport()->removeEventFilter(&paints);
        seen.nPaints = paints.m_nPaints;
        return seen;
    }
};
} // namespace

TEST_F(OutputBesideLoopTest, TheWindowKeepsAnsweringWhileTheFileIsComposedInEveryColourModeAndToPlt)
{
    Frame().resize(1000, 700);
    Frame().show();
    AddInvoices(40);
    const struct
    {
        const char* what;
        bool bPlt;
        int nMode;
    } cases[] = {
        {"PDF, colour", false, QvColorMode::Colour},
        {"PDF, grey", false, QvColorMode::Grey},
        {"PDF, black-and-white", false, QvColorMode::BlackWhite},
        {"PLT, grey", true, QvColorMode::Grey},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QDir(m_strOut).removeRecursively();
        QDir().mkpath(m_strOut);
        if (c.bPlt)
            MakePltTask(c.nMode);
        else
        {
            MakePdfTask(true);
            SetColourMode(c.nMode);
        }
        const SeenWhileComposing seen =
            PrintFromTheMenu(QStringLiteral("output-beside-loop-") + QString::number(&c - cases));
        const QStringList files = QDir(m_strOut).entryList(
            {c.bPlt ? QStringLiteral("*.plt") : QStringLiteral("*.pdf")}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << OutputLines().join(u'\n').toStdString();
        // The test's timer fired and the view painted while the composer wrote the file.
        EXPECT_GT(seen.nTicks, 0);
        EXPECT_GT(seen.nPaints, 0);
        EXPECT_EQ(OutputWorksBesideEventLoop(), 0);
    }
    // The main window was given back.
    EXPECT_TRUE(Frame().centralWidget()->isEnabled());
}

TEST_F(OutputBesideLoopTest, CancelInTheProgressDialogWhileTheFileIsComposedStopsTheJob)
{
    AddInvoices(40);
    MakePdfTask(true);
    SetColourMode(QvColorMode::Colour);
    const qsizetype nLines = OutputLines().size();
    bool bClicked = false;
    const SeenWhileComposing seen = PrintFromTheMenu(
        QStringLiteral("output-beside-loop-cancel"),
        [&]
        {
            if (bClicked)
                return;
            CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
            ASSERT_NE(pDialog, nullptr);
            ASSERT_TRUE(pDialog->isVisible());
            bClicked = true;
            pDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
    ASSERT_TRUE(bClicked);
    EXPECT_GT(seen.nTicks, 0);
    // Nothing under its final name, nothing left in the temporary folder, and the user reads the cancel.
    EXPECT_TRUE(OutputFiles().isEmpty()) << OutputFiles().join(u' ').toStdString();
    EXPECT_TRUE(QDir(MainUserPreference::m_strTmpFileDirectory.Value())
                    .entryList({QStringLiteral("*.pdf")}, QDir::Files)
                    .isEmpty());
    EXPECT_TRUE(OutputLines().mid(nLines).join(u'\n').contains(QStringLiteral("W53:")))
        << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_FALSE(Frame().ExportProgressDialog()->isVisible());
    EXPECT_TRUE(Frame().centralWidget()->isEnabled());

    // The next print writes the file.
    PrintFromTheMenu(QStringLiteral("output-beside-loop-again"));
    EXPECT_EQ(OutputFiles().size(), 1) << OutputLines().join(u'\n').toStdString();
}
