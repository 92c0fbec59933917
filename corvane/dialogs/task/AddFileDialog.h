#pragma once

#include <QFileDialog>
#include <QGroupBox>
#include <QStringList>

// The preview box "预览" of the add-invoices dialog with its empty preview: a 3-D frame drawn 10 pixels
// inside the box, 15 more below its top. No preview is ever drawn in it.
class CAddFilePreviewFrame : public QGroupBox
{
    Q_OBJECT

public:
    explicit CAddFilePreviewFrame(QWidget* pParent = nullptr);
    // The frame's rectangle for a box rectangle, and the clip a preview would draw in.
    static QRect PreviewRect(const QRect& rcBox);
    static QRect ClipRect(const QRect& rcPreview) { return rcPreview.adjusted(1, 1, -1, -1); }
    QRect PreviewRect() const { return m_rcPreview; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QRect m_rcPreview;
};

// The add-invoices dialog: a resizable multi-selection open dialog (Qt's own, so that tests can drive
// it) for existing files, default extension "pdf", with an empty preview box "预览" beside the file list.
class CAddFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    // strFilter in the program's form "text|patterns|text|patterns||".
    explicit CAddFileDialog(const QString& strFilter, QWidget* pParent = nullptr);

    // The filters of the program's form as the dialog takes them.
    static QStringList ToNameFilters(const QString& strFilter);
    // The file whose name the selection starts with: the first of a multiple choice.
    QString FirstSelectedPath() const;

    CAddFilePreviewFrame* PreviewFrame() const { return m_pPreview; }

private:
    CAddFilePreviewFrame* m_pPreview = nullptr;
};
