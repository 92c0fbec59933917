#pragma once

#include "corvane/shell/LanguageResources.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

class CMainFrame;

// The main program's application object: start-up ties the program to the launcher, the language
// resources, the error codes, the host call-backs and the default preferences, then makes the main frame
// and opens the task of the command line; shut-down writes the preferences back and releases what start-up
// took. Lives on the user-interface thread for the whole run, beside the QApplication.
class CPressyardApp : public QObject
{
    Q_OBJECT
public:
    CPressyardApp();
    ~CPressyardApp() override;

    // The folder whose "Language" subfolder holds the language library; the program's own by default.
    void SetProgramFolder(const QString& strFolder) { m_strProgramFolder = strFolder; }
    const QString& ProgramFolder() const { return m_strProgramFolder; }
    // Workers of the loading scheduler: one per processor (negative: the machine's count).
    void SetProcessorCount(int nCount) { m_nProcessors = nCount; }

    // True when the main window is up. Arguments after the program name: a task file to open.
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    bool LanguageLoaded() const { return m_language.IsLoaded(); }

protected:
    // The program's message boxes; tests record them instead.
    virtual void MessageBox(const QString& strText, const QString& strCaption);
    // Called as each start-up step begins, by the step's name.
    virtual void OnStartupStep(const char* /*lpszStep*/) {}
    // The layout-and-print settings step of a new task: 1 OK, else the new task is cancelled.
    virtual int RunNewTaskSettings(QWidget* pParent);

private:
    bool ProcessCommandLine(const QStringList& arguments);

    QString m_strProgramFolder;
    int m_nProcessors = -1;
    CLanguageResources m_language;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    bool m_bStarted = false;
};

// Sets the eight print defaults when the " LastSettings" set has no print settings file.
void FillDefaultPrintSettings();
