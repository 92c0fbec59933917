/*
 * Opens PDFs with qpdf and gets round two refusals: a password asked for when attachments alone
 * are encrypted, and a page tree that loops. ProcessPdf parses the file as it stands and, on a
 * password refusal, parses a copy whose encryption key HidePdfEncryption renamed; the renamed
 * entry then tells whether that copy may be used. ListPdfPages takes qpdf's list and, when that
 * throws, walks the tree itself and puts a flat one in its place. Where a way round does not
 * apply, the first exception is thrown again.
 */
#include "quillstone/reader/PdfRepair.h"

#include "morrowfen/objectmodel/QvMD5.h"
#include "quillstone/reader/PdfSyntax.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>

namespace
{
// Bounds the recursion for direct nodes too, which have no object number for the seen set to know
// them by.
constexpr int kMaxTreeDepth = 256;
// The renamed key: as long as "/Encrypt", so that no offset moves.
constexpr char kHiddenKey[] = "/QvNoEnc";
static_assert(sizeof(kHiddenKey) == sizeof("/Encrypt"));

bool IsIdentity(QPDFObjectHandle filter)
{
    return !filter.isInitialized() || filter.isNull() || filter.isNameAndEquals("/Identity");
}

// Nothing but attachments is encrypted: strings and streams pass the identity filter, which is also their
// default from version 4 on; earlier versions encrypt everything.
bool EncryptsAttachmentsOnly(QPDFObjectHandle encrypt)
{
    if (!encrypt.isDictionary())
        return false;
    QPDFObjectHandle version = encrypt.getKey("/V");
    if (!version.isInteger() || version.getIntValue() < 4)
        return false;
    return IsIdentity(encrypt.getKey("/StmF")) && IsIdentity(encrypt.getKey("/StrF"));
}

// What a page takes from the nodes above it; a member stays uninitialized while no node on the
// path sets its key.
struct Inherited
{
    QPDFObjectHandle m_media;
    QPDFObjectHandle m_crop;
    QPDFObjectHandle m_rotate;
    QPDFObjectHandle m_resources;
};

void Take(QPDFObjectHandle node, const char* key, QPDFObjectHandle& value)
{
    QPDFObjectHandle own = node.getKey(key);
    if (!own.isNull())
        value = own;
}

// Depth first, each node once: a node met again closes a loop and is passed by.
void Walk(QPDFObjectHandle node, Inherited inherited, int nDepth, std::set<QPDFObjGen>& seen,
          std::vector<QPDFObjectHandle>& pages, std::vector<Inherited>& attributes, bool& bLooped)
{
    if (!node.isDictionary() || nDepth > kMaxTreeDepth)
        return;
    // The set is not undone on the way back up, so a node listed under two parents is also taken
    // once, at its first place, and reported as a loop.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
    {
        bLooped = true;
        return;
    }
    // The struct is passed by value, so what this node sets reaches its own kids but not its
    // siblings; the value nearest the page wins.
    Take(node, "/MediaBox", inherited.m_media);
    Take(node, "/CropBox", inherited.m_crop);
    Take(node, "/Rotate", inherited.m_rotate);
    Take(node, "/Resources", inherited.m_resources);
    QPDFObjectHandle kids = node.getKey("/Kids");
    // A node marked as a page is a leaf even if it has kids, and a node without a kids array is a
    // leaf whatever its type says.
    if (!node.getKey("/Type").isNameAndEquals("/Page") && kids.isArray())
    {
        for (QPDFObjectHandle kid : kids.aitems())
            Walk(kid, inherited, nDepth + 1, seen, pages, attributes, bLooped);
        return;
    }
    if (!node.isIndirect())
        return;
    pages.push_back(node);
    attributes.push_back(inherited);
}
} // namespace

bool HidePdfEncryption(QByteArray& bytes)
{
    bool bHidden = false;
    qsizetype i = 0;
    while ((i = bytes.indexOf("/Encrypt", i)) >= 0)
    {
        // Past the eight characters of the key. In "/Encrypt 5 0 R" a space stands there and the
        // key is renamed; in "/EncryptMetadata" it is the regular character M, and the name is
        // left alone.
        const qsizetype nEnd = i + 8;
        // Only the key itself, not /EncryptMetadata and the like.
        if (nEnd >= bytes.size() || PdfSyntax::ClassOf(bytes.at(nEnd)) != PdfSyntax::ECharClass::Regular)
        {
            bytes.replace(i, 8, kHiddenKey, 8);
            bHidden = true;
        }
        i = nEnd;
    }
    return bHidden;
}

namespace
{
// The file for qpdf, opened as every input is: a fifo or a device put in its place is refused at once rather
// than waited on.
FILE* OpenInputStream(const QString& strPath)
{
    const int nFile = OpenInputFile(QFile::encodeName(strPath).constData());
    FILE* pFile = nFile >= 0 ? ::fdopen(nFile, "rb") : nullptr;
    if (pFile)
        return pFile;
    // Kept before close, which may set errno anew.
    const int nError = errno;
    if (nFile >= 0)
        ::close(nFile);
    throw std::runtime_error(std::string(QFile::encodeName(strPath).constData()) + ": " +
                             std::strerror(nError));
}
} // namespace

std::unique_ptr<QPDF> ProcessPdf(const QString& strPath, QByteArray& bytes, bool& bInMemory)
{
    const QByteArray name = QFile::encodeName(strPath);
    std::exception_ptr refusal;
    try
    {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        // The stream is handed over: with true as its last argument qpdf closes it.
        if (bInMemory)
            pdf->processMemoryFile(name.constData(), bytes.constData(), bytes.size());
        else
            pdf->processFile(name.constData(), OpenInputStream(strPath), true);
        return pdf;
    }
    catch (const QPDFExc& e)
    {
        if (e.getErrorCode() != qpdf_e_password)
            throw;
        // Held so that, when the copy turns out to be of no use, the caller still gets the
        // password error.
        refusal = std::current_exception();
    }
    QByteArray copy = bytes;
    if (!bInMemory)
    {
        QFile file;
        if (!OpenInputFile(file, strPath))
            std::rethrow_exception(refusal);
        copy = file.readAll();
    }
    if (!HidePdfEncryption(copy))
        std::rethrow_exception(refusal);
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    // qpdf keeps this pointer, not the bytes. Assigning copy to bytes below shares one buffer, so
    // the pointer outlives copy; a caller that changes or frees bytes while the document lives
    // would pull the data from under it.
    pdf->processMemoryFile(name.constData(), copy.constData(), copy.size());
    if (!EncryptsAttachmentsOnly(pdf->getTrailer().getKey(kHiddenKey)))
        std::rethrow_exception(refusal);
    // The document reads the bytes it was given for as long as it lives: the caller keeps them.
    bytes = copy;
    bInMemory = true;
    return pdf;
}

std::vector<QPDFPageObjectHelper> ListPdfPages(QPDF& pdf, bool* pLooped)
{
    if (pLooped)
        *pLooped = false;
    QPDFPageDocumentHelper helper(pdf);
    try
    {
        return helper.getAllPages();
    }
    catch (const std::exception&)
    {
        std::set<QPDFObjGen> seen;
        std::vector<QPDFObjectHandle> pages;
        std::vector<Inherited> attributes;
        bool bLooped = false;
        Walk(pdf.getRoot().getKey("/Pages"), Inherited(), 0, seen, pages, attributes, bLooped);
        // Without a loop the fault is another one, and qpdf's own exception goes on to the caller.
        if (!bLooped)
            throw;
        // One flat node holds the pages now, each with what it inherited from the nodes it hung under.
        QPDFObjectHandle tree = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
        tree.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
        tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
        for (std::size_t i = 0; i < pages.size(); ++i)
        {
            QPDFObjectHandle& page = pages[i];
            const Inherited& inherited = attributes[i];
            std::pair<const char*, QPDFObjectHandle> values[] = {{"/MediaBox", inherited.m_media},
                                                                 {"/CropBox", inherited.m_crop},
                                                                 {"/Rotate", inherited.m_rotate},
                                                                 {"/Resources", inherited.m_resources}};
            for (auto& [key, value] : values)
            {
                // Uninitialized means that neither the page nor a node above it had the key, so
                // nothing is written.
                if (value.isInitialized() && !value.isNull())
                    page.replaceKey(key, value);
            }
            // The walk also accepts leaves without a type, so it is set here for each page.
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/Parent", tree);
        }
        pdf.getRoot().replaceKey("/Pages", tree);
        // qpdf caches its page list; it must be rebuilt after the new root entry is in place and
        // before the helper is asked again.
        pdf.updateAllPagesCache();
        if (pLooped)
            *pLooped = true;
        return helper.getAllPages();
    }
}
