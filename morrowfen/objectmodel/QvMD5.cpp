/*
 * Opens input files with checks on what was opened, and computes MD5 digests over files, streams,
 * memory and texts. All input goes through updateBytes, which gathers bytes into blocks for
 * transform; digest calls final when it holds no current result, and toString writes that result
 * as hex. The running state lasts from call to call until reset, so an unrelated digest needs a
 * fresh object or a reset first.
 */
#include "morrowfen/objectmodel/QvMD5.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

namespace
{

// Text digests must come out the same in every build that reproduces them: never change this value.
constexpr char kTextSalt[] = "qv5";

// Files are read in large blocks straight into the buffer that is hashed: small reads cost more in calls
// and copies than the digest itself.
constexpr unsigned kFileBlockSize = 256 * 1024;

// nBits must lie in 1 to 31, as a shift by 32 would be undefined; the steps use 4 to 23.
// 0x80000001 turned by 4 gives 0x18.
constexpr uint32_t RotateLeft(uint32_t n, int nBits)
{
    return (n << nBits) | (n >> (32 - nBits));
}

// The same functions as the textbook's (x & y) | (~x & z) and (x & z) | (y & ~z), in fewer operations.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z)
{
    return z ^ (x & (y ^ z));
}

constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (z & (x ^ y));
}

constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}

constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (x | ~z);
}

template <uint32_t (*Round)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a = RotateLeft(a + Round(b, c, d) + x + ac, s) + b;
}

} // namespace

int OpenInputFile(const char* pszPath, const QvListedFile& listed)
{
    int nFile = -1;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before its type could be
    // checked; O_NOCTTY keeps a terminal from becoming the process's controlling one. An open
    // interrupted by a signal is tried again.
    do
        nFile = ::open(pszPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (nFile < 0 && errno == EINTR);
    if (nFile < 0)
        return -1;
    struct stat info = {};
    int nError = 0;
    // The descriptor is examined, not the path, so the checks hold for the very file that will be
    // read, even if the name is given to another file meanwhile.
    if (::fstat(nFile, &info) != 0)
        nError = errno;
    else if (!S_ISREG(info.st_mode))
        nError = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else if (listed.IsKnown() && (static_cast<std::uint64_t>(info.st_dev) != listed.nDevice ||
                                  static_cast<std::uint64_t>(info.st_ino) != listed.nInode))
        nError = ESTALE;
    else
    {
        const int nFlags = ::fcntl(nFile, F_GETFL);
        if (nFlags < 0 || ::fcntl(nFile, F_SETFL, nFlags & ~O_NONBLOCK) != 0)
            nError = errno;
    }
    if (nError != 0)
    {
        ::close(nFile);
        // Set after close, which may itself change errno.
        errno = nError;
        return -1;
    }
    return nFile;
}

bool OpenInputFile(QFile& file, const QString& strPath, const QvListedFile& listed)
{
    const int nFile = OpenInputFile(QFile::encodeName(strPath).constData(), listed);
    if (nFile < 0)
        return false;
    // On success the QFile owns the descriptor and closes it; if open fails, it is still this
    // function's to close.
    if (file.open(nFile, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    const int nError = errno;
    ::close(nFile);
    errno = nError != 0 ? nError : EIO;
    return false;
}

QvMD5::QvMD5()
{
    reset();
}

QvMD5::QvMD5(const void* pData, unsigned nLength) : QvMD5()
{
    update(pData, nLength);
}

QvMD5::QvMD5(const std::string& strText) : QvMD5()
{
    update(strText);
}

QvMD5::QvMD5(std::ifstream& stream) : QvMD5()
{
    update(stream);
}

void QvMD5::reset()
{
    m_nState[0] = 0x67452301;
    m_nState[1] = 0xefcdab89;
    m_nState[2] = 0x98badcfe;
    m_nState[3] = 0x10325476;
    m_nBitCount = 0;
    std::memset(m_byBuffer, 0, sizeof m_byBuffer);
    std::memset(m_byDigest, 0, sizeof m_byDigest);
    m_bFinalized = false;
}

void QvMD5::update(const void* pData, unsigned nLength)
{
    updateBytes(static_cast<const unsigned char*>(pData), nLength);
}

void QvMD5::update(const std::string& strText)
{
    // Longer texts go in pieces: the byte interface counts in unsigned.
    const char* pText = strText.data();
    size_t nLeft = strText.size();
    while (nLeft > 0)
    {
        const unsigned nPart = nLeft > 0x40000000 ? 0x40000000u : unsigned(nLeft);
        update(pText, nPart);
        pText += nPart;
        nLeft -= nPart;
    }
}

void QvMD5::update(std::ifstream& stream)
{
    if (stream.fail())
        return;
    const std::unique_ptr<char[]> block(new char[kFileBlockSize]);
    while (stream)
    {
        stream.read(block.get(), kFileBlockSize);
        // The last read can come up short and set the stream's fail state, so gcount says how much
        // of the block is real: 300 KiB is fed as 256 and 44.
        update(block.get(), unsigned(stream.gcount()));
    }
    stream.close();
}

const unsigned char* QvMD5::digest()
{
    // The result is kept until more bytes are fed, as updateBytes clears the flag. The pointer
    // returned leads into this object.
    if (!m_bFinalized)
        final();
    return m_byDigest;
}

std::string QvMD5::toString()
{
    return bytesToHexString(digest(), sizeof m_byDigest);
}

std::string QvMD5::ToMD5(const QString& strPath, const QvListedFile& listed)
{
    // Bytes are added to the present state without a reset, so the object must be fresh or reset
    // to get the digest of the file alone. An empty string means the file could not be opened or
    // read.
    const int nFile = OpenInputFile(QFile::encodeName(strPath).constData(), listed);
    if (nFile < 0)
        return std::string();
    posix_fadvise(nFile, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::unique_ptr<unsigned char[]> block(new unsigned char[kFileBlockSize]);
    bool bRead = true;
    for (;;)
    {
        const ssize_t nGot = ::read(nFile, block.get(), kFileBlockSize);
        if (nGot == 0)
            break;
        if (nGot < 0)
        {
            if (errno == EINTR)
                continue;
            // A read that fails (a disk or a network share gone) leaves no digest.
            bRead = false;
            break;
        }
        updateBytes(block.get(), unsigned(nGot));
    }
    ::close(nFile);
    return bRead ? toString() : std::string();
}

QString QvMD5::ToMD5W(const QString& strPath, const QvListedFile& listed)
{
    return QString::fromStdString(ToMD5(strPath, listed));
}

std::string QvMD5::ToMD5(const std::string& strText)
{
    // The reset drops anything fed earlier. The salt goes in without its terminating null, as
    // three bytes, so the result is not the plain MD5 of the text.
    reset();
    update(strText);
    update(kTextSalt, sizeof kTextSalt - 1);
    return toString();
}

QString QvMD5::ToMD5W(const std::string& strText)
{
    return QString::fromStdString(ToMD5(strText));
}

void QvMD5::updateBytes(const unsigned char* pInput, unsigned nLength)
{
    m_bFinalized = false;
    unsigned nIndex = unsigned(m_nBitCount / 8 % kBlockSize);
    m_nBitCount += uint64_t(nLength) * 8;

    unsigned nUsed = 0;
    const unsigned nRoom = kBlockSize - nIndex;
    // With 10 bytes waiting and 150 coming, 54 fill the buffer and are transformed, the next 64
    // are transformed straight from the input, and the last 32 wait at the buffer's start.
    if (nLength >= nRoom)
    {
        std::memcpy(m_byBuffer + nIndex, pInput, nRoom);
        transform(m_byBuffer);
        for (nUsed = nRoom; nUsed + kBlockSize <= nLength; nUsed += kBlockSize)
            transform(pInput + nUsed);
        nIndex = 0;
    }
    // The test also keeps a null pointer with length 0 away from memcpy.
    if (nLength > nUsed)
        std::memcpy(m_byBuffer + nIndex, pInput + nUsed, nLength - nUsed);
}

void QvMD5::final()
{
    // The digest is taken from a padded copy of the running state, so feeding can go on afterwards.
    // The buffer is kept too: padding across a block boundary overwrites its start.
    uint32_t nSavedState[4];
    unsigned char bySavedBuffer[kBlockSize];
    std::memcpy(nSavedState, m_nState, sizeof m_nState);
    std::memcpy(bySavedBuffer, m_byBuffer, sizeof m_byBuffer);
    const uint64_t nSavedBitCount = m_nBitCount;

    static const unsigned char byPadding[kBlockSize] = {0x80};
    // Taken before the padding, since updateBytes counts the padding too. Lowest byte first: 3
    // bytes of input, 24 bits, give 0x18 and seven zeros.
    unsigned char byBitCount[8];
    for (int i = 0; i < 8; ++i)
        byBitCount[i] = static_cast<unsigned char>(m_nBitCount >> (8 * i));
    const unsigned nIndex = unsigned(m_nBitCount / 8 % kBlockSize);
    // Padding must leave 8 bytes of a block for the length. 55 waiting bytes need 1, the 0x80
    // alone; 56 leave no room for it and need 64, running into another block.
    const unsigned nPadLength = nIndex < 56 ? 56 - nIndex : 120 - nIndex;
    updateBytes(byPadding, nPadLength);
    updateBytes(byBitCount, sizeof byBitCount);
    encode(m_byDigest, m_nState, sizeof m_byDigest);

    std::memcpy(m_nState, nSavedState, sizeof m_nState);
    std::memcpy(m_byBuffer, bySavedBuffer, sizeof m_byBuffer);
    m_nBitCount = nSavedBitCount;
    // Set last, because the updateBytes calls above clear the flag.
    m_bFinalized = true;
}

void QvMD5::transform(const unsigned char* pBlock)
{
    uint32_t a = m_nState[0];
    uint32_t b = m_nState[1];
    uint32_t c = m_nState[2];
    uint32_t d = m_nState[3];
    uint32_t x[16];
    // MD5 reads its words lowest byte first, as a little-endian machine holds them already; memcpy
    // is used since the input may not be aligned.
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(x, pBlock, sizeof x);
    else
        decode(x, pBlock, kBlockSize);

    // The arguments turn by one place each step instead of values moving between variables, so the
    // order of these lines is part of the algorithm. This round takes the words in order.
    Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
    Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
    Step<F>(c, d, a, b, x[2], 17, 0x242070db);
    Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
    Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
    Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
    Step<F>(c, d, a, b, x[6], 17, 0xa8304613);
    Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
    Step<F>(a, b, c, d, x[8], 7, 0x698098d8);
    Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
    Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
    Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    Step<F>(a, b, c, d, x[12], 7, 0x6b901122);
    Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    Step<F>(c, d, a, b, x[14], 17, 0xa679438e);
    Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    // The word index starts at 1 and moves by 5, modulo 16: 1, 6, 11, 0.
    Step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
    Step<G>(d, a, b, c, x[6], 9, 0xc040b340);
    Step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
    Step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    Step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
    Step<G>(d, a, b, c, x[10], 9, 0x02441453);
    Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
    Step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    Step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
    Step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
    Step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
    Step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
    Step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
    Step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    Step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
    Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Here it starts at 5 and moves by 3: 5, 8, 11, 14, 1.
    Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
    Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
    Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
    Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
    Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
    Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
    Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
    Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
    Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
    Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
    Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
    Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

    // Here it starts at 0 and moves by 7: 0, 7, 14, 5.
    Step<I>(a, b, c, d, x[0], 6, 0xf4292244);
    Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
    Step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
    Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
    Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
    Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    Step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
    Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
    Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
    Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    Step<I>(c, d, a, b, x[6], 15, 0xa3014314);
    Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
    Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

    // Added to the old state, not put in its place, so that each block's result rests on the
    // blocks before it.
    m_nState[0] += a;
    m_nState[1] += b;
    m_nState[2] += c;
    m_nState[3] += d;
}

// Lowest byte first: 0x67452301 becomes 01 23 45 67. nLength counts bytes and must be a multiple
// of 4.
void QvMD5::encode(unsigned char* pOutput, const uint32_t* pInput, unsigned nLength)
{
    for (unsigned i = 0, j = 0; j < nLength; ++i, j += 4)
    {
        pOutput[j] = static_cast<unsigned char>(pInput[i]);
        pOutput[j + 1] = static_cast<unsigned char>(pInput[i] >> 8);
        pOutput[j + 2] = static_cast<unsigned char>(pInput[i] >> 16);
        pOutput[j + 3] = static_cast<unsigned char>(pInput[i] >> 24);
    }
}

// The reverse of encode, for machines where transform cannot copy the block directly. Bytes are
// widened before shifting, as one promoted to int and shifted by 24 could reach the sign bit.
void QvMD5::decode(uint32_t* pOutput, const unsigned char* pInput, unsigned nLength)
{
    for (unsigned i = 0, j = 0; j < nLength; ++i, j += 4)
        pOutput[i] = uint32_t(pInput[j]) | (uint32_t(pInput[j + 1]) << 8) | (uint32_t(pInput[j + 2]) << 16) |
                     (uint32_t(pInput[j + 3]) << 24);
}

std::string QvMD5::bytesToHexString(const unsigned char* pInput, unsigned nLength)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string strHex(2 * size_t(nLength), '\0');
    for (unsigned i = 0; i < nLength; ++i)
    {
        // Upper half first, and a leading zero is kept: 0x0a gives 0a, so the text is always twice
        // as long as the input.
        strHex[2 * i] = kDigits[pInput[i] >> 4];
        strHex[2 * i + 1] = kDigits[pInput[i] & 0x0f];
    }
    return strHex;
}
