/*
 * Runs the print command of a PDF task through a complete export and reads the written files back.
 * The fixture directs temporary files and output into the test's own folder and changes global
 * preferences for the length of one test. The run can outlast the command, so the test waits for
 * its end before it compares the pages with the view's sheets.
 */
#include "corvane/printing/ExportSession.h"
#include "corvane/views/SheafrunExportLink.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/views/ViewTestSupport.h"
#include "tests/support/Patience.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace
{
class PrintCommandTest : public ViewTestBase
{
protected:
    void SetUp() override
    {
        ViewTestBase::SetUp();
        // The preferences are static and shared by the whole process, so their values are kept
        // here and put back in TearDown.
        m_nSavedTimeout = MainUserPreference::m_nFileOutputTimeout;
        m_strSavedTemp = MainUserPreference::m_strTmpFileDirectory.Value();
        m_bSavedDialog = MainUserPreference::m_bShowDrawingExportProgressDlg;
        MainUserPreference::m_strTmpFileDirectory = m_dir.filePath(QStringLiteral("tmp"));
        MainUserPreference::m_nFileOutputTimeout = 10000;
        MainUserPreference::m_bShowDrawingExportProgressDlg = false;
        m_strOut = m_dir.filePath(QStringLiteral("out"));
        QDir().mkpath(m_strOut);
    }
    void TearDown() override
    {
        MainUserPreference::m_nFileOutputTimeout = m_nSavedTimeout;
        MainUserPreference::m_strTmpFileDirectory = m_strSavedTemp;
        MainUserPreference::m_bShowDrawingExportProgressDlg = m_bSavedDialog;
        ViewTestBase::TearDown();
    }
    // The output folder's PDF files once the view's export run has finished.
    QStringList RunUntilFinished()
    {
        // The wait also asks for a file, because an idle session alone could mean that the run has
        // not begun. If no file appears, the list comes back empty and the caller reports it.
        QvTestPatience::WaitUntil(
            [this]
            {
                return !m_pView->ExportLink().Session().IsRunning() && CExportSession::GetRunCount() == 0 &&
                       !QDir(m_strOut).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty();
            });
        return QDir(m_strOut).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    }

    QString m_strOut;
    int m_nSavedTimeout = 0;
    QString m_strSavedTemp;
    bool m_bSavedDialog = false;
};
} // namespace

TEST_F(PrintCommandTest, ThePrintCommandOfAPdfTaskWritesItsSheetsAsAPdfFile)
{
    m_pDoc->Project().TaskType = 1;
    {
        // The inner block lets go of the settings before invoices are added and the command runs.
        QvSmartPtr<CPdfConvertConfig> pdf(
            m_pDoc->Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_nPDFFilePathOption = 1;
        pdf->m_strPDFFilePath = m_strOut;
        pdf->m_bUseSubDirectory = 0;
        pdf->m_nTaskToPDFOption = 0;
    }
    AddInvoices(3);
    ASSERT_TRUE(m_pView->IsViewCommand(57607));
    ASSERT_TRUE(m_pView->OnCommand(57607));
    const QStringList files = RunUntilFinished();
    ASSERT_FALSE(files.isEmpty()) << m_host.m_lines.join(QLatin1Char('\n')).toStdString();
    int nPages = 0;
    for (const QString& strFile : files)
    {
        CPdfSource source;
        ASSERT_EQ(source.Open(QDir(m_strOut).filePath(strFile)), EPdfReadError::None)
            << strFile.toStdString();
        // Pages are summed over all files, so the check holds however the sheets are divided among
        // them.
        nPages += source.GetPageCount();
    }
    EXPECT_EQ(nPages, static_cast<int>(m_pView->Sheets().size()));
    EXPECT_EQ(m_pDoc->Project().TaskType, 1) << "the task's output is restored after the run";
}
