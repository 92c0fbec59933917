#pragma once

#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfSheetComposer.h"

#include <QVersionNumber>

#include <memory>
#include <utility>
#include <vector>

// One source, or one document of overlays, copied into the output when saving. Shared by the composer's two
// libraries: the one that reads plain files from their bytes and the one that reads the others with qpdf.
struct CPdfSheetComposer::Job
{
    struct Note
    {
        int m_nSlot = 0;
        EPdfPageNote m_eKind = EPdfPageNote::LeftOut;
        QString m_strWhy;
    };
    const PlacedSource* m_pSource = nullptr; // or overlays:
    std::vector<int> m_overlays;             // in m_overlays, drawn by the job unless drawn at once
    QByteArray m_bytes;
    // Made where qpdf is: ended here through the deleter it was made with.
    std::shared_ptr<QPDF> m_pPdf;
    CPdfObjectGraft m_graft;
    std::vector<int> m_formItems;              // per slot, into the graft
    std::vector<PdfPageGeometry> m_geometries; // per slot
    std::vector<Note> m_notes;                 // of sources, per slot
    QVersionNumber m_version;
    bool m_bOwnOverlays = false; // m_bytes written by the composer's own overlay writer
    bool m_bRecoloured = false;  // m_bytes: the source recoloured grey, copied instead of its file
    bool m_bShareStreams = false; // m_bytes: an OFD file's written PDF, whose streams other copies share
    std::vector<int> m_sharedAdded; // the streams the job gave the file's shared ones first
    QString m_strPictureWhy;     // why pages drawn as pictures were not copied, for their notes
    // The source's layers copied with it, each with whether it is hidden in print: by their objects in the
    // source, then, once written, by their numbers in the output.
    std::vector<std::pair<QPDFObjGen, bool>> m_layers;
    std::vector<std::pair<int, bool>> m_layerNumbers;
    PdfChunk m_chunk;
    int m_nBase = 0;
    int m_nStreamBase = 0;
    QString m_strError;

    // Nothing of a source's copy kept, for its pages to be given again.
    void Restart()
    {
        m_graft = CPdfObjectGraft();
        m_pPdf.reset();
        m_bytes = QByteArray();
        m_version = QVersionNumber();
        m_bRecoloured = false;
        m_bShareStreams = false;
        m_sharedAdded.clear();
        m_strPictureWhy.clear();
        m_layers.clear();
        m_layerNumbers.clear();
        m_geometries.clear();
        m_formItems.clear();
        m_notes.clear();
        m_strError.clear();
    }
};

// Whether two readings of a page agree on what placing it depends on.
inline bool SamePdfGeometry(const PdfPageGeometry& a, const PdfPageGeometry& b)
{
    return a.m_rcCropPt == b.m_rcCropPt && a.m_nRotate == b.m_nRotate && a.m_dUserUnit == b.m_dUserUnit;
}
