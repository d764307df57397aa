#pragma once
// GDI+ for the toolkit and its users. The system's GDI+ headers call min and max unqualified, which NOMINMAX
// takes away from windows.h; they are given to the Gdiplus namespace before the headers come in.
#include <windows.h>
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
