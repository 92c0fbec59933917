#include "corvane/dialogs/task/AddFileDialog.h"

#include "corvane/dialogs/task/OfdListingStart.h"

#include "quillstone/reader/PdfSource.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QPainter>

#include <algorithm>

CAddFilePreviewFrame::CAddFilePreviewFrame(QWidget* pParent) : QGroupBox(QStringLiteral("预览"), pParent)
{
    setObjectName(QStringLiteral("preview1000"));
    setMinimumSize(160, 160);
}

QRect CAddFilePreviewFrame::PreviewRect(const QRect& rcBox)
{
    return rcBox.adjusted(10, 10 + 15, -10, -10);
}

void CAddFilePreviewFrame::resizeEvent(QResizeEvent* pEvent)
{
    QGroupBox::resizeEvent(pEvent);
    m_rcPreview = PreviewRect(rect());
    DrawPage();
    update();
}

bool CAddFilePreviewFrame::LoadFile(const QString& strPath)
{
    if (strPath == m_strPath && !m_page.isNull())
        return true;
    m_strPath.clear();
    m_page = QImage();
    m_pageSizeMm = QSizeF();
    if (!strPath.isEmpty() &&
        (strPath.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ||
         strPath.endsWith(QStringLiteral(".ofd"), Qt::CaseInsensitive)) &&
        QFileInfo(strPath).isFile())
    {
        m_strPath = strPath;
        DrawPage();
    }
    update();
    return !m_page.isNull();
}

void CAddFilePreviewFrame::DrawPage()
{
    const QRect rcClip = ClipRect(m_rcPreview);
    if (m_strPath.isEmpty() || rcClip.width() < 4 || rcClip.height() < 4)
        return;
    // Opened for the preview alone and let go at once: the file may never be added.
    CPdfSource source;
    if (source.Open(m_strPath) != EPdfReadError::None || source.GetPageCount() < 1)
    {
        m_strPath.clear();
        m_page = QImage();
        return;
    }
    m_pageSizeMm = source.GetPageSizeMm(0);
    if (m_pageSizeMm.width() <= 0 || m_pageSizeMm.height() <= 0)
        return;
    const double dScale =
        std::min(rcClip.width() / m_pageSizeMm.width(), rcClip.height() / m_pageSizeMm.height());
    const double dDpi = dScale * 25.4;
    m_page = source.RenderPage(0, dDpi, dDpi);
}

void CAddFilePreviewFrame::paintEvent(QPaintEvent* pEvent)
{
    QGroupBox::paintEvent(pEvent);
    QPainter painter(this);
    const QRect& rc = m_rcPreview;
    // Highlight on the top and left edges, shadow on the bottom and right ones.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(rc.topLeft(), rc.topRight());
    painter.drawLine(rc.topLeft(), rc.bottomLeft());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(rc.bottomLeft(), rc.bottomRight());
    painter.drawLine(rc.topRight(), rc.bottomRight());
    if (m_page.isNull())
        return;
    const QRect rcClip = ClipRect(rc);
    painter.setClipRect(rcClip);
    const QSize size = m_page.size().scaled(rcClip.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(rcClip.left() + (rcClip.width() - size.width()) / 2,
                                   rcClip.top() + (rcClip.height() - size.height()) / 2),
                            size),
                      m_page);
}

QStringList CAddFileDialog::ToNameFilters(const QString& strFilter)
{
    QStringList filters;
    const QStringList parts = strFilter.split(u'|');
    for (int i = 0; i + 1 < parts.size(); i += 2)
    {
        const QString strText = parts[i].trimmed();
        const QString strPatterns = parts[i + 1].trimmed();
        if (strText.isEmpty() || strPatterns.isEmpty())
            continue;
        QString strPatternList = strPatterns;
        strPatternList.replace(u';', u' ');
        // The dialog reads the patterns from the parentheses at the end of the text.
        filters.append(strText.endsWith(u'(' + strPatterns + u')')
                           ? strText.left(strText.size() - strPatterns.size() - 2).trimmed() +
                                 QStringLiteral(" (") + strPatternList + u')'
                           : strText + QStringLiteral(" (") + strPatternList + u')');
    }
    return filters;
}

CAddFileDialog::CAddFileDialog(const QString& strFilter, QWidget* pParent) : QFileDialog(pParent)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setDefaultSuffix(QStringLiteral("pdf"));
    setNameFilters(ToNameFilters(strFilter));
    setSizeGripEnabled(true);

    m_pPreview = new CAddFilePreviewFrame(this);
    if (auto* pGrid = qobject_cast<QGridLayout*>(layout()))
        pGrid->addWidget(m_pPreview, 0, pGrid->columnCount(), pGrid->rowCount(), 1);
    // A folder listed with OFD invoices in it: the workers that write them get ready before they are added.
    new COfdListingStart(findChild<QFileSystemModel*>(), nullptr, this);
    // The first of the chosen files, as its name stands first in the selection.
    connect(this, &QFileDialog::currentChanged, this,
            [this](const QString& strPath)
            { m_pPreview->LoadFile(FirstSelectedPath().isEmpty() ? strPath : FirstSelectedPath()); });
}

QString CAddFileDialog::FirstSelectedPath() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}
