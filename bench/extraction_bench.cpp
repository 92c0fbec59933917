// Times the extraction engine over invoice pages and the bill-of-materials engine over detail records,
// each against a plain computation of the same result measured in the same run: for the pages, bucketing
// every text straight into its row and column of the known grid; for the bill, grouping the records in a
// hash map and summing in C++. Usage: extraction_bench [pages, default 1000] [records, default 10000]

#include "bench/BenchSupport.h"
#include "morrowfen/drawing/Text.h"
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/extraction/InforKestrin.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/Report.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr int kRepetitions = 3;
constexpr int kItemsPerPage = 20;

struct Page
{
    std::vector<std::unique_ptr<CText>> texts;
    std::vector<std::pair<DwPoint, DwPoint>> segments;
};

void AddText(Page& page, double x, double y, const QString& str)
{
    auto text = std::make_unique<CText>(DwPoint(x, y), str, 2.5, 'L', 'B');
    text->SetBoundingBox(CExtents(x, x + 1.75 * str.size(), y, y + 2.5, 0, 0));
    page.texts.push_back(std::move(text));
}

// An A3 invoice laid out for the built-in configuration: title block at the lower right, a parts list of
// kItemsPerPage ruled rows above it, the page border.
Page MakePage(int n)
{
    Page page;
    AddText(page, 372, 6, QStringLiteral("QV-%1").arg(n));
    AddText(page, 372, 22, QStringLiteral("减速器"));
    AddText(page, 322, 40, QStringLiteral("HT200"));
    AddText(page, 254, 23, QStringLiteral("张三"));
    for (double y : {0.0, 297.0})
        page.segments.emplace_back(DwPoint(0, y), DwPoint(420, y));
    for (double x : {0.0, 420.0})
        page.segments.emplace_back(DwPoint(x, 0), DwPoint(x, 297));
    page.segments.emplace_back(DwPoint(240, 70), DwPoint(420, 70));
    for (int i = 0; i < kItemsPerPage; ++i)
    {
        const double y = 72 + 7 * i;
        AddText(page, 241, y, QString::number(i + 1));
        AddText(page, 250, y, QStringLiteral("GB/T %1").arg(5780 + (n + i) % 50));
        AddText(page, 290, y, i % 2 ? QStringLiteral("螺栓") : QStringLiteral("垫圈"));
        AddText(page, 334, y, QString::number(i % 3 + 1));
        AddText(page, 342, y, QStringLiteral("Q235"));
        AddText(page, 379, y, QStringLiteral("0.5"));
        page.segments.emplace_back(DwPoint(240, 77 + 7 * i), DwPoint(420, 77 + 7 * i));
    }
    return page;
}

double BestSeconds(const std::function<void()>& f)
{
    return bench::BestOf(kRepetitions, f).dWall;
}

class CBenchProject : public CInforProject
{
public:
    void SetTrailerId(const CInforDbObjectID& id) { m_trailerId = id; }
};
} // namespace

int main(int argc, char** argv)
{
    const int nPages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int nRecords = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;

    CInforKestrinConfig config;
    config.Initial(1);
    std::vector<Page> pages;
    pages.reserve(static_cast<size_t>(nPages));
    for (int i = 0; i < nPages; ++i)
        pages.push_back(MakePage(i));

    size_t nRows = 0;
    const double dEngine = BestSeconds(
        [&]
        {
            nRows = 0;
            for (const Page& page : pages)
            {
                CInforKestrin driver;
                driver.InitUsingConfig(DwPoint(0, 0), DwPoint(420, 297), 1.0, &config, 1);
                for (const auto& text : page.texts)
                    driver.Accept(*text, 0);
                for (const auto& segment : page.segments)
                    driver.Accept(segment.first, segment.second);
                driver.AnalysisTableDefine();
                std::vector<CInforTable*> tables;
                driver.SortOut(tables, 0);
                for (CInforTable* pTable : tables)
                {
                    nRows += pTable->m_records.size();
                    delete pTable;
                }
            }
        });
    // The same rows when the grid is known beforehand: one bucket per row and column.
    const double kColumns[] = {240, 248, 288, 332, 340, 378, 388, 400, 420};
    size_t nPlainRows = 0;
    const double dPlain = BestSeconds(
        [&]
        {
            nPlainRows = 0;
            for (const Page& page : pages)
            {
                std::vector<QString> cells(static_cast<size_t>(kItemsPerPage) * 8);
                for (const auto& text : page.texts)
                {
                    const DwPoint& p = text->GetAttachPoint();
                    if (p.y < 70 || p.x < 240)
                        continue;
                    const auto nRow = static_cast<size_t>((p.y - 70) / 7);
                    const auto nColumn =
                        static_cast<size_t>(std::upper_bound(std::begin(kColumns), std::end(kColumns), p.x) -
                                            std::begin(kColumns) - 1);
                    if (nRow < static_cast<size_t>(kItemsPerPage) && nColumn < 8)
                        cells[nRow * 8 + nColumn] += text->GetContents();
                }
                nPlainRows += static_cast<size_t>(kItemsPerPage) + 1;
            }
        });
    std::printf("extraction of %d invoice pages (%d items each): engine %.3f s (%.1f us/page, %zu rows incl. "
                "title blocks), plain grid bucketing %.3f s (%zu rows), ratio %.1f\n",
                nPages, kItemsPerPage, dEngine, dEngine * 1e6 / nPages, nRows, dPlain, nPlainRows,
                dEngine / std::max(dPlain, 1e-9));

    CBenchProject project;
    QvSmartPtr<CQvTrailer> trailer(new CQvTrailer);
    project.SetTrailerId(project.AppendInforObject(trailer));
    QvSmartPtr<CInforKestrinConfig> projectConfig(new CInforKestrinConfig(config));
    trailer->m_inforKestrinConfigId = project.AppendInforObject(projectConfig);
    CReport report;
    CKestrinContex context;
    context.m_pProject = &project;
    context.m_pReport = &report;

    CBomDefine define;
    define.m_strDetailSourceName = QStringLiteral("明细表");
    define.m_strClassifyField = QStringLiteral("[代号],[名称]");
    define.m_strTableFields =
        QStringLiteral("[代号/代号],[名称/名称],[材料/材料],[总重/-Sum1-],[件数/-Sum2-]");
    CConditionalStatement steel;
    steel.m_strFieldName = QStringLiteral("[材料]");
    steel.m_strOperand = QStringLiteral("Q*");
    define.m_filter.m_conditions.push_back(steel);
    define.m_filter.m_strDecision = QStringLiteral("条件1");
    CSumExpressionDefine weight;
    weight.m_strExpression = QStringLiteral("[重量]*[数量]");
    CSumExpressionDefine count;
    count.m_strExpression = QStringLiteral("[数量]");
    define.m_sumExpressionDefines = {weight, count};

    const int nFields = 8;
    std::vector<CTableRecord> records(static_cast<size_t>(nRecords));
    for (int i = 0; i < nRecords; ++i)
    {
        CTableRecord& record = records[static_cast<size_t>(i)];
        record.m_values.resize(nFields);
        record.m_values[0] = QvVariant(QString::number(i + 1));
        record.m_values[1] = QvVariant(QStringLiteral("GB/T %1").arg(5780 + i % 100));
        record.m_values[2] = QvVariant(i % 2 ? QStringLiteral("螺栓") : QStringLiteral("垫圈"));
        record.m_values[3] = QvVariant(QString::number(i % 7 + 1));
        record.m_values[4] = QvVariant(i % 10 ? QStringLiteral("Q235") : QStringLiteral("45"));
        record.m_values[5] = QvVariant(QStringLiteral("0.%1").arg(i % 9 + 1));
        record.m_values[6] = QvVariant(QString());
        record.m_values[7] = QvVariant(QString());
    }

    int nGroups = 0;
    const double dBom = BestSeconds(
        [&]
        {
            QvSmartPtr<CBOMTable> table(new CBOMTable);
            if (!table->BeginSum(&define, &context))
            {
                std::printf("the definition did not prepare\n");
                std::exit(1);
            }
            for (const CTableRecord& record : records)
                table->AddDetail(&record, CInforDbObjectID(), &context);
            table->EndSum(&context);
            nGroups = table->GetSubtotalCount();
        });
    int nPlainGroups = 0;
    const double dPlainBom = BestSeconds(
        [&]
        {
            QHash<QString, std::pair<double, double>> groups;
            for (const CTableRecord& record : records)
            {
                if (!record.m_values[4].StringValue().startsWith(QLatin1Char('Q')))
                    continue;
                const QString strKey =
                    record.m_values[1].StringValue() + QLatin1Char(' ') + record.m_values[2].StringValue();
                double dCount = 0, dWeight = 0;
                record.m_values[3].ToDouble(dCount);
                record.m_values[5].ToDouble(dWeight);
                auto& sums = groups[strKey];
                sums.first += dWeight * dCount;
                sums.second += dCount;
            }
            nPlainGroups = static_cast<int>(groups.size());
        });
    std::printf("bill of materials over %d records (filter, 2 key fields, 2 sums): engine %.3f s (%d groups, "
                "%u report records), plain hash grouping %.4f s (%d groups), ratio %.0f\n",
                nRecords, dBom, nGroups, report.nRecords(), dPlainBom, nPlainGroups,
                dBom / std::max(dPlainBom, 1e-9));
    return 0;
}
