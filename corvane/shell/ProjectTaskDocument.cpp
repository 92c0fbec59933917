/*
 * Creates, loads, saves and extends a task document around the one project it owns. Opening fills
 * a separate project and swaps it in only once the load has passed, so a failed open leaves the
 * current task as it was. Loading, saving and reading a drawing each get a fresh context that
 * carries the project and the report; after a load or save, status -5 in it means failure. Until a
 * project exists, saving and adding do nothing and the counts are 0.
 */
#include "corvane/shell/ProjectTaskDocument.h"
#include "corvane/shell/PressyardTaskDocument.h"

#include "corvane/shell/ErrorWarningCode.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvObject.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"

#include <QFileInfo>

namespace
{
// Shared by all documents of the process and raised for each new task, so the first is titled
// "Task1" and a number is not used twice.
int g_nUntitledCounter = 0;

QString CodeText(int nCode)
{
    return CSharedGlobals::GlobalStringFromErrorWarningCode(nCode);
}
} // namespace

std::unique_ptr<CTaskDocument> CreateTaskDocument()
{
    return std::make_unique<CPressyardTaskDocument>();
}

CProjectTaskDocument::CProjectTaskDocument() = default;

CProjectTaskDocument::~CProjectTaskDocument() = default;

bool CProjectTaskDocument::OnNewDocument(CReport& report)
{
    m_pProject = std::make_unique<CPressyardProject>();
    m_pProject->m_pDocument = this;
    m_strPathName.clear();
    m_nUntitled = ++g_nUntitledCounter;
    if (m_pProject->InitNewTask() < 0)
        // The task is still usable: its lists exist, only the product structure lacks its columns.
        report.addRecord(-1, QStringLiteral("CPressyardProject::InitNewTask"));
    m_bModified = false;
    return true;
}

bool CProjectTaskDocument::OnOpenDocument(const QString& strPath, CReport& report)
{
    const QFileInfo info(strPath);
    if (!info.isFile())
    {
        report.addRecord(37, CodeText(37), strPath);
        return false;
    }
    auto pProject = std::make_unique<CPressyardProject>();
    pProject->m_pDocument = this;
    CKestrinContex context;
    context.m_pProject = pProject.get();
    context.m_pReport = &report;
    context.m_nStatus = 0;
    try
    {
        pProject->Load(info.absoluteFilePath(), &context);
    }
    catch (const QvError& error)
    {
        const int nCode = static_cast<int>(error.Code());
        report.addRecord(nCode, CodeText(nCode), strPath);
        return false;
    }
    // Load can also fail without throwing, by leaving -5 in the status. Code 2 is added only to an
    // empty report; a record already there stands as the explanation.
    if (context.m_nStatus == -5)
    {
        if (report.nRecords() == 0)
            report.addRecord(2, CodeText(2), strPath);
        return false;
    }
    // The former project is destroyed here, so raw pointers to it end with this line.
    m_pProject = std::move(pProject);
    m_strPathName = info.absoluteFilePath();
    m_bModified = false;
    return true;
}

bool CProjectTaskDocument::OnSaveDocument(const QString& strPath, CReport& report)
{
    if (!m_pProject)
        return false;
    CKestrinContex context;
    context.m_pProject = m_pProject.get();
    context.m_pReport = &report;
    context.m_nStatus = 0;
    m_pProject->Save(strPath, &context);
    if (context.m_nStatus == -5)
        return false;
    // Reached only when the save did not fail: otherwise the former path, and with it the title,
    // and the modified flag stay.
    m_strPathName = QFileInfo(strPath).absoluteFilePath();
    m_bModified = false;
    return true;
}

QString CProjectTaskDocument::GetTitle() const
{
    // Only the last suffix is dropped: "/a/plan.v2.qzt" gives "plan.v2".
    if (!m_strPathName.isEmpty())
        return QFileInfo(m_strPathName).completeBaseName();
    return QStringLiteral("Task%1").arg(m_nUntitled);
}

int CProjectTaskDocument::AddFile(const QString& strPath, CReport& report)
{
    if (!m_pProject)
        return 0;
    if (QFileInfo(strPath).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) != 0)
    {
        report.addRecord(2, CodeText(2), strPath);
        return 0;
    }
    CKestrinContex context;
    context.m_pProject = m_pProject.get();
    context.m_pReport = &report;
    context.m_nStatus = 0;
    CPDFFileAcceptHelper reader;
    CDrawingDoc* pDocument = reader.AcceptFile(strPath, &context);
    if (!pDocument)
        return 0;
    AddLoadedDrawingDoc(pDocument, QString());
    return 1;
}

void CProjectTaskDocument::AddLoadedDrawingDoc(CDrawingDoc* pDocument, const QString&)
{
    if (!m_pProject || !pDocument)
        return;
    // The list takes the object id, not the pointer, and is not searched first: a document added
    // twice is listed and counted twice.
    m_pProject->DrawingDocList.push_back(pDocument->ObjectId());
    m_bModified = true;
}

int CProjectTaskDocument::DocumentCount() const
{
    return m_pProject ? static_cast<int>(m_pProject->DrawingDocList.size()) : 0;
}

int CProjectTaskDocument::WindowCount() const
{
    return m_pProject ? static_cast<int>(m_pProject->DrawingWindowList.size()) : 0;
}
