#include "corvane/shell/PressyardDoc.h"

#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/IntakeReadAhead.h"
#include "corvane/shell/InvoiceFolderScan.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/OutputLine.h"
#include "corvane/shell/PropertySummary.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/ProductUnit.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/ProportionList.h"
#include "quillstone/reader/InvoiceIdentityReads.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSettingConfig.h"
#include "resources/TextIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace
{
constexpr double kTolerance = 1e-10;

QString CodeText(int nCode, const char16_t* lpszDefault)
{
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

QString TableText(int nId, const char16_t* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

// The first "%s" of a resource text replaced by the argument.
QString FormatS(const QString& strFormat, const QString& strArg)
{
    // Looked for by hand: the library's search of a two-character text costs more than the line itself.
    const QStringView format(strFormat);
    qsizetype nAt = 0;
    while (nAt + 1 < format.size() && !(format[nAt] == u'%' && format[nAt + 1] == u's'))
        ++nAt;
    if (nAt + 1 >= format.size())
        return strFormat;
    // Made once at its length: a line for every file of an intake.
    QString strText;
    strText.reserve(strFormat.size() - 2 + strArg.size());
    strText.append(format.left(nAt)).append(strArg).append(format.mid(nAt + 2));
    return strText;
}

// The text after the last folder separator; stored paths may carry either. A name that is not UTF-8 is
// named as it is shown everywhere, the backslashes of its escapes no separators.
QString FileNameOf(const QString& strPath)
{
    if (QvFileName::IsLinked(strPath))
        return QFileInfo(QvFileName::Shown(strPath)).fileName();
    for (qsizetype i = strPath.size(); i-- > 0;)
    {
        if (strPath[i] == u'/' || strPath[i] == u'\\')
            return strPath.mid(i + 1);
    }
    return strPath;
}

template <class T> QvSmartPtr<T> OpenAs(const CInforDbObjectID& id, QvDw::OpenMode mode = QvDw::eRead)
{
    return QvSmartPtr<T>(id.SafeOpenObject(mode, false));
}

template <class T> bool Contains(const T& list, const CInforDbObjectID& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

template <class T> void RemoveAll(T& list, const CInforDbObjectID& id)
{
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

// Whether a named set holds the settings file of this kind; Load answers 1 for a missing file too.
bool SettingsFileExists(const CSettingConfig& config, const QString& strSet)
{
    const char* lpszFile = nullptr;
    if (dynamic_cast<const CPredefineDrawingFormList*>(&config))
        lpszFile = "PredefineDrawingFormList.xml";
    else if (dynamic_cast<const CCandidatePaperList*>(&config))
        lpszFile = CCandidatePaperList::kFileForm.m_lpszFileName;
    else if (dynamic_cast<const CPrintSettingConfig*>(&config))
        lpszFile = "PrintSettingConfig.xml";
    else if (dynamic_cast<const CPdfConvertConfig*>(&config))
        lpszFile = "PdfConvertConfig.xml";
    else if (dynamic_cast<const CInforKestrinConfig*>(&config))
        lpszFile = CInforKestrinConfig::kFileName;
    else if (dynamic_cast<const CPdfSettingConfig*>(&config))
        lpszFile = "PdfSettingConfig.xml";
    else if (dynamic_cast<const CBOMConfig*>(&config))
    {
        const QString strFolder = CSettingConfig::SettingsFilePath(strSet, "BOMs", 0);
        return !strFolder.isEmpty() &&
               !QDir(strFolder).entryList({QStringLiteral("*.xml")}, QDir::Files).isEmpty();
    }
    if (!lpszFile)
        return false;
    const QString strPath = CSettingConfig::SettingsFilePath(strSet, lpszFile, 0);
    return !strPath.isEmpty() && QFileInfo::exists(strPath);
}

CFileAcceptHelper* s_pReader = nullptr;

// How often the views follow identities applied while more are still to come.
constexpr qint64 kIdentityViewsMilliseconds = 1000;

bool IsIdentityPending(const CDrawingDoc& document)
{
    const auto* pPdf = dynamic_cast<const CPdfDrawingDoc*>(&document);
    return pPdf && pPdf->IsInvoiceIdentityPending();
}

// The PDF reader, or null when a test set a reader of its own.
CPDFFileAcceptHelper* PdfReader()
{
    static CPDFFileAcceptHelper s_pdfReader;
    return s_pReader ? nullptr : &s_pdfReader;
}

CFileAcceptHelper& Reader()
{
    if (s_pReader)
        return *s_pReader;
    return *PdfReader();
}

// The wait cursor for the length of one long operation of the task.
class WaitCursor
{
public:
    explicit WaitCursor(CPressyardDocHost& host) : m_host(host) { m_host.SetWaitCursor(true); }
    ~WaitCursor() { m_host.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    CPressyardDocHost& m_host;
};

// The context of an operation the user may cancel: it asks the host, and remembers a cancel once taken.
class CancellableContex : public CKestrinContex
{
public:
    explicit CancellableContex(CPressyardDocHost* pHost) : m_pHost(pHost) {}
    int IsSignaledCancel() override
    {
        if (!m_bCancelled && m_pHost)
            m_bCancelled = m_pHost->CancelRequested();
        if (!m_bCancelled && m_pIntakeHost)
            m_bCancelled = m_pIntakeHost->IntakeStopped();
        return m_bCancelled ? 1 : 0;
    }
    bool Cancelled() const { return m_bCancelled; }
    // The reading of one file of an intake: a host that stops the intake stops it within the file, not
    // after it (a file of many pages takes seconds to read).
    void StopWithIntake(CPressyardDocHost* pHost) { m_pIntakeHost = pHost; }

private:
    CPressyardDocHost* m_pHost;
    CPressyardDocHost* m_pIntakeHost = nullptr;
    bool m_bCancelled = false;
};

// A context on the stack of one operation, reporting through the document's host; one that the user may
// cancel has the host offer the cancel while it lives.
struct OperationContext
{
    explicit OperationContext(CPressyardDoc& document, bool bCancellable = false)
        : m_report(document.Host()), m_context(bCancellable ? &document.Host() : nullptr),
          m_host(document.Host()), m_bCancellable(bCancellable)
    {
        m_context.m_pProject = &document.Project();
        m_context.m_pReport = &m_report;
        m_context.m_pProgressMeter = document.Host().ProgressMeter();
        if (m_bCancellable)
        {
            // The file of the last intake is not what is written or read now.
            if (m_context.m_pProgressMeter)
                m_context.m_pProgressMeter->SetPrefix(QString());
            document.Host().OfferCancel(true);
        }
    }
    ~OperationContext() { WithdrawCancel(); }
    // The cancellable part is over.
    void WithdrawCancel()
    {
        if (m_bCancellable)
            m_host.OfferCancel(false);
        m_bCancellable = false;
    }
    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;
    // The user cancelled: one plain line saying so, with the task file's path.
    bool ReportCancelled(const QString& strPath)
    {
        if (!m_context.Cancelled())
            return false;
        m_report.Empty();
        m_report.addRecord(QvCode::Message, TableText(163, u"任务被取消"), strPath);
        m_report.Flush();
        return true;
    }
    CDocReport m_report;
    CancellableContex m_context;
    CPressyardDocHost& m_host;
    bool m_bCancellable;
};
// A task unpacked from its package elsewhere than beside the archive: its invoices are in the "Drawing"
// folder beside the task file, where the package put them, and the task file names that folder beside the
// archive. Only invoices that are nowhere else are looked for there.
void FindPackedDrawings(CPressyardProject& project, const QString& strTaskPath)
{
    const QDir taskFolder = QFileInfo(strTaskPath).dir();
    // What the package holds lies in its folder: a "Drawing" folder or file that is a link leading out of
    // it (the package came from someone else) is not followed.
    const QString strInside = QFileInfo(taskFolder.path()).canonicalFilePath() + QLatin1Char('/');
    for (const CInforDbObjectID& id : project.DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(id, QvDw::eWrite);
        if (!document)
            continue;
        const QFileInfo stored(QDir::fromNativeSeparators(document->GetFileName()));
        if (stored.fileName().isEmpty() || stored.exists() ||
            stored.dir().dirName() != QLatin1String("Drawing"))
            continue;
        const QString strHere = taskFolder.filePath(QStringLiteral("Drawing/") + stored.fileName());
        const QFileInfo here(strHere);
        if (here.isFile() && strInside.size() > 1 && here.canonicalFilePath().startsWith(strInside))
            document->SetFileName(strHere);
    }
}
} // namespace

void CPressyardDocHost::ShowReport(const CReport& report)
{
    // The output pane's own lines: a function of the program named by a record goes to the log only.
    for (const OutputLine& line : FormatReport(&report))
        AddOutputLine(line.m_strText, line.m_eKind);
}

void CPressyardDocHost::OutputMessage(const QString& strText, int nCode)
{
    if (nCode < 0)
        AddOutputLine(strText, 0);
    else
        AddOutputLine(QStringLiteral("%1%2:").arg(QChar(nCode <= 23 ? u'E' : u'W')).arg(nCode) + strText,
                      nCode <= 23 ? 1 : 2);
}

int CPressyardDocHost::CheckPrinters(CPressyardProject& project)
{
    static CAppPrinter s_printer;
    return project.CheckPrinters(s_printer);
}

CPressyardDocHost& CPressyardDocHost::Null()
{
    static CPressyardDocHost s_host;
    return s_host;
}

void CDocReport::Flush()
{
    m_host.ShowReport(*this);
    Empty();
}

CPressyardDoc::CPressyardDoc(CPressyardDocHost* pHost)
    : m_pHost(pHost ? pHost : &CPressyardDocHost::Null()), m_pProject(std::make_unique<CPressyardProject>())
{
    m_pProject->m_pDocument = this;
}

CPressyardDoc::~CPressyardDoc()
{
    m_pHost->ClearInforTablePane();
}

void CPressyardDoc::SetPdfReader(CFileAcceptHelper* pReader)
{
    s_pReader = pReader;
}

void CPressyardDoc::SetModifiedFlag(int bModified)
{
    const bool bNew = bModified != 0;
    if (m_bModified.exchange(bNew) == bNew)
        return;
    m_pHost->ModifiedChanged(this);
}

std::list<CInforDbObjectID>* CPressyardDoc::PrintingWindowList()
{
    return m_pView ? &m_pView->ArrangedWindows() : &m_waitingForView;
}

void CPressyardDoc::SetSheafrunView(CSheafrunViewLink* pView)
{
    m_pView = pView;
    if (m_pView && m_pView->ArrangedWindows().empty())
        m_pView->ArrangedWindows().swap(m_waitingForView);
    m_waitingForView.clear();
}

void CPressyardDoc::SetTitle(const QString& strTitle)
{
    QString strNew = strTitle;
    if (strNew.size() >= 5 && strNew.right(4).compare(QLatin1String(".qzt"), Qt::CaseInsensitive) == 0)
        strNew.chop(4);
    m_strTitle = strNew;
    m_pHost->TitleChanged(this);
}

void CPressyardDoc::SetPathName(const QString& strPath, bool bAddToRecent)
{
    m_strPathName = strPath;
    SetTitle(FileNameOf(strPath));
    if (bAddToRecent)
        m_pHost->AddToRecentFiles(strPath);
}

bool CPressyardDoc::OnNewDocument()
{
    if (MainUserPreference::m_bShowSettingDlgWhileNewTask && !m_pHost->RunPageSettings())
        return false;
    m_pProject->InitNewTask();
    m_pHost->CheckPrinters(*m_pProject);
    SetModifiedFlag(0);
    return true;
}

bool CPressyardDoc::OnOpenDocument(const QString& strPath)
{
    OperationContext op(*this);
    const QString strFileName = FileNameOf(strPath);
    if (strFileName.right(4).compare(QLatin1String(".QZT"), Qt::CaseInsensitive) != 0)
    {
        op.m_report.addRecord(QvCode::CannotReadFromFile,
                              strFileName + QStringLiteral(":   ") +
                                  CodeText(QvCode::CannotReadFromFile, u"不是正确的Pressyard任务文件"));
        op.m_report.Flush();
        return false;
    }
    // The framework opens the file first: a file that cannot be opened opens no task.
    {
        QFile file;
        if (!OpenInputFile(file, strPath))
        {
            op.m_report.addRecord(QvCode::FileOpenError,
                                  strFileName + QStringLiteral(":   ") +
                                      CodeText(QvCode::FileOpenError, u"文件打开错误"));
            op.m_report.Flush();
            return false;
        }
    }

    bool bLoaded = true;
    const WaitCursor wait(*m_pHost);
    OperationContext reading(*this, true);
    m_bCancelled = false;
    try
    {
        m_pProject->Load(strPath, &reading.m_context);
        // A reading the user cancelled leaves no task, not even an empty one.
        if ((m_bCancelled = reading.ReportCancelled(strPath)))
            return false;
        bLoaded = reading.m_context.m_nStatus != QvStatus::Cancelled;
        if (!bLoaded)
            reading.m_report.Flush();
    }
    catch (const QvError& error)
    {
        bLoaded = false;
        reading.m_report.addRecord(static_cast<int>(error.Code()), error.Description(),
                                   QStringLiteral("CPressyardDoc::OnOpenDocument"), strPath);
        reading.m_report.Flush();
    }
    reading.WithdrawCancel();
    if (!bLoaded)
    {
        // What a damaged file left in the project goes with it: the task starts afresh, without the
        // file's path, so that saving it cannot overwrite the damaged file.
        ResetProject();
        m_pProject->InitNewTask();
        m_pHost->CheckPrinters(*m_pProject);
        m_strPathName.clear();
        SetTitle(QString());
        SetModifiedFlag(0);
        return true;
    }
    m_pHost->CheckPrinters(*m_pProject);

    QvSmartPtr<CBOMConfig> bomConfig = OpenAs<CBOMConfig>(m_pProject->BomConfig());
    for (const CInforDbObjectID& id : m_pProject->BomTableArray)
    {
        QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eRead, false);
        if (!object)
            continue;
        if (!object->GetRuntimeClass()->IsDerivedFrom(QV_RUNTIME_CLASS(CBOMTable)))
            throw QvErrorNotThatKindOfClass(object->GetRuntimeClass(), QV_RUNTIME_CLASS(CBOMTable));
        CBOMTable* pTable = static_cast<CBOMTable*>(object.Get());
        CBomDefine* pDefine = bomConfig ? bomConfig->GetBomDefineFromName(pTable->GetBomDefName()) : nullptr;
        if (pDefine)
            m_pHost->AddBomView(this, pTable, pDefine);
    }
    FindPackedDrawings(*m_pProject, strPath);
    m_strPathName = strPath;
    SetTitle(strFileName);
    SetModifiedFlag(0);
    if (m_pView)
        m_pView->PostReArrange();
    return true;
}

void CPressyardDoc::ResetProject()
{
    CancelIdentityReads();
    m_pProject = std::make_unique<CPressyardProject>();
    m_pProject->m_pDocument = this;
    m_nameIndex.clear();
    m_nIndexedCount = 0;
    m_indexedLast = CInforDbObjectID();
}

void CPressyardDoc::OnCloseDocument()
{
    CancelIdentityReads();
    m_pHost->CancelBackgroundLoading(true);
    m_pHost->StopRenderer();
}

bool CPressyardDoc::SaveTaskFile(const QString& strPath)
{
    const WaitCursor wait(*m_pHost);
    OperationContext op(*this, true);
    m_pProject->Save(strPath, &op.m_context);
    m_bCancelled = op.ReportCancelled(strPath);
    if (op.m_context.m_nStatus == QvStatus::Cancelled)
    {
        op.m_report.Flush();
        return false;
    }
    return true;
}

void CPressyardDoc::SaveTo(const QString& strPath)
{
    SaveDocument(strPath);
}

bool CPressyardDoc::SaveDocument(const QString& strPath)
{
    if (!SaveTaskFile(strPath))
        return false;
    SetModifiedFlag(0);
    SetPathName(strPath, true);
    return true;
}

void CPressyardDoc::OnFileSave()
{
    if (!m_bModified)
        return;
    QString strPath = m_strPathName;
    if (strPath.isEmpty())
    {
        const QString strProposed = QString(m_strTitle).remove(u'*');
        if (!m_pHost->AskSaveTaskPath(strProposed, false, strPath) || strPath.isEmpty())
            return;
        SetTitle(strProposed);
    }
    SaveTo(strPath);
}

void CPressyardDoc::OnFileSaveAs()
{
    SetTitle(QString(m_strTitle).remove(u'*'));
    QString strPath;
    if (!m_pHost->AskSaveTaskPath(m_strTitle, true, strPath) || strPath.isEmpty())
        return;
    SaveTo(strPath);
}

bool CPressyardDoc::DoFileSave()
{
    OnFileSave();
    return true;
}

void CPressyardDoc::SetSortMode(int nMode)
{
    QvSmartPtr<CPrintSettingConfig> settings =
        OpenAs<CPrintSettingConfig>(m_pProject->PrintSettingConfig(), QvDw::eWrite);
    if (settings)
        settings->m_nArrangeSortMode = nMode;
    if (m_pView)
        m_pView->Arrange(nullptr);
    m_pHost->FillTaskTree(this, 1);
    MainUserPreference::m_cPrintSettingConfig.m_nArrangeSortMode = nMode;
}

int CPressyardDoc::QueueOutputKinds(int nFlags)
{
    if (!m_pView)
        return 0;
    if (nFlags & 1)
        m_pView->QueueOutputKind(3);
    if (nFlags & 2)
        m_pView->QueueOutputKind(1);
    if (nFlags & 4)
        m_pView->QueueOutputKind(2);
    m_pView->PostExportStart();
    return 0;
}

// ---- intake

void CPressyardDoc::RefreshNameIndex()
{
    const std::list<CInforDbObjectID>& documents = m_pProject->DrawingDocList;
    const CInforDbObjectID last = documents.empty() ? CInforDbObjectID() : documents.back();
    if (documents.size() == m_nIndexedCount && last == m_indexedLast)
        return;
    m_nameIndex.clear();
    m_invoiceIndex.clear();
    int nPosition = 0;
    for (const CInforDbObjectID& id : documents)
    {
        if (QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(id))
        {
            m_nameIndex.insert(document->GetFileName(),
                               std::min(nPosition, m_nameIndex.value(document->GetFileName(), nPosition)));
            if (const QString strKey = document->GetInvoiceIdentity().Key();
                !strKey.isEmpty() && !m_invoiceIndex.contains(strKey) && !IsIdentityPending(*document))
                m_invoiceIndex.insert(strKey, document->GetFileName());
        }
        ++nPosition;
    }
    m_nIndexedCount = documents.size();
    m_indexedLast = last;
}

int CPressyardDoc::FindDrawingDocByFileName(const QString& strPath)
{
    RefreshNameIndex();
    return m_nameIndex.value(strPath, -1);
}

int CPressyardDoc::AddFile(const QString& strPath)
{
    if (strPath.isNull())
        return 0;
    m_pHost->IntakeFileBegins(strPath);
    if (FindDrawingDocByFileName(strPath) >= 0)
    {
        m_pHost->OutputMessage(FormatS(CodeText(QvCode::DrawingFileExists, u"文件%s已经存在,忽略"), strPath),
                               QvCode::DrawingFileExists);
        return 0;
    }
    if (!IsAcceptedInvoiceExtension(strPath))
        return 0;

    const CIntakeReadAhead::Entry* pAhead = m_pReadAhead ? m_pReadAhead->Next(strPath) : nullptr;
    QString strHash;
    const int nOption = MainUserPreference::m_nFileRehandleOption;
    if (nOption != 0)
    {
        strHash = pAhead ? pAhead->m_strDigest : QvMD5().ToMD5W(strPath);
        // An unreadable file has no digest; rows without one must not count as a match.
        if (pAhead ? pAhead->m_bPrinted : !strHash.isEmpty() && CLogManager::HashExists(strHash))
        {
            const int nCode = (nOption & 1)   ? QvCode::AlreadyPrintedSkipped
                              : (nOption & 2) ? QvCode::AlreadyPrinted
                                              : 0;
            if (nCode != 0)
            {
                CDocReport report(*m_pHost);
                report.addRecord(nCode, strPath + QStringLiteral(":   ") +
                                            (nCode == QvCode::AlreadyPrintedSkipped
                                                 ? CodeText(nCode, u"文件被打印过，忽略")
                                                 : CodeText(nCode, u"文件已经打印过")));
                report.Flush();
                if (nCode == QvCode::AlreadyPrintedSkipped)
                    return 0;
            }
        }
    }
    const bool bIdentityLater = m_pHost->InvoiceIdentitiesInBackground();
    const int nFlags = (m_pProject->DigInformation ? 7 : 3) | (bIdentityLater ? 8 : 0);

    // Files go to the background loading scheduler when the frame runs one; its worker reads the file (or
    // takes what was read ahead of it) and the frame adds what was read to the task.
    if (const int nQueued = m_pHost->QueueFile(strPath, strHash, nFlags,
                                               pAhead ? pAhead->m_source : std::shared_ptr<CPdfSource>());
        nQueued != 0)
    {
        if (nQueued < 0)
            CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
        return nQueued;
    }

    OperationContext op(*this);
    op.m_context.StopWithIntake(m_pHost);
    const QString strFileName = FileNameOf(strPath);
    if (op.m_context.m_pProgressMeter)
        op.m_context.m_pProgressMeter->SetPrefix(strFileName);
    op.m_context.m_nStatus = QvStatus::Reading;
    CDrawingDoc* pDocument = nullptr;
    bool bReaderReported = false;
    if (strPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
        strPath.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive))
    {
        const unsigned nBefore = op.m_report.nRecords();
        if (PdfReader())
            PdfReader()->SetInvoiceIdentityLater(bIdentityLater);
        pDocument = pAhead ? PdfReader()->AcceptOpened(pAhead->m_source, &op.m_context)
                           : Reader().AcceptFile(strPath, &op.m_context);
        for (unsigned i = nBefore; !pDocument && i < op.m_report.nRecords(); ++i)
            bReaderReported = bReaderReported || (op.m_report.recordCode(i) >= QvCode::NoError &&
                                                  op.m_report.recordCode(i) < QvCode::FirstWarning);
        if (pDocument && !pDocument->GetViewPorts()->empty())
        {
            op.m_report.addRecord(QvCode::Message,
                                  FormatS(TableText(136, u"正在处理文件%s... 加载成功！"), strFileName));
            op.m_context.m_nStatus = QvStatus::Success;
        }
        else if (pDocument)
        {
            op.m_report.addRecord(
                QvCode::NoFrameInDrawing,
                strFileName + QStringLiteral(":   ") +
                    NoDrawingsText(pDocument,
                                   CodeText(QvCode::NoFrameInDrawing,
                                            u"图纸识别警告-图纸中不包含任何图框，或者图框不封闭")));
            op.m_context.m_nStatus = QvStatus::NoFrames;
        }
    }
    // The reader names why it could not read a file; one line per file is enough. A read the intake's stop
    // cut short says nothing of the file.
    if (!pDocument && !bReaderReported && !op.m_context.Cancelled())
        op.m_report.addRecord(QvCode::FileOpenError, strFileName + QStringLiteral(":   ") +
                                                         CodeText(QvCode::FileOpenError, u"文件打开错误"));
    op.m_report.Flush();

    if (op.m_context.m_nStatus == QvStatus::Success && (nFlags & 4))
    {
        op.m_context.m_nStatus = QvStatus::Extracting;
        QvSmartPtr<CInforKestrinConfig> config =
            OpenAs<CInforKestrinConfig>(m_pProject->InforKestrinConfig());
        CInforKestrinConfig* pConfig = config ? config.Get() : &MainUserPreference::m_cInforKestrinConfig;
        if (pDocument->DigInformation(1, pConfig, &op.m_context) < 0)
        {
            if (op.m_context.m_nStatus != QvStatus::Cancelled)
                op.m_report.addRecord(
                    QvCode::InformationExtractionFailed,
                    strFileName + QStringLiteral(":   ") +
                        CodeText(QvCode::InformationExtractionFailed,
                                 u"信息提取警告-没有正确提取图纸信息，可能是由于信息提取配置不正确"));
        }
        else if (op.m_context.m_nStatus != QvStatus::Cancelled)
        {
            op.m_context.m_nStatus = QvStatus::Success;
            op.m_report.addRecord(QvCode::Message,
                                  strFileName + QStringLiteral(":   ") + TableText(150, u"图纸信息提取成功"));
        }
        op.m_report.Flush();
    }

    if (op.m_context.m_nStatus == QvStatus::Success)
    {
        if (!CheckInvoiceIdentity(*pDocument))
        {
            DropDrawingDoc(pDocument);
            return 0;
        }
        pDocument->SetHashValue(strHash);
        AddDrawingDoc(pDocument);
        return 2;
    }
    // A file that fails leaves nothing in the task, its pages included, and does not change it.
    DropDrawingDoc(pDocument);
    return 0;
}

void CPressyardDoc::DropDrawingDoc(CDrawingDoc* pDocument)
{
    if (!pDocument)
        return;
    const bool bWasModified = m_bModified;
    QvSmartPtr<CDrawingDoc> keep(pDocument);
    if (CInforProject* pOwner = pDocument->InforProject())
    {
        for (const CInforDbObjectID& viewPort : *pDocument->GetViewPorts())
            pOwner->RemoveInforObject(viewPort);
        pOwner->RemoveInforObject(pDocument);
        pOwner->Purge();
    }
    SetModifiedFlag(bWasModified ? 1 : 0);
}

bool CPressyardDoc::CheckInvoiceIdentity(const CDrawingDoc& document)
{
    const QString strKey = document.GetInvoiceIdentity().Key();
    // An identity still being read is checked when it arrives.
    if (strKey.isEmpty() || IsIdentityPending(document))
        return true;
    const QString strFileName = FileNameOf(document.GetFileName());
    CDocReport report(*m_pHost);
    RefreshNameIndex();
    if (const auto it = m_invoiceIndex.constFind(strKey);
        it != m_invoiceIndex.constEnd() && it.value() != document.GetFileName())
        report.addRecord(QvCode::InvoiceTwiceInTask,
                         strFileName + QStringLiteral(":   ") +
                             LoadResString(IDS_INVOICE_TWICE_IN_TASK).arg(strKey, FileNameOf(it.value())));
    bool bKeep = true;
    const int nOption = MainUserPreference::m_nFileRehandleOption;
    if (nOption & 3)
    {
        const std::vector<std::optional<CLogManager::PrintedInvoice>> printed =
            CLogManager::FindPrintedInvoices({strKey});
        if (!printed.empty() && printed.front())
        {
            const CLogManager::PrintedInvoice& first = *printed.front();
            const bool bSkip = (nOption & 1) != 0;
            const int nCode = bSkip ? QvCode::InvoicePrintedBeforeSkipped : QvCode::InvoicePrintedBefore;
            const QString strTask =
                first.m_strTaskName.isEmpty() ? LoadResString(IDS_INVOICE_UNKNOWN_TASK) : first.m_strTaskName;
            report.addRecord(
                nCode,
                strFileName + QStringLiteral(":   ") +
                    LoadResString(bSkip ? IDS_INVOICE_PRINTED_BEFORE_SKIPPED : IDS_INVOICE_PRINTED_BEFORE)
                        .arg(strKey, first.m_time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                             strTask, FileNameOf(first.m_strFullPath)));
            bKeep = !bSkip;
        }
    }
    report.Flush();
    return bKeep;
}

void CPressyardDoc::AddDrawingDoc(CDrawingDoc* pDocument)
{
    if (!pDocument)
        return;
    RefreshNameIndex();
    m_pProject->DrawingDocList.push_back(pDocument->ObjectId());
    // The first document of a name keeps its place; one look-up finds or makes the entry.
    const qsizetype nNames = m_nameIndex.size();
    int& nPlace = m_nameIndex[pDocument->GetFileName()];
    if (m_nameIndex.size() != nNames)
        nPlace = static_cast<int>(m_pProject->DrawingDocList.size()) - 1;
    m_nIndexedCount = m_pProject->DrawingDocList.size();
    m_indexedLast = m_pProject->DrawingDocList.back();
    if (const QString strKey = pDocument->GetInvoiceIdentity().Key();
        !strKey.isEmpty() && !m_invoiceIndex.contains(strKey) && !IsIdentityPending(*pDocument))
        m_invoiceIndex.insert(strKey, pDocument->GetFileName());
    AddDrawingWindowFromDrawingDoc(pDocument);
    SetModifiedFlag(1);
    if (IsIdentityPending(*pDocument))
        SubmitIdentityRead(pDocument);
}

void CPressyardDoc::SubmitIdentityRead(CDrawingDoc* pDocument)
{
    auto* pPdf = dynamic_cast<CPdfDrawingDoc*>(pDocument);
    std::shared_ptr<CPdfSource> source = pPdf ? pPdf->GetSource() : nullptr;
    if (!source)
    {
        // Nothing to read it from: it stays as the intake left it.
        if (pPdf)
            pPdf->SetInvoiceIdentityPending(false);
        return;
    }
    if (!m_pIdentityReads)
    {
        m_pIdentityReads =
            std::make_unique<CInvoiceIdentityReads>(0, [this] { m_pHost->InvoiceIdentitiesArrived(this); });
        m_pIdentityReads->Hold(m_bIdentityReadsHeld);
    }
    m_identityTickets.emplace(m_pIdentityReads->Submit(std::move(source)),
                              QvSmartPtr<CDrawingDoc>(pDocument));
}

void CPressyardDoc::CancelIdentityReads()
{
    if (m_pIdentityReads)
    {
        m_pIdentityReads->CancelAll();
        m_pIdentityReads.reset();
    }
    for (auto& [nTicket, document] : m_identityTickets)
    {
        if (auto* pPdf = dynamic_cast<CPdfDrawingDoc*>(document.Get()))
            pPdf->SetInvoiceIdentityPending(false);
    }
    m_identityTickets.clear();
    m_nIdentitiesWaited = 0;
}

void CPressyardDoc::HoldInvoiceIdentityReads(bool bHold)
{
    m_bIdentityReadsHeld = bHold;
    if (m_pIdentityReads)
        m_pIdentityReads->Hold(bHold);
}

int CPressyardDoc::PendingInvoiceIdentities() const
{
    return static_cast<int>(m_identityTickets.size());
}

int CPressyardDoc::ApplyArrivedInvoiceIdentities()
{
    std::vector<InvoiceIdentityRead> arrived;
    if (m_pIdentityReads)
        arrived = m_pIdentityReads->TakeArrived();
    int nApplied = 0;
    // Identities learnt: a read that found none leaves the task as it was.
    int nLearnt = 0;
    bool bRemoved = false;
    // The task's documents by id, gathered once for all the results taken, not walked once a result.
    std::unordered_set<CInforDbStub*> inTask;
    if (!arrived.empty())
    {
        inTask.reserve(m_pProject->DrawingDocList.size());
        for (const CInforDbObjectID& id : m_pProject->DrawingDocList)
            inTask.insert(id.Stub());
    }
    for (InvoiceIdentityRead& read : arrived)
    {
        const auto it = m_identityTickets.find(read.m_nTicket);
        if (it == m_identityTickets.end())
            continue;
        const QvSmartPtr<CDrawingDoc> document = it->second;
        m_identityTickets.erase(it);
        ++m_nIdentitiesWaited;
        if (auto* pPdf = dynamic_cast<CPdfDrawingDoc*>(document.Get()))
            pPdf->SetInvoiceIdentityPending(false);
        // A document taken out of the task meanwhile is not spoken of again.
        if (read.m_bCancelled || document->InforProject() != m_pProject.get() ||
            inTask.count(document->ObjectId().Stub()) == 0)
            continue;
        if (read.m_identity.IsKnown())
        {
            document->SetInvoiceIdentity(read.m_identity);
            ++nLearnt;
        }
        ++nApplied;
        CDocReport report(*m_pHost);
        for (const auto& [nCode, strText] : read.m_records)
            report.addRecord(nCode, strText);
        report.Flush();
        if (!CheckInvoiceIdentity(*document))
        {
            int nWindows = 0;
            RemoveDrawingDocument(document.Get(), &nWindows, 1);
            bRemoved = true;
            continue;
        }
        if (const QString strKey = document->GetInvoiceIdentity().Key();
            !strKey.isEmpty() && !m_invoiceIndex.contains(strKey))
        {
            RefreshNameIndex();
            if (!m_invoiceIndex.contains(strKey))
                m_invoiceIndex.insert(strKey, document->GetFileName());
        }
    }
    if (nLearnt > 0 || bRemoved)
        SetModifiedFlag(1);
    if (nApplied > 0)
        m_bIdentityViewsStale = true;
    if (m_identityTickets.empty())
        m_nIdentitiesWaited = 0;
    if (!arrived.empty() && m_fnIdentitiesTaken)
        m_fnIdentitiesTaken();
    // An intake going on updates the views at its end (asked first: the frame's idle test runs what is left
    // of that end at once). While identities keep coming, the views follow them about once a second, and
    // once more when the last has come: a large task's views are not worked out again for every few.
    const bool bFollowedLately = !m_identityTickets.empty() && m_identityViewsShown.isValid() &&
                                 m_identityViewsShown.elapsed() < kIdentityViewsMilliseconds;
    if (m_bIdentityViewsStale && !bFollowedLately && !m_pHost->IsIntakeUnderWay() &&
        m_pHost->IsBackgroundIdle())
    {
        m_bIdentityViewsStale = false;
        if (m_identityTickets.empty())
            m_identityViewsShown.invalidate();
        else
            m_identityViewsShown.start();
        QvSmartPtr<CPrintSettingConfig> settings =
            OpenAs<CPrintSettingConfig>(m_pProject->PrintSettingConfig());
        if (m_pView && (bRemoved || (settings && settings->m_nInvoiceSortKey != 0)))
        {
            CDocReport report(*m_pHost);
            m_pView->Arrange(&report);
            report.Flush();
        }
        m_pHost->UpdateAllViews(this);
        m_pHost->RefillTaskTreeInSteps(this);
        if (m_pView && !m_pView->Selection().empty())
            FillPropertySummary();
    }
    return nApplied;
}

bool CPressyardDoc::WaitForInvoiceIdentities(const std::function<bool(int, int)>& fnTurn)
{
    HoldInvoiceIdentityReads(false);
    ApplyArrivedInvoiceIdentities();
    while (!m_identityTickets.empty())
    {
        const int nTotal = m_nIdentitiesWaited + static_cast<int>(m_identityTickets.size());
        if (fnTurn && !fnTurn(m_nIdentitiesWaited, nTotal))
            return false;
        if (m_pIdentityReads)
            m_pIdentityReads->WaitForArrival(50);
        ApplyArrivedInvoiceIdentities();
    }
    return true;
}

void CPressyardDoc::AddDrawingWindowFromDrawingDoc(CDrawingDoc* pDocument)
{
    if (!pDocument)
        return;
    int nUnit = 1;
    if (QvSmartPtr<CPrintSettingConfig> settings =
            OpenAs<CPrintSettingConfig>(m_pProject->PrintSettingConfig()))
        nUnit = settings->m_nUnitsSystem;
    QvSmartPtr<CInforKestrinConfig> config = OpenAs<CInforKestrinConfig>(m_pProject->InforKestrinConfig());
    CInforKestrinConfig* pConfig = config ? config.Get() : &MainUserPreference::m_cInforKestrinConfig;

    std::list<CDrawingWindow*> made;
    pDocument->CreateDefaultDrawingWindow(made, nUnit);
    // The windows not taken by the project are freed with these references.
    std::vector<QvSmartPtr<CDrawingWindow>> windows(made.begin(), made.end());

    OperationContext op(*this);
    QvSmartPtr<CProductStructure> structure =
        OpenAs<CProductStructure>(m_pProject->ProductStructureID, QvDw::eWrite);
    for (const QvSmartPtr<CDrawingWindow>& window : windows)
    {
        CInforDbStub* pStub = m_pProject->AppendInforObject(window.Get());
        const CInforDbObjectID id(pStub);
        bool bFailed = id.IsNull();
        if (!bFailed)
        {
            window->UpdateDeclare(pConfig);
            window->UpdateKey(pConfig);
            m_pProject->DrawingWindowList.push_back(id);
            bFailed =
                structure && structure->AddArchive(CEngineerArchive(id, 1), nullptr, &op.m_context) == -1;
        }
        if (bFailed)
        {
            op.m_context.m_nStatus = QvStatus::Cancelled;
            const int nCode = CSharedGlobals::GetLastErrorCode();
            op.m_report.addRecord(nCode, CodeText(nCode, u"??"),
                                  QStringLiteral("CPressyardDoc::AddDrawingWindowFromDrawingDoc"));
            op.m_report.Flush();
            break;
        }
        op.m_report.Flush();
        if (m_pView && !m_pView->AddDrawingWindow(window.Get(), 0, &op.m_context))
            break;
    }
    SetModifiedFlag(1);
}

LoadSummary CPressyardDoc::BeginIntake()
{
    // The identities of what the intake adds are read once it has ended.
    HoldInvoiceIdentityReads(true);
    LoadSummary summary;
    summary.m_pDocument = this;
    summary.m_nDocumentsBefore = static_cast<int>(m_pProject->DrawingDocList.size());
    summary.m_nWindowsBefore = static_cast<int>(m_pProject->DrawingWindowList.size());
    return summary;
}

QStringList CPressyardDoc::LoadSummaryLines(const LoadSummary& summary, int nDocumentsNow, int nWindowsNow)
{
    const int nLoaded = std::max(nDocumentsNow - summary.m_nDocumentsBefore, 0);
    const int nWindows = std::max(nWindowsNow - summary.m_nWindowsBefore, 0);
    const int nFailed = std::max(summary.m_nFilesHanded - nLoaded, 0);
    QString strThis =
        TableText(40842, u"==========本次： 加载成功 文件 %d\n 个，图纸 %d\n 个，失败文件 %d\n 个==========");
    QString strTotal = TableText(40843, u"==========累计： 文件 %d\n 个，图纸 %d\n 个==========");
    for (int n : {nLoaded, nWindows, nFailed})
        strThis.replace(strThis.indexOf(QLatin1String("%d")), 2, QString::number(n));
    for (int n : {summary.m_nDocumentsBefore + nLoaded, summary.m_nWindowsBefore + nWindows})
        strTotal.replace(strTotal.indexOf(QLatin1String("%d")), 2, QString::number(n));
    return {strThis, strTotal};
}

void CPressyardDoc::FinishIntake(const LoadSummary& summary)
{
    HoldInvoiceIdentityReads(false);
    CDocReport report(*m_pHost);
    if (m_pView)
        m_pView->Arrange(&report);
    report.Flush();
    m_pHost->UpdateAllViews(this);
    m_pHost->FillTaskTree(this, 1);
    for (const QString& strLine :
         LoadSummaryLines(summary, static_cast<int>(m_pProject->DrawingDocList.size()),
                          static_cast<int>(m_pProject->DrawingWindowList.size())))
        m_pHost->OutputMessage(strLine, -1);
}

int CPressyardDoc::AddFiles(const QStringList& allPaths, const COwnOutputFilter* pOwn)
{
    const bool bLookUps = MainUserPreference::m_nFileRehandleOption != 0;
    // Files that only go to the scheduler are handed on in steps (below), each told from the program's own
    // output as its turn comes: telling reads the end of every file, too much for one turn of a large folder.
    const bool bInSteps = !bLookUps && m_pHost->QueuesFiles();
    QStringList kept;
    const bool bSplit = pOwn && !bInSteps;
    if (bSplit)
    {
        QStringList skipped;
        pOwn->Split(allPaths, kept, skipped);
        SayOwnOutputSkipped(skipped);
        pOwn = nullptr;
    }
    const QStringList& paths = bSplit ? kept : allPaths;
    // The print log is opened once for the whole intake, not once for every file's look-up, and when the
    // first look-up of the files read ahead is due, while this thread lists the files and the reading
    // threads read the first ones.
    struct LogHeldOpen
    {
        bool bEntered = false;
        LogHeldOpen() = default;
        LogHeldOpen(const LogHeldOpen&) = delete;
        LogHeldOpen& operator=(const LogHeldOpen&) = delete;
        void Enter()
        {
            if (!bEntered)
            {
                bEntered = true;
                CLogManager::EnterRun(nullptr);
            }
        }
        ~LogHeldOpen()
        {
            if (bEntered)
                CLogManager::LeaveRun(nullptr);
        }
    } log;
    // The next start of the window gets the workers that write OFD files ready with it.
    if (const QString strOfd = COfdTemplateAhead::FirstOfdNamed(paths); !strOfd.isEmpty())
        MainUserPreference::m_strLastOfdInvoice = QFileInfo(strOfd).absoluteFilePath();
    LoadSummary summary = BeginIntake();
    // The PDF files AddFile reads, each once, ahead of it on other threads; a path given twice is read for
    // its first place only.
    struct ReadAhead
    {
        std::unique_ptr<CIntakeReadAhead>& pSlot;
        ~ReadAhead() { pSlot.reset(); }
    } readAhead{m_pReadAhead};
    // A host that queues the files has its workers read them; only the print-log look-ups need the bytes
    // before a file is queued.
    if (PdfReader() && (bLookUps || !m_pHost->QueuesFiles()))
    {
        QStringList ahead;
        ahead.reserve(paths.size());
        for (const QString& strPath : paths)
        {
            if (!strPath.isEmpty() &&
                (strPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
                 strPath.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive)) &&
                IsAcceptedInvoiceExtension(strPath) && FindDrawingDocByFileName(strPath) < 0)
                ahead.append(strPath);
        }
        m_nameIndex.reserve(m_nameIndex.size() + ahead.size());
        if (!ahead.isEmpty())
            m_pReadAhead = std::make_unique<CIntakeReadAhead>(
                ahead, bLookUps, [&log] { log.Enter(); }, !m_pHost->InvoiceIdentitiesInBackground(),
                [this] { return m_pHost->IntakeStopped(); });
    }
    // Files that only go to the scheduler are handed on in steps, which the host may spread over its event
    // loop's turns: ten thousand names are not one long turn. The look-ups keep to one turn, with the log
    // and the files read ahead held for them.
    if (bInSteps && !m_pReadAhead)
    {
        struct Feed
        {
            QStringList paths;
            qsizetype nNext = 0;
            LoadSummary summary;
            int nQueued = 0;
            std::optional<COwnOutputFilter> own;
            QStringList skipped;
        };
        auto pFeed = std::make_shared<Feed>(Feed{paths, 0, summary, 0, std::nullopt, {}});
        if (pOwn)
            pFeed->own.emplace(*pOwn);
        m_pHost->FeedIntake(
            [this, pFeed]
            {
                Feed& feed = *pFeed;
                while (feed.nNext < feed.paths.size() && feed.paths.at(feed.nNext).isEmpty())
                    ++feed.nNext;
                if (feed.nNext >= feed.paths.size())
                    return false;
                const QString& strPath = feed.paths.at(feed.nNext++);
                // Telling the program's own output reads the file's end: a step of its own.
                if (feed.own && feed.own->IsOwnOutput(strPath))
                {
                    feed.skipped.append(strPath);
                    return feed.nNext < feed.paths.size();
                }
                const bool bDuplicate = FindDrawingDocByFileName(strPath) >= 0;
                if (AddFile(strPath) == 1)
                    ++feed.nQueued;
                if (!bDuplicate)
                    ++feed.summary.m_nFilesHanded;
                return feed.nNext < feed.paths.size();
            },
            [this, pFeed]
            {
                SayOwnOutputSkipped(pFeed->skipped);
                if (pFeed->nQueued > 0)
                    m_pHost->IntakeQueued(pFeed->summary);
                else
                    FinishIntake(pFeed->summary);
            });
        return pFeed->summary.m_nFilesHanded;
    }
    // Without files read ahead AddFile looks each file up itself, in the log held open from here.
    if (bLookUps && !m_pReadAhead)
        log.Enter();
    int nQueued = 0;
    for (const QString& strPath : paths)
    {
        if (m_pHost->IntakeStopped())
            break;
        if (strPath.isEmpty())
            continue;
        // A file the task holds already is skipped with its own line, not counted as one that failed.
        const bool bDuplicate = FindDrawingDocByFileName(strPath) >= 0;
        if (AddFile(strPath) == 1)
            ++nQueued;
        if (!bDuplicate)
            ++summary.m_nFilesHanded;
    }
    // Queued files are still being read: the scheduler's end finishes the intake.
    if (nQueued > 0)
        m_pHost->IntakeQueued(summary);
    else
        FinishIntake(summary);
    return summary.m_nFilesHanded;
}

void CPressyardDoc::OnAddInvoices()
{
    if (!m_pHost->EnsureBackgroundIdle())
        return;
    const QString strFilter = TableText(IDS_INVOICE_FILE_FILTER, ProgramTextBuiltIn(IDS_INVOICE_FILE_FILTER));
    const QString strInitial = MainUserPreference::m_strDefaultAddFilePath;
    m_pHost->SetWaitCursor(true);
    QStringList paths;
    const int nResult = m_pHost->AskInvoiceFiles(strFilter, strInitial, paths);
    if (nResult < 0)
        m_pHost->ShowMessage(TableText(174, u"一次选择的文件过多，请重新选择"));
    if (nResult > 0 && !paths.isEmpty())
    {
        // The first string of the dialog's answer: the folder of a multiple selection, or the one path. A
        // file taken through a link of its own is remembered by its folder, not the links'.
        const QString& strFirst = paths.first();
        MainUserPreference::m_strDefaultAddFilePath = QvFileName::IsLinked(strFirst)
                                                          ? QvFileName::Folder(strFirst)
                                                      : paths.size() > 1 ? QFileInfo(strFirst).absolutePath()
                                                                         : strFirst;
        AddFiles(paths);
    }
    m_pHost->SetWaitCursor(false);
}

void CPressyardDoc::OnAddFolder()
{
    if (!m_pHost->EnsureBackgroundIdle())
        return;
    QStringList paths;
    if (!m_pHost->AskFolderFiles(paths))
        return;
    // The program's own PDF and PLT output is no invoice: it is left out, and the user told where.
    QvSmartPtr<CPrintSettingConfig> print = OpenAs<CPrintSettingConfig>(m_pProject->PrintSettingConfig());
    QvSmartPtr<CPdfConvertConfig> pdf = OpenAs<CPdfConvertConfig>(m_pProject->PdfConvertConfig());
    const COwnOutputFilter own(print ? *print : MainUserPreference::m_cPrintSettingConfig,
                               pdf ? *pdf : MainUserPreference::m_cPdfConvertConfig);
    AddFiles(paths, &own);
}

void CPressyardDoc::SayOwnOutputSkipped(const QStringList& skipped)
{
    QStringList folders;
    for (const QString& strPath : skipped)
    {
        const QString strFolder = QFileInfo(strPath).absolutePath();
        if (!folders.contains(strFolder))
            folders.append(strFolder);
    }
    for (const QString& strFolder : folders)
    {
        const auto nCount = std::count_if(skipped.begin(), skipped.end(),
                                          [&](const QString& strPath)
                                          { return QFileInfo(strPath).absolutePath() == strFolder; });
        m_pHost->OutputMessage(LoadResString(IDS_OWN_OUTPUT_SKIPPED).arg(strFolder).arg(nCount), -1);
    }
}

int CPressyardDoc::RemoveFile(const QString& strPath)
{
    CDrawingDoc* pDocument = m_pProject->FindDrawingDocByPath(strPath);
    if (!pDocument)
        return 0;
    int nCount = 0;
    return (RemoveDrawingDocument(pDocument, &nCount, 1) & kRemoveFailed) ? 0 : 1;
}

int CPressyardDoc::RemoveDrawingDocument(CDrawingDoc* pDocument, int* pWindowsRemoved, int bDestroy)
{
    int nDummy = 0;
    int& nCount = pWindowsRemoved ? *pWindowsRemoved : nDummy;
    nCount = 0;
    if (!pDocument)
        return 0;
    int nResult = 0;
    if (m_pView && m_pView->RemoveWindowsOfDocument(pDocument) < 0)
        nResult = kRemoveFailed;
    if (m_bHasBrowserView)
        m_pHost->StopRenderer();
    nCount = m_pProject->RemoveDrawingDoc(pDocument, bDestroy);
    return nResult;
}

void CPressyardDoc::CollectWindowsOfDrawingDoc(CDrawingDoc* pDocument, std::list<CInforDbObjectID>& out,
                                               int nSource)
{
    if (!pDocument || (nSource == 1 && !m_pView))
        return;
    const std::list<CInforDbObjectID>& source = nSource == 1   ? m_pView->ArrangedWindows()
                                                : nSource == 2 ? m_pProject->DrawingWindowPrintedList
                                                               : m_pProject->DrawingWindowList;
    for (const CInforDbObjectID& id : source)
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id);
        if (window && window->IsReferenced(pDocument))
            out.push_back(id);
    }
}

// ---- settings

int CPressyardDoc::ApplyConfigs(CSettingConfig** ppConfigs, int nCount, CKestrinContex* pContext)
{
    m_pHost->CancelBackgroundLoading(true);
    m_pHost->StopRenderer();
    CReport* pReport = pContext ? pContext->m_pReport : nullptr;
    auto message = [pReport](int nId, const char16_t* lpszDefault)
    {
        if (!pReport)
            return;
        pReport->addRecord(QvCode::Message, TableText(nId, lpszDefault));
        pReport->Flush();
    };

    int nMask = 0;
    for (int i = 0; i < nCount; ++i)
    {
        CSettingConfig* pEntry = ppConfigs ? ppConfigs[i] : nullptr;
        if (!pEntry)
            continue;
        QvSmartPtr<CInforKestrinConfig> infor =
            OpenAs<CInforKestrinConfig>(m_pProject->InforKestrinConfig(), QvDw::eWrite);
        QvSmartPtr<CBOMConfig> bom = OpenAs<CBOMConfig>(m_pProject->BomConfig(), QvDw::eWrite);
        unsigned long nDifference = 0;

        // Kinds other than the extraction configuration: compare, take the entry, one message.
        auto apply = [&](auto* pTask, auto* pNew, int nBit, int nId, const char16_t* lpszText)
        {
            if (!pTask || !pNew)
                return;
            nDifference = pTask->Compare(*pNew);
            if (nDifference == 0)
                return;
            *pTask = *pNew;
            nMask |= nBit;
            message(nId, lpszText);
        };

        if (auto* pNew = dynamic_cast<CInforKestrinConfig*>(pEntry))
        {
            if (!infor)
                continue;
            nDifference = infor->Compare(*pNew);
            if (nDifference & 0xC)
                ReExtract(*infor, *pNew, pContext);
            else if (nDifference & 0x2)
            {
                for (int nTable = 0;
                     nTable < infor->GetTableConfigsCount() && nTable < pNew->GetTableConfigsCount();
                     ++nTable)
                {
                    const QString strOld = infor->GetTableConfigAt(nTable).m_strName;
                    const QString strNew = pNew->GetTableConfigAt(nTable).m_strName;
                    for (const CInforDbObjectID& docId : m_pProject->DrawingDocList)
                    {
                        QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(docId);
                        if (!document)
                            continue;
                        for (const CInforDbObjectID& viewPortId : *document->GetViewPorts())
                        {
                            QvSmartPtr<CViewPort> viewPort = OpenAs<CViewPort>(viewPortId, QvDw::eWrite);
                            if (CInforTable* pTable =
                                    viewPort ? viewPort->GetInforTableFromName(strOld) : nullptr)
                                pTable->m_strName = strNew;
                        }
                    }
                }
                *infor = *pNew;
                message(127, u"更新信息提取配置");
            }
            else if (nDifference != 0)
            {
                *infor = *pNew;
                message(127, u"更新信息提取配置");
            }
            if (nDifference != 0)
                nMask |= eChangedInforKestrin;
        }
        else if (auto* pNewBom = dynamic_cast<CBOMConfig*>(pEntry))
            apply(bom.Get(), pNewBom, eChangedBom, 169, u"汇总配置被更新");
        else if (auto* pNewPrint = dynamic_cast<CPrintSettingConfig*>(pEntry))
            apply(OpenAs<CPrintSettingConfig>(m_pProject->PrintSettingConfig(), QvDw::eWrite).Get(),
                  pNewPrint, eChangedPrint, 171, u"打印设置被更新");
        else if (auto* pNewConvert = dynamic_cast<CPdfConvertConfig*>(pEntry))
            apply(OpenAs<CPdfConvertConfig>(m_pProject->PdfConvertConfig(), QvDw::eWrite).Get(), pNewConvert,
                  eChangedPdfConvert, 172, u"PDF转换设置被更新");
        else if (auto* pNewForms = dynamic_cast<CPredefineDrawingFormList*>(pEntry))
            apply(
                OpenAs<CPredefineDrawingFormList>(m_pProject->PredefineDrawingFormList(), QvDw::eWrite).Get(),
                pNewForms, eChangedForms, 173, u"预定义图纸幅面被更新");
        else if (auto* pNewScales = dynamic_cast<CProportionList*>(pEntry))
            apply(OpenAs<CProportionList>(m_pProject->ProportionList(), QvDw::eWrite).Get(), pNewScales,
                  eChangedProportions, 187, u"预定义比例列表被更新");
        else if (auto* pNewPapers = dynamic_cast<CCandidatePaperList*>(pEntry))
            apply(OpenAs<CCandidatePaperList>(m_pProject->CandidatePaperList(), QvDw::eWrite).Get(),
                  pNewPapers, eChangedPapers, 188, u"候选纸张列表被更新");
        else if (auto* pNewPdf = dynamic_cast<CPdfSettingConfig*>(pEntry))
        {
            QvSmartPtr<CSettingConfig> custom =
                m_pProject->FindCustomConfig(QStringLiteral("CPdfSettingConfig"));
            apply(dynamic_cast<CPdfSettingConfig*>(custom.Get()), pNewPdf, eChangedPdfSettings, 172,
                  u"PDF设置被更新");
        }
        if (nDifference != 0)
            SetModifiedFlag(1);
    }
    return nMask;
}

void CPressyardDoc::ReExtract(CInforKestrinConfig& task, const CInforKestrinConfig& entry,
                              CKestrinContex* pContext)
{
    CReport* pReport = pContext ? pContext->m_pReport : nullptr;
    auto flush = [pReport]()
    {
        if (pReport)
            pReport->Flush();
    };
    if (pReport)
        pReport->addRecord(QvCode::Message, TableText(127, u"更新信息提取配置"));
    flush();
    m_pHost->ResetProductStructureView(this);
    QvSmartPtr<CProductStructure> structure =
        OpenAs<CProductStructure>(m_pProject->ProductStructureID, QvDw::eWrite);
    if (structure)
        structure->Clear(1, m_pProject.get());
    m_pProject->m_CheckedProductNodes.clear();
    CKestrinContex local;
    local.m_pProject = m_pProject.get();
    CKestrinContex* pUsed = pContext ? pContext : &local;
    std::vector<QvSmartPtr<CDrawingDoc>> documents;
    for (const CInforDbObjectID& id : m_pProject->DrawingDocList)
    {
        if (QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(id, QvDw::eWrite))
        {
            document->ClearInforTables(pUsed);
            documents.push_back(document);
        }
    }
    task = entry;
    if (structure)
        structure->InitUsingConfig(&task);
    for (const QvSmartPtr<CDrawingDoc>& document : documents)
    {
        document->ClearInforTables(pUsed);
        const QString strName = FileNameOf(document->GetFileName());
        if (document->DigInformation(1, &task, pUsed) < 0)
        {
            pUsed->m_nStatus = QvStatus::Extracting;
            if (pReport)
                pReport->addRecord(
                    QvCode::InformationExtractionFailed,
                    strName + QStringLiteral(":   ") +
                        CodeText(QvCode::InformationExtractionFailed,
                                 u"信息提取警告-没有正确提取图纸信息，可能是由于信息提取配置不正确"));
        }
        else
        {
            pUsed->m_nStatus = QvStatus::Success;
            if (pReport)
                pReport->addRecord(QvCode::Message,
                                   strName + QStringLiteral(":   ") + TableText(150, u"图纸信息提取成功"));
        }
        flush();
    }
    for (const CInforDbObjectID& id : m_pProject->DrawingWindowList)
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id, QvDw::eWrite);
        if (!window)
            continue;
        window->UpdateDeclare(&task);
        window->UpdateKey(&task);
        if (structure && structure->AddArchive(CEngineerArchive(id, 1), nullptr, pUsed) == -1)
        {
            pUsed->m_nStatus = QvStatus::Cancelled;
            const int nCode = CSharedGlobals::GetLastErrorCode();
            if (pReport)
                pReport->addRecord(nCode, CodeText(nCode, u"??"),
                                   QStringLiteral("CPressyardDoc::ApplyConfigs"));
            break;
        }
    }
    flush();
    m_pHost->UpdateProductStructureView(this);
}

int CPressyardDoc::ApplySettingsSet(const QString& strSetName)
{
    OperationContext op(*this);
    bool bTypeChanged = false;
    bool bDigSwitchedOn = false;
    if (m_pProject->TaskType != MainUserPreference::m_nTaskType)
    {
        m_pProject->TaskType = MainUserPreference::m_nTaskType;
        bTypeChanged = true;
    }
    const unsigned char nDig = MainUserPreference::m_bDigInformation ? 1 : 0;
    if (m_pProject->DigInformation != nDig)
    {
        m_pProject->DigInformation = nDig;
        bDigSwitchedOn = nDig != 0;
    }

    int nMask = 0;
    const QString strSet = strSetName.isNull() ? QStringLiteral(" LastSettings") : strSetName;
    if (strSet.compare(QLatin1String(" LastSettings"), Qt::CaseInsensitive) == 0)
    {
        CSettingConfig* configs[] = {
            &MainUserPreference::m_cPredefineDrawingFormList, &MainUserPreference::m_cCandidatePaperList,
            &MainUserPreference::m_cPrintSettingConfig,       &MainUserPreference::m_cPdfConvertConfig,
            &MainUserPreference::m_cInforKestrinConfig,       &MainUserPreference::m_cBomConfig,
            &PDFUserPreference::m_cPdfSettingConfig};
        nMask = ApplyConfigs(configs, 7, &op.m_context);
    }
    else
    {
        CPredefineDrawingFormList forms;
        CCandidatePaperList papers;
        CPrintSettingConfig print;
        CPdfConvertConfig convert;
        CInforKestrinConfig infor;
        CBOMConfig bom;
        CPdfSettingConfig pdf;
        CSettingConfig* all[] = {&forms, &papers, &print, &convert, &infor, &bom, &pdf};
        std::vector<CSettingConfig*> loaded;
        for (CSettingConfig* pConfig : all)
        {
            if (SettingsFileExists(*pConfig, strSet) && pConfig->Load(strSet) != 0)
                loaded.push_back(pConfig);
        }
        if (!loaded.empty())
            nMask = ApplyConfigs(loaded.data(), static_cast<int>(loaded.size()), &op.m_context);
    }

    const bool bRearrange = (nMask & (eChangedPrint | eChangedPapers | eChangedPdfConvert)) || bTypeChanged;
    if ((nMask & (eChangedPrint | eChangedPapers)) && m_pProject->TaskType == QvOutputKind::Printer)
        m_pHost->CheckPrinters(*m_pProject);
    if (bDigSwitchedOn)
        m_pHost->FillTaskTree(nullptr, 1);
    if (bRearrange && m_pView)
        m_pView->Arrange(&op.m_report);
    // The arrangement's records were given when the invoices came in; that the stack order just asked for
    // cannot be kept is news, and said.
    CDocReport stacking(*m_pHost);
    for (unsigned i = 0; i < op.m_report.nRecords(); ++i)
    {
        if (op.m_report.recordCode(i) == QvCode::StackOrderNotPossible)
            stacking.addRecord(op.m_report.recordCode(i), op.m_report.recordDesc(i));
    }
    stacking.Flush();
    op.m_report.Empty();
    if (nMask != 0)
        m_pHost->FillTaskTree(this, 1);
    return nMask;
}

int CPressyardDoc::CopySettingsToDefaults()
{
    MainUserPreference::m_nTaskType = m_pProject->TaskType;
    MainUserPreference::m_bDigInformation = m_pProject->DigInformation != 0;
    MainUserPreference::m_strCurrentIndustry = m_pProject->GetCurrentIndustry();
    if (auto forms = OpenAs<CPredefineDrawingFormList>(m_pProject->PredefineDrawingFormList()))
        MainUserPreference::m_cPredefineDrawingFormList = *forms;
    if (auto papers = OpenAs<CCandidatePaperList>(m_pProject->CandidatePaperList()))
        MainUserPreference::m_cCandidatePaperList = *papers;
    if (auto print = OpenAs<CPrintSettingConfig>(m_pProject->PrintSettingConfig()))
        MainUserPreference::m_cPrintSettingConfig = *print;
    if (auto convert = OpenAs<CPdfConvertConfig>(m_pProject->PdfConvertConfig()))
        MainUserPreference::m_cPdfConvertConfig = *convert;
    if (auto infor = OpenAs<CInforKestrinConfig>(m_pProject->InforKestrinConfig()))
        MainUserPreference::m_cInforKestrinConfig = *infor;
    if (auto bom = OpenAs<CBOMConfig>(m_pProject->BomConfig()))
        MainUserPreference::m_cBomConfig = *bom;
    QvSmartPtr<CSettingConfig> custom = m_pProject->FindCustomConfig(QStringLiteral("CPdfSettingConfig"));
    if (auto* pPdf = dynamic_cast<CPdfSettingConfig*>(custom.Get()))
        PDFUserPreference::m_cPdfSettingConfig = *pPdf;
    return 0;
}

// ---- selection and check lists

int CPressyardDoc::IsWindowPrinted(CDrawingWindow* pWindow)
{
    if (!pWindow)
        return 0;
    const CInforDbObjectID self = pWindow->ObjectId();
    for (const CInforDbObjectID& id : m_pProject->DrawingWindowPrintedList)
    {
        if (!self.IsNull() && id == self)
            return 1;
        QvSmartPtr<CDrawingWindow> printed = OpenAs<CDrawingWindow>(id);
        if (!printed)
            continue;
        QvSmartPtr<CViewPort> viewPort = OpenAs<CViewPort>(printed->GetViewPort());
        if (viewPort && pWindow->IsReferenced(viewPort.Get()))
            return 1;
    }
    return 0;
}

int CPressyardDoc::IsWindowViewPortArranged(CDrawingWindow* pWindow)
{
    return m_pView && pWindow && m_pView->IsViewPortInView(pWindow) ? 1 : 0;
}

int CPressyardDoc::IsViewPortPrintDisabled(CDrawingWindow* pWindow)
{
    if (!m_pView || !pWindow)
        return 0;
    std::list<CInforDbObjectID> windows;
    m_pView->CollectWindowsOfViewPort(pWindow, windows);
    if (windows.empty())
        return 0;
    for (const CInforDbObjectID& id : windows)
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id);
        if (window && window->EnablePrint())
            return 0;
    }
    return 1;
}

int CPressyardDoc::GetWindowCheckState(CInforObject* pWindow)
{
    if (!pWindow)
        return 0;
    if (m_pView && m_pView->IsWindowSelected(pWindow) == 1)
        return 1;
    return Contains(m_pProject->m_CheckedDrawingWindows, pWindow->ObjectId()) ? 2 : 0;
}

int CPressyardDoc::AreAllWindowsArranged()
{
    if (!m_pView)
        return 0;
    for (const CInforDbObjectID& id : m_pProject->DrawingWindowList)
    {
        if (id.IsNull())
            continue;
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id);
        if (window && !m_pView->IsViewPortInView(window.Get()))
            return 0;
    }
    return 1;
}

void CPressyardDoc::CollectArrangedWindowsOfDrawingDocs(const std::list<CInforDbObjectID>& documents,
                                                        std::list<CInforDbObjectID>& out)
{
    for (const CInforDbObjectID& id : documents)
    {
        QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(id);
        CollectWindowsOfDrawingDoc(document.Get(), out, 1);
    }
}

void CPressyardDoc::CollectWaitingWindows(std::list<CInforDbObjectID>& out)
{
    out.clear();
    for (const CInforDbObjectID& id : m_pProject->DrawingWindowList)
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id);
        if (window && !IsWindowPrinted(window.Get()) && !IsWindowViewPortArranged(window.Get()))
            out.push_back(id);
    }
}

void CPressyardDoc::SelectWindows(const std::list<CInforDbObjectID>& ids)
{
    if (ids.empty() || !m_pView)
        return;
    const int bSingle = ids.size() == 1 ? 1 : 0;
    bool bHeld = false;
    for (const CInforDbObjectID& id : ids)
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id);
        if (window && m_pView->FindDrawingWindow(window.Get()) == 1)
        {
            m_pView->SelectDrawingWindow(window.Get(), 0, bSingle);
            bHeld = true;
        }
        else
        {
            std::list<CInforDbObjectID>& checked = m_pProject->m_CheckedDrawingWindows;
            checked.push_back(id);
            checked.erase(std::unique(checked.begin(), checked.end()), checked.end());
        }
    }
    if (!bSingle && bHeld)
        m_pView->Invalidate();
    FillPropertySummary();
}

void CPressyardDoc::DeselectWindows(const std::list<CInforDbObjectID>& ids)
{
    if (ids.empty() || !m_pView)
        return;
    const int bSingle = ids.size() == 1 ? 1 : 0;
    for (const CInforDbObjectID& id : ids)
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id);
        if (window && m_pView->FindDrawingWindow(window.Get()) == 1)
            m_pView->DeselectDrawingWindow(window.Get(), bSingle);
        else
            RemoveAll(m_pProject->m_CheckedDrawingWindows, id);
    }
    if (!bSingle)
        m_pView->Invalidate();
    FillPropertySummary();
}

void CPressyardDoc::AddCheckedDrawingDocs(const std::list<CInforDbObjectID>& documents, int bReplace)
{
    std::list<CInforDbObjectID>& checked = m_pProject->m_CheckedDrawingDocs;
    if (bReplace)
    {
        checked = documents;
        return;
    }
    for (const CInforDbObjectID& id : documents)
    {
        if (!Contains(checked, id))
            checked.push_back(id);
    }
}

void CPressyardDoc::RemoveCheckedDrawingDocs(const std::list<CInforDbObjectID>& documents)
{
    for (const CInforDbObjectID& id : documents)
        RemoveAll(m_pProject->m_CheckedDrawingDocs, id);
}

void CPressyardDoc::AddCheckedProductNodes(const std::list<CInforDbObjectID>& nodes, int bReplace)
{
    std::list<CInforDbObjectID>& checked = m_pProject->m_CheckedProductNodes;
    if (bReplace)
    {
        checked = nodes;
        return;
    }
    for (const CInforDbObjectID& id : nodes)
    {
        if (!Contains(checked, id))
            checked.push_back(id);
    }
}

int CPressyardDoc::RemoveDrawingDocs(const std::list<CInforDbObjectID>& documents)
{
    int nSum = 0;
    for (const CInforDbObjectID& id : documents)
    {
        QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(id, QvDw::eWrite);
        int nCount = 0;
        RemoveDrawingDocument(document.Get(), &nCount, 0);
        nSum += nCount;
    }
    return nSum;
}

int CPressyardDoc::RemoveDrawingWindow(CDrawingWindow* pWindow, int bDestroy, CKestrinContex* pContext,
                                       int bFinal)
{
    if (!pWindow)
        return 0;
    int nFlags = 0;
    if (m_pView)
    {
        const int nResult = m_pView->RemoveWindowsOfViewPort(pWindow, bFinal);
        if (nResult < 0)
            nFlags |= kRemoveFailed;
        else if (nResult > 0 && !bFinal)
            nFlags |= kRemoveRearrange;
    }
    if (m_bHasBrowserView)
        m_pHost->StopRenderer();
    // Unlinking may free the window: its answer is all that is needed of it afterwards.
    if (m_pProject->UnlinkDrawingWindow(pWindow, bDestroy, pContext, bFinal) == 0)
        nFlags |= kRemoveFailed;
    if (!bFinal)
        nFlags |= kRemoveRebuild;
    else if (bDestroy)
        PurgeUnreferencedDrawingDocs();
    return nFlags;
}

int CPressyardDoc::RemoveDrawingWindows(const std::list<CInforDbObjectID>& windows, CKestrinContex* pContext)
{
    int nFlags = 0;
    int nCount = 0;
    for (const CInforDbObjectID& id : windows)
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id, QvDw::eWrite);
        if (!window)
            continue;
        const int nResult = RemoveDrawingWindow(window.Get(), 0, pContext, 0);
        nFlags |= nResult;
        if (!(nResult & kRemoveFailed))
            ++nCount;
    }
    if ((nFlags & kRemoveRearrange) && m_pView)
        m_pView->Arrange(nullptr);
    if (nFlags & kRemoveRebuild)
    {
        QvSmartPtr<CProductStructure> structure = OpenAs<CProductStructure>(m_pProject->ProductStructureID);
        if (structure && !structure->IsEmpty())
        {
            if (pContext)
                m_pProject->RebuildProductStructure(pContext);
            else
            {
                // A report of its own whose records are not shown.
                CReport hidden;
                CKestrinContex local;
                local.m_pProject = m_pProject.get();
                local.m_pReport = &hidden;
                m_pProject->RebuildProductStructure(&local);
            }
        }
    }
    return nCount;
}

int CPressyardDoc::PurgeUnreferencedDrawingDocs()
{
    int nResult = 0;
    QvSmartPtr<CProductStructure> structure = OpenAs<CProductStructure>(m_pProject->ProductStructureID);
    std::list<CInforDbObjectID>& documents = m_pProject->DrawingDocList;
    for (auto it = documents.begin(); it != documents.end();)
    {
        QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(*it, QvDw::eWrite);
        if (!document)
        {
            ++it;
            continue;
        }
        std::vector<CInforDbObjectID>& viewPorts = *document->GetViewPorts();
        std::vector<CInforDbObjectID> kept;
        for (const CInforDbObjectID& viewPortId : viewPorts)
        {
            QvSmartPtr<CViewPort> viewPort = OpenAs<CViewPort>(viewPortId);
            bool bKeep = false;
            if (viewPort)
            {
                if (m_pView)
                {
                    for (const CInforDbObjectID& id : m_pView->ArrangedWindows())
                    {
                        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id);
                        if (window && window->IsReferenced(viewPort.Get()))
                        {
                            bKeep = true;
                            break;
                        }
                    }
                }
                bKeep = bKeep || (structure && structure->IsReferenced(viewPort.Get()));
            }
            if (bKeep)
                kept.push_back(viewPortId);
            else
            {
                if (viewPort)
                {
                    m_pProject->RemoveInforObject(viewPortId);
                    nResult = 1;
                }
            }
        }
        if (kept.empty())
        {
            m_pProject->RemoveInforObject(*it);
            it = documents.erase(it);
            continue;
        }
        viewPorts = kept;
        ++it;
    }
    m_pProject->Purge();
    return nResult;
}

bool CPressyardDoc::FillPropertySummary(DrawingPropertySummary* pOut)
{
    if (!m_pView)
        return false;
    const std::list<CInforDbObjectID> selection = m_pView->Selection();
    const std::list<CInforDbObjectID>& checked = m_pProject->m_CheckedDrawingWindows;
    if (selection.empty() && checked.empty())
    {
        m_pHost->ShowPropertySummary(nullptr);
        return false;
    }
    // The selection first, its first window the reference; the checked windows are compared as well.
    std::vector<QvSmartPtr<CDrawingWindow>> windows;
    for (const std::list<CInforDbObjectID>* pList : {&selection, &checked})
    {
        for (const CInforDbObjectID& id : *pList)
            windows.push_back(OpenAs<CDrawingWindow>(id));
    }
    DrawingPropertySummary summary;
    if (!SummarizeDrawingWindows(windows, kTolerance, summary))
    {
        m_pHost->ShowPropertySummary(nullptr);
        return false;
    }
    m_pHost->ShowPropertySummary(&summary);
    if (pOut)
        *pOut = summary;
    return true;
}

int CPressyardDoc::ResetTaskTree(CPressyardDoc* pDocument)
{
    if (pDocument)
        pDocument->Host().FillTaskTree(nullptr, 1);
    return 0;
}
