#pragma once

#include "skiffgate/engine/ProgressMeter.h"
#include "skiffgate/launcher/LaunchController.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;

// The update notice: the product's name, the current and the newest version, what to do, the maker's
// telephone line and web address, "更新" and "放弃", and a box that silences this version. Topmost and
// modal. Addresses are only ever opened by the desktop, never run.
class CChkUpdOl : public QDialog
{
public:
    // Control ids of the notice.
    enum : int
    {
        kIdName = 1003,
        kIdLine1 = 1004,
        kIdWeb = 1005,
        kIdNoRemind = 1006,
        kIdPhone = 1007,
        kIdLine2 = 1008,
        kIdLine3 = 1009,
    };

    CChkUpdOl(const CUpdateNotice& notice, const QString& strPhone, const QString& strWebSite,
              QWidget* pParent = nullptr);

    // The state of "不在提示此版本更新" (0 or 1).
    int NoRemindFlag() const { return m_nNoRemind; }
    QWidget* Control(int nId) const;

    // Opens addresses; the desktop's handler unless replaced (tests record them).
    void SetOpener(std::function<void(const QString&)> opener) { m_opener = std::move(opener); }

    void accept() override;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void Open(const QString& strUrl) const;

    CUpdateNotice m_notice;
    QString m_strWebSite;
    int m_nNoRemind = 0;
    QCheckBox* m_pNoRemind = nullptr;
    QLabel* m_pLine2 = nullptr;
    QLabel* m_pWeb = nullptr;
    std::function<void(const QString&)> m_opener;
};

// The launcher's questions as message boxes, the engine's progress dialog and the update notice.
class CLaunchPrompt : public ILaunchPrompt
{
public:
    CLaunchPrompt(CHostAppProgressMeter* pMeter, QString strPhone, QString strWebSite)
        : m_pMeter(pMeter), m_strPhone(std::move(strPhone)), m_strWebSite(std::move(strWebSite))
    {
    }

    bool Ask(int nId, const QString& strText, bool bRetry) override;
    void Message(int nId, const QString& strText, const QString& strCaption) override;
    void PrepareMeter(bool bShow) override;
    bool ShowNotice(const CUpdateNotice& notice, bool& bNoRemind) override;

private:
    CHostAppProgressMeter* m_pMeter;
    QString m_strPhone;
    QString m_strWebSite;
};
