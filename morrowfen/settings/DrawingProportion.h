#pragma once

#include <QString>

// A drawing scale: its text and how many drawing units (m_dDrawing) the paper units (m_dPaper) show.
class CDrawingProportion
{
public:
    CDrawingProportion() = default;
    CDrawingProportion(const QString& strName, double dPaper, double dDrawing)
        : m_strName(strName), m_dPaper(dPaper), m_dDrawing(dDrawing)
    {
    }

    // 0 when the three fields are equal (the name exactly), else 2.
    unsigned long Compare(const CDrawingProportion& other) const
    {
        return m_strName == other.m_strName && m_dPaper == other.m_dPaper && m_dDrawing == other.m_dDrawing
                   ? 0
                   : 2;
    }
    // Drawing units per paper unit; 1 for a scale without usable numbers.
    double GetScale() const { return m_dPaper < 1e-10 || m_dDrawing < 1e-10 ? 1.0 : m_dDrawing / m_dPaper; }

    QString m_strName = QStringLiteral("1:1");
    double m_dPaper = 1;
    double m_dDrawing = 1;
};
