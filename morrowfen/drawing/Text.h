#pragma once

#include "morrowfen/objectmodel/DwRect.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "orrery/kernel/Extents.h"

#include <QString>

// One piece of text found on a page: anchor, baseline direction, height, alignment codes as the reader
// gives them, contents and the box it covers. File readers make texts; the table filters keep copies. As
// a persistent object it stores only its base part. The source object is the reader's and is never used
// here.
class CText : public CInforObject
{
    QV_DECLARE_DYNCREATE(CText)

public:
    CText() = default;
    CText(const DwPoint& ptAttach, const QString& strContents, double dHeight, char cHAlign, char cVAlign);
    // A new unbound object with the same fields.
    CText(const CText& other);
    // Copies the fields and the persistent part.
    CText& operator=(const CText& other);

    DwPoint& GetAttachPoint() { return m_ptAttach; }
    const DwPoint& GetAttachPoint() const { return m_ptAttach; }
    void SetAttachPoint(const DwPoint& pt) { m_ptAttach = pt; }
    DwPoint& GetXDirect() { return m_ptXDirect; }
    const DwPoint& GetXDirect() const { return m_ptXDirect; }
    void SetXDirect(const DwPoint& pt) { m_ptXDirect = pt; }
    double GetHeight() const { return m_dHeight; }
    void SetHeight(double dHeight) { m_dHeight = dHeight; }
    char GetHAlignMode() const { return m_cHAlign; }
    void SetHAlignMode(char cMode) { m_cHAlign = cMode; }
    char GetVAlignMode() const { return m_cVAlign; }
    void SetVAlignMode(char cMode) { m_cVAlign = cMode; }
    const QString& GetContents() const { return m_strContents; }
    int SetContents(const QString& strContents)
    {
        m_strContents = strContents;
        return 1;
    }
    CExtents GetBoundingBox() const { return m_box; }
    void SetBoundingBox(const CExtents& box) { m_box = box; }
    void* GetSourceObj() const { return m_pSourceObj; }
    void SetSourceObj(void* pSource) { m_pSourceObj = pSource; }

private:
    void CopyFields(const CText& other);

    DwPoint m_ptAttach;
    double m_dHeight = 0.0;
    DwPoint m_ptXDirect;
    char m_cHAlign = 0;
    char m_cVAlign = 0;
    QString m_strContents;
    CExtents m_box;
    void* m_pSourceObj = nullptr;
};
