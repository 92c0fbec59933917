#pragma once

#include <QString>

#include <functional>

class CDrawingWindow;
class CKestrinContex;
class CPdfConvertConfig;
class CPrintSettingConfig;

// Where and under which names file jobs (PLT and PDF) are written: the temporary folder and temporary
// names, the final folder and name from the output settings, the clean-up of characters that names
// cannot hold, the "_%d" numbering that keeps names unique, version folders and the wait for a produced
// file. The naming state is process-wide and used only on the user-interface thread.

// The naming rules of one output: filled from the PLT part of the print settings or from the PDF settings.
struct COutputNameRule
{
    int m_nTaskToFileOption = 0; // one file for the whole task
    int m_nFilePathOption = 0;   // the chosen folder instead of the source file's
    QString m_strFilePath;
    int m_bUseSubDirectory = 0;
    QString m_strSubDirectoryName;
    QString m_strWholeTaskFileName;
    QString m_strIndividualFileName;
    int m_bAppendVersionToPath = 0;
    QString m_strVersionSuffix;
    int m_bAppendPrinterName = 0;
    int m_bAppendTime = 0;
    QString m_strExtension; // ".PLT" or ".PDF"

    static COutputNameRule FromPlt(const CPrintSettingConfig& settings);
    static COutputNameRule FromPdf(const CPdfConvertConfig& settings);
};

// The abort procedure of the printing pass: non-zero to go on.
using OutputAbortProc = std::function<int()>;

// "_" and the local time as year, month, day, hour and minute, each but the year on two digits.
void FormatTimeStamp(QString& strOut);
// Every character that a file name cannot hold becomes "_".
void SanitizeFileName(const QString& strIn, QString& strOut);
// The same for a folder path, whose separators and drive colon stay.
void SanitizeFolderName(const QString& strIn, QString& strOut);

// Replaces each "[field]" of the template by the window's system field or drawing property; fields
// without a value are left out and counted. Returns that count.
int ExpandFieldTemplate(QString& strOut, const QString& strTemplate, CDrawingWindow* pWindow,
                        CKestrinContex* pContext);

// The folder for base in this output pass: base itself with the suffix, or base_N with the suffix when
// that exists already or was chosen for an earlier base of the same name. False, with the system's error
// number in pError, when the file system cannot say whether a candidate is free.
bool MakeVersionFolder(const QString& strBase, QString& strOut, const QString& strSuffix,
                       int* pError = nullptr);
// A file name in folder that no file has and that no earlier job of this pass got: base, then base_1,
// base_2 ..., each followed by the suffix and the extension. Only a name that is not there counts as
// free: any other answer of the file system (a name too long, a folder that cannot be searched) ends the
// search with false and the system's error number in pError.
bool MakeUniqueFileName(const QString& strExtension, QString& strOut, const QString& strSuffix,
                        const QString& strFolder, const QString& strBase, int* pError = nullptr);
// The user's words for a system error number met while naming output.
QString PathErrorText(int nError);
// A text of the string table, or the built-in one.
QString OutputText(int nId, const char16_t* pszBuiltIn);
// Forgets the last names and counters; the printing pass calls it before its first job.
void ResetOutputNameCounters();
// Forgets the version folders chosen; the export run calls it at the start of each output kind.
void ClearVersionFolderMap();

// The folder for temporary output files: the preference, created when missing, or a folder in the user's
// cache (XDG), created when missing; the system's temporary folder when neither can be made.
void GetTempOutputFolder(QString& strOut);
// The user's documents folder as the desktop names it, created when missing.
QString GetDocumentsFolder();

// Final folder and file name of a job whose first window is pWindow; -1 without a window, and -1 with
// error 57 and the reason in the context's report when no name can be found. Each level of the folder and
// the name are cut to what the file system takes, with room for "_N", the suffix and the extension. A
// sheet from a file of several pages carries "_p" and its page number.
int BuildOutputNames(const COutputNameRule& rule, CDrawingWindow* pWindow, const QString& strTaskTitle,
                     const QString& strPrinterName, QString& strFolder, QString& strFileName,
                     CKestrinContex* pContext);
// Creates strFolder when only its last level is missing (pCreated says whether it did). On failure records
// error 57 with the folder and a final separator, flushes the report and returns -1.
int EnsureOutputFolder(const QString& strFolder, CKestrinContex* pContext, bool* pCreated = nullptr);
// A temporary name "QZTmp" + hexadecimal number + extension that no file in strTempFolder has; empty when
// 200 candidates are all taken or the folder cannot be searched.
QString MakeTempFileName(const QString& strTempFolder, const QString& strExtension);

// 0 once the file can be opened for reading, 1 after the time-out, 2 when the abort procedure reports an
// abort. Waits in steps of at most 500 ms, calling the abort procedure before each step.
int WaitForFile(const QString& strPath, unsigned nTimeoutMs, const OutputAbortProc& abortProc);

// Publishes bytes under strPath without ever showing a partial file there: written to a private file
// beside it, then linked to the name, which must not exist yet. False, with nothing left behind, when the
// name exists or writing fails; pError then ends with the system's reason where there is one.
bool PublishFileExclusively(const QString& strPath, const QByteArray& bytes, QString* pError = nullptr);
// The same with a writer that fills the private file at the path it is given.
bool PublishFileExclusively(const QString& strPath,
                            const std::function<bool(const QString& strPrivatePath)>& fnWrite,
                            QString* pError = nullptr);
// Moves a finished file to its final name, or copies it there when it cannot be moved; an existing file
// is never overwritten. False when both fail, pError saying why.
bool MoveOutputFile(const QString& strFrom, const QString& strTo, QString* pError = nullptr);
// Whether an error text carries the system's word for a full disk: no space left, or the quota used up.
bool NamesFullDisk(const QString& strError);
// Moves the program's own temporary output files (QZTmp, hexadecimal digits, .plt, .pdf or .log) in the
// folder to the trash, or deletes them where there is no trash; other files stay. Returns how many went.
int ClearTempOutputFiles(const QString& strTempFolder);
// Marks the temporary folder as used by this process until it ends, and with bClear clears the program's
// temporary files there (as ClearTempOutputFiles) unless another process uses the folder too, whose jobs
// may be writing them: then -1 and nothing is cleared.
int ShareTempOutputFolder(const QString& strTempFolder, bool bClear);
