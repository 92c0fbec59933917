/*
 * Turns a print-log row into one line of tab-separated text and back. On the way out AppendRow
 * formats the columns and passes them to AppendField, which escapes and joins them. On the way in
 * SplitFields cuts the line and undoes the escapes, and ReadRow converts the fields by position.
 * The two directions agree only through column order and the escape set, so a change to one side
 * needs the same change on the other.
 */
#include "platform/logdb/LogRowText.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace QvLogRowText
{
std::string DoubleText(double d)
{
    // The shortest text that reads back as the same double takes at most 24 characters. to_chars
    // writes no terminating null, hence the string built from two pointers.
    char sz[32];
    const auto [pEnd, ec] = std::to_chars(sz, sz + sizeof sz, d);
    return ec == std::errc() ? std::string(sz, pEnd) : std::string("0");
}

double ParseDouble(const std::string& strText)
{
    double d = 0.0;
    const auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), d);
    // The whole text must be consumed: "1.5x" parses as 1.5 but stops at the x, so it throws.
    // Empty text throws too.
    if (ec != std::errc() || pEnd != strText.data() + strText.size())
        throw std::invalid_argument("not a number");
    return d;
}

void AppendField(std::string& strLine, const std::string& strValue)
{
    // An empty line means no field yet, so the first value must not be empty or the next one would
    // take its place. AppendRow starts with a number, which never is.
    if (!strLine.empty())
        strLine.push_back('\t');
    for (char c : strValue)
    {
        switch (c)
        {
        // Doubling the backslash keeps a literal backslash followed by t distinct from an escaped
        // tab.
        case '\\':
            strLine += "\\\\";
            break;
        case '\t':
            strLine += "\\t";
            break;
        case '\n':
            strLine += "\\n";
            break;
        case '\r':
            strLine += "\\r";
            break;
        default:
            strLine.push_back(c);
        }
    }
}

std::vector<std::string> SplitFields(std::string_view strLine, size_t nMaxFields)
{
    // Starting with one field makes n separators give n + 1 fields, and an empty line one empty
    // field.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < strLine.size(); ++i)
    {
        const char c = strLine[i];
        if (c == '\t')
        {
            // With a limit of 2, a line of a, b and c stops at the second tab and gives a and b.
            if (fields.size() >= nMaxFields)
                break;
            fields.emplace_back();
        }
        else if (c == '\\' && i + 1 < strLine.size())
        {
            // Consuming the next character here restores a doubled backslash as one. A lone
            // backslash ending the line is kept as it is.
            const char e = strLine[++i];
            fields.back().push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e);
        }
        else
            fields.back().push_back(c);
    }
    return fields;
}

void AppendRow(std::string& strLine, const QvLogRow& r)
{
    // ReadRow finds each value by its place in this list.
    for (const std::string& strValue : {std::to_string(r.nEventLevel),
                                        std::to_string(r.nEventTime),
                                        r.strEventIP,
                                        r.strEventComputer,
                                        r.strEventUser,
                                        std::to_string(r.nEventType),
                                        std::string(r.bHasDrawingData ? "1" : "0"),
                                        r.strDataKey,
                                        r.strFullPath,
                                        r.strHash,
                                        std::to_string(r.nDrawingLength),
                                        std::to_string(r.nDrawingWidth),
                                        r.strInvoiceKey,
                                        r.strInvoice,
                                        r.strTaskName,
                                        r.strQueue,
                                        DoubleText(r.dScale),
                                        std::string(r.bTurned ? "1" : "0"),
                                        std::to_string(r.nJobSheets),
                                        std::to_string(r.nJobPages),
                                        r.strJob,
                                        r.strSellerName,
                                        r.strSellerTaxId,
                                        std::to_string(r.nPage)})
        AppendField(strLine, strValue);
}

bool ReadRow(const std::vector<std::string>& f, size_t nFirst, size_t nCount, QvLogRow& r)
{
    if ((nCount != kFieldsThroughQueue && nCount != kFieldsThroughSeller && nCount != kFields) ||
        f.size() < nFirst + nCount)
        return false;
    const auto at = [&](size_t n) -> const std::string& { return f[nFirst + n]; };
    try
    {
        r.nEventLevel = std::stoi(at(0));
        r.nEventTime = std::stoll(at(1));
        r.strEventIP = at(2);
        r.strEventComputer = at(3);
        r.strEventUser = at(4);
        r.nEventType = std::stoi(at(5));
        r.bHasDrawingData = at(6) == "1";
        r.strDataKey = at(7);
        r.strFullPath = at(8);
        r.strHash = at(9);
        r.nDrawingLength = std::stoi(at(10));
        r.nDrawingWidth = std::stoi(at(11));
        r.strInvoiceKey = at(12);
        r.strInvoice = at(13);
        r.strTaskName = at(14);
        r.strQueue = at(15);
        // Shorter forms leave the later members as the caller had them.
        if (nCount >= kFieldsThroughSeller)
        {
            r.dScale = ParseDouble(at(16));
            r.bTurned = at(17) == "1";
            r.nJobSheets = std::stoi(at(18));
            r.nJobPages = std::stoi(at(19));
            r.strJob = at(20);
            r.strSellerName = at(21);
            r.strSellerTaxId = at(22);
        }
        if (nCount >= kFields)
            r.nPage = std::stoi(at(23));
    }
    catch (const std::exception&)
    {
        // A failed conversion can leave the row partly filled.
        return false;
    }
    return true;
}
} // namespace QvLogRowText
