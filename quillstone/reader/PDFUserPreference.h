#pragma once

#include "quillstone/reader/PdfSettingConfig.h"

#include <QString>

// The PDF reader's application-wide defaults: its settings object, loaded from the set in use at start-up
// and saved into it at shut-down. Static; used on the user-interface thread.
class PDFUserPreference
{
public:
    // Shows the host's editor for the settings; non-zero when the user changed them. Empty: nothing shown.
    using PFNEditPdfSetting = int (*)(CPdfSettingConfig& config);

    static void readFromRegistry();
    static void writeToRegistry();
    // Drops what the reader keeps between files.
    static void OnBeforeExitApp();
    // Lets the user edit the settings of a set (" LastSettings": the defaults here, saved at once); 1 when
    // they changed, 0 when not or when the set cannot be read or written.
    static int ChangeSetting(const QString& strSetName);

    static CPdfSettingConfig m_cPdfSettingConfig;
    static PFNEditPdfSetting m_pfnEditPdfSetting;
};
