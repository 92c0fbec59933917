#pragma once

#include "orrery/kernel/Extents.h"
#include "orrery/kernel/Point.h"

class CAffine;

// The page text of the drawing library has the same class name and is loaded into the same processes: this
// namespace gives the geometry text symbols of its own, so neither library's copies, destructors or type
// information stand in for the other's. Code still names the class CText.
inline namespace OrreryGeometry
{
// A text entity of the geometry library: anchor, alignment characters, owned contents and an owned box.
// Not Morrowfen's page text; the two are never converted into each other.
class CText : public CGeoObject
{
public:
    CText() = default;
    // The anchor and the alignment characters are not copied; contents and box are.
    CText(const CText& other);
    CText& operator=(const CText& other);
    ~CText() override;

    C3Point& GetAttachPoint() { return m_ptAttach; }
    void SetAttachPoint(const C3Point& p) { m_ptAttach = p; }
    char GetHAlignMode() const { return m_cHAlign; }
    char GetVAlignMode() const { return m_cVAlign; }
    void SetHAlignMode(char c) { m_cHAlign = c; }
    void SetVAlignMode(char c) { m_cVAlign = c; }
    const wchar_t* GetContents() const { return m_pContents; }
    // Answers 1, or 0 (no contents left) when no storage was available.
    int SetContents(const wchar_t* s);
    // A text without a box first gets an empty one, which it keeps.
    CExtents GetExtents();
    void SetExtents(CExtents* e);
    long UpdateExtents(int, int, CExtents&, CAffine*) { return RC_FAILURE; }

private:
    C3Point m_ptAttach;
    char m_cHAlign = 0;
    char m_cVAlign = 0;
    wchar_t* m_pContents = nullptr;
    CExtents* m_pExtents = nullptr;
};
} // namespace OrreryGeometry
