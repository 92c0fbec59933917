#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// Invoices written object by object, for the grey output's tests and fuzz seeds: each uses a share of what
// issuers' files hold (standard Chinese fonts that are not embedded, embedded and Type 3 fonts, images of
// every kind, colour spaces, shadings, patterns, transparency, annotations, text in every render mode), or
// is hostile (deeply nested states, forms that draw each other exponentially, costly unused resources).
namespace RecolourFixtures
{
// A PDF file built object by object, its cross-reference table counted.
class CMiniPdf
{
public:
    // The object's number; body is what stands between "obj" and "endobj".
    int Add(const std::string& body);
    // A stream: dict holds its entries without brackets and without its length.
    int AddStream(const std::string& dict, const std::string& data);
    // Reserves a number to be given its body later (objects that refer to each other).
    int Reserve();
    void Set(int nObject, const std::string& body);
    void SetStream(int nObject, const std::string& dict, const std::string& data);
    // Pages of the given content and resources (dictionary text), with extra page entries.
    struct Page
    {
        std::string m_content;
        std::string m_resources;
        std::string m_extra;
        double m_w = 420, m_h = 297;
    };
    QByteArray Bytes(const std::vector<Page>& pages);

private:
    std::vector<std::string> m_objects;
};

std::string Ref(int nObject);
// zlib-compressed bytes.
std::string Deflate(const std::string& data);
// The standard Chinese font STSong-Light, not embedded, in the given CMap (UniGB-UCS2-H, GBK-EUC-H).
int AddSongFont(CMiniPdf& pdf, const char* cmap);

struct Fixture
{
    const char* m_name;
    QByteArray m_bytes;
    int m_nPages;
};
// The set whose pages every renderer draws: fonts and texts, images, colour spaces and shadings,
// transparency and annotations, images of one bit.
std::vector<Fixture> DrawableFixtures();
// Pages whose colour is carried where a recolouring may miss it: patterns selected by name in spaces of every
// kind and forms drawn in the space of the page, annotations' appearances (stamps, notes, highlights),
// calibrated and default colour spaces, indexed inline pictures, matte colours of soft masks.
std::vector<Fixture> ColourCarrierFixtures();
// 100,000 nested saves of the state around coloured text.
QByteArray NestedStatesInvoice();
// 32 forms each drawing the next twice.
QByteArray ExponentialFormsInvoice();
// A coloured invoice whose resources hold an unused shading whose calculator function costs seconds for the
// recolouring to sample (viewers never evaluate it).
QByteArray SlowToRecolourInvoice();
} // namespace RecolourFixtures
