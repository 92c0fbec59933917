#include "corvane/shell/IntakeReadAhead.h"

#include "corvane/shell/LogManager.h"
#include "quillstone/reader/PdfOpenAhead.h"
#include "quillstone/reader/PdfSource.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int kFilesOpenAhead = 64;
// Files whose digests are looked up in the print log together.
constexpr int kLookUpBlock = 32;
} // namespace

namespace
{
// The files in their order, each once, at the place it first has; positions maps each to its place.
QStringList EachOnce(const QStringList& files, QHash<QString, int>& positions)
{
    QStringList once;
    once.reserve(files.size());
    positions.reserve(files.size());
    for (const QString& strPath : files)
    {
        // One look-up: the entry made if the path is new, and known as new by the count.
        const qsizetype nBefore = positions.size();
        int& nPlace = positions[strPath];
        if (positions.size() != nBefore)
        {
            nPlace = static_cast<int>(once.size());
            once.append(strPath);
        }
    }
    return once;
}
} // namespace

CIntakeReadAhead::CIntakeReadAhead(const QStringList& files, bool bDigests,
                                   std::function<void()> beforeLookUps, bool bPictureCodes,
                                   std::function<bool()> stopped)
    : m_files(EachOnce(files, m_positions)), m_bDigests(bDigests), m_beforeLookUps(std::move(beforeLookUps)),
      m_fnStopped(std::move(stopped)),
      m_pOpener(std::make_unique<CPdfOpenAhead>(m_files, kFilesOpenAhead, bDigests, bPictureCodes))
{
}

CIntakeReadAhead::~CIntakeReadAhead() = default;

const CIntakeReadAhead::Entry* CIntakeReadAhead::Next(const QString& strPath)
{
    const auto found = m_positions.constFind(strPath);
    if (found == m_positions.constEnd() || found.value() < m_nNext)
        return nullptr;
    m_nNext = found.value();
    while (m_nNext >= m_nBlockStart + static_cast<int>(m_block.size()))
        TakeBlock();
    return &m_block[static_cast<size_t>(m_nNext++ - m_nBlockStart)];
}

void CIntakeReadAhead::TakeBlock()
{
    m_nBlockStart += static_cast<int>(m_block.size());
    const int nCount = std::min(kLookUpBlock, static_cast<int>(m_files.size()) - m_nBlockStart);
    m_block.assign(static_cast<size_t>(std::max(nCount, 0)), Entry());
    std::vector<CPdfSource*> sources;
    for (int i = 0; i < nCount; ++i)
    {
        // A stop waits for no more than the file asked for: a block's files take seconds on a busy machine.
        if (m_nBlockStart + i > m_nNext && m_fnStopped && m_fnStopped())
        {
            m_block.resize(static_cast<size_t>(i));
            break;
        }
        Entry& entry = m_block[static_cast<size_t>(i)];
        entry.m_source = m_pOpener->Take(m_nBlockStart + i);
        sources.push_back(entry.m_source.get());
    }
    if (!m_bDigests)
        return;
    // The block's files digested side by side, then looked up together.
    CPdfSource::TakeDigests(sources);
    QStringList digests;
    std::vector<Entry*> asked;
    for (Entry& entry : m_block)
    {
        if (!entry.m_source)
            continue;
        entry.m_strDigest = entry.m_source->GetDigest();
        // A file that could not be read has no digest, and rows without one must not count as a match.
        if (!entry.m_strDigest.isEmpty())
        {
            digests.append(entry.m_strDigest);
            asked.push_back(&entry);
        }
    }
    if (digests.isEmpty())
        return;
    if (m_beforeLookUps)
        std::exchange(m_beforeLookUps, nullptr)();
    const std::vector<char> printed = CLogManager::HashesExist(digests);
    for (size_t i = 0; i < asked.size(); ++i)
        asked[i]->m_bPrinted = printed[i] != 0;
}
