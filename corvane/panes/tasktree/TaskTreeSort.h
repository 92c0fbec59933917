#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QCollator>
#include <QLocale>

#include <list>

// The orders of the task tree's lists: windows by label and documents by file name, ascending (mode 1),
// descending (any other non-zero mode) or as listed (mode 0), compared naturally with the collation of the
// system's language where that is Japanese, Chinese or Korean, and by code point otherwise. The collation
// belongs to the comparison only; nothing process-wide changes.
class CTaskTreeSort
{
public:
    static void SortWindowIds(const std::list<CInforDbObjectID>& in, int nMode,
                              std::list<CInforDbObjectID>& out);
    static void SortDrawingDocIds(const std::list<CInforDbObjectID>& in, int nMode,
                                  std::list<CInforDbObjectID>& out);
    // Then by the invoice identities of the documents, or of the windows' documents
    // (InvoiceIdentity::SortKey): those without the key's value after the others, each in their present
    // order; key 0 changes nothing.
    static void SortDrawingDocsByInvoice(std::list<CInforDbObjectID>& documents, int nKey);
    static void SortWindowsByInvoice(std::list<CInforDbObjectID>& windows, int nKey);
    // The sort key of a document's file name: after the last separator, cut at its last '.'.
    static QString DocumentKey(const QString& strFileName);
    // The file's name as shown: after the last '/' of a path of this system, after the last '\' or '/' of
    // one stored by Windows; the whole name without a separator.
    static QString FileTitle(const QString& strFileName);
    // Natural comparison with the lists' collation.
    static int Compare(const QString& a, const QString& b);

    // The locale whose language picks the collation; the system's unless a test sets another.
    static void SetSystemLocale(const QLocale& locale);
    static QLocale SystemLocale();
    // The collator for a system locale: the language's for Japanese, Chinese and Korean, else code points.
    static QCollator CollatorFor(const QLocale& system);
};
