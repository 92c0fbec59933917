#pragma once

#include "morrowfen/drawing/Text.h"

#include <QString>

#include <memory>
#include <vector>

// A text as a PDF reader gives it: attach point at the left end of the baseline, a box from the baseline
// up to the text height and as wide as its characters.
inline CText MakeText(double x, double y, const QString& strContents, double dHeight = 2.5)
{
    CText text(DwPoint(x, y), strContents, dHeight, 'L', 'B');
    text.SetBoundingBox(CExtents(x, x + 0.7 * dHeight * strContents.size(), y, y + dHeight, 0, 0));
    return text;
}

// The texts of one page, owned here, handed to the engine as pointers.
class CPageTexts
{
public:
    void Add(double x, double y, const QString& strContents, double dHeight = 2.5)
    {
        m_texts.push_back(std::make_unique<CText>(MakeText(x, y, strContents, dHeight)));
    }
    std::vector<const CText*> Pointers() const
    {
        std::vector<const CText*> result;
        for (const auto& p : m_texts)
            result.push_back(p.get());
        return result;
    }
    const std::vector<std::unique_ptr<CText>>& Texts() const { return m_texts; }

private:
    std::vector<std::unique_ptr<CText>> m_texts;
};

#include "morrowfen/extraction/InforKestrinConfig.h"

#include <pugixml.hpp>

// Fills a configuration with the given tables, through its loader as a configuration file would.
inline void SetTables(CInforKestrinConfig& config, const std::vector<CInforTableConfig>& tables)
{
    config.Initial(0);
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("InforTableConfigs");
    pugi::xml_node list = root.append_child("InforTableConfigs");
    for (const CInforTableConfig& table : tables)
        table.SaveToXML(list.append_child("InforTableConfig"), 2, nullptr);
    config.LoadFromXML(root, nullptr, nullptr);
}
