#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class CKestrinContex;
class CPdfConvertConfig;
class CPrintSettingConfig;

// Whether the intake takes a file by its name: the last four characters, in lower case, are one of the
// extensions the task accepts.
bool IsAcceptedInvoiceExtension(const QString& strPath);

// Whether a PDF file names the program as its creator in the document information that the composer writes
// at the file's end.
bool IsOwnOutputPdf(const QString& strPath);

// The program's own output among the files of an intake, so that invoices are never read back from it:
// PDF and PLT files in the folders the output settings write that kind into (the chosen folder, or the
// sub-folder of that name beside the invoices), and PDF files whose document information names the program.
// Built from the task's settings; any thread.
class COwnOutputFilter
{
public:
    COwnOutputFilter(const CPrintSettingConfig& print, const CPdfConvertConfig& pdf);
    bool IsOwnOutput(const QString& strPath) const;
    // The paths in order, split into those kept and those skipped.
    void Split(const QStringList& paths, QStringList& kept, QStringList& skipped) const;

private:
    struct Rule
    {
        QString strExtension;
        // The chosen folder, absolute; empty when the output goes beside the invoices.
        QString strFolder;
        // The sub-folder beside the invoices; empty when there is none.
        QString strSubFolder;
    };
    std::vector<Rule> m_rules;
};

// The files of a folder (and, with bRecursive, of its subfolders) that the intake accepts, sorted by path.
// Progress goes to the context's meter, one step per file looked at; the scan stops, answering false with
// an empty list, when the context is cancelled. With a filter, the program's own output is left out and
// listed in pSkipped. User-interface thread or a worker.
bool ScanInvoiceFolder(const QString& strFolder, bool bRecursive, CKestrinContex* pContext,
                       QStringList& files, const COwnOutputFilter* pOwn = nullptr,
                       QStringList* pSkipped = nullptr);
