/*
 * Asks the launcher's questions on screen and turns the answers into plain results. CLaunchPrompt
 * builds each box or notice on the stack, runs it with exec and returns only once it is closed. In
 * the notice the update button and a click on the second line both end in accept, which opens the
 * notice's address and then closes with Accepted. The web label opens the maker's site and leaves
 * the notice standing.
 */
#include "skiffgate/ui/UpdateNoticeDlg.h"

#include "skiffgate/config/ResultCodes.h"
#include "skiffgate/engine/ProgressMeter.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
// The id becomes the object name, which is how Control finds the label later. Plain text keeps
// markup in a notice from being rendered. With nPoints 0 the font size stays the default one.
QLabel* MakeLabel(QWidget* pParent, int nId, const QString& strText, const QString& strColour, int nPoints)
{
    auto* pLabel = new QLabel(strText, pParent);
    pLabel->setObjectName(QString::number(nId));
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setWordWrap(true);
    QString strStyle = QStringLiteral("color: %1;").arg(strColour);
    if (nPoints > 0)
        strStyle += QStringLiteral(" font-size: %1pt;").arg(nPoints);
    pLabel->setStyleSheet(strStyle);
    return pLabel;
}
} // namespace

CChkUpdOl::CChkUpdOl(const CUpdateNotice& notice, const QString& strPhone, const QString& strWebSite,
                     QWidget* pParent)
    : QDialog(pParent), m_notice(notice), m_strWebSite(strWebSite)
{
    setWindowTitle(LoadResString(138, QStringLiteral("tips")));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-software-update")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setMinimumSize(574, 260);

    auto* pName = MakeLabel(this, kIdName, notice.m_strName, QStringLiteral("black"), 15);
    auto* pLine1 = MakeLabel(this, kIdLine1, notice.m_strLine1, QStringLiteral("black"), 10);
    m_pLine2 = MakeLabel(this, kIdLine2, notice.m_strLine2, QStringLiteral("rgb(0, 238, 0)"), 10);
    auto* pLine3 = MakeLabel(this, kIdLine3, notice.m_strLine3, QStringLiteral("black"), 10);
    auto* pPhone = MakeLabel(this, kIdPhone, strPhone, QStringLiteral("rgb(0, 0, 225)"), 0);
    // Only the host is shown, while a click opens the whole address. The address needs its scheme:
    // without one QUrl finds no host and the label stays blank.
    m_pWeb = MakeLabel(this, kIdWeb, QUrl(strWebSite).host(), QStringLiteral("rgb(0, 0, 225)"), 0);
    for (QLabel* pClickable : {m_pLine2, m_pWeb})
    {
        pClickable->setCursor(Qt::PointingHandCursor);
        // A QLabel has no clicked signal, so eventFilter watches for the mouse release instead.
        pClickable->installEventFilter(this);
    }
    m_pNoRemind = new QCheckBox(QStringLiteral("不在提示此版本更新"), this);
    m_pNoRemind->setObjectName(QString::number(kIdNoRemind));
    connect(m_pNoRemind, &QCheckBox::toggled, this, [this](bool bOn) { m_nNoRemind = bOn ? 1 : 0; });
    auto* pUpdate = new QPushButton(QStringLiteral("更新"), this);
    // The buttons follow the same naming as the labels, so Control(1) and Control(2) find them.
    pUpdate->setObjectName(QStringLiteral("1"));
    pUpdate->setDefault(true);
    auto* pGiveUp = new QPushButton(QStringLiteral("放弃"), this);
    pGiveUp->setObjectName(QStringLiteral("2"));
    // accept is virtual, so this connection reaches the override below and the address is opened.
    connect(pUpdate, &QPushButton::clicked, this, &QDialog::accept);
    connect(pGiveUp, &QPushButton::clicked, this, &QDialog::reject);

    auto* pSide = new QVBoxLayout;
    pSide->addStretch();
    pSide->addWidget(pPhone);
    pSide->addWidget(m_pWeb);
    auto* pTexts = new QVBoxLayout;
    for (QWidget* p : {static_cast<QWidget*>(pName), static_cast<QWidget*>(pLine1),
                       static_cast<QWidget*>(m_pLine2), static_cast<QWidget*>(pLine3)})
        pTexts->addWidget(p);
    auto* pTop = new QHBoxLayout;
    pTop->addLayout(pTexts, 3);
    pTop->addLayout(pSide, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pNoRemind);
    pButtons->addStretch();
    pButtons->addWidget(pGiveUp);
    pButtons->addWidget(pUpdate);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addLayout(pButtons);
}

// Searches nested children as well; an id that no widget carries gives null.
QWidget* CChkUpdOl::Control(int nId) const
{
    return findChild<QWidget*>(QString::number(nId));
}

void CChkUpdOl::Open(const QString& strUrl) const
{
    if (m_opener)
        m_opener(strUrl);
    else
        QDesktopServices::openUrl(QUrl(strUrl));
}

void CChkUpdOl::accept()
{
    Open(m_notice.m_strUrl);
    QDialog::accept();
}

bool CChkUpdOl::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::MouseButtonRelease)
    {
        if (pObject == m_pLine2)
        {
            accept();
            // True ends the handling here, so the label does not see the release.
            return true;
        }
        if (pObject == m_pWeb)
        {
            Open(m_strWebSite);
            return true;
        }
    }
    return QDialog::eventFilter(pObject, pEvent);
}

bool CLaunchPrompt::Ask(int, const QString& strText, bool bRetry)
{
    // The affirmative button is also the value compared with below. Cancel, Escape and closing the
    // box all give false.
    const auto yes = bRetry ? QMessageBox::Retry : QMessageBox::Ok;
    QMessageBox box(QMessageBox::Question, LoadResString(138, QStringLiteral("tips")), strText,
                    yes | QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == yes;
}

// Nothing is handed back, so the caller goes on in the same way whichever button closed the box.
void CLaunchPrompt::Message(int nId, const QString& strText, const QString& strCaption)
{
    QMessageBox box(nId == 121 ? QMessageBox::Critical : QMessageBox::Information, strCaption, strText,
                    nId == 132 ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.exec();
}

void CLaunchPrompt::PrepareMeter(bool bShow)
{
    if (!m_pMeter)
        return;
    // The three lines are emptied before the meter is shown, so that texts of an earlier step do
    // not appear again.
    m_pMeter->SetText1(QString());
    m_pMeter->SetText2(QString());
    m_pMeter->SetText3(QString());
    m_pMeter->ShowMeter(bShow);
}

bool CLaunchPrompt::ShowNotice(const CUpdateNotice& notice, bool& bNoRemind)
{
    CChkUpdOl dlg(notice, m_strPhone, m_strWebSite);
    const bool bUpdate = dlg.exec() == QDialog::Accepted;
    // Read on both outcomes: the user can decline the update and silence this version at once.
    bNoRemind = dlg.NoRemindFlag() != 0;
    return bUpdate;
}
