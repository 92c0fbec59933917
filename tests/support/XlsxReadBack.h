/*
 * Opens an .xlsx as a zip, parses its XML parts and flattens them into plain structs that a test
 * can compare. ReadXlsx does the work in dependency order: shared strings and style tables come
 * first, because the cells in each sheet hold only indexes into them. Each cell ends up as a copy
 * of its resolved style plus its text, so a finished book needs neither the archive nor the XML.
 * Callers check the book's ok flag before relying on its sheets.
 */
#pragma once

// Reads a written .xlsx back for tests: sheet names in order, and per sheet every cell's text and look,
// the merged ranges, column widths and row heights. Header-only; link minizip and pugixml.

#include <minizip/unzip.h>
#include <pugixml.hpp>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Serves as a cell and also as a partly filled record while styles are resolved: first with font
// fields only, then with fill, format and alignment added, and last with the text.
struct XlsxCell
{
    std::string text;
    std::string font;
    double size = 0;
    bool bold = false;
    // 0xFFFFFFFF means no explicit colour. Real colours are masked to 24 bits, so they can't
    // collide with it.
    uint32_t fontColour = 0xFFFFFFFFu;
    uint32_t fill = 0xFFFFFFFFu; // none
    std::string numberFormat;
    std::string horizontal;
    std::string vertical;
};

struct XlsxSheet
{
    std::string name;
    std::map<std::string, XlsxCell> cells; // by reference, "A1"
    std::vector<std::string> merges;       // "A1:D1"
    std::map<int, double> columnWidths;    // 0-based column, in characters as shown
    // Only rows that carry a height of their own have an entry; for the others, use
    // defaultRowHeight.
    std::map<int, double> rowHeights;      // 1-based row, explicit heights
    double defaultRowHeight = 15;

    // The pointer refers into the cells map, so it must not outlive this sheet. Null means that
    // the file has no element for that reference, while a styled but empty cell is still found.
    const XlsxCell* Cell(const std::string& ref) const
    {
        auto it = cells.find(ref);
        return it == cells.end() ? nullptr : &it->second;
    }
    // Gives an empty string both for a missing cell and for an empty one; use Cell to tell them
    // apart.
    std::string Text(const std::string& ref) const
    {
        const XlsxCell* p = Cell(ref);
        return p ? p->text : std::string();
    }
};

struct XlsxBook
{
    // Set only after every listed sheet has been read. When a sheet entry can't be read, the
    // sheets before it stay in the list while this remains false.
    bool ok = false;
    std::vector<XlsxSheet> sheets;
};

namespace xlsxreadback
{
// Returns true only if the entry was read to its end. A failure part way can leave partial bytes
// in out.
inline bool ReadEntry(unzFile zip, const char* name, std::string& out)
{
    if (unzLocateFile(zip, name, 0) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    out.clear();
    char buffer[8192];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    unzCloseCurrentFile(zip);
    // The read gives 0 at the end of the entry and a negative value on error, so this separates a
    // complete read from a broken one.
    return n == 0;
}

inline uint32_t Rgb(const pugi::xml_node& colour)
{
    const char* rgb = colour.attribute("rgb").value();
    if (!*rgb)
        return 0xFFFFFFFFu;
    // Drops the leading alpha byte: "FF112233" becomes 0x112233.
    return static_cast<uint32_t>(std::strtoul(rgb, nullptr, 16) & 0xFFFFFFu);
}

// Stored texts carry "_xHHHH_" for one UTF-16 unit, as spreadsheet programs read them.
inline std::string DecodeEscapes(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // An escape takes seven characters, so the closing underscore at i + 6 must still lie
        // inside the string.
        bool bEscape = s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_';
        for (size_t k = 2; bEscape && k < 6; ++k)
            bEscape = std::isxdigit(static_cast<unsigned char>(s[i + k])) != 0;
        if (!bEscape)
        {
            out += s[i];
            continue;
        }
        const unsigned long u = std::strtoul(s.substr(i + 2, 4).c_str(), nullptr, 16);
        // Writes the unit as one, two or three UTF-8 bytes: 0x0A stays one byte, and 0xE9 becomes
        // C3 A9.
        if (u < 0x80)
            out += static_cast<char>(u);
        else if (u < 0x800)
        {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
        // Together with the loop's own step this passes all seven characters, so the closing
        // underscore can't open another escape. "_x005F_x000A_" therefore gives the literal text
        // "_x000A_", not an underscore and a line break.
        i += 6;
    }
    return out;
}

inline std::string TextOf(const pugi::xml_node& si)
{
    std::string s;
    // A string may be split into several formatted runs, each with its own t element, so all of
    // them are joined in document order. Matching on the local name ignores any namespace prefix.
    for (const pugi::xpath_node& t : si.select_nodes(".//*[local-name()='t']"))
        s += t.node().text().get();
    return DecodeEscapes(s);
}
} // namespace xlsxreadback

inline XlsxBook ReadXlsx(const std::string& path)
{
    using namespace xlsxreadback;
    XlsxBook book;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return book;
    std::string workbookXml, stylesXml, stringsXml;
    if (!ReadEntry(zip, "xl/workbook.xml", workbookXml) || !ReadEntry(zip, "xl/styles.xml", stylesXml))
    {
        unzClose(zip);
        return book;
    }
    // The result is ignored because a workbook without shared strings need not have this part; the
    // string table then stays empty.
    ReadEntry(zip, "xl/sharedStrings.xml", stringsXml);

    std::vector<std::string> strings;
    pugi::xml_document stringsDoc;
    if (!stringsXml.empty() && stringsDoc.load_string(stringsXml.c_str()))
        for (pugi::xml_node si : stringsDoc.child("sst").children("si"))
            strings.push_back(TextOf(si));

    pugi::xml_document stylesDoc;
    stylesDoc.load_string(stylesXml.c_str());
    pugi::xml_node styleSheet = stylesDoc.child("styleSheet");
    // Format 49 is built in as text and needs no numFmt element, so it is seeded here. Other ids
    // that the file doesn't define leave numberFormat empty.
    std::map<int, std::string> numberFormats = {{49, "@"}};
    for (pugi::xml_node f : styleSheet.child("numFmts").children("numFmt"))
        numberFormats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    std::vector<XlsxCell> fonts;
    for (pugi::xml_node f : styleSheet.child("fonts").children("font"))
    {
        XlsxCell c;
        c.bold = f.child("b") != nullptr;
        c.size = f.child("sz").attribute("val").as_double();
        c.font = f.child("name").attribute("val").value();
        c.fontColour = f.child("color") ? Rgb(f.child("color")) : 0xFFFFFFFFu;
        fonts.push_back(c);
    }
    std::vector<uint32_t> fills;
    for (pugi::xml_node f : styleSheet.child("fills").children("fill"))
    {
        pugi::xml_node pattern = f.child("patternFill");
        fills.push_back(std::string(pattern.attribute("patternType").value()) == "solid"
                            ? Rgb(pattern.child("fgColor"))
                            : 0xFFFFFFFFu);
    }
    // Kept in file order, because a cell's s attribute is a position in this list. A missing
    // fontId or fillId reads as 0 and so selects the first entry.
    std::vector<XlsxCell> styles;
    for (pugi::xml_node xf : styleSheet.child("cellXfs").children("xf"))
    {
        const size_t nFont = xf.attribute("fontId").as_uint();
        XlsxCell c = nFont < fonts.size() ? fonts[nFont] : XlsxCell();
        const size_t nFill = xf.attribute("fillId").as_uint();
        c.fill = nFill < fills.size() ? fills[nFill] : 0xFFFFFFFFu;
        const int nFormat = xf.attribute("numFmtId").as_int();
        if (numberFormats.count(nFormat))
            c.numberFormat = numberFormats[nFormat];
        c.horizontal = xf.child("alignment").attribute("horizontal").value();
        c.vertical = xf.child("alignment").attribute("vertical").value();
        styles.push_back(c);
    }

    pugi::xml_document workbookDoc;
    workbookDoc.load_string(workbookXml.c_str());
    int nIndex = 1;
    for (pugi::xml_node s : workbookDoc.child("workbook").child("sheets").children("sheet"))
    {
        XlsxSheet sheet;
        sheet.name = s.attribute("name").value();
        std::string sheetXml;
        // Sheets are paired with entries by position, not by relationship id: the second sheet
        // element reads sheet2.xml. The written file must number its parts in tab order.
        const std::string entry = "xl/worksheets/sheet" + std::to_string(nIndex++) + ".xml";
        if (!ReadEntry(zip, entry.c_str(), sheetXml))
        {
            unzClose(zip);
            return book;
        }
        pugi::xml_document doc;
        doc.load_string(sheetXml.c_str());
        pugi::xml_node ws = doc.child("worksheet");
        if (pugi::xml_node fp = ws.child("sheetFormatPr"))
            sheet.defaultRowHeight = fp.attribute("defaultRowHeight").as_double(15);
        // One col element covers an inclusive 1-based range: min 2 and max 4 fill keys 1, 2 and 3.
        for (pugi::xml_node col : ws.child("cols").children("col"))
            for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c)
            {
                // Stored widths carry the cell padding of 5 pixels at 7 pixels a character.
                const double dStored = col.attribute("width").as_double();
                // A stored 75/7, about 10.71, gives (75 - 5) / 7 = 10. Widths of 1 or less are
                // kept as stored.
                sheet.columnWidths[c - 1] = dStored > 1 ? (dStored * 7 - 5) / 7 : dStored;
            }
        for (pugi::xml_node row : ws.child("sheetData").children("row"))
        {
            if (row.attribute("ht"))
                sheet.rowHeights[row.attribute("r").as_int()] = row.attribute("ht").as_double();
            for (pugi::xml_node c : row.children("c"))
            {
                const size_t nStyle = c.attribute("s").as_uint();
                // Starts from a copy of the style so that only the text remains to be set. A cell
                // without an s attribute takes style 0.
                XlsxCell cell = nStyle < styles.size() ? styles[nStyle] : XlsxCell();
                if (std::string(c.attribute("t").value()) == "s")
                {
                    // For type "s" the value is an index into the shared strings; otherwise its
                    // text is taken as stored, so numbers stay unformatted.
                    const size_t n = c.child("v").text().as_uint();
                    cell.text = n < strings.size() ? strings[n] : std::string();
                }
                else
                    cell.text = c.child("v").text().get();
                sheet.cells[c.attribute("r").value()] = cell;
            }
        }
        for (pugi::xml_node m : ws.child("mergeCells").children("mergeCell"))
            sheet.merges.push_back(m.attribute("ref").value());
        book.sheets.push_back(sheet);
    }
    unzClose(zip);
    book.ok = true;
    return book;
}
