/*
 * Picks the configuration a settings dialog starts from and shows these dialogs' message boxes.
 * Both load functions decide alike: no owner means the defaults, project mode a copy of the
 * project's object, and otherwise the owner's set is loaded by name. An installed shower answers
 * in place of the Qt box.
 */
#include "corvane/dialogs/config/ConfigPageOwner.h"

#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QApplication>

namespace
{
ConfigMessageShower& Shower()
{
    // Built on first use, so it can be set even while other statics are being initialised.
    static ConfigMessageShower shower;
    return shower;
}

template <class T> void CopyFromProject(CInforProject* pProject, CInforDbObjectID id, T& out)
{
    if (!pProject)
        return;
    QvSmartPtr<CInforObject> pObject = id.SafeOpenObject();
    // A failed open or an object of another type gives null here, and out keeps its value.
    if (const T* pConfig = dynamic_cast<const T*>(pObject.Get()))
        out = *pConfig;
}
} // namespace

void LoadInforKestrinConfigFor(CConfigPageOwner* pOwner, CInforKestrinConfig& config)
{
    if (!pOwner)
    {
        config = MainUserPreference::m_cInforKestrinConfig;
        return;
    }
    if (pOwner->IsProjectMode())
    {
        CInforProject* pProject = pOwner->GetActiveProject();
        // Needed although CopyFromProject tests too, as the argument already calls through the
        // pointer.
        if (pProject)
            CopyFromProject(pProject, pProject->InforKestrinConfig(), config);
        return;
    }
    config.Load(pOwner->GetSetName());
}

void LoadBomConfigFor(CConfigPageOwner* pOwner, CBOMConfig& boms)
{
    if (!pOwner)
    {
        boms = MainUserPreference::m_cBomConfig;
        return;
    }
    if (pOwner->IsProjectMode())
    {
        CInforProject* pProject = pOwner->GetActiveProject();
        if (pProject)
            CopyFromProject(pProject, pProject->BomConfig(), boms);
        return;
    }
    boms.Load(pOwner->GetSetName());
}

void SetConfigMessageShower(ConfigMessageShower shower)
{
    Shower() = std::move(shower);
}

QMessageBox::StandardButton ShowConfigMessage(QWidget* pParent, const QString& strText,
                                              QMessageBox::StandardButtons buttons)
{
    if (Shower())
        return Shower()(pParent, strText, buttons);
    const QString strTitle = QApplication::applicationDisplayName();
    if (buttons & QMessageBox::Cancel)
        return QMessageBox::question(pParent, strTitle, strText, buttons, QMessageBox::Ok);
    return QMessageBox::information(pParent, strTitle, strText, buttons);
}
