#pragma once

#include <QString>
#include <QStringList>

class CKestrinContex;

// Whether the intake takes a file by its name: the last four characters, in lower case, are one of the
// extensions the task accepts.
bool IsAcceptedInvoiceExtension(const QString& strPath);

// The files of a folder (and, with bRecursive, of its subfolders) that the intake accepts, sorted by path.
// Progress goes to the context's meter, one step per file looked at; the scan stops, answering false with
// an empty list, when the context is cancelled. User-interface thread or a worker.
bool ScanInvoiceFolder(const QString& strFolder, bool bRecursive, CKestrinContex* pContext,
                       QStringList& files);
