// The composer's side that reads with qpdf (see PdfComposeQpdf.h), in libquillstone_qpdf.so: sources that are
// not plain, overlay documents from Qt's PDF writer, annotations flattened.

#include "quillstone/compose/PdfComposeJob.h"
#include "quillstone/compose/PdfComposeQpdf.h"
#include "quillstone/compose/PdfFontRepair.h"
#include "quillstone/compose/PdfPrintedLook.h"
#include "quillstone/reader/PdfRepair.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfSourceCache.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <set>

namespace
{
QPDFObjectHandle Rect(double llx, double lly, double urx, double ury)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}

// A page the copy cannot take.
struct CPdfPageFault : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Collects the joined content of a page, up to a bound.
class CJoinPipeline : public Pipeline
{
public:
    // Thrown past the bound: no std::exception, so that qpdf's own handlers let it through.
    struct Full
    {
    };
    CJoinPipeline(std::string& out, std::size_t nLimit)
        : Pipeline("join", nullptr), m_out(out), m_nLimit(nLimit)
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        if (m_out.size() + len > m_nLimit)
        {
            m_bFull = true;
            throw Full();
        }
        m_out.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool IsFull() const { return m_bFull; }

private:
    std::string& m_out;
    std::size_t m_nLimit;
    bool m_bFull = false;
};

bool HasFilter(QPDFObjectHandle stream)
{
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    return filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
}

// Several content streams joined into one form's data as qpdf's page helper joins them (each decoded, a line
// break between two where the first does not end in one), without its refusal of a stream it cannot decode:
// what such a stream gives before it fails is kept, as viewers draw that much of it, and a stream whose
// filters cannot be decoded at all gives nothing, as viewers draw nothing from it either. nPartial counts
// the streams not taken whole. Throws CPdfPageFault past nLimit bytes.
std::string JoinContents(QPDFObjectHandle contents, std::size_t nLimit, int& nPartial)
{
    std::string data;
    if (!contents.isArray())
        return data;
    CJoinPipeline pipeline(data, nLimit);
    bool bNewline = false;
    for (QPDFObjectHandle stream : contents.aitems())
    {
        if (!stream.isStream())
            continue;
        try
        {
            if (bNewline)
                pipeline.write(reinterpret_cast<const unsigned char*>("\n"), 1);
        }
        catch (const CJoinPipeline::Full&)
        {
            throw CPdfPageFault("content too large");
        }
        const std::size_t nBefore = data.size();
        try
        {
            bool bFiltered = false;
            const bool bWhole =
                stream.pipeStreamData(&pipeline, &bFiltered, 0, qpdf_dl_specialized, true, false);
            if (!bFiltered && HasFilter(stream))
            {
                data.resize(nBefore);
                ++nPartial;
            }
            else if (!bWhole)
                ++nPartial;
        }
        catch (const CJoinPipeline::Full&)
        {
            throw CPdfPageFault("content too large");
        }
        catch (const std::exception&)
        {
            ++nPartial;
        }
        if (pipeline.IsFull())
            throw CPdfPageFault("content too large");
        // As qpdf: a stream that gave nothing, or did not end its last line, is followed by a line break.
        bNewline = data.size() == nBefore || data.back() != '\n';
    }
    return data;
}

// A form XObject in the graft that draws the page: its content stream's stored bytes taken as they are (no
// decoding and encoding again); several streams are joined decoded, within the drawing memory bound.
// bPartial: some of the content could not be decoded and was left out.
int AddFormOfPage(CPdfObjectGraft& graft, QPDFPageObjectHelper& page, const QRectF& rcCropPt, bool& bPartial)
{
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isArray() && contents.getArrayNItems() == 1)
        contents = contents.getArrayItem(0);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    std::string data;
    if (contents.isStream())
    {
        QPDFObjectHandle dict = contents.getDict();
        for (const char* key : {"/Filter", "/DecodeParms"})
        {
            if (dict.hasKey(key))
                form.replaceKey(key, dict.getKey(key));
        }
        const std::shared_ptr<Buffer> bytes = contents.getRawStreamData();
        data.assign(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
    }
    else
    {
        int nPartial = 0;
        data = JoinContents(
            contents, static_cast<std::size_t>(std::max<qint64>(0, CPdfSource::GetBounds().m_nDrawBytes)),
            nPartial);
        bPartial = nPartial > 0;
    }
    form.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.replaceKey("/BBox", Rect(rcCropPt.left(), rcCropPt.top(), rcCropPt.right(), rcCropPt.bottom()));
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    form.replaceKey("/Resources", resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
    QPDFObjectHandle group = page.getObjectHandle().getKey("/Group");
    if (group.isDictionary())
        form.replaceKey("/Group", group);
    return graft.AddNewStream(form, std::move(data));
}

} // namespace

void CPdfSheetComposer::CopyWithQpdf(Job& job, bool bInMemory, const QByteArray* pOverlayBytes) const
{
    if (job.m_pSource)
        job.m_pPdf = ProcessPdf(job.m_pSource->m_strPath, job.m_bytes, bInMemory);
    else
    {
        job.m_pPdf = std::make_shared<QPDF>();
        job.m_pPdf->setSuppressWarnings(true);
        job.m_pPdf->processMemoryFile("overlay", pOverlayBytes->constData(), pOverlayBytes->size());
    }
    QPDF& pdf = *job.m_pPdf;
    job.m_version = QVersionNumber::fromString(QString::fromStdString(pdf.getPDFVersion()));
    if (job.m_pSource && !job.m_bytes.isEmpty() && m_bSourcesFromBytes)
    {
        if (GraftSourcePagesFromBytes(pdf, job.m_bytes, job.m_pSource->m_pages, job.m_graft, job.m_geometries,
                                      job.m_formItems))
        {
            CheckGeometries(job);
            ++m_nSourcesFromBytes;
            return;
        }
        job.m_graft = CPdfObjectGraft();
    }
    if (pOverlayBytes && m_bOverlaysFromBytes)
    {
        if (GraftOverlayPagesFromBytes(pdf, *pOverlayBytes, job.m_overlays.size(), job.m_graft,
                                       job.m_geometries, job.m_formItems))
            return;
        job.m_graft = CPdfObjectGraft();
    }
    QPDFPageDocumentHelper pageHelper(pdf);
    bool bLooped = false;
    std::vector<QPDFPageObjectHelper> pages = ListPdfPages(pdf, &bLooped);
    // Layers keep what they hide in print hidden: the output carries them with their print states.
    std::set<QPDFObjGen> hiddenLayers;
    if (job.m_pSource)
    {
        job.m_layers = ReadyPrintedLayers(pdf);
        for (const auto& [og, bHidden] : job.m_layers)
        {
            if (bHidden)
                hiddenLayers.insert(og);
        }
    }
    // A seal often lives in a signature field: without flattening it would not be printed. Writers often
    // leave an empty list of annotations on every page, which needs nothing.
    const bool bAnnotated =
        std::any_of(pages.begin(), pages.end(),
                    [](QPDFPageObjectHelper& page)
                    {
                        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
                        return !annots.isNull() && (!annots.isArray() || annots.getArrayNItems() > 0);
                    });
    if (bAnnotated)
    {
        ReadyAnnotationsForPrint(pdf, pages, hiddenLayers);
        // Viewers draw a field's value when it has no stored appearance, so the output must too.
        QPDFAcroFormDocumentHelper forms(pdf);
        if (forms.hasAcroForm())
        {
            // A form asking for new appearances has its text and choice fields' values filled in here too.
            const bool bRemade = forms.getNeedAppearances();
            forms.generateAppearancesIfNeeded();
            for (auto& page : pages)
            {
                for (auto& widget : forms.getWidgetAnnotationsForPage(page))
                {
                    if (!(widget.getFlags() & an_print))
                        continue;
                    QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
                    if (field.isNull())
                        continue;
                    const std::string strType = field.getFieldType();
                    // A password's value is never printed; its stored appearance, if any, stays.
                    if (strType == "/Tx" && (field.getFlags() & ff_tx_password))
                        continue;
                    const bool bMissing = widget.getAppearanceStream("/N").isNull();
                    if (strType == "/Btn" && !field.isPushbutton())
                    {
                        if (bMissing)
                            MakeButtonAppearance(pdf, widget.getObjectHandle(), field.getValue(),
                                                 field.getDefaultAppearance(), field.isRadioButton());
                        continue;
                    }
                    const bool bText = strType == "/Tx" || strType == "/Ch";
                    if (bMissing || (bRemade && bText))
                    {
                        // Made anew as viewers make it: a stored appearance's drawing is not kept.
                        if (bText)
                            widget.getObjectHandle().removeKey("/AP");
                        field.generateAppearance(widget);
                        // The value is filled in by a filter when the stream is read; copying the page
                        // elsewhere would lose it, so the stream keeps the filled data itself, behind the
                        // field's background and border. One that cannot be read stays as it is.
                        QPDFObjectHandle appearance = widget.getAppearanceStream("/N");
                        try
                        {
                            if (appearance.isStream())
                            {
                                const QPDFObjectHandle::Rectangle box =
                                    appearance.getDict().getKey("/BBox").getArrayAsRectangle();
                                // A value of one line is placed by its quadding.
                                const bool bOneLine =
                                    strType == "/Tx" && !(field.getFlags() & (ff_tx_multiline | ff_tx_comb));
                                const std::string frame =
                                    FieldFrame(pdf, widget.getObjectHandle(), field.getDefaultAppearance(),
                                               field.getValue(), bOneLine ? field.getQuadding() : 0, box.llx,
                                               box.lly, box.urx - box.llx, box.ury - box.lly);
                                const std::shared_ptr<Buffer> filled =
                                    appearance.getStreamData(qpdf_dl_generalized);
                                std::string data(reinterpret_cast<const char*>(filled->getBuffer()),
                                                 filled->getSize());
                                if (!frame.empty())
                                    data = frame + "q\n" + data + "\nQ\n";
                                appearance.replaceStreamData(data, QPDFObjectHandle::newNull(),
                                                             QPDFObjectHandle::newNull());
                            }
                        }
                        catch (const std::exception&)
                        {
                        }
                    }
                }
            }
        }
        pageHelper.flattenAnnotations(an_print);
        pages = pageHelper.getAllPages();
    }
    // Nothing of the source was changed: its objects can be copied from its bytes.
    if (job.m_pSource && !bAnnotated && !bLooped && job.m_layers.empty() && !job.m_bytes.isEmpty())
        job.m_graft.SetSourceBytes(pdf, job.m_bytes.constData(),
                                   static_cast<std::size_t>(job.m_bytes.size()));
    std::vector<int> all;
    if (!job.m_pSource)
    {
        if (pages.size() != job.m_overlays.size())
            throw std::runtime_error("overlay pages lost");
        std::set<QPDFObjGen> seen;
        for (auto& page : pages)
            MendFontsOf(page.getAttribute("/Resources", false), seen);
        for (int i = 0; i < static_cast<int>(pages.size()); ++i)
            all.push_back(i);
    }
    const std::vector<int>& slots = job.m_pSource ? job.m_pSource->m_pages : all;
    std::vector<std::size_t> pictures;
    for (std::size_t nSlot = 0; nSlot < slots.size(); ++nSlot)
    {
        if (slots[nSlot] >= static_cast<int>(pages.size()))
            throw std::runtime_error("the file has changed since its pages were placed");
        QPDFPageObjectHelper& page = pages[slots[nSlot]];
        const PdfPageGeometry geometry = ReadPageGeometry(page.getObjectHandle());
        if (job.m_pSource && !SamePdfGeometry(geometry, m_forms[job.m_pSource->m_forms[nSlot]].m_geometry))
            throw std::runtime_error("the file has changed since its pages were placed");
        job.m_geometries.push_back(geometry);
        bool bPartial = false;
        if (!job.m_pSource)
        {
            job.m_formItems.push_back(AddFormOfPage(job.m_graft, page, geometry.m_rcCropPt, bPartial));
            continue;
        }
        // A page that cannot be copied leaves the others of its file copied; poppler draws it.
        try
        {
            job.m_formItems.push_back(AddFormOfPage(job.m_graft, page, geometry.m_rcCropPt, bPartial));
            if (bPartial)
                job.m_notes.push_back({static_cast<int>(nSlot), EPdfPageNote::PartlyDecoded, QString()});
        }
        catch (const std::exception&)
        {
            job.m_formItems.push_back(-1);
            pictures.push_back(nSlot);
        }
    }
    if (!pictures.empty())
    {
        std::shared_ptr<CPdfSource> source = m_pCache->Open(job.m_pSource->m_strPath);
        for (const std::size_t nSlot : pictures)
            job.m_formItems[nSlot] = AddPicture(job, source.get(), static_cast<int>(nSlot));
    }
}

// The composer's entries in the table of PdfComposeQpdf.h.
struct PdfComposerQpdf
{
    static void Copy(const CPdfSheetComposer& composer, CPdfSheetComposer::Job& job, bool bInMemory,
                     const QByteArray* pOverlayBytes)
    {
        composer.CopyWithQpdf(job, bInMemory, pOverlayBytes);
    }

    static PdfPageGeometry GeometryOfValues(const std::array<std::string_view, 4>& values)
    {
        QPDFObjectHandle boxDict = QPDFObjectHandle::newDictionary();
        const char* const keys[] = {"/MediaBox", "/CropBox", "/Rotate", "/UserUnit"};
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            if (values[i].empty())
                continue;
            try
            {
                boxDict.replaceKey(keys[i], QPDFObjectHandle::parse(std::string(values[i])));
            }
            catch (const std::exception&)
            {
                // Read as absent, as a box that does not parse is no box.
            }
        }
        return ReadPageGeometry(boxDict);
    }

    static void MendFonts(QPDF& pdf, QPDFObjGen resources, bool bPlain, const std::vector<QPDFObjGen>& fonts,
                          std::set<QPDFObjGen>& seen, std::set<QPDFObjGen>& changed)
    {
        if (!bPlain)
        {
            MendFontsOf(pdf.getObjectByObjGen(resources), seen, &changed);
            return;
        }
        seen.insert(resources);
        for (const QPDFObjGen& font : fonts)
            MendFont(pdf.getObjectByObjGen(font), seen, &changed);
    }
};

extern "C" __attribute__((visibility("default"))) const PdfComposeQpdf* qv_pdf_compose_qpdf()
{
    static const PdfComposeQpdf s_table = []
    {
        PdfComposeQpdf table;
        table.Copy = &PdfComposerQpdf::Copy;
        table.GeometryOfValues = &PdfComposerQpdf::GeometryOfValues;
        table.MendFonts = &PdfComposerQpdf::MendFonts;
        FillGraftQpdf(table);
        return table;
    }();
    return &s_table;
}
