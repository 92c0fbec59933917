#pragma once

#include <QDialog>

#include <functional>

class CPressyardDoc;
class CHostAppProgressMeter;
class CReport;
class QLineEdit;
class QPlainTextEdit;

// The task packaging dialog ("项目打包"): the archive's location, filled by the caller, and a description
// for "readme.txt"; OK packages the task into the location. One modal run on the user-interface thread.
class CProjectPackagingDlg : public QDialog
{
    Q_OBJECT
public:
    // OK builds the package; a problem is shown and the dialog stays open.
    void accept() override;
    // strTitle names the task file inside the package.
    CProjectPackagingDlg(CPressyardDoc& document, const QString& strTitle, QWidget* pParent = nullptr);

    void SetLocation(const QString& strLocation);
    QString Location() const;
    void SetDescription(const QString& strDescription);
    QString Description() const;
    // The folder of the location, opened with the desktop's file manager; "failed!" for no location.
    void OnOpenLocationFolder();

    // The instruction shown over the empty description.
    static QString DefaultDescription();

    // Seams for the host and for tests: the message box, opening a folder, the output pane's report and the
    // progress meter.
    std::function<void(const QString&)> m_fnMessage;
    std::function<void(const QString&)> m_fnOpenFolder;
    CReport* m_pReport = nullptr;
    CHostAppProgressMeter* m_pMeter = nullptr;
    // Where the last run put the archive.
    QString m_strArchivePath;

protected:
private:
    CPressyardDoc& m_document;
    QString m_strTitle;
    QLineEdit* m_pLocation;
    QPlainTextEdit* m_pDescription;
};
