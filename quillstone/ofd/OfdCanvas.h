#pragma once

#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>
#include <QString>
#include <QTransform>

#include <memory>
#include <variant>
#include <vector>

class QPainter;

// A face text of an OFD page is drawn in: the font file the document embeds (its bytes as they are), or the
// installed face standing for a named font. The raw font is at kPixelSize, unhinted, y down.
struct OfdFace
{
    static constexpr double kPixelSize = 100.0;
    QRawFont m_raw;
    QByteArray m_file;     // the embedded font file; empty for an installed face
    QByteArray m_fileZlib; // the same in zlib's format, when the package holds it deflated
    QString m_strPsName;   // the face's PostScript name, as PDF names fonts
};

// One glyph of a text: drawn at the origin of the canvas's current space, its em kPixelSize units wide.
struct OfdGlyph
{
    std::shared_ptr<const OfdFace> m_pFace;
    quint32 m_nGlyph = 0;
    QString m_strText; // the characters it stands for
    bool m_bFill = true;
    QColor m_fill = Qt::black;
    bool m_bStroke = false;
    QColor m_stroke = Qt::black;
    double m_dStrokeWidth = 0; // in the glyph's units
};

// A picture with the bytes it was decoded from (JPEG and JBIG2 are written as they are where they can be).
struct OfdPicture
{
    QImage m_image;   // decoded; null for a JBIG2 picture, which only PDF output carries
    QByteArray m_bytes;  // the file's bytes (a JBIG2 file's page in the embedded organisation)
    QString m_strKind;   // "jpg", "jb2", "png" (undecoded), or empty for others
    QSize m_size;      // pixels, also for a JBIG2 picture
    QByteArray m_jbig2Globals; // the embedded organisation's global segments of a JBIG2 picture
    // A PNG too large to decode, carried as its compressed rows (m_bytes), which PDF's Flate filter with PNG
    // predictors reads as they are: bits a sample, samples a pixel (1 for grey and a palette's indices, 3
    // for RGB), and a palette's RGB triples.
    int m_nPngBits = 0;
    int m_nPngColours = 0;
    QByteArray m_pngPalette;
};

// The width, height and components of a baseline or progressive JPEG; false for what PDF cannot take as
// it is (four components, whose inversion Adobe's writers mark, or a precision other than 8).
bool OfdJpegInfo(const QByteArray& bytes, int& nWidth, int& nHeight, int& nComponents);

// A shading over triangles (free-form or lattice), its vertices' colours blended across each triangle.
struct OfdMesh
{
    struct Vertex
    {
        QPointF m_pt;
        QColor m_colour;
        int m_nFlag = 0; // free-form: 0 starts a triangle, 1 and 2 go on from the last one's edges
    };
    std::vector<Vertex> m_vertices;
    int m_nVerticesPerRow = 0; // lattice form when above 1
    QColor m_back;             // drawn first where valid
};

// Where an OFD page is drawn: a painter or the PDF writer. Coordinates are millimetres from the page's top
// left, y down; the state (matrix, clip, opacity) is saved and restored as a painter's.
class COfdCanvas
{
public:
    virtual ~COfdCanvas() = default;
    virtual void Save() = 0;
    virtual void Restore() = 0;
    // t applied before the current matrix, as QPainter::setTransform(t, true).
    virtual void Transform(const QTransform& t) = 0;
    // Intersects the clip with the path (its own fill rule), in the current space.
    virtual void Clip(const QPainterPath& path) = 0;
    virtual void MultiplyOpacity(double dOpacity) = 0;
    // A solid, linear or radial brush.
    virtual void FillPath(const QPainterPath& path, const QBrush& brush) = 0;
    virtual void StrokePath(const QPainterPath& path, const QPen& pen) = 0;
    virtual void DrawGlyph(const OfdGlyph& glyph) = 0;
    // The picture stretched over the rectangle.
    virtual void DrawImage(const QRectF& rcTarget, const OfdPicture& picture) = 0;
    // The mesh clipped by the path.
    virtual void FillMesh(const QPainterPath& path, const OfdMesh& mesh) = 0;
};

// The triangles of a mesh, each with its corners' colours, as the forms define them.
struct OfdTriangle
{
    OfdMesh::Vertex m_a, m_b, m_c;
};
std::vector<OfdTriangle> OfdMeshTriangles(const OfdMesh& mesh);

// A canvas that keeps what is drawn on it and draws it again, step for step, on another canvas: a piece that
// is the same from document to document (an issuer's seal) read and laid out once.
class COfdRecording : public COfdCanvas
{
public:
    void Save() override;
    void Restore() override;
    void Transform(const QTransform& t) override;
    void Clip(const QPainterPath& path) override;
    void MultiplyOpacity(double dOpacity) override;
    void FillPath(const QPainterPath& path, const QBrush& brush) override;
    void StrokePath(const QPainterPath& path, const QPen& pen) override;
    void DrawGlyph(const OfdGlyph& glyph) override;
    void DrawImage(const QRectF& rcTarget, const OfdPicture& picture) override;
    void FillMesh(const QPainterPath& path, const OfdMesh& mesh) override;

    void Replay(COfdCanvas& canvas) const;
    std::size_t StepCount() const { return m_steps.size(); }

private:
    struct SaveStep
    {
    };
    struct RestoreStep
    {
    };
    struct TransformStep
    {
        QTransform m_t;
    };
    struct ClipStep
    {
        QPainterPath m_path;
    };
    struct OpacityStep
    {
        double m_dOpacity;
    };
    struct FillStep
    {
        QPainterPath m_path;
        QBrush m_brush;
    };
    struct StrokeStep
    {
        QPainterPath m_path;
        QPen m_pen;
    };
    struct ImageStep
    {
        QRectF m_rc;
        OfdPicture m_picture;
    };
    struct MeshStep
    {
        QPainterPath m_path;
        OfdMesh m_mesh;
    };
    using Step = std::variant<SaveStep, RestoreStep, TransformStep, ClipStep, OpacityStep, FillStep,
                              StrokeStep, OfdGlyph, ImageStep, MeshStep>;
    std::vector<Step> m_steps;
};

// A canvas drawing on a painter.
class COfdPainterCanvas : public COfdCanvas
{
public:
    explicit COfdPainterCanvas(QPainter& painter) : m_painter(painter) {}
    void Save() override;
    void Restore() override;
    void Transform(const QTransform& t) override;
    void Clip(const QPainterPath& path) override;
    void MultiplyOpacity(double dOpacity) override;
    void FillPath(const QPainterPath& path, const QBrush& brush) override;
    void StrokePath(const QPainterPath& path, const QPen& pen) override;
    void DrawGlyph(const OfdGlyph& glyph) override;
    void DrawImage(const QRectF& rcTarget, const OfdPicture& picture) override;
    void FillMesh(const QPainterPath& path, const OfdMesh& mesh) override;

private:
    QPainter& m_painter;
};
