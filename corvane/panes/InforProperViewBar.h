#pragma once

#include <QWidget>

class CInforProject;
class CInforKestrinConfig;
class CPropertyGridCtrl;
class CProportionList;
class CTablePrototype;
class CTableRecord;

// The information property pane ("节点属性"): the general properties of a drawing window (group 10 with
// the entries 11 to 15) and the fields of the task's title block (group 20, entries 21 plus the field's
// index). It only shows what its callers hand in; an edit of the scale entry stays in the grid. Owned by
// the frame's dock pane 179; user-interface thread.
class CInforProperViewBar : public QWidget
{
    Q_OBJECT
public:
    enum
    {
        eGroupBasic = 10,
        eGroupTitle = 20,
        eEntryScale = 15,
    };

    explicit CInforProperViewBar(QWidget* pParent = nullptr);
    ~CInforProperViewBar() override;

    CPropertyGridCtrl* Grid() const { return m_pGrid; }
    // Refills the scale choices when the project differs from the remembered one; null list forgets it.
    void SetScaleOptions(const void* pKey, const CProportionList* pList, int nUnitsSystem);
    // Rebuilds group 20 from the title block's visible fields when the project differs from the
    // remembered one.
    void ShowProject(CInforProject* pProject, const CTablePrototype* pTitleFields);
    // Values into group 10, entry i value i; 0 without group 10.
    int SetPropertyValues(const CTableRecord* pValues);
    // Values into group 20 by the visible fields of the active task's title block.
    void SetTableProperties(const CTableRecord* pValues);
    // The extraction configuration that SetTableProperties reads its title block from (the active task's;
    // set by the frame on activation).
    void SetActiveConfig(const CInforKestrinConfig* pConfig) { m_pConfig = pConfig; }

    // The title block of a configuration: the first active table with flag bit 4, else the first active
    // with flag bit 2; -1 when none.
    static int TitleTableIndex(const CInforKestrinConfig& config);

    // The remembered projects, one of each in the program.
    static const void* ScaleProject() { return s_pScaleProject; }
    static const void* TitleProject() { return s_pTitleProject; }
    static void ForgetProjects();

protected:
    void focusInEvent(QFocusEvent* pEvent) override;

private:
    void BuildPropertyList();

    CPropertyGridCtrl* m_pGrid;
    const CInforKestrinConfig* m_pConfig = nullptr;
    static inline const void* s_pScaleProject = nullptr;
    static inline const void* s_pTitleProject = nullptr;
};
