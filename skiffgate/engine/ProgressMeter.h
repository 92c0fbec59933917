#pragma once

#include <QString>

#include <mutex>

// The progress interface of the update engine's long operations.
class CHostAppProgressMeter
{
public:
    virtual ~CHostAppProgressMeter() = default;
    virtual void Start(const QString* pText) = 0;
    virtual void Stop() = 0;
    virtual void MeterProgress() = 0;
    virtual int SetLimit(int n) = 0;
    virtual void SetPrefix(const QString& strText) = 0;
    virtual int ShowMeter(bool bShow) = 0;
    virtual void SetText1(const QString& strText) = 0;
    virtual void SetText2(const QString& strText) = 0;
    virtual void SetText3(const QString& strText) = 0;
    virtual int CanContinue() = 0;
};

// The state of the progress dialog without its widgets: total, position, last percentage, the hidden and
// go-on flags, all under one recursive lock, since the transport's thread steps it while the
// user-interface thread may re-enter from a pumped message. The dialog derives from it and paints what the
// hooks hand it.
class CProgressBarModel
{
public:
    virtual ~CProgressBarModel() = default;

    void BeginTask(const QString& strText);
    void EndTask();
    void StepIt();
    void SetTotal(int n);
    void SetHidden(bool bHidden);
    bool IsHidden() const;
    void SetText(int nControl, const QString& strText);
    // Show or hide the window; answers whether it was visible before.
    virtual int ShowWindow(bool bShow) = 0;
    void SetGoOn(bool bGoOn);
    bool GoOn() const;
    int Total() const;
    int Position() const;

    static constexpr int kTaskLine = 1001;
    static constexpr int kDetailLine = 1002;
    static constexpr int kSideLine = 1003;

protected:
    // The bar's new percentage; the dialog shows it and lets pending events run.
    virtual void OnPercent(int nPercent) = 0;
    virtual void OnText(int nControl, const QString& strText) = 0;

private:
    mutable std::recursive_mutex m_lock;
    int m_nTotal = 100;
    int m_nPosition = 0;
    int m_nLastPercent = 0;
    bool m_bHidden = false;
    bool m_bGoOn = false;
};

// The engine's progress meter: drives a progress dialog, counting nested operations so that only the
// outermost one shows texts and steps. Owned by the launcher's entry; the dialog is not owned unless
// handed over with bOwn.
class CUpdProgressMeter : public CHostAppProgressMeter
{
public:
    CUpdProgressMeter() = default;
    ~CUpdProgressMeter() override;

    void SetDialog(CProgressBarModel* pDialog, bool bOwn = false);
    CProgressBarModel* Dialog() const { return m_pDialog; }

    void Start(const QString* pText) override;
    void Stop() override;
    void MeterProgress() override;
    int SetLimit(int n) override;
    void SetPrefix(const QString& strText) override;
    int ShowMeter(bool bShow) override;
    void SetText1(const QString& strText) override;
    void SetText2(const QString& strText) override;
    void SetText3(const QString& strText) override;
    int CanContinue() override;

    int Nesting() const { return m_nCounter; }

private:
    void SetText(int nControl, const QString& strText);

    CProgressBarModel* m_pDialog = nullptr;
    bool m_bOwnDialog = false;
    QString m_strPrefix;
    QString m_strComposed;
    int m_nCounter = -1;
};

// The transport's progress call-backs: they forward to the meter given, and do nothing without one.
void TransferProgressStart(CHostAppProgressMeter* pMeter, const QString& strText);
void TransferProgressStop(CHostAppProgressMeter* pMeter);
void TransferProgressStep(CHostAppProgressMeter* pMeter);
int TransferProgressSetLimit(CHostAppProgressMeter* pMeter, int n);
