#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CPdfOpenAhead;
class CPdfSource;

// The PDF files of one intake read on worker threads ahead of the thread that adds them to the task, each
// read once: the reader's source and, when the print log is asked, the digest of the same bytes, with the
// print-log look-ups of a block of files made together. The files are asked for in the order given.
class CIntakeReadAhead
{
public:
    struct Entry
    {
        std::shared_ptr<CPdfSource> m_source;
        // Empty when no digest was wanted or the file could not be read.
        QString m_strDigest;
        bool m_bPrinted = false;
    };

    // bDigests: take each file's digest and look it up in the print log, calling beforeLookUps once
    // before the first look-up. A file given more than once is
    // read for its first place only.
    // bPictureCodes as CPdfOpenAhead takes it. Once stopped answers true no file past the one asked for is
    // waited for.
    CIntakeReadAhead(const QStringList& files, bool bDigests, std::function<void()> beforeLookUps = {},
                     bool bPictureCodes = true, std::function<bool()> stopped = {});
    ~CIntakeReadAhead();
    CIntakeReadAhead(const CIntakeReadAhead&) = delete;
    CIntakeReadAhead& operator=(const CIntakeReadAhead&) = delete;

    // What was read of strPath, or null when it is not one of the files still ahead (the caller reads it
    // itself). Files passed over on the way are dropped. The entry lives until the next call.
    const Entry* Next(const QString& strPath);

private:
    void TakeBlock();

    // Made before the files, which are the given ones each once.
    QHash<QString, int> m_positions;
    const QStringList m_files;
    const bool m_bDigests;
    std::function<void()> m_beforeLookUps;
    std::function<bool()> m_fnStopped;
    std::unique_ptr<CPdfOpenAhead> m_pOpener;
    // The block taken from the opener: files m_nBlockStart to m_nBlockStart + size - 1.
    std::vector<Entry> m_block;
    int m_nBlockStart = 0;
    int m_nNext = 0;
};
