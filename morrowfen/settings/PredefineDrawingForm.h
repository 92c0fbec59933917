#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QString>

// Units of a predefined form's sizes.
enum EPaperUnits : int32_t
{
    eInches = 0,
    eMillimeters = 1,
};

// One named sheet size with its stapling margin, in the form's own units. Lives by value inside
// CPredefineDrawingFormList; copies take the five fields only, never the object-model part.
class CPredefineDrawingForm : public CInforObject
{
public:
    CPredefineDrawingForm() = default;
    CPredefineDrawingForm(const QString& strName, double dWidth, double dLength, double dStaplingMargin,
                          EPaperUnits eUnit)
        : m_strName(strName), m_dWidth(dWidth), m_dLength(dLength), m_dStaplingMargin(dStaplingMargin),
          m_eUnit(eUnit)
    {
    }
    CPredefineDrawingForm(const CPredefineDrawingForm& other) : CInforObject() { CopyFields(other); }
    CPredefineDrawingForm& operator=(const CPredefineDrawingForm& other)
    {
        CopyFields(other);
        return *this;
    }
    ~CPredefineDrawingForm() override = default;

    // 0 when the five fields are equal (the name exactly), else 1.
    unsigned long Compare(const CPredefineDrawingForm& other) const;

    QString m_strName = QStringLiteral("ISO A4");
    double m_dWidth = 210;
    double m_dLength = 297;
    double m_dStaplingMargin = 25;
    EPaperUnits m_eUnit = eMillimeters;

private:
    void CopyFields(const CPredefineDrawingForm& other)
    {
        m_strName = other.m_strName;
        m_dWidth = other.m_dWidth;
        m_dLength = other.m_dLength;
        m_dStaplingMargin = other.m_dStaplingMargin;
        m_eUnit = other.m_eUnit;
    }
};
