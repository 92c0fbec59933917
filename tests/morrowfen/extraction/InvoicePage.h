#pragma once

#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "tests/morrowfen/extraction/ExtractionFixture.h"

#include <QString>

#include <utility>
#include <vector>

// A reader's page: the texts and frame lines it found, extracted through the viewport's engine.
class CPageViewPort : public CViewPort
{
public:
    int DigInformation(int nMode, CInforKestrinConfig* pConfig, CKestrinContex* pContext) override
    {
        return DigPageInformation(m_texts.Pointers(), m_segments, nMode, pConfig, pContext);
    }

    CPageTexts m_texts;
    std::vector<std::pair<DwPoint, DwPoint>> m_segments;
};

// One invoice of the built-in configuration on an A3 page (0, 0)-(420, 297): the title block in the
// lower right corner and, above it, a parts list of nItems rows growing upward from its header, ruled
// every 7 mm, with a page border and the title block's own rules that no table takes.
inline void FillInvoicePage(CPageTexts& texts, std::vector<std::pair<DwPoint, DwPoint>>& segments, int nPage,
                            int nItems)
{
    const auto Text = [&](double x, double y, const QString& str) { texts.Add(x, y, str); };
    Text(372, 6, QStringLiteral("QV-%1").arg(nPage, 4, 10, QLatin1Char('0')));
    Text(372, 22, QStringLiteral("减速器"));
    Text(322, 40, QStringLiteral("HT200"));
    Text(348, 40, QStringLiteral("铸件"));
    Text(254, 23, QStringLiteral("张三"));
    Text(254, 2, QStringLiteral("李四"));
    for (double y : {0.0, 297.0})
        segments.emplace_back(DwPoint(0, y), DwPoint(420, y));
    for (double x : {0.0, 420.0})
        segments.emplace_back(DwPoint(x, 0), DwPoint(x, 297));
    segments.emplace_back(DwPoint(240, 56), DwPoint(420, 56));
    segments.emplace_back(DwPoint(370, 0), DwPoint(370, 56));
    // The header between y 56 and 70, then the rows.
    Text(241, 60, QStringLiteral("序号"));
    Text(250, 60, QStringLiteral("代号"));
    segments.emplace_back(DwPoint(240, 70), DwPoint(420, 70));
    for (int i = 0; i < nItems; ++i)
    {
        const double y = 70 + 7 * i + 2;
        Text(241, y, QString::number(i + 1));
        Text(250, y, QStringLiteral("GB/T %1").arg(5780 + i));
        Text(290, y, i % 2 ? QStringLiteral("螺栓") : QStringLiteral("垫圈"));
        Text(334, y, QString::number(i % 3 + 1));
        Text(342, y, i % 2 ? QStringLiteral("Q235") : QStringLiteral("45"));
        Text(379, y, QStringLiteral("0.%1").arg(i % 9 + 1));
        // The row line is drawn in two pieces, as many writers do.
        segments.emplace_back(DwPoint(240, 77 + 7 * i), DwPoint(300, 77 + 7 * i));
        segments.emplace_back(DwPoint(420, 77 + 7 * i), DwPoint(300, 77 + 7 * i));
    }
}
