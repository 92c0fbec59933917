#pragma once

#include "skiffgate/engine/ProgressMeter.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The launcher's modeless progress dialog: a task line, a bar, a detail line, a side line and "取消".
// Created hidden; the meter shows it. Cancel only lowers the go-on flag. The model may be stepped from the
// transport's thread: every change of a widget is queued to the dialog's own thread.
class CProgressBarDlg : public QDialog, public CProgressBarModel
{
public:
    explicit CProgressBarDlg(QWidget* pParent = nullptr);

    int ShowWindow(bool bShow) override;
    int Percent() const;
    QString LineText(int nControl) const;
    // Cancel: the work is asked to stop; the dialog stays.
    void reject() override;

protected:
    void OnPercent(int nPercent) override;
    void OnText(int nControl, const QString& strText) override;

private:
    QLabel* Line(int nControl) const;

    QLabel* m_pTask = nullptr;
    QLabel* m_pDetail = nullptr;
    QLabel* m_pSide = nullptr;
    QProgressBar* m_pBar = nullptr;
    QPushButton* m_pCancel = nullptr;
};
