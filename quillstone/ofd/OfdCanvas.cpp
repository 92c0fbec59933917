#include "quillstone/ofd/OfdCanvas.h"

#include <QPainter>

#include <functional>

std::vector<OfdTriangle> OfdMeshTriangles(const OfdMesh& mesh)
{
    std::vector<OfdTriangle> triangles;
    const std::vector<OfdMesh::Vertex>& v = mesh.m_vertices;
    if (mesh.m_nVerticesPerRow > 1)
    {
        const std::size_t nPerRow = static_cast<std::size_t>(mesh.m_nVerticesPerRow);
        const std::size_t nRows = v.size() / nPerRow;
        for (std::size_t r = 0; r + 1 < nRows; ++r)
        {
            for (std::size_t c = 0; c + 1 < nPerRow; ++c)
            {
                const auto& a = v[r * nPerRow + c];
                const auto& b = v[r * nPerRow + c + 1];
                const auto& d = v[(r + 1) * nPerRow + c];
                const auto& e = v[(r + 1) * nPerRow + c + 1];
                triangles.push_back({a, b, d});
                triangles.push_back({b, d, e});
            }
        }
        return triangles;
    }
    // Free form: a flag of 0 starts a triangle with the two vertices after it; 1 and 2 make a triangle with
    // the last triangle's last two vertices (1: its b and c; 2: its a and c).
    std::size_t i = 0;
    while (i < v.size())
    {
        if (v[i].m_nFlag == 0 || triangles.empty())
        {
            if (i + 2 >= v.size())
                break;
            triangles.push_back({v[i], v[i + 1], v[i + 2]});
            i += 3;
            continue;
        }
        const OfdTriangle last = triangles.back();
        triangles.push_back(v[i].m_nFlag == 1 ? OfdTriangle{last.m_b, last.m_c, v[i]}
                                              : OfdTriangle{last.m_a, last.m_c, v[i]});
        ++i;
    }
    return triangles;
}

void COfdRecording::Save()
{
    m_steps.emplace_back(SaveStep{});
}

void COfdRecording::Restore()
{
    m_steps.emplace_back(RestoreStep{});
}

void COfdRecording::Transform(const QTransform& t)
{
    m_steps.emplace_back(TransformStep{t});
}

void COfdRecording::Clip(const QPainterPath& path)
{
    m_steps.emplace_back(ClipStep{path});
}

void COfdRecording::MultiplyOpacity(double dOpacity)
{
    m_steps.emplace_back(OpacityStep{dOpacity});
}

void COfdRecording::FillPath(const QPainterPath& path, const QBrush& brush)
{
    m_steps.emplace_back(FillStep{path, brush});
}

void COfdRecording::StrokePath(const QPainterPath& path, const QPen& pen)
{
    m_steps.emplace_back(StrokeStep{path, pen});
}

void COfdRecording::DrawGlyph(const OfdGlyph& glyph)
{
    m_steps.emplace_back(glyph);
}

void COfdRecording::DrawImage(const QRectF& rcTarget, const OfdPicture& picture)
{
    m_steps.emplace_back(ImageStep{rcTarget, picture});
}

void COfdRecording::FillMesh(const QPainterPath& path, const OfdMesh& mesh)
{
    m_steps.emplace_back(MeshStep{path, mesh});
}

namespace
{
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

void COfdRecording::Replay(COfdCanvas& canvas) const
{
    for (const Step& step : m_steps)
    {
        std::visit(Overloaded{[&](const SaveStep&) { canvas.Save(); },
                              [&](const RestoreStep&) { canvas.Restore(); },
                              [&](const TransformStep& s) { canvas.Transform(s.m_t); },
                              [&](const ClipStep& s) { canvas.Clip(s.m_path); },
                              [&](const OpacityStep& s) { canvas.MultiplyOpacity(s.m_dOpacity); },
                              [&](const FillStep& s) { canvas.FillPath(s.m_path, s.m_brush); },
                              [&](const StrokeStep& s) { canvas.StrokePath(s.m_path, s.m_pen); },
                              [&](const OfdGlyph& s) { canvas.DrawGlyph(s); },
                              [&](const ImageStep& s) { canvas.DrawImage(s.m_rc, s.m_picture); },
                              [&](const MeshStep& s) { canvas.FillMesh(s.m_path, s.m_mesh); }},
                   step);
    }
}

void COfdPainterCanvas::Save()
{
    m_painter.save();
}

void COfdPainterCanvas::Restore()
{
    m_painter.restore();
}

void COfdPainterCanvas::Transform(const QTransform& t)
{
    m_painter.setTransform(t, true);
}

void COfdPainterCanvas::Clip(const QPainterPath& path)
{
    m_painter.setClipPath(path, Qt::IntersectClip);
}

void COfdPainterCanvas::MultiplyOpacity(double dOpacity)
{
    m_painter.setOpacity(m_painter.opacity() * dOpacity);
}

void COfdPainterCanvas::FillPath(const QPainterPath& path, const QBrush& brush)
{
    m_painter.fillPath(path, brush);
}

void COfdPainterCanvas::StrokePath(const QPainterPath& path, const QPen& pen)
{
    m_painter.strokePath(path, pen);
}

void COfdPainterCanvas::DrawGlyph(const OfdGlyph& glyph)
{
    if (!glyph.m_pFace)
        return;
    const QPainterPath outline = glyph.m_pFace->m_raw.pathForGlyph(glyph.m_nGlyph);
    if (glyph.m_bFill)
        m_painter.fillPath(outline, glyph.m_fill);
    if (glyph.m_bStroke)
    {
        QPen pen(glyph.m_stroke);
        pen.setWidthF(glyph.m_dStrokeWidth);
        m_painter.strokePath(outline, pen);
    }
}

void COfdPainterCanvas::DrawImage(const QRectF& rcTarget, const OfdPicture& picture)
{
    // A JBIG2 picture has no decoder here: only PDF output carries it.
    if (picture.m_image.isNull())
        return;
    m_painter.save();
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_painter.drawImage(rcTarget, picture.m_image);
    m_painter.restore();
}

void COfdPainterCanvas::FillMesh(const QPainterPath& path, const OfdMesh& mesh)
{
    m_painter.save();
    m_painter.setClipPath(path, Qt::IntersectClip);
    if (mesh.m_back.isValid())
        m_painter.fillPath(path, mesh.m_back);
    // Each triangle cut in four, twice over, each piece in the mean of its corners' colours: close enough
    // for a preview, while PDF output blends them exactly.
    std::function<void(const OfdMesh::Vertex&, const OfdMesh::Vertex&, const OfdMesh::Vertex&, int)> piece =
        [&](const OfdMesh::Vertex& a, const OfdMesh::Vertex& b, const OfdMesh::Vertex& c, int nDepth)
    {
        auto mid = [](const OfdMesh::Vertex& p, const OfdMesh::Vertex& q)
        {
            OfdMesh::Vertex m;
            m.m_pt = (p.m_pt + q.m_pt) / 2;
            m.m_colour = QColor::fromRgbF((p.m_colour.redF() + q.m_colour.redF()) / 2,
                                          (p.m_colour.greenF() + q.m_colour.greenF()) / 2,
                                          (p.m_colour.blueF() + q.m_colour.blueF()) / 2);
            return m;
        };
        if (nDepth == 0)
        {
            QPainterPath t;
            t.moveTo(a.m_pt);
            t.lineTo(b.m_pt);
            t.lineTo(c.m_pt);
            t.closeSubpath();
            const QColor colour = QColor::fromRgbF((a.m_colour.redF() + b.m_colour.redF() + c.m_colour.redF()) / 3,
                                                   (a.m_colour.greenF() + b.m_colour.greenF() + c.m_colour.greenF()) / 3,
                                                   (a.m_colour.blueF() + b.m_colour.blueF() + c.m_colour.blueF()) / 3);
            m_painter.fillPath(t, colour);
            return;
        }
        const OfdMesh::Vertex ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
        piece(a, ab, ca, nDepth - 1);
        piece(ab, b, bc, nDepth - 1);
        piece(ca, bc, c, nDepth - 1);
        piece(ab, bc, ca, nDepth - 1);
    };
    for (const OfdTriangle& t : OfdMeshTriangles(mesh))
        piece(t.m_a, t.m_b, t.m_c, 2);
    m_painter.restore();
}
