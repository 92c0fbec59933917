/*
 * Turns a document's stored settings into calls on the panes. Objects are reached by id through
 * OpenAs, and a missing or differently typed one leads to a fallback or a skipped step rather than
 * an error. The title table goes to the property pane, while active tables that are no property
 * tables go to the table pane as structures without records.
 */
#include "corvane/panes/PaneFeeds.h"

#include "corvane/panes/DrawingPropGridCtrl.h"
#include "corvane/panes/InforProperViewBar.h"
#include "corvane/panes/InforTableViewBar.h"
#include "corvane/panes/PropertiesWnd.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/ProportionList.h"

#include <memory>
#include <vector>

namespace
{

// The class is checked before the static_cast, which by itself would accept an object of another
// class; a failed open or a mismatch gives an empty pointer.
template <class T> QvSmartPtr<T> OpenAs(const CInforDbObjectID& id)
{
    QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eRead, false);
    if (!object || !object->GetRuntimeClass()->IsDerivedFrom(QV_RUNTIME_CLASS(T)))
        return QvSmartPtr<T>();
    return QvSmartPtr<T>(static_cast<T*>(object.Get()));
}

} // namespace

void UpdatePropertiesWnd(CPropertiesWnd& pane, CPressyardDoc* pDocument, bool bBatchPrintView)
{
    if (pDocument)
    {
        if (auto settings = OpenAs<CPrintSettingConfig>(pDocument->Project().PrintSettingConfig()))
            CSharedGlobals::SetCurrentUnitsSystem(settings->m_nUnitsSystem);
        // Read back after the settings were applied, so a document without print settings is
        // filled with the unit system already in force.
        const int nUnits = CSharedGlobals::GetCurrentUnitsSystem();
        pane.FillScaleOptions(nUnits);
        pane.FillSheetOptions(nUnits);
    }
    if (pDocument && bBatchPrintView && pDocument->GetSheafrunView())
        pDocument->FillPropertySummary();
    else
        pane.Grid()->ShowDrawingWindows(nullptr);
}

void UpdateInforProperViewBar(CInforProperViewBar& pane, CPressyardDoc* pDocument)
{
    if (!pDocument)
        return;
    CPressyardProject& project = pDocument->Project();
    // Without print settings, 1 selects the scales written with a colon.
    int nUnits = 1;
    if (auto settings = OpenAs<CPrintSettingConfig>(project.PrintSettingConfig()))
        nUnits = settings->m_nUnitsSystem;
    if (auto scales = OpenAs<CProportionList>(project.ProportionList()))
        pane.SetScaleOptions(&project, scales.Get(), nUnits);
    auto config = OpenAs<CInforKestrinConfig>(project.InforKestrinConfig());
    pane.SetActiveConfig(config.Get());
    const int nTable = config ? CInforProperViewBar::TitleTableIndex(*config) : -1;
    if (nTable < 0)
        return;
    CTablePrototype prototype;
    config->GetTableConfigAt(nTable).GetTablePrototype(prototype);
    pane.ShowProject(&project, &prototype);
}

void UpdateInforTableViewBar(CInforTableViewBar& pane, CPressyardDoc* pDocument, int nKind)
{
    if (!pDocument)
    {
        pane.SetTables(nullptr, nKind, {});
        return;
    }
    if (nKind != 1 && nKind != 2)
        return;
    CPressyardProject& project = pDocument->Project();
    // Owns the structures until SetTables returns; the pane takes over names and captions and
    // keeps none of the pointers.
    std::vector<std::unique_ptr<CInforTable>> tables;
    QList<CInforTable*> pointers;
    if (auto config = OpenAs<CInforKestrinConfig>(project.InforKestrinConfig()))
    {
        for (int i = 0; i < config->GetTableConfigsCount(); ++i)
        {
            const CInforTableConfig& table = config->GetTableConfigAt(i);
            if (!table.IsActive() || table.IsPropertyTable())
                continue;
            auto pTable = std::make_unique<CInforTable>();
            pTable->m_strName = table.m_strName;
            table.GetTablePrototype(pTable->m_prototype);
            // The address stays valid after the move and when the vector grows, as the unique_ptr
            // moves and the table does not.
            pointers << pTable.get();
            tables.push_back(std::move(pTable));
        }
    }
    pane.SetTables(&project, nKind, pointers);
}
