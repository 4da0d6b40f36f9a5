// load_image.cpp - LoadImageA for bitmap resources of the executable.
//
// Without LR_CREATEDIBSECTION the bitmap is LoadBitmapA's, from the same
// decision between monochrome and colour (W32_RGBRESERVED included);
// LR_MONOCHROME then makes a colour result black and white. With
// LR_CREATEDIBSECTION it is a DIB section of the resource's own format,
// its colour table and rows copied as they are: no decision is made.
//
// Not provided, and so NULL: icons and cursors, files (LR_LOADFROMFILE),
// the predefined OBM_ bitmaps (hInst NULL), the colour-table rewrites
// (LR_LOADTRANSPARENT, LR_LOADMAP3DCOLORS), and a size other than the
// resource's own.
#include <cstring>
#include <string>

#include "base/out_of_memory.h"
#include "base/say.h"
#include "gdi32/gdi_internal.h"
#include "kernel32/last_error.h"
#include "kernel32/resources.h"
#include "trace/trace.h"
#include "user32/dib.h"

namespace w32::user {
namespace {

constexpr UINT kRefusedFlags = LR_LOADFROMFILE | LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS;

// A DIB section copy of the resource; one whose rows no DIB section takes
// as they are (16 bits, BI_BITFIELDS) is decoded into a 32-bit one.
HBITMAP DibSectionOfResource(const PackedDibParts &parts, const BYTE *data, size_t size, bool monochrome)
{
    if (parts.bpp != 16 && !parts.bitfields)
        return gdi::DibSectionFromDib(parts.info, parts.rows, monochrome);
    Result<DecodedDib> dib = DecodePackedDib(data, size, RgbReserved::Ignored);
    if (!dib)
        return NULL;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = dib->width;
    info.bmiHeader.biHeight = -dib->height;  // the decoder's rows are top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return gdi::DibSectionFromDib(&info, dib->rows.data(), monochrome);
}

}  // namespace
}  // namespace w32::user

using namespace w32;
using namespace w32::user;

HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad)
try {
    W32_TRACE(LoadImageA, hInst, name, trace::ImageType{type}, cx, cy, trace::LoadFlags{fuLoad});
    if (type != IMAGE_BITMAP || (fuLoad & kRefusedFlags) || cx < 0 || cy < 0) {
        k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    const k32::ResourceEntry *e = k32::FindModuleResource(hInst, RT_BITMAP, name);
    if (e == nullptr) {
        k32::SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
        return NULL;
    }
    Result<PackedDibParts> parts = SplitPackedDib(e->data, e->size);
    if (!parts) {
        Say("bitmap resource %s is damaged (%s); LoadImageA returns NULL.", k32::ResourceNameText(name).c_str(),
            parts.why().c_str());
        return NULL;
    }
    LONG width = 0, height = 0;
    std::memcpy(&width, e->data + 4, 4);
    std::memcpy(&height, e->data + 8, 4);
    if ((cx != 0 && cx != width) || (cy != 0 && cy != (height < 0 ? -height : height))) {
        k32::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    bool monochrome = (fuLoad & LR_MONOCHROME) != 0;
    if (fuLoad & LR_CREATEDIBSECTION)
        return DibSectionOfResource(*parts, e->data, e->size, monochrome);
    Result<HBITMAP> hbm = BitmapFromPackedDib(e->data, e->size, monochrome);
    return hbm ? *hbm : NULL;
}
W32_OUT_OF_MEMORY(LoadImageA, nullptr)
