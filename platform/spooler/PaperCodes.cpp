/*
 * Holds the table of paper codes found in stored print settings, each with its PWG medium name and
 * portrait size, and hands it out in two ways. A caller with a code gets a single entry; a caller
 * that starts from a name walks the span, as QvSpooler::TakeAnyPaper does. The table is constant
 * and lives as long as the program, so spans and entry pointers stay valid and nobody frees them.
 */
#include "platform/spooler/PaperCodes.h"

#include <algorithm>

namespace
{
// Codes are unique but names are not: 1, 2 and 18 are all letter, so a search by name stops at the
// first. Inch sizes are converted at 2540 to the inch and rounded: 3.875 in gives 9842.5, stored
// as 9843.
const QvPaperCode g_paperCodes[] = {
    {1, "na_letter_8.5x11in", 21590, 27940},
    {2, "na_letter_8.5x11in", 21590, 27940},
    {3, "na_ledger_11x17in", 27940, 43180},
    {4, "na_ledger_11x17in", 27940, 43180},
    {5, "na_legal_8.5x14in", 21590, 35560},
    {6, "na_invoice_5.5x8.5in", 13970, 21590},
    {7, "na_executive_7.25x10.5in", 18415, 26670},
    {8, "iso_a3_297x420mm", 29700, 42000},
    {9, "iso_a4_210x297mm", 21000, 29700},
    {10, "iso_a4_210x297mm", 21000, 29700},
    {11, "iso_a5_148x210mm", 14800, 21000},
    {12, "jis_b4_257x364mm", 25700, 36400},
    {13, "jis_b5_182x257mm", 18200, 25700},
    {14, "na_foolscap_8.5x13in", 21590, 33020},
    {15, "na_quarto_8.5x10.83in", 21590, 27508},
    {16, "na_10x14_10x14in", 25400, 35560},
    {17, "na_ledger_11x17in", 27940, 43180},
    {18, "na_letter_8.5x11in", 21590, 27940},
    {19, "na_number-9_3.875x8.875in", 9843, 22543},
    {20, "na_number-10_4.125x9.5in", 10478, 24130},
    {21, "na_number-11_4.5x10.375in", 11430, 26353},
    {22, "na_number-12_4.75x11in", 12065, 27940},
    {23, "na_number-14_5x11.5in", 12700, 29210},
    {24, "na_c_17x22in", 43180, 55880},
    {25, "na_d_22x34in", 55880, 86360},
    {26, "na_e_34x44in", 86360, 111760},
    {27, "iso_dl_110x220mm", 11000, 22000},
    {28, "iso_c5_162x229mm", 16200, 22900},
    {29, "iso_c3_324x458mm", 32400, 45800},
    {30, "iso_c4_229x324mm", 22900, 32400},
    {31, "iso_c6_114x162mm", 11400, 16200},
    {32, "iso_c6c5_114x229mm", 11400, 22900},
    {33, "iso_b4_250x353mm", 25000, 35300},
    {34, "iso_b5_176x250mm", 17600, 25000},
    {35, "iso_b6_125x176mm", 12500, 17600},
    {36, "om_italian_110x230mm", 11000, 23000},
    {37, "na_monarch_3.875x7.5in", 9843, 19050},
    {38, "na_personal_3.625x6.5in", 9208, 16510},
    {39, "na_fanfold-us_11x14.875in", 27940, 37783},
    {40, "na_fanfold-eur_8.5x12in", 21590, 30480},
    {41, "na_foolscap_8.5x13in", 21590, 33020},
    {66, "iso_a2_420x594mm", 42000, 59400},
    {70, "iso_a6_105x148mm", 10500, 14800},
    {88, "jis_b6_128x182mm", 12800, 18200},
};
} // namespace

std::span<const QvPaperCode> QvPaperCodes()
{
    return g_paperCodes;
}

const QvPaperCode* QvPaperCodeFromCode(int nCode)
{
    // The codes jump from 41 to 66, 70 and 88, so a code cannot serve as an index; 42 or 256 runs
    // to the end and gives null.
    const auto it = std::find_if(std::begin(g_paperCodes), std::end(g_paperCodes),
                                 [nCode](const QvPaperCode& entry) { return entry.nCode == nCode; });
    return it == std::end(g_paperCodes) ? nullptr : &*it;
}
