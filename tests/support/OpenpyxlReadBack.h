#pragma once

// Reads the texts of a written .xlsx back through openpyxl, the spreadsheet reader of another hand, for
// tests. Header-only; link Qt6::Core.

#include "tests/support/Patience.h"
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace openpyxlreadback
{
// The texts of the sheet's cells, row by row, each row's cells left to right (a missing cell as ""); no
// value when openpyxl could not read the file (the reason then in pError).
inline std::optional<std::vector<std::vector<std::string>>> ReadTexts(const QString& strPath, int nSheet,
                                                                      std::string* pError = nullptr)
{
    // Each cell as hexadecimal UTF-8, so that no byte of a text is lost on the way back.
    // openpyxl's own reader of shared strings (3.0) only drops "x005F_" and leaves the other "_xHHHH_"
    // escapes as they are stored; its escape module decodes them by the format's rule, so the table is read
    // with that. Each cell is printed as hexadecimal UTF-8, so that no byte of a text is lost on the way.
    static const char* kScript = "import sys, openpyxl, openpyxl.reader.excel as excel\n"
                                 "from openpyxl.cell.text import Text\n"
                                 "from openpyxl.utils.escape import unescape\n"
                                 "from openpyxl.xml.functions import iterparse\n"
                                 "from openpyxl.xml.constants import SHEET_MAIN_NS\n"
                                 "def strings(source):\n"
                                 "    out = []\n"
                                 "    for _, node in iterparse(source):\n"
                                 "        if node.tag == '{%s}si' % SHEET_MAIN_NS:\n"
                                 "            out.append(unescape(Text.from_tree(node).content))\n"
                                 "            node.clear()\n"
                                 "    return out\n"
                                 "excel.read_string_table = strings\n"
                                 "book = openpyxl.load_workbook(sys.argv[1])\n"
                                 "sheet = book.worksheets[int(sys.argv[2])]\n"
                                 "for row in sheet.iter_rows():\n"
                                 "    print(' '.join('-' if c.value is None else "
                                 "str(c.value).encode('utf-8', 'surrogatepass').hex() for c in row))\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kScript), strPath, QString::number(nSheet)});
    if (!python.waitForFinished(QvTestPatience::kMs) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0)
    {
        if (pError)
            *pError = python.readAllStandardError().toStdString();
        return std::nullopt;
    }
    std::vector<std::vector<std::string>> rows;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
    {
        if (line.isEmpty())
            continue;
        std::vector<std::string> cells;
        for (const QByteArray& cell : line.split(' '))
            cells.push_back(cell == "-" ? std::string() : QByteArray::fromHex(cell).toStdString());
        rows.push_back(std::move(cells));
    }
    return rows;
}
// What openpyxl makes of one cell: the Python type of its value ("str", "float", "int", "datetime",
// "NoneType"), the value as Python prints it and the cell's number format.
struct TypedCell
{
    std::string type;
    std::string value;
    std::string numberFormat;
};

// The typed cells of a sheet by their references ("B4"); no value when openpyxl could not read the file.
inline std::optional<std::map<std::string, TypedCell>> ReadTypedCells(const QString& strPath, int nSheet,
                                                                      std::string* pError = nullptr)
{
    static const char* kScript = "import sys, openpyxl\n"
                                 "book = openpyxl.load_workbook(sys.argv[1])\n"
                                 "sheet = book.worksheets[int(sys.argv[2])]\n"
                                 "for row in sheet.iter_rows():\n"
                                 "    for c in row:\n"
                                 "        print(c.coordinate, type(c.value).__name__, "
                                 "str(c.value).encode('utf-8', 'surrogatepass').hex() or '-', "
                                 "c.number_format.encode('utf-8').hex() or '-')\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kScript), strPath, QString::number(nSheet)});
    if (!python.waitForFinished(QvTestPatience::kMs) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0)
    {
        if (pError)
            *pError = python.readAllStandardError().toStdString();
        return std::nullopt;
    }
    std::map<std::string, TypedCell> cells;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
    {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 4)
            continue;
        auto unhex = [](const QByteArray& b)
        { return b == "-" ? std::string() : QByteArray::fromHex(b).toStdString(); };
        cells[parts[0].toStdString()] = TypedCell{parts[1].toStdString(), unhex(parts[2]), unhex(parts[3])};
    }
    return cells;
}
} // namespace openpyxlreadback
