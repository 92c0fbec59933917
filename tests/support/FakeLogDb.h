/*
 * Stands in for the print log in tests: rows live in a vector in a state block that the test and
 * the fakes made by one Install share through a shared pointer. Row operations first pass through
 * Statement, which counts the attempt and requires the log to be open, so Create or Open has to
 * come first. Failures go through Fail, which records an error in the fake that was called, while
 * rows, switches and counters stay common to the fakes.
 */
#pragma once

#include "platform/logdb/LogDb.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// What the fake print log stores and how it misbehaves; shared by every fake made by the factory.
struct FakeLogDbState
{
    std::vector<QvLogRow> rows;
    int64_t nNextId = 1;
    bool bFailCreate = false;
    bool bFailOpen = false;
    bool bFailClose = false;
    bool bFailInsert = false;
    bool bFailSelect = false;
    bool bFailDelete = false;
    int nCreateCalls = 0;
    int nOpenCalls = 0;
    int nCloseCalls = 0;
    int nStatements = 0;
    // Shared as well, so opening or closing through one fake changes what the others report.
    bool bOpen = false;
};

// An in-memory print log. Create writes an empty file at the path, so callers that look for the file
// see it; the filter matches as the SQLite store does, the path text case-sensitively.
class FakeLogDb final : public QvLogDb
{
public:
    explicit FakeLogDb(std::shared_ptr<FakeLogDbState> pState) : m_pState(std::move(pState)) {}

    static std::shared_ptr<FakeLogDbState> Install()
    {
        auto pState = std::make_shared<FakeLogDbState>();
        // The lambda keeps its own copy of the pointer, so rows and counters outlive each single
        // fake and a test can read them after the code under test has dropped its log.
        QvLogDb::SetFactory([pState] { return std::make_unique<FakeLogDb>(pState); });
        return pState;
    }

    bool Create(const std::string& strPath) override
    {
        ++m_pState->nCreateCalls;
        if (m_pState->bFailCreate)
            return Fail("cannot create");
        // The temporary stream closes at the end of the statement, and its result is not looked
        // at. Rows already in the state stay.
        std::ofstream(strPath).flush();
        m_pState->bOpen = true;
        return true;
    }
    bool Open(const std::string&) override
    {
        ++m_pState->nOpenCalls;
        if (m_pState->bFailOpen)
            return Fail("cannot open");
        m_pState->bOpen = true;
        return true;
    }
    bool Close() override
    {
        ++m_pState->nCloseCalls;
        // A refused close is counted but leaves the log open, so later statements still work.
        if (m_pState->bFailClose)
            return Fail("cannot close");
        m_pState->bOpen = false;
        return true;
    }
    bool IsOpen() const override { return m_pState->bOpen; }

    bool Insert(const QvLogRow& row) override
    {
        // Statement comes first so that a forced failure is counted too; no id is used up then.
        if (!Statement() || m_pState->bFailInsert)
            return Fail("cannot insert");
        QvLogRow stored = row;
        // The id goes into the stored copy only; the caller's row keeps its own.
        stored.nId = m_pState->nNextId++;
        if (!stored.bHasDrawingData)
        {
            stored.strDataKey.clear();
            stored.strFullPath.clear();
            stored.strHash.clear();
            stored.nDrawingLength = 0;
            stored.nDrawingWidth = 0;
        }
        m_pState->rows.push_back(stored);
        return true;
    }
    bool HashExists(const std::string& strHash, bool& bFound) override
    {
        if (!Statement())
            return Fail("not open");
        bFound = std::any_of(m_pState->rows.begin(), m_pState->rows.end(),
                             [&](const QvLogRow& row) { return row.strHash == strHash; });
        return true;
    }
    bool Select(const QvLogFilter& filter, std::vector<QvLogRow>& rows) override
    {
        if (!Statement() || m_pState->bFailSelect)
            return Fail("cannot select");
        std::vector<QvLogRow> matched;
        for (const QvLogRow& row : m_pState->rows)
        {
            if (Matches(filter, row))
                matched.push_back(row);
        }
        // Rows with equal times keep their insertion order: times 5, 3, 5 under ids 1, 2, 3 come
        // out as ids 2, 1, 3.
        std::stable_sort(matched.begin(), matched.end(),
                         [](const QvLogRow& a, const QvLogRow& b) { return a.nEventTime < b.nEventTime; });
        // Appends, so whatever the caller already had in the vector stays in front.
        rows.insert(rows.end(), matched.begin(), matched.end());
        return true;
    }
    bool Delete(const QvLogFilter& filter, int& nDeleted) override
    {
        if (!Statement() || m_pState->bFailDelete)
            return Fail("cannot delete");
        const auto it = std::remove_if(m_pState->rows.begin(), m_pState->rows.end(),
                                       [&](const QvLogRow& row) { return Matches(filter, row); });
        // The count has to be taken before the erase, which invalidates the iterator.
        nDeleted = static_cast<int>(m_pState->rows.end() - it);
        m_pState->rows.erase(it, m_pState->rows.end());
        return true;
    }

    const QvLogDbError& LastError() const override { return m_error; }

private:
    // An unset criterion lets every row pass, and both time bounds are inclusive. An empty path
    // text is found in any path, but a non-empty one never matches a row stored without drawing
    // data, whose path Insert cleared.
    static bool Matches(const QvLogFilter& filter, const QvLogRow& row)
    {
        return (!filter.nEventType || *filter.nEventType == row.nEventType) &&
               (!filter.nFromTime || row.nEventTime >= *filter.nFromTime) &&
               (!filter.nToTime || row.nEventTime <= *filter.nToTime) &&
               row.strFullPath.find(filter.strPathContains) != std::string::npos;
    }
    bool Statement()
    {
        ++m_pState->nStatements;
        return m_pState->bOpen;
    }
    bool Fail(const char* pszWhat)
    {
        m_error = {1, "fake failure", pszWhat};
        return false;
    }

    std::shared_ptr<FakeLogDbState> m_pState;
    // Holds the last failure of this fake; a later success does not clear it.
    QvLogDbError m_error;
};
