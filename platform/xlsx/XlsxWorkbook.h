#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

// How one cell looks. Colours are 0xRRGGBB; a colour of kNoColour leaves the default. Texts are UTF-8.
struct QvXlsxFormat
{
    static constexpr uint32_t kNoColour = 0xFFFFFFFFu;
    enum Align
    {
        eGeneral = 0,
        eLeft = 1,
        eCentre = 2,
    };

    std::string strFontName;
    double dFontSize = 0; // 0: the default size
    bool bBold = false;
    uint32_t nFontColour = kNoColour;
    uint32_t nFillColour = kNoColour;
    int nHorizontal = eGeneral;
    bool bVerticalCentre = false;
    std::string strNumberFormat;

    bool operator<(const QvXlsxFormat& other) const
    {
        return std::tie(strFontName, dFontSize, bBold, nFontColour, nFillColour, nHorizontal, bVerticalCentre,
                        strNumberFormat) < std::tie(other.strFontName, other.dFontSize, other.bBold,
                                                    other.nFontColour, other.nFillColour, other.nHorizontal,
                                                    other.bVerticalCentre, other.strNumberFormat);
    }
};

// A cell text as the format stores it, so that a spreadsheet program shows it as written: control
// characters (other than tab and line feed), U+FFFE and U+FFFF as "_xHHHH_", and every underscore that
// is followed by "x" and four hexadecimal digits as "_x005F_".
std::string QvXlsxEscapeText(const std::string& strText);

// The colour (0xRRGGBB) of an entry 1 .. 56 of the spreadsheet's default colour palette; black outside.
uint32_t QvXlsxPaletteColour(int nIndex);

// One .xlsx workbook being written: sheets, cells with their formats, merges, row heights and column
// widths, all written to the file by Close. Rows and columns count from 0. One thread.
class QvXlsxWorkbook
{
public:
    QvXlsxWorkbook();
    ~QvXlsxWorkbook();
    QvXlsxWorkbook(const QvXlsxWorkbook&) = delete;
    QvXlsxWorkbook& operator=(const QvXlsxWorkbook&) = delete;

    // Starts a workbook for the path; false, with the reason, when the writer cannot start.
    bool Open(const std::string& strPath, std::string& strError);
    // The index of a new sheet, or -1 (with the reason) for a name the format refuses or a duplicate.
    int AddSheet(const std::string& strName, std::string& strError);
    void WriteString(int nSheet, int nRow, int nColumn, const std::string& strText,
                     const QvXlsxFormat& format);
    // A number cell; a date is the number of days since 1899-12-30 with a date number format.
    void WriteNumber(int nSheet, int nRow, int nColumn, double dValue, const QvXlsxFormat& format);
    void WriteBlank(int nSheet, int nRow, int nColumn, const QvXlsxFormat& format);
    void MergeRange(int nSheet, int nFirstRow, int nFirstColumn, int nLastRow, int nLastColumn,
                    const std::string& strText, const QvXlsxFormat& format);
    void SetRowHeight(int nSheet, int nRow, double dHeight);
    void SetDefaultRowHeight(int nSheet, double dHeight);
    void SetColumnWidth(int nSheet, int nFirstColumn, int nLastColumn, double dWidth);
    // Writes the file; false with the reason when it could not be written.
    bool Close(std::string& strError);
    bool IsOpen() const;

    // Whether the format accepts the sheet name (length, characters, apostrophes at the ends).
    static bool IsValidSheetName(const std::string& strName);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
