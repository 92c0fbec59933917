#include "corvane/shell/IntakeReadAhead.h"

#include "corvane/shell/LogManager.h"
#include "quillstone/reader/PdfOpenAhead.h"
#include "quillstone/reader/PdfSource.h"

#include <algorithm>

namespace
{
constexpr int kFilesOpenAhead = 64;
// Files whose digests are looked up in the print log together.
constexpr int kLookUpBlock = 32;
} // namespace

CIntakeReadAhead::CIntakeReadAhead(const QStringList& files, bool bDigests)
    : m_files(files), m_bDigests(bDigests),
      m_pOpener(std::make_unique<CPdfOpenAhead>(files, kFilesOpenAhead, bDigests))
{
    m_positions.reserve(files.size());
    for (int i = static_cast<int>(files.size()) - 1; i >= 0; --i)
        m_positions.insert(files[i], i);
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
    const std::vector<char> printed = CLogManager::HashesExist(digests);
    for (size_t i = 0; i < asked.size(); ++i)
        asked[i]->m_bPrinted = printed[i] != 0;
}
