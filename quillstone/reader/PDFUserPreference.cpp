/*
 * Keeps the PDF reader's settings in one static object and lets an editor set by the host change
 * either that object or a named stored set.
 */
#include "quillstone/reader/PDFUserPreference.h"

#include "quillstone/reader/PdfDrawingDoc.h"

CPdfSettingConfig PDFUserPreference::m_cPdfSettingConfig;
PDFUserPreference::PFNEditPdfSetting PDFUserPreference::m_pfnEditPdfSetting = nullptr;

void PDFUserPreference::readFromRegistry()
{
    m_cPdfSettingConfig.Load(QString());
}

void PDFUserPreference::writeToRegistry()
{
    m_cPdfSettingConfig.Save(QString());
}

void PDFUserPreference::OnBeforeExitApp()
{
    CPdfDrawingDoc::ReleaseAllSources();
}

int PDFUserPreference::ChangeSetting(const QString& strSetName)
{
    if (!m_pfnEditPdfSetting)
        return 0;
    // An empty name that is not null does not count as the set in use; it is loaded by name.
    const bool bInUse =
        strSetName.isNull() || strSetName.compare(CSettingConfig::kLastSettings, Qt::CaseInsensitive) == 0;
    CPdfSettingConfig before;
    if (bInUse)
        before = m_cPdfSettingConfig;
    else if (!before.Load(strSetName))
        return 0;
    CPdfSettingConfig edited(before);
    if (!m_pfnEditPdfSetting(edited) || !edited.Compare(before))
        return 0;
    if (!edited.Save(bInUse ? QString() : strSetName))
        return 0;
    // Reached only after a successful save, so a failed one leaves the shared settings as they
    // were.
    if (bInUse)
        m_cPdfSettingConfig = edited;
    return 1;
}
