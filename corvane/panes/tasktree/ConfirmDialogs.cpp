/*
 * Small modal dialogs that ask the user something about drawings before an action goes ahead: copy
 * count, output kinds, the CAD notice and two remove confirmations. The caller presets public
 * fields where there are any, runs the dialog, and reads the fields back after an accepting close.
 * Each dialog moves its answers out of the widgets in its accept() override, so a rejected dialog
 * stores no answer from its check boxes. The remove dialogs write to the shared CRemoveAnswers
 * statics instead of their own fields, and the CAD notice keeps its "do not show" choice in the
 * registry through WriteShowCadDlg.
 */
#include "corvane/panes/tasktree/ConfirmDialogs.h"

#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/ThemeIcon.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "platform/registry/RegKey.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>

namespace
{
// The accepting button (the default) and the rejecting one, wired to the dialog.
QDialogButtonBox* AcceptRejectButtons(QDialog* pDlg, const QString& strAccept, const QString& strReject)
{
    // The box and its buttons belong to the dialog, so no caller deletes them.
    auto* pButtons = new QDialogButtonBox(pDlg);
    pButtons->addButton(strAccept, QDialogButtonBox::AcceptRole)->setDefault(true);
    pButtons->addButton(strReject, QDialogButtonBox::RejectRole);
    // QDialog::accept is virtual, so a click on the accepting button runs the accept() override of
    // the derived dialog, which is where the answers are stored. Connecting to a non-virtual slot
    // would close the dialog without them.
    QObject::connect(pButtons, &QDialogButtonBox::accepted, pDlg, &QDialog::accept);
    QObject::connect(pButtons, &QDialogButtonBox::rejected, pDlg, &QDialog::reject);
    return pButtons;
}

// The key path below the current user's root that ReadShowCadDlg and WriteShowCadDlg share. Both
// must go through here, or a written value would not be found again.
QString ConfigSection()
{
    QString strRoot;
    GetFullRegistryBrelmontSoftRoot(strRoot, false);
    return strRoot + QStringLiteral("\\Profiles\\Default\\Config");
}

const QString kShowCadDlg = QStringLiteral("ShowCadDlg");

QIcon ThemeIcon(const QString& strName)
{
    return QvThemeIcon(strName);
}

QString ProductName()
{
    return QString::fromUtf16(CorvaneNames::kProductName);
}
} // namespace

// Every failure falls back to 1: a missing key, a missing value, or text that is not a whole
// number. The notice therefore stays on until a readable value says otherwise.
int ReadShowCadDlg()
{
    QvRegKey key;
    QvRegValue value;
    if (key.Open(QvRegRoot::CurrentUser, ConfigSection()) != kRegOk ||
        key.QueryValue(kShowCadDlg, value) != kRegOk)
        return 1;
    // A number value is taken as it is, the form WriteShowCadDlg stores. Another type is tried as
    // text, so a text value of "0" also turns the notice off.
    if (value.m_eType == QvRegType::DWord)
        return static_cast<int>(value.m_nDWord);
    int nValue = 1;
    return QvNumber::WholeInt(value.m_strText, nValue) ? nValue : 1;
}

// Create is used rather than Open because the section may not exist yet. The result is true only
// when both the key and the value were written.
bool WriteShowCadDlg(int nValue)
{
    QvRegKey key;
    return key.Create(QvRegRoot::CurrentUser, ConfigSection()) == kRegOk &&
           key.SetDWORDValue(kShowCadDlg, static_cast<uint32_t>(nValue)) == kRegOk;
}

// ---- copies

CDrawingPrintCopyNumDlg::CDrawingPrintCopyNumDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("Dialog387"));
    setWindowTitle(QStringLiteral("打印份数"));
    auto* pLabel = new QLabel(QStringLiteral("设置份数(&C)："), this);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("1571"));
    // The buddy makes the label's &C shortcut move the focus to the edit field.
    pLabel->setBuddy(m_pEdit);
    // The filter lets the dialog see Up and Down before the line edit does; eventFilter turns them
    // into spin steps.
    m_pEdit->installEventFilter(this);
    auto* pUp = new QToolButton(this);
    pUp->setObjectName(QStringLiteral("1572up"));
    pUp->setArrowType(Qt::UpArrow);
    auto* pDown = new QToolButton(this);
    pDown->setObjectName(QStringLiteral("1572down"));
    pDown->setArrowType(Qt::DownArrow);
    connect(pUp, &QToolButton::clicked, this, [this] { OnSpin(1); });
    connect(pDown, &QToolButton::clicked, this, [this] { OnSpin(-1); });
    auto* pSpin = new QVBoxLayout;
    pSpin->setSpacing(0);
    pSpin->addWidget(pUp);
    pSpin->addWidget(pDown);

    auto* pPictures = new QHBoxLayout;
    for (const char* pszIcon : {"document-print", "edit-copy"})
    {
        auto* pPicture = new QLabel(this);
        pPicture->setPixmap(ThemeIcon(QString::fromLatin1(pszIcon)).pixmap(32, 32));
        pPictures->addWidget(pPicture);
    }
    auto* pRow = new QHBoxLayout;
    pRow->addLayout(pPictures);
    pRow->addWidget(pLabel);
    pRow->addWidget(m_pEdit);
    pRow->addLayout(pSpin);

    auto* pButtons = AcceptRejectButtons(this, QStringLiteral("确定"), QStringLiteral("取消"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pRow);
    pLayout->addWidget(pButtons);
}

// Fills the edit from the caller's presets. It has to run after the caller has set m_nCopyNum and
// m_bMixed, which is why the constructor does not call it. A mixed selection shows "*" in place of
// a number.
int CDrawingPrintCopyNumDlg::OnInitDialog()
{
    m_bInitialised = true;
    m_pEdit->setText(m_bMixed ? QStringLiteral("*") : QString::number(m_nCopyNum));
    return 1;
}

void CDrawingPrintCopyNumDlg::showEvent(QShowEvent* pEvent)
{
    // A caller may run OnInitDialog itself before showing the dialog. The flag keeps a later show
    // from running it again and overwriting text typed meanwhile.
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(pEvent);
}

bool CDrawingPrintCopyNumDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pEdit && pEvent->type() == QEvent::KeyPress)
    {
        // Only the key is compared, not the modifiers, and an auto-repeated press arrives as a
        // further KeyPress, so holding the key keeps stepping.
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Up || nKey == Qt::Key_Down)
        {
            OnSpin(nKey == Qt::Key_Up ? 1 : -1);
            // Returning true ends the event here; the line edit does not get the key as well.
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

// Steps from the number in the edit, not from the last stored count, so typed text counts at once:
// with 5 typed, Up gives 6. Text that is not a whole number, such as "*", brings the message and
// then steps from the stored m_nCopyNum: with 3 stored, Up shows 4.
void CDrawingPrintCopyNumDlg::OnSpin(int nDelta)
{
    int nRead = 0;
    if (QvNumber::WholeInt(m_pEdit->text(), nRead))
        m_nCopyNum = nRead;
    else if (m_fnMessage)
        m_fnMessage(LoadResString(IDS_ENTER_INTEGER));
    else
        QMessageBox::warning(this, ProductName(), LoadResString(IDS_ENTER_INTEGER));
    // The largest count stays where it is rather than stepping past what an int holds.
    if ((nDelta == 1 && m_nCopyNum < INT_MAX) || nDelta == -1)
        m_nCopyNum += nDelta;
    // The spin never goes below one copy: Down at 1 gives 0, which is put back to 1. A typed -5
    // also ends at 1 after a step.
    if (m_nCopyNum <= 0)
        m_nCopyNum = 1;
    m_pEdit->setText(QString::number(m_nCopyNum));
}

// Takes the count from the text without the lower bound that OnSpin applies. An untouched "*" has
// no leading digits and so comes back as 0, which the caller has to treat as its own case.
void CDrawingPrintCopyNumDlg::accept()
{
    m_nCopyNum = QvNumber::LeadingInt(m_pEdit->text());
    QDialog::accept();
}

// ---- output kinds

CSelectOutputTypeDlg::CSelectOutputTypeDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("Dialog393"));
    setWindowTitle(ProductName());
    m_pDwg = new QCheckBox(QStringLiteral("DWG文件"), this);
    m_pDwg->setObjectName(QStringLiteral("1048"));
    m_pPlt = new QCheckBox(QStringLiteral("PLT文件"), this);
    m_pPlt->setObjectName(QStringLiteral("1046"));
    m_pPdf = new QCheckBox(QStringLiteral("PDF文件"), this);
    m_pPdf->setObjectName(QStringLiteral("1047"));
    auto* pAll = new QPushButton(QStringLiteral("全选"), this);
    pAll->setObjectName(QStringLiteral("1041"));
    auto* pNone = new QPushButton(QStringLiteral("全不选"), this);
    pNone->setObjectName(QStringLiteral("1040"));
    connect(pAll, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(pNone, &QPushButton::clicked, this, [this] { SelectAll(false); });
    // Push buttons in a QDialog are auto-default, so Enter would press whichever of these two has
    // the focus. Switched off, Enter stays with the accepting button.
    pAll->setAutoDefault(false);
    pNone->setAutoDefault(false);

    auto* pButtons = AcceptRejectButtons(this, QStringLiteral("确定"), QStringLiteral("取消"));

    auto* pBoxes = new QVBoxLayout;
    pBoxes->addWidget(m_pDwg);
    pBoxes->addWidget(m_pPlt);
    pBoxes->addWidget(m_pPdf);
    auto* pChoice = new QVBoxLayout;
    pChoice->addWidget(pAll);
    pChoice->addWidget(pNone);
    pChoice->addStretch();
    auto* pRow = new QHBoxLayout;
    pRow->addLayout(pBoxes);
    pRow->addLayout(pChoice);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pRow);
    pLayout->addWidget(pButtons);
}

void CSelectOutputTypeDlg::SelectAll(bool bCheck)
{
    for (QCheckBox* pBox : {m_pDwg, m_pPlt, m_pPdf})
        pBox->setChecked(bCheck);
}

// Flags are only raised here. An unchecked box leaves its flag as the caller set it, so a dialog
// object used twice needs its flags put back to 0 in between.
void CSelectOutputTypeDlg::accept()
{
    if (m_pDwg->isChecked())
        m_bDwg = 1;
    if (m_pPdf->isChecked())
        m_bPdf = 1;
    if (m_pPlt->isChecked())
        m_bPlt = 1;
    QDialog::accept();
}

// ---- CAD notice

CCadOpenDlg::CCadOpenDlg(QWidget* pParent)
    : QDialog(pParent), m_strDownloadPage(QStringLiteral("https://brelmont.example/tarnlow"))
{
    setObjectName(QStringLiteral("Dialog1098"));
    setWindowTitle(QStringLiteral("Tarnlow"));
    auto* pPicture = new QLabel(this);
    pPicture->setPixmap(ThemeIcon(QStringLiteral("applications-engineering")).pixmap(48, 48));
    m_pInfo = new QPlainTextEdit(this);
    m_pInfo->setObjectName(QStringLiteral("1561"));
    m_pInfo->setReadOnly(true);
    m_pDownload = new QPushButton(QStringLiteral("免费下载"), this);
    m_pDownload->setObjectName(QStringLiteral("1562"));
    auto* pAsk = new QPushButton(QStringLiteral("QQ咨询"), this);
    pAsk->setObjectName(QStringLiteral("1563"));
    m_pCadOpen = new QPushButton(QStringLiteral("CAD打开"), this);
    m_pCadOpen->setObjectName(QStringLiteral("1565"));
    auto* pOk = new QPushButton(QStringLiteral("确定"), this);
    pOk->setObjectName(QStringLiteral("1"));
    pOk->setDefault(true);
    m_pNoShow = new QCheckBox(QStringLiteral("不再显示对话框"), this);
    m_pNoShow->setObjectName(QStringLiteral("1564"));
    // Enter must confirm with the default button, not start one of these actions because it
    // happens to have the focus.
    for (QPushButton* pButton : {m_pDownload, pAsk, m_pCadOpen})
        pButton->setAutoDefault(false);
    connect(m_pDownload, &QPushButton::clicked, this, &CCadOpenDlg::OnDownload);
    connect(m_pCadOpen, &QPushButton::clicked, this, &CCadOpenDlg::OnCadOpen);
    // Through virtual dispatch this reaches CCadOpenDlg::accept, so the "不再显示对话框" box is honoured
    // here too.
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(pPicture, 0, Qt::AlignTop);
    pTop->addWidget(m_pInfo);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pNoShow);
    pButtons->addStretch();
    pButtons->addWidget(m_pDownload);
    pButtons->addWidget(pAsk);
    pButtons->addWidget(m_pCadOpen);
    pButtons->addWidget(pOk);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addLayout(pButtons);
}

int CCadOpenDlg::OnInitDialog()
{
    m_bInitialised = true;
    QStringList lines;
    // Four consecutive string resources make up the notice, joined with an empty line between
    // paragraphs. The ids must stay consecutive for this loop.
    for (int nId = 40894; nId <= 40897; ++nId)
        lines.append(LoadResString(nId));
    m_pInfo->setPlainText(lines.join(QStringLiteral("\n\n")));
    return 1;
}

void CCadOpenDlg::showEvent(QShowEvent* pEvent)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(pEvent);
}

// The flag is set before accept() closes the dialog, so the caller finds it when the dialog
// returns. Closing through accept() also saves the "不再显示对话框" choice.
void CCadOpenDlg::OnCadOpen()
{
    m_bOpenInCad = 1;
    accept();
}

void CCadOpenDlg::accept()
{
    // Only the value 0 is written. An unchecked box leaves the stored setting alone, and closing
    // by Escape does not come through here at all.
    if (m_pNoShow->isChecked())
        WriteShowCadDlg(0);
    QDialog::accept();
}

// Opens the page in the desktop's browser and leaves the dialog open, so the user can still choose
// afterwards.
void CCadOpenDlg::OnDownload()
{
    QDesktopServices::openUrl(QUrl(m_strDownloadPage));
}

// ---- remove confirmations

CRemoveFileDlg::CRemoveFileDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("Dialog1319"));
    setWindowTitle(ProductName());
    auto* pText = new QLabel(QStringLiteral("是否移除图纸？"), this);
    m_pRemoveCompletely = new QCheckBox(QStringLiteral("从任务中彻底移除"), this);
    m_pRemoveCompletely->setObjectName(QStringLiteral("1043"));
    m_pNoAsk = new QCheckBox(QStringLiteral("不再提示"), this);
    m_pNoAsk->setObjectName(QStringLiteral("1320"));
    auto* pButtons = AcceptRejectButtons(this, QStringLiteral("是"), QStringLiteral("否"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pText);
    pLayout->addWidget(m_pRemoveCompletely);
    pLayout->addWidget(m_pNoAsk);
    pLayout->addWidget(pButtons);
    // The start value comes from CRemoveAnswers and not from fields the caller presets, so it can
    // be loaded in the constructor. The call must stay after the check box has been created.
    OnInitDialog();
}

// The remove-completely box starts from the last accepted answer; "不再提示" is not restored and
// starts unchecked.
int CRemoveFileDlg::OnInitDialog()
{
    m_pRemoveCompletely->setChecked(CRemoveAnswers::s_bRemoveCompletely != 0);
    return 1;
}

// Both answers are written each time, so unchecking a box clears the earlier answer. Saying no
// leaves the previous answers in place.
void CRemoveFileDlg::accept()
{
    CRemoveAnswers::s_bNoAskRemoveFile = m_pNoAsk->isChecked() ? 1 : 0;
    CRemoveAnswers::s_bRemoveCompletely = m_pRemoveCompletely->isChecked() ? 1 : 0;
    QDialog::accept();
}

CRemoveFileNoPrinting::CRemoveFileNoPrinting(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("Dialog391"));
    setWindowTitle(ProductName());
    auto* pText = new QLabel(QStringLiteral("是否真的移除所选择的图纸？"), this);
    m_pNoAsk = new QCheckBox(QStringLiteral("不再提示"), this);
    m_pNoAsk->setObjectName(QStringLiteral("1045"));
    auto* pButtons = AcceptRejectButtons(this, QStringLiteral("确定"), QStringLiteral("取消"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pText);
    pLayout->addWidget(m_pNoAsk);
    pLayout->addWidget(pButtons);
}

// Uses a flag of its own, separate from the one CRemoveFileDlg sets, so silencing one question
// does not silence the other.
void CRemoveFileNoPrinting::accept()
{
    CRemoveAnswers::s_bNoAskRemoveNoPrinting = m_pNoAsk->isChecked() ? 1 : 0;
    QDialog::accept();
}
