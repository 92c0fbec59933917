// Export benchmark: invoice files already read into a task are output as one PDF file through the
// program's whole path: arrangement on sheets, job classification, naming, composition, one print-log row
// per invoice (in one transaction) and the move of the finished file to its name, driven by an export
// run as the print command starts it. Driven by export_bench.sh, which measures the composer alone and
// mutool on the same invoices in the same run.
//   export_bench export DIR OUT [bw|grey|colour]   reads DIR/invoice*.pdf (not timed), exports them to OUT in
//   the colour mode given (black-and-white unless given)
// Prints "seconds=<s> cpu_seconds=<s> peak_kib=<KiB> files=<n> sheets=<n> rows=<n> bytes=<n>".

#include "bench/BenchSupport.h"
#include "corvane/printing/ExportSession.h"
#include "corvane/printing/PrintingPass.h"
#include "corvane/printing/SheafrunArrange.h"
#include "corvane/printing/SheetRun.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace
{
using bench::CpuSeconds;
using bench::PeakKiB;

QString g_strUserFolder;

int UserFolder(PersonalWorkFoldType type, QString& strPath, int bCreate)
{
    if (static_cast<int>(type) != 0)
        return 0;
    if (bCreate)
        QDir().mkpath(g_strUserFolder);
    strPath = g_strUserFolder;
    return 1;
}

// The batch print view of the benchmark: its sheets, the export run and the pass, nothing shown.
class BenchView : public CPrintingPassHost, public CExportSessionHost
{
public:
    explicit BenchView(CPressyardDoc& doc) : m_doc(doc) {}

    CPressyardProject* GetProject() override { return &m_doc.Project(); }
    const CPrintPageList& GetPages() override { return m_pages; }
    QString GetDocumentTitle() override { return QStringLiteral("bench"); }
    CExportSession* GetExportSession() override { return &m_session; }
    int AbortProc() override
    {
        if (!m_bDispatching)
        {
            m_bDispatching = true;
            while (m_nPosted > 0)
            {
                --m_nPosted;
                m_session.StepDone();
            }
            m_bDispatching = false;
        }
        return 1;
    }
    bool SelectPrinterByName(const QString& strPrinter) override
    {
        return m_printer.SelectPrinterByName(strPrinter);
    }
    bool SetDefaultPrinterPaper(int nLength, int nWidth, int nCode, int nOrientation, int nQuality) override
    {
        return m_printer.SetDefaultPrinterPaper(nLength, nWidth, nCode, nOrientation, nQuality);
    }
    void Arrange() override { CSheafrunArrange(m_doc, m_windows, m_pages).Arrange(nullptr); }
    void PostExportStepDone() override { ++m_nPosted; }
    void OnFilePrint() override { CPrintingPass(*this, m_report).OnFilePrint(); }
    void ClearUserAbort() override {}
    void OpenFolder(const QString&) override {}

    CPressyardDoc& m_doc;
    std::list<CInforDbObjectID> m_windows;
    CPrintPageList m_pages;
    CExportSession m_session{this};
    CReport m_report;
    CAppPrinter m_printer;
    int m_nPosted = 0;
    bool m_bDispatching = false;
};
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QByteArray colour = argc == 5 ? QByteArray(argv[4]) : QByteArray("bw");
    const int nColour = colour == "colour" ? QvColorMode::Colour
                        : colour == "grey" ? QvColorMode::Grey
                        : colour == "bw"   ? QvColorMode::BlackWhite
                                           : -1;
    if ((argc != 4 && argc != 5) || QByteArray(argv[1]) != "export" || nColour < 0)
    {
        std::fprintf(stderr, "usage: export_bench export DIR OUT [bw|grey|colour]\n");
        return 2;
    }
    const QString strIn = QString::fromLocal8Bit(argv[2]);
    const QString strOut = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(strOut);
    QTemporaryDir user;
    g_strUserFolder = user.filePath(QStringLiteral("Corvane"));
    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&UserFolder);
    MainUserPreference::m_strTmpFileDirectory = user.filePath(QStringLiteral("tmp"));
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
    MainUserPreference::m_bDisablePrintLog = false;

    CPressyardDocHost host;
    CPressyardDoc doc(&host);
    if (!doc.OnNewDocument())
        return 1;
    doc.Project().TaskType = 1;
    {
        QvSmartPtr<CPdfConvertConfig> pdf(
            doc.Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        if (!pdf)
            return 1;
        pdf->m_nTaskToPDFOption = 1;
        pdf->m_nPDFFilePathOption = 1;
        pdf->m_strPDFFilePath = strOut;
        pdf->m_bUseSubDirectory = 0;
        pdf->m_strWholeTaskPDFFileName = QStringLiteral("export");
        pdf->m_bAutoOpenPDFFilePath = 0;
        pdf->m_nColorMode = nColour;
    }
    QStringList files;
    for (const QString& name :
         QDir(strIn).entryList({QStringLiteral("invoice*.pdf")}, QDir::Files, QDir::Name))
        files << QDir(strIn).filePath(name);

    BenchView view(doc);
    {
        CKestrinContex context;
        CSheetRun run(doc.Project());
        for (const CInforDbObjectID& id : run.AddFiles(files, context))
            view.m_windows.push_back(id);
    }
    const std::size_t nRowsBefore = []
    {
        CLogManager::EventList events;
        int nCount = 0;
        CLogManager::Query(events, nCount, CLogFilter(), nullptr);
        return events.size();
    }();

    QElapsedTimer timer;
    timer.start();
    const double dCpu0 = CpuSeconds();
    view.m_session.QueueForPrintCommand();
    view.m_session.Begin();
    const double dSeconds = timer.nsecsElapsed() / 1e9;
    const double dCpu = CpuSeconds() - dCpu0;

    CLogManager::EventList events;
    int nCount = 0;
    CLogManager::Query(events, nCount, CLogFilter(), nullptr);
    const QFileInfo result(QDir(strOut).filePath(QStringLiteral("export.PDF")));
    for (unsigned i = 0; i < view.m_report.nRecords(); ++i)
        if (view.m_report.recordCode(i) >= 0)
            std::fprintf(stderr, "record %d %s\n", view.m_report.recordCode(i),
                         qPrintable(view.m_report.recordDesc(i)));
    std::printf("seconds=%.3f cpu_seconds=%.3f peak_kib=%ld files=%lld sheets=%zu rows=%zu bytes=%lld\n",
                dSeconds, dCpu, PeakKiB(), static_cast<long long>(files.size()), view.m_pages.size(),
                events.size() - nRowsBefore, static_cast<long long>(result.exists() ? result.size() : -1));
    CLogManager::Shutdown();
    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);
    return result.exists() ? 0 : 1;
}
