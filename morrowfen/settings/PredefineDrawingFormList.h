#pragma once

#include "morrowfen/settings/PredefineDrawingForm.h"
#include "morrowfen/settings/SettingConfig.h"

#include <vector>

// The sheet forms known to the system, the form in which sheet counts are summed and the mark between a
// form's name and its lengthening. Answers which form a sheet size is and how large a named form is.
// Copied by value by the dialogs and the task; used on the user-interface thread.
class CPredefineDrawingFormList : public CSettingConfig
{
    QV_DECLARE_DYNCREATE(CPredefineDrawingFormList)

public:
    CPredefineDrawingFormList() = default;
    CPredefineDrawingFormList(const CPredefineDrawingFormList& other);
    CPredefineDrawingFormList& operator=(const CPredefineDrawingFormList& other);

    using CSettingConfig::Compare;
    unsigned long Compare(const CPredefineDrawingFormList& other) const;

    // Appends the eleven built-in forms to those held and resets the two texts; returns 1.
    int Initial();

    int Load(const QString& strSetName = QString()) override;
    int Save(const QString& strSetName = QString()) override;
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    // Index of the form of a sheet given in the units of the forms compared, or -1.
    int Match(double dWidth, double dLength, EPaperUnits eUnit, int& bLengthened, int& bInexact) const;
    // Size in millimetres of the first form whose name the given name begins with (letter case ignored).
    int QueryFormSize(const QString& strName, double& dWidth, double& dLength) const;
    // Name of the form of a sheet size in millimetres; 0 with the unmatched-size text when none.
    int QueryFormName(double dWidth, double dLength, int bMetricFirst, QString& strName, int& bLengthened,
                      int& bInexact) const;
    // The same, with the lengthening in eighths as a number and as part of the full name ("ISO A3+0.5").
    int QueryFormName(double dWidth, double dLength, int bMetricFirst, QString& strName, QString& strFullName,
                      double& dLengthening, int& bInexact) const;

    std::vector<CPredefineDrawingForm> m_forms;
    QString m_strBasePaperNameForSum;
    QString m_strLengthenMark = QStringLiteral("+");

private:
    int MatchInOrder(double s, double l, int bMetricFirst, int& bLengthened, int& bInexact) const;
};
