/*
 * Moves points and vectors through affine maps (a row-major 3 x 3 matrix plus a translation) and
 * through plane projective maps, and fits such maps to pairs of points. The matrix work runs
 * through a few small helpers for inverse, product and application to a point. The affine Set
 * methods replace the map, while Combine, Rotate, Scale and Move act after the map already held.
 * Exact affine fits use a matrix inverse; the least-squares fits and the projective fit fill a
 * linear solver instead. A fit that fails leaves its output map unwritten.
 */
#include "orrery/kernel/Transform.h"

#include "orrery/kernel/PointArray.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr double kTwoPi = 6.2831853071796;
constexpr double kPi = 3.1415926535898;
constexpr double kHalfPi = 1.5707963267949;
constexpr double kThreeHalfPi = 4.7123889803847;

// The 3 x 3 inverse by cofactors; false when |det| < 1e-9.
bool Invert3(const double* m, double* out)
{
    const double d = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
    // The limit is absolute, so it also turns down small scales: a plane map scaling x and y by
    // 1e-5 has determinant 1e-10 and counts as singular.
    if (std::fabs(d) < 1e-9)
        return false;
    // These are the transposed cofactors over the determinant. Entries of m are still read after
    // out is first written, so the two must be different arrays.
    out[0] = (m[4] * m[8] - m[5] * m[7]) / d;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / d;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / d;
    out[3] = (m[5] * m[6] - m[3] * m[8]) / d;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / d;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / d;
    out[6] = (m[3] * m[7] - m[4] * m[6]) / d;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / d;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / d;
    return true;
}

C3Point Mul3(const double* m, const C3Point& p)
{
    return C3Point(m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
                   m[6] * p.x + m[7] * p.y + m[8] * p.z);
}

void Product3(const double* a, const double* b, double* out)
{
    // Building the product in a local array lets out be the same array as a or b.
    double r[9];
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    }
    std::memcpy(out, r, sizeof(r));
}

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
} // namespace

long CTransform::ApplyToVector(C3Point, C3Point&) const
{
    return RC_FAILURE;
}

long CTransform::ApplyToPointArray(const CPointArray& pts) const
{
    for (int i = 0; i < pts.Size(); ++i)
    {
        // Starting q from the original point means that a point the transform does not write keeps
        // its old value.
        C3Point q = pts[i];
        ApplyToPoint(pts[i], q);
        pts[i] = q;
    }
    return RC_SUCCESS;
}

long CTransform::ApplyToPointArray(const CPointArray& pts, CPointArray& out) const
{
    // A longer out is accepted, and its extra points stay as they were.
    if (out.Size() < pts.Size())
        return RC_BAD_INPUT;
    for (int i = 0; i < pts.Size(); ++i)
        ApplyToPoint(pts[i], out[i]);
    return RC_SUCCESS;
}

CAffine::CAffine()
{
    std::memcpy(m_dM, kIdentity, sizeof(m_dM));
}

CAffine::CAffine(const CAffine& other) : CTransform(other), m_ptTranslation(other.m_ptTranslation)
{
    std::memcpy(m_dM, other.m_dM, sizeof(m_dM));
}

CAffine& CAffine::operator=(const CAffine& other)
{
    std::memcpy(m_dM, other.m_dM, sizeof(m_dM));
    m_ptTranslation = other.m_ptTranslation;
    return *this;
}

CAffine::CAffine(const CAffine& a, const CAffine& b)
{
    double m[9];
    Product3(a.m_dM, b.m_dM, m);
    // Expanding a(b(p)) gives Ma Mb p + (Ma tb + ta), so b's translation has to pass through a's
    // matrix before a's own is added.
    const C3Point t = Mul3(a.m_dM, b.m_ptTranslation) + a.m_ptTranslation;
    std::memcpy(m_dM, m, sizeof(m_dM));
    m_ptTranslation = t;
}

CAffine::CAffine(double sx, double sy) : CAffine()
{
    m_dM[0] = sx;
    m_dM[4] = sy;
}

CAffine::CAffine(C3Point* origin, C3Point* x, C3Point* y, C3Point* z) : CAffine()
{
    Set(*origin, *x, *y, z);
}

CAffine::CAffine(C3Point* axis, double angle) : CAffine()
{
    // RotateAbout needs a unit axis; any other length would distort the matrix instead of giving a
    // pure rotation.
    axis->Unitize();
    RotateAbout(angle, C3Vector(*axis));
}

CAffine::CAffine(const C3Vector& normal) : CAffine()
{
    C3Vector n(normal);
    n.Normalized();
    C3Point X(1.0, 0.0, 0.0);
    C3Point Y(0.0, 1.0, 0.0);
    const C3Point N = n.AsPoint();
    // A normal this close to +Z keeps the world X and Y axes. Other normals get an X axis
    // perpendicular to N.
    if (std::fabs(N.z - 1.0) > 5e-6)
    {
        // Near the Z axis, X is world Y cross N; elsewhere it is world Z cross N, which would
        // shrink towards zero length close to that axis. For N = (1, 0, 0) the second case gives X
        // = (0, 1, 0) and Y = (0, 0, 1).
        if (std::fabs(N.x) <= 1.0 / 64 && std::fabs(N.y) <= 1.0 / 64)
            X = C3Point(N.z, 0.0, -N.x);
        else
            X = C3Point(-N.y, N.x, 0.0);
        const double len = X.Norm();
        // Too short an X cannot be scaled to unit length, so the frame stays the identity set by
        // the delegated constructor.
        if (len <= 1e-6)
            return;
        X = X / len;
        Y = N ^ X;
    }
    Set(C3Point(0.0, 0.0, 0.0), X, Y, &N);
}

long CAffine::ApplyToPoint(C3Point p, C3Point& out) const
{
    out = Mul3(m_dM, p) + m_ptTranslation;
    return RC_SUCCESS;
}

long CAffine::ApplyToVector(C3Point v, C3Point& out) const
{
    out = Mul3(m_dM, v);
    return RC_SUCCESS;
}

int CAffine::operator==(const CAffine& a) const
{
    // The matrix entries are compared exactly, so maps that differ only by rounding are unequal.
    for (int i = 0; i < 9; ++i)
    {
        if (m_dM[i] != a.m_dM[i])
            return 0;
    }
    return m_ptTranslation == a.m_ptTranslation;
}

C3Matrix CAffine::GetMatrix() const
{
    C3Matrix m;
    for (int i = 0; i < 9; ++i)
        m(i / 3, i % 3) = m_dM[i];
    return m;
}

// The scale is the length of the image of the unit x vector, so it is never negative and does not
// reveal a mirror.
double CAffine::GetXScale() const
{
    C3Point v;
    ApplyToVector(C3Point(1.0, 0.0, 0.0), v);
    return v.Norm();
}

double CAffine::GetYScale() const
{
    C3Point v;
    ApplyToVector(C3Point(0.0, 1.0, 0.0), v);
    return v.Norm();
}

// For a pure rotation, entries 3 and 4 are the sine and cosine of the angle. With flip given, a
// mirrored map is described as a flip first and a rotation after it. With a null flip the raw
// angle is returned and mirroring goes unreported.
double CAffine::GetRotation(FLIP_TYPE* flip) const
{
    const double a = std::atan2(m_dM[3], m_dM[4]);
    if (!flip)
        return a;
    // A determinant of the x-y block that is not positive is treated as mirrored.
    if (m_dM[0] * m_dM[4] - m_dM[1] * m_dM[3] > 0.0)
    {
        *flip = FLIP_NONE;
        return a;
    }
    const double r = -a;
    // Choosing between the two flips keeps the reported angle within a quarter turn either way.
    // The matrix (1, 0; 0, -1) gives a = pi, so the answer is FLIP_Y with angle 0, while (-1, 0;
    // 0, 1) gives a = 0 and FLIP_X.
    if (std::fabs(a) > kHalfPi)
    {
        *flip = FLIP_Y;
        return r > kHalfPi ? r - kPi : r + kPi;
    }
    *flip = FLIP_X;
    return r;
}

int CAffine::IsRotated() const
{
    // Only the off-diagonal terms are tested, and exactly, so a half turn, with -1 twice on the
    // diagonal, answers 0.
    return m_dM[3] != 0.0 || m_dM[1] != 0.0;
}

// True when the matrix neither mixes z with x and y nor scales it; the translation's z is not
// tested.
int CAffine::IsXY() const
{
    return m_dM[6] == 0.0 && m_dM[7] == 0.0 && m_dM[8] == 1.0 && m_dM[2] == 0.0 && m_dM[5] == 0.0;
}

long CAffine::ApplyInverseToPoint(C3Point p, C3Point& out) const
{
    double inv[9];
    if (!Invert3(m_dM, inv))
        return RC_ZERO_VECTOR;
    // The translation was added last going forward, so it comes off first here.
    out = Mul3(inv, p - m_ptTranslation);
    return RC_SUCCESS;
}

long CAffine::ApplyInverseToVector(C3Point v, C3Point& out) const
{
    double inv[9];
    if (!Invert3(m_dM, inv))
        return RC_ZERO_VECTOR;
    out = Mul3(inv, v);
    return RC_SUCCESS;
}

// Leaves the translation alone, which is why SetScale and the flip form of Set clear it
// themselves.
void CAffine::InitializeMatrix()
{
    std::memcpy(m_dM, kIdentity, sizeof(m_dM));
}

void CAffine::SetMove(const C3Point& p)
{
    InitializeMatrix();
    m_ptTranslation = p;
}

void CAffine::Move(const C3Point& d)
{
    m_ptTranslation += d;
}

void CAffine::SetScale(double s)
{
    InitializeMatrix();
    m_dM[0] = m_dM[4] = m_dM[8] = s;
    m_ptTranslation = 0.0;
}

void CAffine::Set(int flipX, int flipY)
{
    InitializeMatrix();
    m_dM[0] = flipX ? -1.0 : 1.0;
    m_dM[4] = flipY ? -1.0 : 1.0;
    m_ptTranslation = 0.0;
}

// The first four values are the 2 x 2 block row by row: x' = a x + b y + e and y' = c x + d y + f,
// with z passing through.
void CAffine::SetFromScratch(double a, double b, double c, double d, double e, double f)
{
    SetFromScratch(a, b, 0.0, c, d, 0.0, 0.0, 0.0, 1.0, e, f, 0.0);
}

void CAffine::SetFromScratch(double m00, double m01, double m02, double m10, double m11, double m12,
                             double m20, double m21, double m22, double tx, double ty, double tz)
{
    const double m[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    std::memcpy(m_dM, m, sizeof(m_dM));
    m_ptTranslation = C3Point(tx, ty, tz);
}

// The axes become the columns of the matrix, so the unit x vector maps to X. Each is scaled to
// unit length, but they are not made perpendicular, and a given z is used even when it is not X ^
// Y.
void CAffine::Set(const C3Point& origin, const C3Point& x, const C3Point& y, const C3Point* z)
{
    const C3Point X = x * (1.0 / x.Norm());
    const C3Point Y = y * (1.0 / y.Norm());
    C3Point Z;
    if (z)
    {
        C3Vector v(*z);
        v.Normalized();
        Z = v.AsPoint();
    }
    else
    {
        Z = X ^ Y;
    }
    const double m[9] = {X.x, Y.x, Z.x, X.y, Y.y, Z.y, X.z, Y.z, Z.z};
    std::memcpy(m_dM, m, sizeof(m_dM));
    m_ptTranslation = origin;
}

void CAffine::SetOriginAndX(const C3Point& origin, const C3Point& d)
{
    SetFromScratch(d.x, -d.y, d.y, d.x, origin.x, origin.y);
    // The six-value form sets the translation's z to zero, so the whole origin is stored again to
    // keep it. The length of d becomes the scale: d = (0, 2) sends (1, 0) to (0, 2) and (0, 1) to
    // (-2, 0), before the origin is added.
    m_ptTranslation = origin;
}

// Sends p to the origin and direction d onto the positive x axis. With p = (1, 2) and d = (0, 1)
// the map is x' = y - 2, y' = 1 - x, so (1, 5) goes to (3, 0). Lengths are kept only when d is a
// unit vector.
long CAffine::RayToXAxis(const C3Point& p, const C3Point& d)
{
    SetFromScratch(d.x, d.y, -d.y, d.x, -(p * d), p.x * d.y - p.y * d.x);
    return RC_SUCCESS;
}

void CAffine::SetRotation(double angle)
{
    while (angle >= kTwoPi)
        angle -= kTwoPi;
    while (angle < 0.0)
        angle += kTwoPi;
    double c = 0.0;
    double s = 0.0;
    // Angles within 5e-6 of a quarter turn get exact 0 and 1 entries, because std::cos and
    // std::sin leave residues near 1e-17 there that would defeat exact tests such as IsRotated.
    if (std::fabs(angle) <= 5e-6)
    {
        c = 1.0;
    }
    else if (std::fabs(angle - kHalfPi) <= 5e-6)
    {
        s = 1.0;
    }
    else if (std::fabs(angle - kPi) <= 5e-6)
    {
        c = -1.0;
    }
    else if (std::fabs(angle - kThreeHalfPi) <= 5e-6)
    {
        s = -1.0;
    }
    else
    {
        c = std::cos(angle);
        s = std::sin(angle);
    }
    SetFromScratch(c, -s, s, c, 0.0, 0.0);
}

long CAffine::SetInverse(const CAffine& a)
{
    double inv[9];
    if (!Invert3(a.m_dM, inv))
        return RC_ZERO_VECTOR;
    // From q = M p + t follows p = Minv q - Minv t. Everything is computed before a member is
    // written, so a may be this object, and a singular matrix leaves this map unchanged.
    const C3Point t = Mul3(inv, a.m_ptTranslation);
    std::memcpy(m_dM, inv, sizeof(m_dM));
    m_ptTranslation = -t;
    return RC_SUCCESS;
}

// Replaces the matrix by a rotation about an axis through the origin, keeping the translation. The
// axis must have unit length; for (0, 0, 1) the x-y block becomes (c, -s; s, c), as in
// SetRotation.
void CAffine::RotateAbout(double angle, const C3Vector& axis)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double k = 1.0 - c;
    const double x = axis.X();
    const double y = axis.Y();
    const double z = axis.Z();
    const double m[9] = {x * x * k + c,     x * y * k - z * s, x * z * k + y * s,
                         x * y * k + z * s, y * y * k + c,     y * z * k - x * s,
                         x * z * k - y * s, y * z * k + x * s, z * z * k + c};
    std::memcpy(m_dM, m, sizeof(m_dM));
}

// The result applies the current map first and then b.
void CAffine::Combine(const CAffine& b)
{
    *this = CAffine(b, *this);
}

void CAffine::Rotate(double angle)
{
    CAffine r;
    r.SetRotation(angle);
    *this = CAffine(r, *this);
}

void CAffine::RotateAbout(double angle, const C3Point& center)
{
    // Moving the centre to the origin, turning, and moving back makes the finished map equal to
    // the old one followed by a turn about center.
    m_ptTranslation -= center;
    Rotate(angle);
    m_ptTranslation += center;
}

// The scale acts after the map, so the translation is scaled too: (3, 4) with factors 2 and 10
// becomes (6, 40). The matrix's z column is not touched, and the translation's z is cleared.
void CAffine::Scale(double sx, double sy)
{
    m_dM[0] *= sx;
    m_dM[1] *= sx;
    m_ptTranslation.x *= sx;
    m_dM[3] *= sy;
    m_dM[4] *= sy;
    m_ptTranslation.y *= sy;
    m_ptTranslation.z = 0.0;
}

void CAffine::ResetScale(double s)
{
    // k is the present x scale in the plane. Multiplying the whole block by s / k makes it s and
    // keeps the rotation and the ratio of the scales: scales 2 and 4 with s = 1 become 1 and 2.
    // The translation stays, and a vanishing k changes nothing.
    const double k = std::hypot(m_dM[0], m_dM[3]);
    if (k <= 1e-9)
        return;
    const double f = s / k;
    m_dM[0] *= f;
    m_dM[1] *= f;
    m_dM[3] *= f;
    m_dM[4] *= f;
}

CProjective::CProjective()
{
    std::memcpy(m_dH, kIdentity, sizeof(m_dH));
}

// Drops the status, so a caller can only notice a failure by out staying unwritten.
void CProjective::ApplyToPoint(C3Point p, C3Point& out) const
{
    long status = 0;
    ApplyToPoint(p, out, status);
}

void CProjective::ApplyToPoint(C3Point p, C3Point& out, long& status) const
{
    const C3Point h = Mul3(m_dH, C3Point(p.x, p.y, 1.0));
    // Points on or very near the line that the map sends to infinity have no usable image.
    if (std::fabs(h.z) < 1e-6)
    {
        status = RC_FAILURE;
        return;
    }
    const double w = 1.0 / h.z;
    out = C3Point(h.x * w, h.y * w, 0.0);
    status = RC_SUCCESS;
}

CProjective CProjective::Of(CProjective& p) const
{
    CProjective r;
    Product3(m_dH, p.m_dH, r.m_dH);
    return r;
}

void CProjective::BuildFrom4NormalizedPointPairs(C3Point src[4], C3Point dst[4], long& status)
{
    status = RC_SUCCESS;
    CLinSolver solver;
    if (solver.Construct(6, 6) != 0)
    {
        status = RC_FAILURE;
        return;
    }
    // With src[0] at the origin and the last entry fixed at 1, the first pair gives the third
    // column directly. That leaves six unknowns, found from the other three pairs; src[0] itself
    // is never read.
    const double c = dst[0].x;
    const double f = dst[0].y;
    for (int k = 1; k <= 3; ++k)
    {
        const double x = src[k].x;
        const double y = src[k].y;
        const double X = dst[k].x;
        const double Y = dst[k].y;
        // Multiplying X = (a x + b y + c) / (g x + h y + 1) by its denominator gives a x + b y - X
        // g x - X h y = X - c, and likewise for Y. The unknowns run a, b, d, e, g, h; the X
        // equations fill rows 0 to 2 and the Y equations rows 3 to 5.
        const double rowX[6] = {x, y, 0.0, 0.0, -X * x, -X * y};
        const double rowY[6] = {0.0, 0.0, x, y, -Y * x, -Y * y};
        const short rx = static_cast<short>(k - 1);
        const short ry = static_cast<short>(k + 2);
        for (short j = 0; j < 6; ++j)
        {
            solver.put_Entry(rx, j, rowX[j]);
            solver.put_Entry(ry, j, rowY[j]);
        }
        solver.put_RightHandSide(rx, X - c);
        solver.put_RightHandSide(ry, Y - f);
    }
    short nGood = 0;
    // Fewer than six good rows means that the pairs do not determine a single map.
    if (solver.Factor() != 0 || solver.get_GoodRowCount(&nGood) != 0 || nGood < 6 || solver.Solve() != 0)
    {
        status = RC_FAILURE;
        return;
    }
    double v[6];
    for (short j = 0; j < 6; ++j)
        solver.get_Variable(j, &v[j]);
    const double h[9] = {v[0], v[1], c, v[2], v[3], f, v[4], v[5], 1.0};
    std::memcpy(m_dH, h, sizeof(m_dH));
}

long Affine3Pt(C3Point src[3], C3Point dst[3], CAffine& out)
{
    for (int i = 0; i < 3; ++i)
    {
        // The fit works in the x-y plane only, so a nonzero z is refused.
        if (src[i].z != 0.0 || dst[i].z != 0.0)
            return RC_FAILURE;
    }
    const C3Point u0 = src[1] - src[0];
    const C3Point u1 = src[2] - src[0];
    const C3Point w0 = dst[1] - dst[0];
    const C3Point w1 = dst[2] - dst[0];
    CAffine A;
    CAffine B;
    // The edges from the first point form the columns, so B times the inverse of A carries each
    // source edge to its target edge. For sources (0, 0), (1, 0), (0, 1) and targets (5, 5), (7,
    // 5), (5, 8), A is the identity and B scales by 2 and 3.
    A.SetFromScratch(u0.x, u1.x, u0.y, u1.y, 0.0, 0.0);
    B.SetFromScratch(w0.x, w1.x, w0.y, w1.y, 0.0, 0.0);
    CAffine Ainv;
    CAffine Binv;
    // B's inverse is not used in the map; computing it turns down targets that lie nearly on one
    // line.
    if (Ainv.SetInverse(A) != RC_SUCCESS || Binv.SetInverse(B) != RC_SUCCESS)
        return RC_FAILURE;
    CAffine T(B, Ainv);
    C3Point q;
    T.ApplyToPoint(src[0], q);
    CAffine move;
    // The edges fix only the matrix; this move then brings src[0] onto dst[0].
    move.SetMove(dst[0] - q);
    T.Combine(move);
    out = T;
    return RC_SUCCESS;
}

long Orthogonal2Pt(C3Point src[2], C3Point dst[2], CAffine& out)
{
    auto coincide = [](const C3Point& a, const C3Point& b)
    { return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6 && std::fabs(a.z - b.z) < 1e-6; };
    if (coincide(src[0], src[1]) || coincide(dst[0], dst[1]))
        return RC_FAILURE;
    // Two pairs do not fix an affine map, so a third is made by turning each edge the same way and
    // attaching it to its first point. The fit is then a rotation, uniform scale and move, without
    // shear.
    C3Point s[3] = {src[0], src[1], src[1] - src[0]};
    C3Point d[3] = {dst[0], dst[1], dst[1] - dst[0]};
    s[2].TurnLeft(nullptr);
    d[2].TurnLeft(nullptr);
    s[2] += src[0];
    d[2] += dst[0];
    return Affine3Pt(s, d, out);
}

namespace
{
long SolveFit(CLinSolver& solver, int nVariables, double* v)
{
    long status = solver.Factor();
    if (status == 0)
        status = solver.Solve();
    if (status != 0)
        return status;
    // v is filled only after both solver steps succeed.
    for (short j = 0; j < nVariables; ++j)
        solver.get_Variable(j, &v[j]);
    return RC_SUCCESS;
}

void PutRow(CLinSolver& solver, short r, std::initializer_list<double> row, double rhs)
{
    short c = 0;
    for (const double v : row)
        solver.put_Entry(r, c++, v);
    solver.put_RightHandSide(r, rhs);
}

// The root of the mean squared distance between mapped sources and targets; n must be at least 1,
// which both callers check.
double Rms(int n, C3Point* src, C3Point* dst, const CAffine& a)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        C3Point q;
        a.ApplyToPoint(src[i], q);
        const double d = PointDistance(q, dst[i]);
        sum += d * d;
    }
    return std::sqrt(sum / n);
}
} // namespace

namespace
{
// Lower case holds the source and upper case the target, as in the sums of the two fits.
struct Centroids
{
    double x, y, X, Y;
};

Centroids CentroidsOf(int n, const C3Point* src, const C3Point* dst)
{
    Centroids o{0, 0, 0, 0};
    for (int i = 0; i < n; ++i)
    {
        o.x += src[i].x;
        o.y += src[i].y;
        o.X += dst[i].x;
        o.Y += dst[i].y;
    }
    o.x /= n;
    o.y /= n;
    o.X /= n;
    o.Y /= n;
    return o;
}
} // namespace

long AffineNPt(int n, C3Point* src, C3Point* dst, CAffine& out, double* rms, long& status)
{
    if (n < 1)
        return status = RC_BAD_INPUT;
    // The sums are taken about the centroids: sums of raw coordinates far from the origin lose the shape
    // of the points to rounding (at 1e5 the normal equations no longer carry it).
    const Centroids o = CentroidsOf(n, src, dst);
    double Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0, SX = 0, SY = 0, SxX = 0, SyX = 0, SxY = 0, SyY = 0;
    for (int i = 0; i < n; ++i)
    {
        const double x = src[i].x - o.x, y = src[i].y - o.y, X = dst[i].x - o.X, Y = dst[i].y - o.Y;
        Sx += x;
        Sy += y;
        Sxx += x * x;
        Syy += y * y;
        Sxy += x * y;
        SX += X;
        SY += Y;
        SxX += x * X;
        SyX += y * X;
        SxY += x * Y;
        SyY += y * Y;
    }
    CLinSolver solver;
    status = solver.Construct(6, 6);
    if (status != 0)
        return status;
    const double dn = n;
    // Each row sets one derivative of the squared error to zero, for unknowns a, b, c, d, e, f in
    // X = a x + b y + e and Y = c x + d y + f. Row 0 belongs to a: a Sxx + b Sxy + e Sx = SxX.
    PutRow(solver, 0, {Sxx, Sxy, 0, 0, Sx, 0}, SxX);
    PutRow(solver, 1, {Sxy, Syy, 0, 0, Sy, 0}, SyX);
    PutRow(solver, 2, {0, 0, Sxx, Sxy, 0, Sx}, SxY);
    PutRow(solver, 3, {0, 0, Sxy, Syy, 0, Sy}, SyY);
    PutRow(solver, 4, {Sx, Sy, 0, 0, dn, 0}, SX);
    PutRow(solver, 5, {0, 0, Sx, Sy, 0, dn}, SY);
    double v[6];
    status = SolveFit(solver, 6, v);
    if (status != 0)
        return status;
    // Back from centred coordinates: X - o.X = a (x - o.x) + b (y - o.y) + e', so e = e' + o.X - a o.x - b
    // o.y.
    out.SetFromScratch(v[0], v[1], v[2], v[3], v[4] + o.X - (v[0] * o.x + v[1] * o.y),
                       v[5] + o.Y - (v[2] * o.x + v[3] * o.y));
    if (rms)
        *rms = Rms(n, src, dst, out);
    return status;
}

long OrthogonalNPt(int n, C3Point* src, C3Point* dst, CAffine& out, double* rms, long& status)
{
    if (n < 1)
        return status = RC_BAD_INPUT;
    const Centroids o = CentroidsOf(n, src, dst);
    double Sx = 0, Sy = 0, S = 0, SX = 0, SY = 0, SxX = 0, SyY = 0, SxY = 0, SyX = 0;
    for (int i = 0; i < n; ++i)
    {
        const double x = src[i].x - o.x, y = src[i].y - o.y, X = dst[i].x - o.X, Y = dst[i].y - o.Y;
        Sx += x;
        Sy += y;
        S += x * x + y * y;
        SX += X;
        SY += Y;
        SxX += x * X;
        SyY += y * Y;
        SxY += x * Y;
        SyX += y * X;
    }
    CLinSolver solver;
    status = solver.Construct(4, 4);
    if (status != 0)
        return status;
    const double dn = n;
    // The model is X = a x - b y + e, Y = b x + a y + f, so a mirror cannot come out. For (1, 0)
    // to (0, 1) and (-1, 0) to (0, -1), S = 2 and SxY = 2 with the other products zero, which
    // gives a = 0 and b = 1, a quarter turn.
    PutRow(solver, 0, {S, 0, Sx, Sy}, SyY + SxX);
    PutRow(solver, 1, {0, S, -Sy, Sx}, SxY - SyX);
    PutRow(solver, 2, {Sx, -Sy, dn, 0}, SX);
    PutRow(solver, 3, {Sy, Sx, 0, dn}, SY);
    double v[4];
    status = SolveFit(solver, 4, v);
    if (status != 0)
        return status;
    // Undoes the centring for this model: e = e' + o.X - (a o.x - b o.y), and similarly for f.
    out.SetFromScratch(v[0], -v[1], v[1], v[0], v[2] + o.X - (v[0] * o.x - v[1] * o.y),
                       v[3] + o.Y - (v[1] * o.x + v[0] * o.y));
    if (rms)
        *rms = Rms(n, src, dst, out);
    return status;
}

long Projective4Pt(C3Point src[4], C3Point dst[4], CProjective& out, long& status)
{
    C3Point shifted[4];
    // The builder needs src[0] at the origin; the targets stay as given.
    for (int i = 0; i < 4; ++i)
        shifted[i] = src[i] - src[0];
    CProjective p;
    p.BuildFrom4NormalizedPointPairs(shifted, dst, status);
    if (status != 0)
        return status;
    CProjective t;
    t.Entry(0, 2) = -src[0].x;
    t.Entry(1, 2) = -src[0].y;
    // The map was built for shifted sources, so t first moves real points by -src[0] and p
    // follows.
    out = p.Of(t);
    return status;
}

C3Point Apply2x2(double a, double b, double c, double d, const C3Point& p)
{
    return C3Point(a * p.x + b * p.y, c * p.x + d * p.y, p.z);
}
