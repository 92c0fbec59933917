#include "corvane/dialogs/task/AddFileDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPainter>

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
    update();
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
}

QString CAddFileDialog::FirstSelectedPath() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}
