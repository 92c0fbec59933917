/*
 * Writes Excel workbooks through libxlsxwriter, which is loaded on opening a workbook. Open comes
 * first, then AddSheet, whose index the write and layout calls take, and Close at last produces
 * the file. All state sits in Impl: the library's workbook, its sheets by index, and a cache that
 * maps each look to one library format. Text passes through QvXlsxEscapeText on its way to a cell.
 * The write and layout calls report nothing back, and an unknown sheet index makes them do
 * nothing.
 */
#include "platform/xlsx/XlsxWorkbook.h"

#include "platform/lazylib/LazyLibrary.h"

#include <xlsxwriter.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Indices count from 1: 3 reads kPalette[2], which is 0xFF0000. Anything outside 1 to 56 gives
// black. Some colours occur twice, such as 0x0000FF at 5 and 32, so a colour does not lead back to
// a single index.
uint32_t QvXlsxPaletteColour(int nIndex)
{
    static const uint32_t kPalette[56] = {
        0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
        0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
        0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
        0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
        0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
        0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
    };
    if (nIndex < 1 || nIndex > 56)
        return 0x000000;
    return kPalette[nIndex - 1];
}

// Spreadsheet readers take _xHHHH_ in a cell's text as the character with that code. Characters
// that XML cannot carry are written that way, and text that merely looks like such an escape has
// its underscore escaped: "_x0041_" becomes "_x005F_x0041_", which reads back as it was.
std::string QvXlsxEscapeText(const std::string& strText)
{
    // The cast matters: isxdigit is undefined for the negative values that UTF-8 bytes have where
    // char is signed.
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string strOut;
    strOut.reserve(strText.size());
    char szCode[16];
    for (size_t i = 0; i < strText.size(); ++i)
    {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as less than 0x20 below.
        const unsigned char c = static_cast<unsigned char>(strText[i]);
        // An underscore that starts "x" and four hexadecimal digits is an escape of its own, whatever
        // follows: the next character may be an underscore, or a character written as an escape, whose
        // leading underscore would close an escape the text never held.
        if (c == '_' && i + 5 < strText.size() && (strText[i + 1] == 'x' || strText[i + 1] == 'X') &&
            isHex(strText[i + 2]) && isHex(strText[i + 3]) && isHex(strText[i + 4]) && isHex(strText[i + 5]))
        {
            // Only the underscore is replaced; the "x" and the digits are copied by the next
            // rounds.
            strOut += "_x005F_";
            continue;
        }
        // XML has no place for most control characters, and its readers turn a carriage return into a line
        // feed; tab and line feed stand as they are.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
        {
            // A carriage return comes out as "_x000D_".
            std::snprintf(szCode, sizeof szCode, "_x%04X_", c);
            strOut += szCode;
            continue;
        }
        // U+FFFE and U+FFFF are no XML characters either.
        if (c == 0xEF && i + 2 < strText.size() && static_cast<unsigned char>(strText[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(strText[i + 2]) == 0xBE ||
             static_cast<unsigned char>(strText[i + 2]) == 0xBF))
        {
            // In UTF-8 these two are EF BF BE and EF BF BF, so the third byte tells them apart.
            // Skipping two here and one in the loop header passes all three bytes.
            strOut += static_cast<unsigned char>(strText[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
            i += 2;
            continue;
        }
        // Other bytes are copied one by one, which leaves multi-byte characters whole.
        strOut += static_cast<char>(c);
    }
    return strOut;
}

namespace
{
// libxlsxwriter and the OpenSSL library it loads are opened when the first workbook is written.
#define QV_XLSX_FUNCTIONS(X)                                                                                 \
    X(format_set_align)                                                                                      \
    X(format_set_bg_color)                                                                                   \
    X(format_set_bold)                                                                                       \
    X(format_set_font_color)                                                                                 \
    X(format_set_font_name)                                                                                  \
    X(format_set_font_size)                                                                                  \
    X(format_set_num_format)                                                                                 \
    X(format_set_pattern)                                                                                    \
    X(lxw_strerror)                                                                                          \
    X(workbook_add_format)                                                                                   \
    X(workbook_add_worksheet)                                                                                \
    X(workbook_close)                                                                                        \
    X(workbook_new)                                                                                          \
    X(worksheet_merge_range)                                                                                 \
    X(worksheet_set_column)                                                                                  \
    X(worksheet_set_default_row)                                                                             \
    X(worksheet_set_row)                                                                                     \
    X(worksheet_write_blank)                                                                                 \
    X(worksheet_write_number)                                                                                \
    X(worksheet_write_string)

// A library function called through pApi must be named in the list above, since that is where
// XlsxApi gets its members.
QV_LAZY_API(XlsxApi, TakeXlsx, QV_XLSX_FUNCTIONS)
} // namespace

// pWorkbook alone tells whether a workbook is open. The sheet and format pointers belong to the
// library and die with the workbook, so Close has to drop them together with it.
struct QvXlsxWorkbook::Impl
{
    const XlsxApi* pApi = nullptr; // set while a workbook is open
    lxw_workbook* pWorkbook = nullptr;
    // Kept so that the file can be removed when closing fails or the workbook is dropped unclosed.
    std::string strPath;
    std::vector<lxw_worksheet*> sheets;
    // The ordering of QvXlsxFormat must take in every field that Format reads, or two different
    // looks would share one entry.
    std::map<QvXlsxFormat, lxw_format*> formats;

    // Null for a negative or too large index, including the -1 of a failed AddSheet. With no
    // workbook open the list is empty, so every index gives null and pApi is not touched.
    lxw_worksheet* Sheet(int nSheet) const
    {
        return nSheet >= 0 && nSheet < static_cast<int>(sheets.size()) ? sheets[static_cast<size_t>(nSheet)]
                                                                       : nullptr;
    }

    // Formats belong to the workbook; one per distinct look.
    lxw_format* Format(const QvXlsxFormat& format)
    {
        // A look seen before returns its existing format; otherwise one is made and only the
        // properties that were asked for are set, so an empty font name, a size of 0 or kNoColour
        // leaves the library's default.
        auto it = formats.find(format);
        if (it != formats.end())
            return it->second;
        lxw_format* pFormat = pApi->workbook_add_format(pWorkbook);
        if (!format.strFontName.empty())
            pApi->format_set_font_name(pFormat, format.strFontName.c_str());
        if (format.dFontSize > 0)
            pApi->format_set_font_size(pFormat, format.dFontSize);
        if (format.bBold)
            pApi->format_set_bold(pFormat);
        // The writer takes 0 for "no colour"; black has a value of its own.
        if (format.nFontColour != QvXlsxFormat::kNoColour)
            pApi->format_set_font_color(
                pFormat, format.nFontColour ? format.nFontColour : static_cast<lxw_color_t>(LXW_COLOR_BLACK));
        if (format.nFillColour != QvXlsxFormat::kNoColour)
        {
            pApi->format_set_pattern(pFormat, LXW_PATTERN_SOLID);
            pApi->format_set_bg_color(
                pFormat, format.nFillColour ? format.nFillColour : static_cast<lxw_color_t>(LXW_COLOR_BLACK));
        }
        // Any other value sets nothing, and Excel then aligns by content: text left, numbers
        // right.
        if (format.nHorizontal == QvXlsxFormat::eLeft)
            pApi->format_set_align(pFormat, LXW_ALIGN_LEFT);
        else if (format.nHorizontal == QvXlsxFormat::eCentre)
            pApi->format_set_align(pFormat, LXW_ALIGN_CENTER);
        // The library keeps vertical and horizontal alignment apart, so this call does not undo
        // the one above.
        if (format.bVerticalCentre)
            pApi->format_set_align(pFormat, LXW_ALIGN_VERTICAL_CENTER);
        if (!format.strNumberFormat.empty())
            pApi->format_set_num_format(pFormat, format.strNumberFormat.c_str());
        // Do not change a format once it is stored here: the library reads its properties when the
        // workbook closes, so cells already written with it would change too.
        formats.emplace(format, pFormat);
        return pFormat;
    }
};

QvXlsxWorkbook::QvXlsxWorkbook() : m_pImpl(std::make_unique<Impl>()) {}

QvXlsxWorkbook::~QvXlsxWorkbook()
{
    // A workbook dropped unclosed leaves no file behind.
    if (m_pImpl->pWorkbook)
    {
        std::string strError;
        // Closing is how the library frees the workbook, but it also writes the file, hence the
        // removal afterwards. If Close fails it has already removed the file, and the second
        // removal finds nothing.
        Close(strError);
        std::remove(m_pImpl->strPath.c_str());
    }
}

bool QvXlsxWorkbook::Open(const std::string& strPath, std::string& strError)
{
    // Checked before the probe, which would otherwise touch a file at the new path for a call that
    // is refused anyway.
    if (m_pImpl->pWorkbook)
    {
        strError = "a workbook is already open";
        return false;
    }
    // The writer only creates the file when it closes; try the place now so that a folder that cannot be
    // written is reported before any work, and leave nothing there.
    FILE* pProbe = std::fopen(strPath.c_str(), "wb");
    if (!pProbe)
    {
        strError = std::strerror(errno);
        return false;
    }
    std::fclose(pProbe);
    // The probe emptied whatever file had this name, and it is gone from here on, even if a later
    // step of Open fails.
    std::remove(strPath.c_str());

    std::string strReason;
    m_pImpl->pApi = QvLazyApi<XlsxApi, TakeXlsx>(QV_XLSXWRITER_SONAME, &strReason);
    if (!m_pImpl->pApi)
    {
        strError = "the spreadsheet writer cannot be loaded: " + strReason;
        return false;
    }
    m_pImpl->pWorkbook = m_pImpl->pApi->workbook_new(strPath.c_str());
    if (!m_pImpl->pWorkbook)
    {
        strError = "the spreadsheet writer could not start";
        return false;
    }
    // Set only once the workbook exists, so the path and pWorkbook belong together. The failures
    // above leave pWorkbook null and Open can be called again.
    m_pImpl->strPath = strPath;
    return true;
}

bool QvXlsxWorkbook::IsOpen() const
{
    return m_pImpl->pWorkbook != nullptr;
}

bool QvXlsxWorkbook::IsValidSheetName(const std::string& strName)
{
    // The empty test comes first because front and back need at least one character.
    if (strName.empty() || strName.front() == '\'' || strName.back() == '\'')
        return false;
    if (strName.find_first_of("[]:*?/\\") != std::string::npos)
        return false;
    // At most 31 characters (code points counted from the UTF-8 lead bytes).
    size_t nChars = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are not counted: "é" is C3 A9, of
    // which only C3 counts, so it makes one character.
    for (unsigned char c : strName)
        if ((c & 0xC0) != 0x80)
            ++nChars;
    return nChars <= 31;
}

int QvXlsxWorkbook::AddSheet(const std::string& strName, std::string& strError)
{
    if (!m_pImpl->pWorkbook)
    {
        strError = "no workbook is open";
        return -1;
    }
    if (!IsValidSheetName(strName))
    {
        strError = "sheet name not allowed: " + strName;
        return -1;
    }
    // Names already used are caught here by the library, which gives null for them.
    lxw_worksheet* pSheet = m_pImpl->pApi->workbook_add_worksheet(m_pImpl->pWorkbook, strName.c_str());
    if (!pSheet)
    {
        strError = "sheet name not allowed or used twice: " + strName;
        return -1;
    }
    m_pImpl->sheets.push_back(pSheet);
    // The first sheet is 0. Sheets are only ever appended, so an index holds until Close.
    return static_cast<int>(m_pImpl->sheets.size()) - 1;
}

// Rows and columns count from 0 and are cast to the library's unsigned types, so callers must keep
// them within the sheet's limits.
void QvXlsxWorkbook::WriteString(int nSheet, int nRow, int nColumn, const std::string& strText,
                                 const QvXlsxFormat& format)
{
    if (lxw_worksheet* pSheet = m_pImpl->Sheet(nSheet))
    {
        // Empty text becomes a blank cell, which still shows the fill of its format.
        if (strText.empty())
            m_pImpl->pApi->worksheet_write_blank(pSheet, static_cast<lxw_row_t>(nRow),
                                                 static_cast<lxw_col_t>(nColumn), m_pImpl->Format(format));
        else
            m_pImpl->pApi->worksheet_write_string(pSheet, static_cast<lxw_row_t>(nRow),
                                                  static_cast<lxw_col_t>(nColumn),
                                                  QvXlsxEscapeText(strText).c_str(), m_pImpl->Format(format));
    }
}

void QvXlsxWorkbook::WriteNumber(int nSheet, int nRow, int nColumn, double dValue, const QvXlsxFormat& format)
{
    if (lxw_worksheet* pSheet = m_pImpl->Sheet(nSheet))
        m_pImpl->pApi->worksheet_write_number(pSheet, static_cast<lxw_row_t>(nRow),
                                              static_cast<lxw_col_t>(nColumn), dValue, m_pImpl->Format(format));
}

// For cells that matter only for their look, such as the rest of a filled row.
void QvXlsxWorkbook::WriteBlank(int nSheet, int nRow, int nColumn, const QvXlsxFormat& format)
{
    if (lxw_worksheet* pSheet = m_pImpl->Sheet(nSheet))
        m_pImpl->pApi->worksheet_write_blank(pSheet, static_cast<lxw_row_t>(nRow),
                                             static_cast<lxw_col_t>(nColumn), m_pImpl->Format(format));
}

void QvXlsxWorkbook::MergeRange(int nSheet, int nFirstRow, int nFirstColumn, int nLastRow, int nLastColumn,
                                const std::string& strText, const QvXlsxFormat& format)
{
    lxw_worksheet* pSheet = m_pImpl->Sheet(nSheet);
    if (!pSheet)
        return;
    // One cell cannot be merged; it is written plainly.
    if (nFirstRow == nLastRow && nFirstColumn == nLastColumn)
    {
        WriteString(nSheet, nFirstRow, nFirstColumn, strText, format);
        return;
    }
    // The library puts the text in the top left cell and fills the others with formatted blanks,
    // so the look covers the whole range.
    m_pImpl->pApi->worksheet_merge_range(
        pSheet, static_cast<lxw_row_t>(nFirstRow), static_cast<lxw_col_t>(nFirstColumn),
        static_cast<lxw_row_t>(nLastRow), static_cast<lxw_col_t>(nLastColumn),
        QvXlsxEscapeText(strText).c_str(), m_pImpl->Format(format));
}

void QvXlsxWorkbook::SetRowHeight(int nSheet, int nRow, double dHeight)
{
    // The height is in points. The null format leaves the row without a look of its own.
    if (lxw_worksheet* pSheet = m_pImpl->Sheet(nSheet))
        m_pImpl->pApi->worksheet_set_row(pSheet, static_cast<lxw_row_t>(nRow), dHeight, nullptr);
}

void QvXlsxWorkbook::SetDefaultRowHeight(int nSheet, double dHeight)
{
    // LXW_FALSE keeps unused rows visible. Rows given a height by SetRowHeight keep it.
    if (lxw_worksheet* pSheet = m_pImpl->Sheet(nSheet))
        m_pImpl->pApi->worksheet_set_default_row(pSheet, dHeight, LXW_FALSE);
}

void QvXlsxWorkbook::SetColumnWidth(int nSheet, int nFirstColumn, int nLastColumn, double dWidth)
{
    // Both columns are included; the width is in characters of the default font, not in points.
    if (lxw_worksheet* pSheet = m_pImpl->Sheet(nSheet))
        m_pImpl->pApi->worksheet_set_column(pSheet, static_cast<lxw_col_t>(nFirstColumn),
                                            static_cast<lxw_col_t>(nLastColumn), dWidth, nullptr);
}

// Writes the file and ends the workbook, whatever the outcome. Afterwards Open may start another,
// whose sheets count from 0 again.
bool QvXlsxWorkbook::Close(std::string& strError)
{
    if (!m_pImpl->pWorkbook)
    {
        strError = "no workbook is open";
        return false;
    }
    // The library frees the workbook even when writing fails, so the pointers are dropped before
    // the result is looked at; a second Close then reports that none is open instead of using
    // freed memory.
    const lxw_error error = m_pImpl->pApi->workbook_close(m_pImpl->pWorkbook);
    m_pImpl->pWorkbook = nullptr;
    m_pImpl->sheets.clear();
    m_pImpl->formats.clear();
    if (error != LXW_NO_ERROR)
    {
        strError = m_pImpl->pApi->lxw_strerror(error);
        // A failed close can leave a partial file, which must not pass for a finished one.
        std::remove(m_pImpl->strPath.c_str());
        return false;
    }
    return true;
}
