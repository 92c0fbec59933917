#pragma once

#include "corvane/shell/BackgroundIdle.h"
#include "corvane/shell/KestrinProgressMeter.h"
#include "morrowfen/objectmodel/SingleThread.h"

#include <QDialog>

#include <atomic>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The modeless dialog that shows which file is being output; Cancel raises the abort flag that the
// output loop polls and leaves the dialog open. Owned by the main frame.
class CExportProgressDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CExportProgressDlg(QWidget* pParent = nullptr);

    // Status "就绪", the dialog's own title, no folder or file line, bar at 0.
    void Reset();
    void SetStatusText(const QString& strText);
    // Shows the folder (when given) and the file name (its last 20 characters after "…" when longer), then
    // steps the bar once.
    void SetFile(const QString& strFolder, const QString& strName);
    void SetRange(int nRange);
    bool IsAbortRequested() const { return m_bAbort.load(); }
    // A new output run starts without the last run's cancel.
    void ClearAbort() { m_bAbort = false; }

    QLabel* StatusLabel() const { return m_pStatus; }
    QLabel* FolderLabel() const { return m_pFolder; }
    QLabel* FileLabel() const { return m_pFile; }
    QProgressBar* Bar() const { return m_pBar; }

    static QString ShortFileName(const QString& strName);
    // Cancel: raises the abort flag.
    void reject() override;

private:
    QLabel* m_pStatus;
    QLabel* m_pFolder;
    QLabel* m_pFile;
    QProgressBar* m_pBar;
    std::atomic<bool> m_bAbort{false};
};

// The modeless multi-task dialog: one labelled bar per processor (1 to 8) that meters take and free.
// Cancel sends command 156 to the main window, which cancels background loading. Bar operations may come
// from any thread; they are serialised by the dialog's lock and change what the bars are to show, which
// the dialog's thread takes over at most once a frame interval: many files a second would otherwise
// repaint a bar for each change.
class CMultiProgressBarDlg : public QDialog, public CProgressBarSet
{
    Q_OBJECT
public:
    CMultiProgressBarDlg(int nProcessors, QWidget* pParent = nullptr);
    ~CMultiProgressBarDlg() override;

    int TakeBar(int nWanted, const QString& strText) override;
    void FreeBar(int nIndex) override;
    void StepBar(int nIndex) override;
    void SetBarRange(int nIndex, int nLimit) override;

    int BarCount() const { return static_cast<int>(m_entries.size()); }
    QString LabelText(int nIndex) const;
    int BarValue(int nIndex) const;
    int RepaintCount(int nIndex) const;
    // Shows what the bars are to show now (the dialog's thread).
    void ShowPending();
    // The times the labels and bars were brought up to date.
    int ShownCount() const { return m_nShown; }

Q_SIGNALS:
    void CancelRequested();

protected:
    void reject() override;

private:
    struct Entry
    {
        QLabel* m_pLabel = nullptr;
        QProgressBar* m_pBar = nullptr;
        CProgressCounter m_counter;
        int m_nRepaints = 0;
        bool m_bInUse = false;
        // What the label and the bar are to show.
        QString m_strText;
        int m_nRange = 100;
        int m_nValue = 0;
        bool m_bChanged = false;
    };
    // Under the lock: an entry changed; the dialog's thread will show it.
    void Changed(Entry& entry);

    mutable SingleThreadSection m_lock;
    std::vector<Entry> m_entries;
    QTimer* m_pShow = nullptr;
    std::atomic<bool> m_bShowArmed{false};
    int m_nShown = 0;
};
