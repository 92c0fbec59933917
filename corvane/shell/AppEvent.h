#pragma once

#include "morrowfen/objectmodel/QvObject.h"

#include <QDateTime>
#include <QString>

// The data of one logged page: its key, file, content digest (MD5, 32 hexadecimal characters) and size
// in tenths of a millimetre (A4 landscape until set). Counted; destroyed through Release.
class CDrawingEventData : public QvObject
{
    QV_DECLARE_DYNCREATE(CDrawingEventData)

public:
    QString m_strDataKey;
    QString m_strFullPath;
    QString m_strHash;
    // The invoice's identity as the task file stores it and the task's name; empty where unknown.
    QString m_strInvoice;
    QString m_strTaskName;
    int m_nDrawingLength = 4200;
    int m_nDrawingWidth = 2970;
    // The printer queue that printed the page; empty for files.
    QString m_strQueue;
    // The page's scale as printed and its quarter turn; 0 where unknown.
    double m_dScale = 0.0;
    bool m_bTurned = false;
    // The sheets of paper and pages (sides) of the page's whole job as printed, copies counted; 0 where
    // unknown.
    int m_nJobSheets = 0;
    int m_nJobPages = 0;
    // The same on every page of one job; empty where unknown.
    QString m_strJob;
    // The invoice's seller; empty where not read.
    QString m_strSellerName;
    QString m_strSellerTaxId;
    // The page of the invoice's file, from 1; 0 where unknown.
    int m_nPage = 0;
};

// One row of the print log. The event time is an instant; page logging takes the current UTC time.
// Counted; destroyed through Release.
class CAppEvent : public QvObject
{
    QV_DECLARE_DYNCREATE(CAppEvent)

public:
    // A new counted reference, null when the event has no drawing data.
    QvSmartPtr<CDrawingEventData> GetDrawingData() const { return m_pDrawingData; }
    void SetDrawingData(CDrawingEventData* pData) { m_pDrawingData = pData; }

    int m_nID = 0;
    int m_nEventLevel = 0;
    QDateTime m_EventTime;
    QString m_strEventIP;
    QString m_strEventComputer;
    QString m_strEventUser;
    int m_nEventType = 0;

private:
    QvSmartPtr<CDrawingEventData> m_pDrawingData;
};
