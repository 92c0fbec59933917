#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class CBOMConfig;
class CInforKestrinConfig;
class CInforProject;
class QWidget;

// What the table and definition dialogs need of the all-settings dialog that hosts them: whether it
// edits the active task's project, the configuration set it edits, and the bundle it may fill instead
// of saving. Implemented by the all-settings dialog; the pages keep a pointer, never ownership.
class CConfigPageOwner
{
public:
    virtual ~CConfigPageOwner() = default;
    virtual bool IsProjectMode() const = 0;
    virtual QString GetSetName() const = 0;
    // The project of the active task view; null when no task view is active.
    virtual CInforProject* GetActiveProject() const = 0;
    // The bundle's extraction configuration when the owner works on a bundle, else null.
    virtual CInforKestrinConfig* GetBundleInforKestrinConfig() = 0;
    // The bundle's bill-of-materials configuration when the owner works on a bundle, else null.
    virtual CBOMConfig* GetBundleBomConfig() { return nullptr; }
};

// The extraction configuration a dialog starts from: the defaults without an owner, the active
// project's in project mode (untouched when no task view is active), else the owner's set.
void LoadInforKestrinConfigFor(CConfigPageOwner* pOwner, CInforKestrinConfig& config);
// The bill-of-materials definitions taken from the same place.
void LoadBomConfigFor(CConfigPageOwner* pOwner, CBOMConfig& boms);

// Message boxes of the configuration dialogs. Tests replace the shower to answer without a modal loop.
using ConfigMessageShower = std::function<QMessageBox::StandardButton(
    QWidget* pParent, const QString& strText, QMessageBox::StandardButtons buttons)>;
void SetConfigMessageShower(ConfigMessageShower shower);
QMessageBox::StandardButton ShowConfigMessage(QWidget* pParent, const QString& strText,
                                              QMessageBox::StandardButtons buttons = QMessageBox::Ok);
