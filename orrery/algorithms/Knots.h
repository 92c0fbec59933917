#pragma once

#include "orrery/kernel/GeoArray.h"

#include <functional>

// Kind tag of the piecewise Bezier conversions; its value is not used.
enum BEZTYPE
{
    BEZIER = 0,
};

// The knot vector of a B-spline, open (clamped) or periodic, in one cyclic form: n stored knots s[0..n-1]
// and the domain length L, with Knot(i + n) = Knot(i) + L for every integer i. An open vector has its
// first p + 1 stored knots equal; its end run is implied. Owns its buffer; copies are deep. FindSpan
// rewrites a span cache even through a const vector, so a vector is used by one thread at a time.
class CKnots : public CRealArray
{
public:
    static constexpr int kMaxKnots = 1640;
    static constexpr int kMaxDegree = 9;

    CKnots();
    CKnots(int degree, int count, long& status);
    // The stored knots are values[0 .. m-2]; values[m-1] is the domain end.
    CKnots(const CRealArray& values, int degree, long& status);
    CKnots(const CKnots& other, long& status);
    // The same breakpoints at another degree, each keeping its order of continuity.
    CKnots(const CKnots& source, int degree, long& status);
    // The knots of the piecewise Bezier form of the source.
    CKnots(const CKnots& source, BEZTYPE kind, long& status);
    // The clamped restriction of the source to [from, to].
    CKnots(CKnots* source, double from, double to, int degree, long& status);
    // Reads the stream; the caller vouches that the bytes are there.
    CKnots(unsigned char*& cursor, long& status);
    // Reads the stream without reading at or beyond end: a count that is negative, above the knot limit or
    // larger than the bytes left is refused with RC_BAD_INPUT before anything is allocated.
    CKnots(unsigned char*& cursor, const unsigned char* end, long& status);
    CKnots(const CKnots&) = delete;
    // Takes the other's buffer, leaving it empty.
    CKnots(CKnots&& other) noexcept;
    CKnots& operator=(const CKnots& other);
    ~CKnots() override = default;

    int Remove(int i, int count) override;
    void Sort() override {}

    double Knot(int i) const;
    // Knot(first) .. Knot(first + count - 1) into out, copied straight when they are stored knots.
    void GatherKnots(int first, int count, double* out) const;
    void Set(int i, double x);
    int Degree() const { return m_nDegree; }
    void SetDegree(int p) { m_nDegree = p; }
    int Order() const { return m_nDegree + 1; }
    int KnotCount() const;
    double Interval() const { return m_dInterval; }
    void SetInterval(double L) { m_dInterval = L; }
    void SetInterval(double& start, double& end, double& period) const;
    void GetDomainInterval(double& a, double& b) const;
    double Period() const;
    bool IsOpen() const;
    void SetCurrentSpan() { m_nCurrentSpan = m_nSize - 1; }
    long PullToInterval(double& t, int& offset) const;
    long FindSpan(double t, int& span) const;
    long EvaluateBasis(int span, double t, double* N, double* dN, double* ddN) const;
    long EvaluateBasis(int span, double t, double* N) const
    {
        return EvaluateBasis(span, t, N, nullptr, nullptr);
    }
    long EvaluateBasis(double t, double* N) const;
    long GetKnot(double& t, int& first, int& last, int& multiplicity) const;
    int GetKnots(int minMultiplicity, CRealArray& out) const;
    // A new array owned by the caller, null when memory runs out.
    CRealArray* GetAllKnots() const;
    long Breaks(double from, double to, int smoothness, CRealArray*& out) const;
    long Insert(double value, int at, int count);
    long InsertKnot(double& t, int smoothness, int& at, int& added);
    long AddAsLast(double x);
    long Elevate();
    long JoinWith(const CKnots& other, bool touch);
    long Reverse();
    long StartAt(int i);
    long StartAt(double x);
    long Stretch(double a, double b);
    CKnots* Normalized();
    long Sanitize();
    long Pack(unsigned char*& cursor) const;
    int PackingSize() const { return 16 + 8 * m_nSize; }

private:
    // Replaces the buffer by values[0 .. count-1]; RC_NO_MEMORY leaves the vector as it was.
    long Replace(const double* values, int count);
    long ReadFrom(unsigned char*& cursor, int n);
    // Becomes the source's breakpoints at the degree, each repeated copies(index of its first knot, its
    // multiplicity) times; a breakpoint inside repeated beyond the source's degree fails. Empty on failure.
    long Remultiply(const CKnots& source, int degree, const std::function<int(int, int)>& copies);

    int m_nDegree = 0;
    mutable int m_nCurrentSpan = 0;
    double m_dInterval = 0.0;
};
