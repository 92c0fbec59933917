#pragma once

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"

#include <QString>

// A set of progress bars that several meters share (the multi-task progress dialog). Any thread may call
// it; the set serialises its bars itself.
class CProgressBarSet
{
public:
    virtual ~CProgressBarSet() = default;
    // The bar taken: wanted when it is free, else the first free one; -1 when every bar is in use.
    virtual int TakeBar(int nWanted, const QString& strText) = 0;
    virtual void FreeBar(int nIndex) = 0;
    virtual void StepBar(int nIndex) = 0;
    virtual void SetBarRange(int nIndex, int nLimit) = 0;
};

// The host's progress meter: shows progress in one bar of a bar set, or, without one, in the main window's
// status bar through sent messages. Only the outermost Start/Stop pair and the calls between them at that
// level show anything. Used as a local object by the thread that runs the work.
class CKestrinProgressMeter : public CHostAppProgressMeter
{
public:
    explicit CKestrinProgressMeter(CProgressBarSet* pBars = nullptr) : m_pBars(pBars) {}

    void Start(const QString& strTitle) override;
    void Stop() override;
    void MeterProgress() override;
    void SetLimit(int nCount) override;
    void SetPrefix(const QString& strText) override { m_strPrefix = strText; }

    int BarIndex() const { return m_nBarIndex; }
    int Depth() const { return m_nDepth; }

private:
    CProgressBarSet* m_pBars;
    QString m_strPrefix;
    int m_nBarIndex = -1;
    int m_nDepth = -1;
};

// The host's report: Flush shows the records in the main window's output pane and empties the report.
class CKestrinReport : public CReport
{
public:
    void Flush() override;
};

// How CKestrinReport::Flush reaches the main window's output pane; the main frame installs it.
void SetReportShower(void (*pfn)(const CReport*));
