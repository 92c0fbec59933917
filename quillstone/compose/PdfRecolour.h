#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

class QPDF;

// Grey output made from the colour output by changing only its colours: every content stream a page draws
// (pages, forms, tiling patterns, Type 3 glyphs, annotation appearances, soft-mask groups, inline images)
// has its colour operators turned into grey ones, and colour spaces, images and shadings are turned grey
// with the weights the screen and the preview use (0.299 red + 0.587 green + 0.114 blue). Fonts, texts,
// marked content, links and geometry are left as they are. qpdf reads and tokenizes; the mapping is ours.

// The grey of a colour given as red, green and blue in 0..1.
inline double GreyOfRgb(double r, double g, double b)
{
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

// What the recolouring cannot map (an image coded in a way qpdf does not decode, a mesh shading with
// colours per vertex): the page is to be drawn as a grey picture instead.
struct CPdfRecolourUnmapped : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// The caller asked to stop. Not a std::exception, so that qpdf's own handlers let it through.
struct CPdfRecolourStopped
{
};

// Recolours the pages of pdf numbered in pages (from 0; all when empty), in place. fnStop (may be empty)
// is asked now and then; throws CPdfRecolourStopped when it says so, CPdfRecolourUnmapped for what cannot
// be mapped, and what qpdf throws for what it cannot read.
void RecolourPdfPages(QPDF& pdf, const std::vector<int>& pages, const std::function<bool()>& fnStop);

// Reads a document (bytes when bInMemory, else the file), recolours the pages listed and writes it again:
// streams not changed keep their stored bytes, and the file has classic cross-reference tables and no
// object streams, so that the composer reads it from its bytes. Throws as RecolourPdfPages.
QByteArray RecolourPdfDocument(const QString& strPath, const QByteArray& bytes, bool bInMemory,
                               const std::vector<int>& pages, const std::function<bool()>& fnStop);
