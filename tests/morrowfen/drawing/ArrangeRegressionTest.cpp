/*
 * Draws 48 paper settings from a fixed seed, arranges generated windows in all three modes for
 * each, and writes a heading and the placements as text. Even runs use mixed windows, odd ones a
 * few repeated kinds. The whole text is then compared with a stored table found through the
 * QV_TEST_DATA environment variable, and on a mismatch the first differing line is reported with
 * the heading of its run. Adding, dropping or reordering a draw changes the text just as a change
 * in the packing does.
 */
#include "tests/morrowfen/drawing/ArrangeFixture.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The exact placements of a fixed set of mixed arrangements, recorded from the packing as it stands. The
// searches have many equal-looking choices; this table shows when a change picks any of them differently.
namespace
{
class Dice
{
public:
    explicit Dice(unsigned nSeed) : m_engine(nSeed) {}
    // The engine's raw output is the same on every standard library, unlike its distributions.
    unsigned Next(unsigned n) { return static_cast<unsigned>(m_engine() % n); }
    // Moves in steps of a millionth of the range and never reaches hi: from 0 to 100 the largest
    // value is 99.9999.
    double Between(double lo, double hi) { return lo + (hi - lo) * (m_engine() % 1000000) / 1000000.0; }

private:
    std::mt19937 m_engine;
};

// Line ends are dropped and a closing newline adds no empty line, so an index means the same line
// number in the table and in the result.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// These words are part of the headings in the stored table, so changing one makes the comparison
// fail.
const char* ModeName(CArrangeHelper::ArrangMode mode)
{
    switch (mode)
    {
    case CArrangeHelper::eArrangeSavePaper:
        return "save";
    case CArrangeHelper::eArrangeEasyCutting:
        return "easy";
    default:
        return "seq";
    }
}
} // namespace

class ArrangeRegressionTest : public ArrangeFixture
{
protected:
    // Windows of random sizes, some too wide, not turnable, disabled, trimmed or already turned.
    void MakeMixed(Dice& dice, double dPaperWidth)
    {
        const unsigned nCount = 1 + dice.Next(20);
        for (unsigned i = 0; i < nCount; ++i)
        {
            const double dMax = dice.Next(8) == 0 ? dPaperWidth * 1.6 : dPaperWidth * 0.5;
            CDrawingWindow* pWindow = AddWindow(dice.Between(15, dMax), dice.Between(15, dMax),
                                                dice.Next(4) != 0, dice.Next(10) != 0);
            // The four trims are drawn only when the roll is 0, so windows use up different
            // numbers of draws and a change here alters all the windows after it.
            if (dice.Next(5) == 0)
                pWindow->SetDeflate(dice.Between(0, 5), dice.Between(0, 5), dice.Between(0, 5),
                                    dice.Between(0, 5));
            if (dice.Next(6) == 0)
                pWindow->SetRotated(1, 0);
        }
    }

    // Few kinds of window with whole-number sizes: rows interlock and ties between choices are common.
    void MakeFewKinds(Dice& dice)
    {
        const unsigned nKinds = 1 + dice.Next(3);
        double w[3] = {};
        double l[3] = {};
        int bRotate[3] = {};
        for (unsigned k = 0; k < nKinds; ++k)
        {
            w[k] = 10 + dice.Next(150);
            l[k] = 10 + dice.Next(150);
            bRotate[k] = static_cast<int>(dice.Next(2));
        }
        const unsigned nCount = 2 + dice.Next(14);
        for (unsigned i = 0; i < nCount; ++i)
        {
            const unsigned k = dice.Next(nKinds);
            AddWindow(w[k], l[k], bRotate[k]);
        }
    }

    std::string Placements() const
    {
        std::string text;
        char line[160];
        for (const CDrawingWindow* pWindow : m_windows)
        {
            // Six decimals hide differences far below any real change of place. Disabled windows
            // are printed as well, so the table also shows when the packing starts to touch them.
            std::snprintf(line, sizeof line, "  %.6f %.6f %.6f %.6f %d %.6f %d\n", pWindow->GetPosition().x,
                          pWindow->GetPosition().y, pWindow->GetSize(0).x, pWindow->GetSize(0).y,
                          pWindow->IsRotated(), pWindow->GetAutoFitScale(), pWindow->IsArranged());
            text += line;
        }
        return text;
    }
};

TEST_F(ArrangeRegressionTest, PlacementsMatchTheRecordedTable)
{
    std::ostringstream actual;
    Dice dice(20261214);
    for (int nRun = 0; nRun < 48; ++nRun)
    {
        const bool bMixed = nRun % 2 == 0;
        const double dWidth = bMixed ? dice.Between(120, 900) : 100 + dice.Next(500);
        const double dLength = dice.Next(3) == 0 ? dice.Between(200, 1500) : 65535.0;
        const double dGap = dice.Next(4) == 0 ? 0.0 : static_cast<double>(1 + dice.Next(5));
        const double dLimit = 100 + dice.Next(1200);
        const int bAutoFit = static_cast<int>(dice.Next(2));
        for (auto mode : {CArrangeHelper::eArrangeSavePaper, CArrangeHelper::eArrangeEasyCutting,
                          CArrangeHelper::eArrangeSequential})
        {
            // Each mode starts from the same fresh windows.
            Dice windows(static_cast<unsigned>(nRun) * 7919u + 1u);
            // The windows have their own generator, seeded from the run number alone, so their
            // draws do not depend on how many were used by earlier runs or modes.
            m_ids.clear();
            m_windows.clear();
            if (bMixed)
                MakeMixed(windows, dWidth);
            else
                MakeFewKinds(windows);
            char head[160];
            // The gap and the limit are whole numbers by construction, so printing them without
            // decimals loses nothing.
            std::snprintf(head, sizeof head, "run %d %s paper %.6f x %.6f gap %.0f limit %.0f fit %d\n", nRun,
                          ModeName(mode), dWidth, dLength, dGap, dLimit, bAutoFit);
            actual << head;
            ASSERT_EQ(Arrange(dWidth, dLength, mode, bAutoFit, dGap, dLimit), 1) << head;
            actual << Placements();
        }
    }

    const QString path =
        QString::fromLocal8Bit(qgetenv("QV_TEST_DATA")) + QStringLiteral("/arrange/placements.txt");
    QFile file(path);
    // The file is opened without text translation, so a table saved with carriage returns would
    // not match. The path is printed because an unset variable leaves it starting at /arrange.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const std::string expected = file.readAll().toStdString();
    if (expected != actual.str())
    {
        // Kept beside the test for a line-by-line comparison with the table.
        std::ofstream("arrange_placements.actual.txt") << actual.str();
        const std::vector<std::string> table = Lines(expected);
        const std::vector<std::string> got = Lines(actual.str());
        std::string lastHead;
        // Runs to the end of the longer list, so that missing or surplus lines show up against
        // "(end)".
        for (size_t n = 0; n < std::max(table.size(), got.size()); ++n)
        {
            const std::string lineE = n < table.size() ? table[n] : "(end)";
            const std::string lineA = n < got.size() ? got[n] : "(end)";
            // Placement lines begin with two spaces, so only headings match here and lastHead
            // names the run and mode of the line being compared.
            if (lineA.rfind("run ", 0) == 0)
                lastHead = lineA;
            if (lineE != lineA)
            {
                ADD_FAILURE() << "first difference at line " << n + 1 << " in " << lastHead
                              << "\n  table:  " << lineE << "\n  actual: " << lineA;
                // One different choice usually moves the windows placed after it, so later
                // differences would add little.
                break;
            }
        }
    }
}
