// The geometry library's text, used beside the page text of the same class name in one process.
#include "orrery/kernel/Text.h"

#include <cwchar>

bool GeometryTextCopyKeepsItsContents()
{
    CText text;
    if (text.SetContents(L"几何文字") != 1)
        return false;
    CText copy(text);
    CText assigned;
    assigned = text;
    return copy.GetContents() && assigned.GetContents() &&
           std::wcscmp(copy.GetContents(), L"几何文字") == 0 &&
           std::wcscmp(assigned.GetContents(), L"几何文字") == 0;
}
