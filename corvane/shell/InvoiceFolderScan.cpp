#include "corvane/shell/InvoiceFolderScan.h"

#include "corvane/shell/LanguageResources.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace
{
const char16_t* const kAcceptedExtensions[] = {u".dwg", u".dxf", u".plt", u".emf", u".pdf", u".kmg",
                                               u".gxk", u".kmt", u".kmi", u".prj", u".bom", u".ijs",
                                               u".out", u".ksd", u".chs", u".xml", u".cha", u".ofd"};

bool Cancelled(CKestrinContex* pContext)
{
    if (!pContext)
        return false;
    if (pContext->IsSignaledCancel())
        pContext->m_nStatus = QvStatus::Cancelled;
    return pContext->m_nStatus == QvStatus::Cancelled;
}
} // namespace

bool IsAcceptedInvoiceExtension(const QString& strPath)
{
    // Names ending in plain ASCII, nearly all, are lowered in place; any other ending takes the full
    // lower-casing, which can make ASCII of other letters.
    const QStringView last = QStringView(strPath).right(4);
    if (last.size() == 4 &&
        std::all_of(last.begin(), last.end(), [](QChar ch) { return ch.unicode() < 0x80; }))
    {
        char16_t lowered[4];
        for (int i = 0; i < 4; ++i)
        {
            const char16_t ch = last[i].unicode();
            lowered[i] = ch >= u'A' && ch <= u'Z' ? char16_t(ch + (u'a' - u'A')) : ch;
        }
        // Every accepted extension has four characters: compared in place, not through a string call each.
        return std::any_of(std::begin(kAcceptedExtensions), std::end(kAcceptedExtensions),
                           [&](const char16_t* lpszExtension)
                           { return std::equal(lowered, lowered + 4, lpszExtension); });
    }
    const QString strExtension = strPath.right(4).toLower();
    for (const char16_t* lpszExtension : kAcceptedExtensions)
    {
        if (strExtension == QStringView(lpszExtension))
            return true;
    }
    return false;
}

bool ScanInvoiceFolder(const QString& strFolder, bool bRecursive, CKestrinContex* pContext,
                       QStringList& files)
{
    files.clear();
    CHostAppProgressMeter* pMeter = pContext ? pContext->m_pProgressMeter : nullptr;
    QStringList all;
    QDirIterator it(strFolder, QDir::Files | QDir::NoDotAndDotDot,
                    bRecursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
    {
        if (Cancelled(pContext))
            return false;
        all.append(it.next());
    }
    all.sort();
    if (pMeter)
    {
        pMeter->Start(LoadResString(IDS_SCANNING_FOLDER));
        pMeter->SetLimit(static_cast<int>(all.size()));
    }
    for (const QString& strPath : all)
    {
        if (Cancelled(pContext))
        {
            files.clear();
            if (pMeter)
                pMeter->Stop();
            return false;
        }
        if (IsAcceptedInvoiceExtension(strPath))
            files.append(strPath);
        if (pMeter)
            pMeter->MeterProgress();
    }
    if (pMeter)
        pMeter->Stop();
    return true;
}
