#pragma once

#include <QByteArray>
#include <QString>

#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <vector>

class QPDF;

// qpdf reading a file: from its bytes when bInMemory, else from the file. Damage qpdf repairs is repaired
// by qpdf. A file whose only encrypted parts are its attachments (strings and streams under the identity
// crypt filter, the attachments under a filter of their own that asks for the password when they are
// opened) shows its pages without a password, as viewers show them: qpdf then reads a copy whose trailer no
// longer names the encryption, and bytes becomes that copy (bInMemory set). Throws what qpdf throws
// otherwise, a wrong password included.
std::unique_ptr<QPDF> ProcessPdf(const QString& strPath, QByteArray& bytes, bool& bInMemory);

// The same bytes with the trailer's /Encrypt key renamed (same length, so that every offset stays), when
// the only encryption is of attachments; false and bytes unchanged otherwise. A full reader decides from
// the copy whether that is so (ProcessPdf).
bool HidePdfEncryption(QByteArray& bytes);

// The pages of pdf in order, as qpdf's page helper lists them. A page tree with a loop gives the pages
// reachable without going round it, in the order viewers show them: the tree is then rebuilt flat in pdf
// from those pages, each given the attributes it inherited, so that qpdf's page helpers work on it, and
// *pLooped is set. Throws what qpdf throws for any other fault.
std::vector<QPDFPageObjectHelper> ListPdfPages(QPDF& pdf, bool* pLooped = nullptr);
