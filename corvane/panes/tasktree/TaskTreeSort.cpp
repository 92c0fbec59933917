#include "corvane/panes/tasktree/TaskTreeSort.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/QvFileName.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace
{
std::optional<QLocale>& LocaleOverride()
{
    static std::optional<QLocale> s_locale;
    return s_locale;
}

const QCollator& ListCollator()
{
    static QLocale s_for = CTaskTreeSort::SystemLocale();
    static QCollator s_collator = CTaskTreeSort::CollatorFor(s_for);
    const QLocale now = CTaskTreeSort::SystemLocale();
    if (now != s_for)
    {
        s_for = now;
        s_collator = CTaskTreeSort::CollatorFor(now);
    }
    return s_collator;
}

template <class KeyOf>
void SortIds(const std::list<CInforDbObjectID>& in, int nMode, std::list<CInforDbObjectID>& out, KeyOf keyOf)
{
    if (nMode == 0)
    {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    std::vector<std::pair<QString, CInforDbObjectID>> keyed;
    keyed.reserve(in.size());
    for (const CInforDbObjectID& id : in)
        keyed.emplace_back(keyOf(id), id);
    const QCollator& collator = ListCollator();
    const bool bAscending = nMode == 1;
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b)
                     {
                         const int n = BlendCompare(a.first, b.first, collator);
                         return bAscending ? n < 0 : n > 0;
                     });
    for (const auto& entry : keyed)
        out.push_back(entry.second);
}
template <class ObjectT> void SortByInvoice(std::list<CInforDbObjectID>& ids, int nKey)
{
    if (nKey == InvoiceIdentity::eSortNone)
        return;
    const std::vector<CInforDbObjectID> in(ids.begin(), ids.end());
    std::vector<DwInvoiceIdentity> identities;
    identities.reserve(in.size());
    for (const CInforDbObjectID& id : in)
    {
        QvSmartPtr<ObjectT> object(id.SafeOpenObject(QvDw::eRead, false));
        identities.push_back(object ? DwInvoiceIdentity(object->GetInvoiceIdentity()) : DwInvoiceIdentity());
    }
    ids.clear();
    for (size_t i : InvoiceIdentity::SortOrder(identities, nKey))
        ids.push_back(in[i]);
}
} // namespace

void CTaskTreeSort::SortDrawingDocsByInvoice(std::list<CInforDbObjectID>& documents, int nKey)
{
    SortByInvoice<CDrawingDoc>(documents, nKey);
}

void CTaskTreeSort::SortWindowsByInvoice(std::list<CInforDbObjectID>& windows, int nKey)
{
    SortByInvoice<CDrawingWindow>(windows, nKey);
}

void CTaskTreeSort::SetSystemLocale(const QLocale& locale)
{
    LocaleOverride() = locale;
}

QLocale CTaskTreeSort::SystemLocale()
{
    return LocaleOverride() ? *LocaleOverride() : QLocale::system();
}

QCollator CTaskTreeSort::CollatorFor(const QLocale& system)
{
    QLocale locale = QLocale::c();
    switch (system.language())
    {
    case QLocale::Japanese:
        locale = QLocale(QLocale::Japanese, QLocale::Japan);
        break;
    case QLocale::Korean:
        locale = QLocale(QLocale::Korean, QLocale::SouthKorea);
        break;
    case QLocale::Chinese:
        locale = system.script() == QLocale::TraditionalHanScript
                     ? QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan)
                     : QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
        break;
    default:
        break;
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

int CTaskTreeSort::Compare(const QString& a, const QString& b)
{
    return BlendCompare(a, b, ListCollator());
}

QString CTaskTreeSort::FileTitle(const QString& strFileName)
{
    return QvFileName::ShownFileName(strFileName);
}

QString CTaskTreeSort::DocumentKey(const QString& strFileName)
{
    QString strKey = FileTitle(strFileName);
    const qsizetype nDot = strKey.lastIndexOf(u'.');
    if (nDot >= 0)
        strKey.truncate(nDot);
    return strKey;
}

void CTaskTreeSort::SortWindowIds(const std::list<CInforDbObjectID>& in, int nMode,
                                  std::list<CInforDbObjectID>& out)
{
    SortIds(in, nMode, out,
            [](const CInforDbObjectID& id)
            {
                QString strLabel;
                QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
                if (window)
                    window->GetLabel(strLabel);
                return strLabel;
            });
}

void CTaskTreeSort::SortDrawingDocIds(const std::list<CInforDbObjectID>& in, int nMode,
                                      std::list<CInforDbObjectID>& out)
{
    SortIds(in, nMode, out,
            [](const CInforDbObjectID& id)
            {
                QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead, false));
                return document ? DocumentKey(document->GetFileName()) : QString();
            });
}
