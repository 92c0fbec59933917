#include "corvane/shell/TaskFile.h"

#include <QFile>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <array>

TaskFileContext::TaskFileContext() = default;

TaskFileContext::~TaskFileContext()
{
    Discard();
}

bool TaskFileContext::OpenForSaving(const QString& strPath)
{
    auto pFile = std::make_unique<QSaveFile>(strPath);
    if (!pFile->open(QIODevice::WriteOnly))
        return false;
    m_pFile = std::move(pFile);
    m_bSaving = true;
    m_bWriteFailed = false;
    return true;
}

bool TaskFileContext::OpenForLoading(const QString& strPath)
{
    auto pFile = std::make_unique<QFile>(strPath);
    if (!pFile->open(QIODevice::ReadOnly))
        return false;
    m_pFile = std::move(pFile);
    m_bSaving = false;
    return true;
}

bool TaskFileContext::Commit()
{
    if (!m_pFile || !m_bSaving)
        return false;
    auto* pSave = static_cast<QSaveFile*>(m_pFile.get());
    if (m_bWriteFailed)
    {
        pSave->cancelWriting();
        pSave->commit();
        m_pFile.reset();
        return false;
    }
    const bool bDone = pSave->commit();
    m_pFile.reset();
    return bDone;
}

void TaskFileContext::Discard()
{
    if (m_pFile && m_bSaving)
        static_cast<QSaveFile*>(m_pFile.get())->cancelWriting();
    m_pFile.reset();
}

void TaskFileContext::ReadLine(char* buffer, int nMax)
{
    if (nMax <= 0)
        return;
    int n = 0;
    char c = 0;
    while (m_pFile && m_pFile->getChar(&c))
    {
        if (c == '\n')
            break;
        if (c == '\r')
        {
            char next = 0;
            if (!m_pFile->getChar(&next))
            {
                if (n < nMax - 1)
                    buffer[n++] = c;
                break;
            }
            if (next != '\n')
                m_pFile->ungetChar(next);
            break;
        }
        if (n >= nMax - 1)
        {
            m_pFile->ungetChar(c);
            break;
        }
        buffer[n++] = c;
    }
    buffer[n] = '\0';
}

int64_t TaskFileContext::Pos() const
{
    return m_pFile ? m_pFile->pos() : -1;
}

bool TaskFileContext::Seek(int64_t nPos)
{
    return m_pFile && nPos >= 0 && nPos <= m_pFile->size() && m_pFile->seek(nPos);
}

int64_t TaskFileContext::Size() const
{
    return m_pFile ? m_pFile->size() : 0;
}

bool TaskFileContext::AtEnd() const
{
    return !m_pFile || m_pFile->atEnd();
}

bool TaskFileContext::Read(char* pData, int64_t nSize)
{
    return m_pFile && nSize >= 0 && m_pFile->read(pData, nSize) == nSize;
}

bool TaskFileContext::Write(const char* pData, int64_t nSize)
{
    if (!m_pFile || m_pFile->write(pData, nSize) != nSize)
        m_bWriteFailed = true;
    return !m_bWriteFailed;
}

bool TaskFileContext::Flush()
{
    if (!m_pFile || !static_cast<QFileDevice*>(m_pFile.get())->flush())
        m_bWriteFailed = true;
    return !m_bWriteFailed;
}

namespace TaskFile
{
bool Compress(const QByteArray& text, QByteArray& compressed)
{
    compressed.clear();
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    const uLong nCapacity = std::max<uLong>(deflateBound(&stream, static_cast<uLong>(text.size())),
                                            static_cast<uLong>(BufferBound(text.size()) + kStep));
    compressed.resize(static_cast<qsizetype>(nCapacity));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(nCapacity);
    const int nResult = deflate(&stream, Z_FINISH);
    const uLong nOut = stream.total_out;
    deflateEnd(&stream);
    if (nResult != Z_STREAM_END)
    {
        compressed.clear();
        return false;
    }
    compressed.resize(static_cast<qsizetype>(nOut));
    return true;
}

bool Inflate(const char* pData, int64_t nSize, int64_t nBound, QByteArray& text)
{
    text.clear();
    // Deflate cannot expand text by more than about 1032 times; a larger bound is a lie.
    if (nSize <= 0 || nBound < 0 || nBound > kMaxBound || nBound > nSize * 1032 + kStep)
        return false;
    const int64_t nCapacity = nBound + kStep;
    text.resize(static_cast<qsizetype>(nCapacity));
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pData));
    stream.avail_in = static_cast<uInt>(nSize);
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = static_cast<uInt>(nCapacity);
    const int nResult = inflate(&stream, Z_FINISH);
    const uLong nOut = stream.total_out;
    inflateEnd(&stream);
    if (nResult != Z_STREAM_END)
    {
        text.clear();
        return false;
    }
    text.resize(static_cast<qsizetype>(nOut));
    return true;
}

bool IsPersistentClassName(const QString& strClassName)
{
    static const std::array<const char16_t*, 32> kNames = {
        u"CBomDefine",
        u"CBOMConfig",
        u"CBOMTable",
        u"CCandidatePaperList",
        u"CInforTable",
        u"CDrawingWindow",
        u"CDrawingDoc",
        u"CImageObject",
        u"CInforObject",
        u"CInforArchive",
        u"CText",
        u"CInforKestrinConfig",
        u"CPdfConvertConfig",
        u"CPredefineDrawingFormList",
        u"CPrintSettingConfig",
        u"CProductUnit",
        u"CProductStructureNode",
        u"CProductStructure",
        u"CProjectCatalog",
        u"CProjectProperty",
        u"CProportionList",
        u"CQRCodeConfig",
        u"CSettingConfig",
        u"CStampConfig",
        u"CViewPort",
        u"CWaterMarkConfig",
        u"QvObject",
        u"CQvTrailer",
        // The main program's own and its PDF reader's.
        u"CPressyardProjectCatalog",
        u"CPdfSettingConfig",
        u"CPdfDrawingDoc",
        u"CPdfViewPort",
    };
    return std::any_of(kNames.begin(), kNames.end(),
                       [&](const char16_t* lpszName) { return strClassName == QStringView(lpszName); });
}
} // namespace TaskFile
