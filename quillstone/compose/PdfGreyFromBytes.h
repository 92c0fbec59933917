#pragma once

#include "quillstone/compose/PdfObjectGraft.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Grey output of a plain file made while the composer copies it, from the objects its bytes' reader reads
// anyway, without qpdf and without a worker: the content streams its placed pages draw (their forms' too)
// have their colour operators turned grey, and pictures in device RGB are turned grey with the weights of
// the recolouring through qpdf (PdfRecolour.h), whose results these are. Only the common forms are taken
// here: colour spaces given by device names, pictures in RGB of 8 bits (Flate, JPEG or none), content
// streams compressed by Flate or not at all, no inline images, no shadings, patterns, soft masks, transfer
// functions, Type 3 fonts, default colour spaces or transparency groups with a colour space, and no colour
// a form gives in the space of where it is drawn. Anything else is refused, and the file goes through
// the recolouring in a worker as before, which maps it or draws its pages as grey pictures within the
// worker's bounds.

// The replaced streams for the pages listed (from 0) of the plain file held in bytes; null where the file
// holds anything not taken here. fnStop (may be empty) is asked now and then: throws CPdfRecolourStopped
// when it says so.
std::shared_ptr<const PdfReplacedStreams> RecolourPlainPagesFromBytes(const QByteArray& bytes,
                                                                      const std::vector<int>& pages,
                                                                      const std::function<bool()>& fnStop);

// The same on the graft that is to copy the file, its source bytes set with its pages (pageDicts, as
// SetSourceBytesWithPages gives them): what is read of objects other than streams is kept in it for the copy,
// so that each is read once. The replaced streams are to be set on it before the copy; after null, the graft
// is to be made anew.
std::shared_ptr<const PdfReplacedStreams>
RecolourPlainPagesFromGraft(CPdfObjectGraft& graft, const std::vector<CPdfObjectGraft::RawValue>& pageDicts,
                            const std::vector<int>& pages, const std::function<bool()>& fnStop);

// How a content stream's colour space names resolve (its resources' /ColorSpace entries).
enum class EGreySpace
{
    Gray,
    Rgb,
    Cmyk,
    Other, // anything not a device space: not taken here
};
struct PdfGreyNamedSpace
{
    std::string m_name; // with its slash
    EGreySpace m_eSpace = EGreySpace::Other;
};

// One content stream, decoded, with its colour operators turned grey as the recolouring through qpdf turns
// them. False where it holds what is not taken here (an inline image, a pattern, a space named in spaces
// that is no device space, a token other readers read otherwise); otherwise bChanged says whether out holds
// the grey stream. Throws CPdfRecolourStopped when fnStop says so.
bool RecolourContentFromBytes(std::string_view data, const std::vector<PdfGreyNamedSpace>& spaces,
                              std::string& out, bool& bChanged, const std::function<bool()>& fnStop);

// Builds of the scan past a content stream's plain statements, for kinds of processor: byte by byte, sixteen
// bytes at a time (SSE2), thirty-two (AVX2), sixty-four (AVX-512). The best this processor runs is chosen
// when the library is loaded; all give the same results.
enum class EContentScanCode
{
    Plain,
    Sse2,
    Avx2,
    Avx512,
};
bool ContentScanRuns(EContentScanCode eCode);
EContentScanCode ContentScanCode();

// RecolourContentFromBytes with the given build of the scan, which this processor must run.
bool RecolourContentFromBytesWith(EContentScanCode eCode, std::string_view data,
                                  const std::vector<PdfGreyNamedSpace>& spaces, std::string& out,
                                  bool& bChanged, const std::function<bool()>& fnStop);
