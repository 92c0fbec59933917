#pragma once

#include <QString>

class QFile;

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// The file a folder listing found, by its device and inode: a later opening checks that the name still
// names that file. Unknown (0, 0) where nothing was listed.
struct QvListedFile
{
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    bool IsKnown() const { return nInode != 0; }
};

// Opens an input for reading without ever waiting: a fifo, a device or a socket put where a file was (or a
// file other than the one listed) is not opened, so no reader waits for a writer that never comes. The
// descriptor (close-on-exec, blocking again for reading) or -1 with errno set.
int OpenInputFile(const char* pszPath, const QvListedFile& listed = QvListedFile());
// The same opening into file, which then owns the descriptor; false, with errno set, when refused.
bool OpenInputFile(QFile& file, const QString& strPath, const QvListedFile& listed = QvListedFile());

// MD5 digest of bytes, texts and files. Reading the digest does not end the computation: more
// bytes can be fed afterwards and the next digest covers everything fed. One object per digest, used by
// one thread at a time.
class QvMD5
{
public:
    QvMD5();
    QvMD5(const void* pData, unsigned nLength);
    explicit QvMD5(const std::string& strText);
    explicit QvMD5(std::ifstream& stream);

    void reset();
    void update(const void* pData, unsigned nLength);
    void update(const std::string& strText);
    // Feeds the rest of the stream and closes it; a stream already in a failed state is left alone.
    void update(std::ifstream& stream);

    // The 16 bytes of the digest of everything fed so far.
    const unsigned char* digest();
    std::string toString();

    // Digest of a file's content, including whatever this object was fed before; empty when the file
    // cannot be opened, is no regular file or is not the file listed.
    std::string ToMD5(const QString& strPath, const QvListedFile& listed = QvListedFile());
    QString ToMD5W(const QString& strPath, const QvListedFile& listed = QvListedFile());
    // Digest of the text followed by the library's salt; resets the object first.
    std::string ToMD5(const std::string& strText);
    QString ToMD5W(const std::string& strText);

    // The digests of many byte strings at once, as toString gives them, several hashed side by side: for
    // many short strings a fraction of the time of one after another.
    static std::vector<std::string> Many(const std::vector<std::string_view>& messages);

    // Builds of the side-by-side digest for kinds of processor; the best this processor runs is chosen when
    // the library is loaded.
    enum class EManyCode
    {
        Baseline, // eight messages at a time, any processor
        Avx2,     // eight, in 256-bit registers
        Avx512,   // sixteen, in 512-bit registers
    };
    static EManyCode ManyCode();
    // How many messages the chosen code hashes at once: callers that gather messages gather as many.
    static int ManyLanes();
    // Many with the given code; false, with nothing digested, when this processor cannot run it.
    static bool ManyWith(EManyCode eCode, const std::vector<std::string_view>& messages,
                         std::vector<std::string>& digests);

private:
    static constexpr unsigned kBlockSize = 64;

    // The block loop behind the public update. Named apart so that callers holding unsigned char
    // pointers reach the public overload instead of an inaccessible one.
    void updateBytes(const unsigned char* pInput, unsigned nLength);
    void final();
    void transform(const unsigned char* pBlock);
    static void encode(unsigned char* pOutput, const uint32_t* pInput, unsigned nLength);
    static void decode(uint32_t* pOutput, const unsigned char* pInput, unsigned nLength);
    static std::string bytesToHexString(const unsigned char* pInput, unsigned nLength);

    uint32_t m_nState[4];
    uint64_t m_nBitCount;
    unsigned char m_byBuffer[kBlockSize];
    unsigned char m_byDigest[16];
    bool m_bFinalized;
};
