#include "corvane/frame/AboutDlg.h"

#include "QvVersion.h"
#include "corvane/shell/LanguageResources.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The maker's pages: home, support, news, instant-messenger contact and download.
const char* const kHomePage = "https://www.brelmont.example/";
const char* const kSupportPage = "https://www.brelmont.example/support/";
const char* const kNewsPage = "https://www.brelmont.example/news/";
const char* const kContactPage = "https://www.brelmont.example/contact/";
const char* const kDownloadPage = "https://www.brelmont.example/download/";

bool (*g_fnOpenUrl)(const QUrl&) = nullptr;
} // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("关于 Corvane"));
    setMouseTracking(true);
    m_linkAreas = {QRect(QPoint(239, 9), QPoint(320, 37)), QRect(QPoint(226, 39), QPoint(335, 65)),
                   QRect(QPoint(217, 68), QPoint(346, 96))};
    m_linkUrls = {QUrl(QString::fromLatin1(kHomePage)), QUrl(QString::fromLatin1(kSupportPage)),
                  QUrl(QString::fromLatin1(kNewsPage))};

    m_pTitle = new QLabel(LoadResString(278), this);
    QFont font = m_pTitle->font();
    font.setBold(true);
    m_pTitle->setFont(font);
    m_pVersion = new QLabel(QStringLiteral("版本 ") + QString::fromUtf16(QV_VERSION_ABOUT), this);
    QStringList notes;
    for (int nId = 40894; nId <= 40897; ++nId)
        notes << LoadResString(nId);
    m_pNotes = new QPlainTextEdit(notes.join(QStringLiteral("\n\n")), this);
    m_pNotes->setReadOnly(true);
    m_pNotes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* pContact = new QPushButton(QStringLiteral("联系我们"), this);
    auto* pDownload = new QPushButton(QStringLiteral("免费下载"), this);
    auto* pOk = new QPushButton(QStringLiteral("确定"), this);
    pOk->setDefault(true);
    connect(pContact, &QPushButton::clicked, this, [] { OpenUrl(QUrl(QString::fromLatin1(kContactPage))); });
    connect(pDownload, &QPushButton::clicked, this,
            [] { OpenUrl(QUrl(QString::fromLatin1(kDownloadPage))); });
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);

    // The top band keeps the link areas free of child widgets, so the dialog sees the mouse there.
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(12, 100, 12, 12);
    pLayout->addWidget(m_pTitle);
    pLayout->addWidget(m_pVersion);
    pLayout->addWidget(m_pNotes, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(pContact);
    pButtons->addWidget(pDownload);
    pButtons->addStretch(1);
    pButtons->addWidget(pOk);
    pLayout->addLayout(pButtons);
    resize(420, 320);
}

QUrl CAboutDlg::LinkAt(const QPoint& point) const
{
    for (size_t i = 0; i < m_linkAreas.size(); ++i)
    {
        if (m_linkAreas[i].contains(point))
            return m_linkUrls[i];
    }
    return {};
}

QString CAboutDlg::TitleText() const
{
    return m_pTitle->text();
}

QString CAboutDlg::VersionText() const
{
    return m_pVersion->text();
}

QString CAboutDlg::NotesText() const
{
    return m_pNotes->toPlainText();
}

void CAboutDlg::SetUrlOpener(bool (*fnOpen)(const QUrl&))
{
    g_fnOpenUrl = fnOpen;
}

bool CAboutDlg::OpenUrl(const QUrl& url)
{
    return g_fnOpenUrl ? g_fnOpenUrl(url) : QDesktopServices::openUrl(url);
}

void CAboutDlg::paintEvent(QPaintEvent* pEvent)
{
    QDialog::paintEvent(pEvent);
    QPainter painter(this);
    painter.drawPixmap(16, 16, QIcon::fromTheme(QStringLiteral("printer")).pixmap(64, 64));
    static const char16_t* const kLinkTexts[] = {u"官方网站", u"技术支持", u"新闻动态"};
    QFont font = painter.font();
    font.setUnderline(true);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Link));
    for (size_t i = 0; i < m_linkAreas.size(); ++i)
        painter.drawText(m_linkAreas[i], Qt::AlignCenter, QString::fromUtf16(kLinkTexts[i]));
}

void CAboutDlg::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (LinkAt(pEvent->position().toPoint()).isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    QDialog::mouseMoveEvent(pEvent);
}

void CAboutDlg::mouseReleaseEvent(QMouseEvent* pEvent)
{
    const QUrl url = LinkAt(pEvent->position().toPoint());
    if (pEvent->button() == Qt::LeftButton && !url.isEmpty())
        OpenUrl(url);
    QDialog::mouseReleaseEvent(pEvent);
}
