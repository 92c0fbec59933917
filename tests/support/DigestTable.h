#pragma once

// A table of recorded digests, one "key:value" line a case, under the test data folder, and the check of
// a run's digests against it: every case must be in the table with the same value. On a difference the
// run's own table is written beside the test, for comparison.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace digest_table
{
// FNV-1a over a text, continuing from h.
inline uint64_t Fnv(uint64_t h, const char* p)
{
    for (; *p; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    return h;
}
constexpr uint64_t kFnvStart = 1469598103934665603ull;

inline std::map<std::string, std::string> Read(const QString& name)
{
    std::map<std::string, std::string> table;
    QFile file(QString::fromLocal8Bit(qgetenv("QV_TEST_DATA")) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    std::istringstream in(file.readAll().toStdString());
    for (std::string line; std::getline(in, line);)
    {
        if (const size_t colon = line.find(':'); colon != std::string::npos)
            table[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return table;
}

// Fails for every case missing from the table or different in it (the first ten reported); the run's
// table goes to actualFile when anything differs.
inline void Check(const std::map<std::string, std::string>& actual, const QString& name,
                  const std::string& actualFile)
{
    const std::map<std::string, std::string> table = Read(name);
    std::string text;
    int nDifferent = 0;
    for (const auto& [key, value] : actual)
    {
        text += key + ":" + value + "\n";
        const auto it = table.find(key);
        if (it == table.end() || it->second != value)
        {
            if (++nDifferent <= 10)
                ADD_FAILURE() << key << "\n  table:  " << (it == table.end() ? "(none)" : it->second)
                              << "\n  actual: " << value;
        }
    }
    if (nDifferent)
        std::ofstream(actualFile) << text;
    EXPECT_EQ(nDifferent, 0);
}
} // namespace digest_table
