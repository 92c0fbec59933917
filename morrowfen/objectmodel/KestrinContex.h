#pragma once

#include "morrowfen/objectmodel/QvCodes.h"

#include <QString>

class CDrawingDoc;
class CInforProject;
class CReport;

// The progress display that the host implements. Protocol: Start, SetLimit, MeterProgress once per step,
// Stop at the end (also when the work ends early).
class CHostAppProgressMeter
{
public:
    virtual ~CHostAppProgressMeter() = default;
    virtual void Start(const QString& strTitle) = 0;
    virtual void Stop() = 0;
    virtual void MeterProgress() = 0;
    virtual void SetLimit(int nCount) = 0;
    virtual void SetPrefix(const QString& strText) = 0;
};

// The context of one long operation: the project it works in, the report and meter that listen (each may
// be null), an owned text buffer, the host's task-file state and a status (QvStatus: NotRun at
// first, Cancelled once cancelled, Success). Made on the stack of the operation's starter; the fields are set
// directly.
class CKestrinContex
{
public:
    CKestrinContex() = default;
    CKestrinContex(const CKestrinContex&) = default;
    CKestrinContex& operator=(const CKestrinContex&) = default;
    virtual ~CKestrinContex() = default;

    // Non-zero when the user asked to cancel; the host's context answers for its worker.
    virtual int IsSignaledCancel() { return 0; }
    // Destroys the report and the meter and clears their pointers, and empties the buffer. Only for a
    // context that owns its report and meter.
    virtual void Clear();

    CInforProject* m_pProject = nullptr;
    CReport* m_pReport = nullptr;
    CHostAppProgressMeter* m_pProgressMeter = nullptr;
    // A value, so that copies of a context never free one buffer twice.
    QString m_strBuffer;
    void* m_pFileState = nullptr;
    int m_nStatus = QvStatus::NotRun;
};

// A file reader: builds a drawing document in the context's project from a file, or returns null.
// Readers register a factory for their class name with the reader registry.
class CFileAcceptHelper
{
public:
    virtual ~CFileAcceptHelper() = default;
    virtual void SetUseInMultythread(int) {}
    virtual CDrawingDoc* AcceptFile(const QString& strPath, CKestrinContex* pContext) = 0;
};

// Extension points offered to readers; nothing in the system implements or calls them.
class CAbstractPreview
{
public:
    virtual ~CAbstractPreview() = default;
};

class CInforUpdateHelper
{
};

// Progress functions for readers that hold a meter pointer from a context; each does nothing for a null
// meter.
extern "C"
{
    void Start(CHostAppProgressMeter* pMeter, const char16_t* lpszTitle);
    void Stop(CHostAppProgressMeter* pMeter);
    void MeterProgress(CHostAppProgressMeter* pMeter);
    void SetLimit(CHostAppProgressMeter* pMeter, int nCount);
    void SetPrefix(CHostAppProgressMeter* pMeter, const char16_t* lpszText);
}
