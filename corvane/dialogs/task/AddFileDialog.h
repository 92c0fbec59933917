#pragma once

#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QStringList>

// The preview box "预览" of the add-invoices and add-folder dialogs: a 3-D frame drawn 10 pixels inside the
// box, 15 more below its top, in which the first page of the chosen invoice is drawn, fitted and centred.
class CAddFilePreviewFrame : public QGroupBox
{
    Q_OBJECT

public:
    explicit CAddFilePreviewFrame(QWidget* pParent = nullptr);
    // The frame's rectangle for a box rectangle, and the clip a preview draws in.
    static QRect PreviewRect(const QRect& rcBox);
    static QRect ClipRect(const QRect& rcPreview) { return rcPreview.adjusted(1, 1, -1, -1); }
    QRect PreviewRect() const { return m_rcPreview; }

    // Shows the first page of the file; a path that is no readable PDF (or empty) leaves the frame empty.
    // False when nothing is shown.
    bool LoadFile(const QString& strPath);
    const QString& ShownPath() const { return m_strPath; }
    // The page drawn at the box's size, null while nothing is shown.
    const QImage& Page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void DrawPage();

    QRect m_rcPreview;
    QString m_strPath;
    QSizeF m_pageSizeMm;
    QImage m_page;
};

// The add-invoices dialog: a resizable multi-selection open dialog (Qt's own, so that tests can drive
// it) for existing files, default extension "pdf", with the preview box "预览" beside the file list showing
// the first chosen file.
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
