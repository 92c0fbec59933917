#pragma once

#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <QString>

#include <list>
#include <string>
#include <vector>

class CDrawingWindow;
class CInforKestrinConfig;
class CInforTableConfig;

// One source file read into a project (an invoice PDF): its full path, the MD5 digest of its content
// (computed on demand) and its pages as viewports in reading order. The reader that made it derives from it
// to read the file again; the document holds ids only, the project owns the viewports. Used by one thread
// at a time: the loading worker, then the user-interface thread.
class CDrawingDoc : public CInforObject
{
    QV_DECLARE_DYNCREATE(CDrawingDoc)

public:
    CDrawingDoc() = default;
    CDrawingDoc(const CDrawingDoc& other);
    CDrawingDoc& operator=(const CDrawingDoc& other);

    std::vector<CInforDbObjectID>* GetViewPorts() { return &m_viewPorts; }
    const std::vector<CInforDbObjectID>* GetViewPorts() const { return &m_viewPorts; }
    // Appends, or with bReadingOrder inserts by the lower-left corners: rows from the top down (within 2.0
    // drawing units a row), left to right within a row. An id without an object adds nothing; an object of
    // another class throws QvErrorNotThatKindOfClass.
    void AddViewPort(CInforDbObjectID viewPort, int bReadingOrder);
    const QString& GetFileName() const { return m_strFullPath; }
    void SetFileName(const QString& strPath) { m_strFullPath = strPath; }
    // The stored digest, computed from the file first when bRecompute is set or none is stored (empty
    // when the file cannot be read).
    const QString& GetHashValue(int bRecompute);
    void GetHashValue(std::wstring& strOut, int bRecompute);
    void SetHashValue(const QString& strHash) { m_strHash = strHash; }
    // Whether the digest is known already (GetHashValue would not compute it now).
    bool HasHashValue() const { return !m_strHash.isEmpty(); }
    // Who the invoice in the file is, as its reader found it; unknown when nothing could be read.
    const DwInvoiceIdentity& GetInvoiceIdentity() const { return m_identity; }
    void SetInvoiceIdentity(const DwInvoiceIdentity& identity) { m_identity = identity; }

    // One new window per viewport, in list order; the caller owns them.
    void CreateDefaultDrawingWindow(std::list<CDrawingWindow*>& out, int bInMillimetres);
    // The smallest of 0 and the viewports' results; stops when the context is cancelled
    // (QvStatus::Cancelled).
    int DigInformation(int nMode, CInforKestrinConfig* pConfig, CKestrinContex* pContext);
    // Each viewport's PrepareInformation.
    void PrepareInformation();
    int Sign(int nMode, CInforTableConfig* pTable, const QString& strText, CKestrinContex* pContext);
    void ClearInforTables(CKestrinContex* pContext);

    void AssignHandle(CInforProject* pProject, int bRenew) override;
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    // For readers: read the source file again (the base does nothing) and its plot style.
    virtual int LoadDoc(CKestrinContex* pContext);
    virtual QString GetPlotStyle() { return QString(); }
    virtual void SetPlotStyle(const QString&) {}

private:
    std::vector<CInforDbObjectID> m_viewPorts;
    QString m_strFullPath;
    QString m_strHash;
    DwInvoiceIdentity m_identity;
};
