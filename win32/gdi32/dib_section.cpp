// dib_section.cpp - CreateDIBSection: a bitmap whose pixels are a DIB's, in
// memory the program writes and reads itself.
//
// The memory is the layer's (no file mapping can be given: there is no
// CreateFileMapping here), zero-filled, each row a DWORD multiple, bottom
// row first unless the height asked for is negative.
#include <cstring>
#include <new>

#include "base/out_of_memory.h"
#include "gdi32/dib_format.h"
#include "gdi32/gdi_internal.h"
#include "gdi32/gdi_objects.h"
#include "gdi32/raster.h"
#include "kernel32/last_error.h"
#include "trace/trace.h"

namespace w32::gdi {

uintptr_t NewDibSection(const BITMAPINFOHEADER &header, const std::vector<RGBQUAD> &colours)
{
    Result<DibFormat> f = ReadDibHeader(header);
    if (!f)
        return 0;
    std::unique_ptr<Bitmap> bm(new (std::nothrow) Bitmap);
    if (!bm)
        return 0;
    try {
        bm->dib = std::make_unique<DibSectionInfo>();
        bm->bits.assign(f->stride * size_t(f->height), 0);
        if (f->bpp <= 8) {
            size_t count = header.biClrUsed ? header.biClrUsed : size_t(1) << f->bpp;
            bm->dib->colours.assign(count, RGBQUAD{0, 0, 0, 0});
            std::memcpy(bm->dib->colours.data(), colours.data(), std::min(count, colours.size()) * sizeof(RGBQUAD));
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    bm->width = f->width;
    bm->height = f->height;
    bm->bpp = f->bpp;
    bm->stride = f->stride;
    bm->dib->header = header;
    bm->dib->header.biSize = sizeof(BITMAPINFOHEADER);
    bm->dib->header.biSizeImage = DWORD(f->stride * size_t(f->height));
    return Objects().Insert(HandleType::Bitmap, std::move(bm));
}

uintptr_t NewDibSectionLike(const Bitmap &like, int width, int height)
{
    BITMAPINFOHEADER h = like.dib->header;
    h.biWidth = width;
    h.biHeight = like.dib->header.biHeight < 0 ? -height : height;
    return NewDibSection(h, like.dib->colours);
}

HBITMAP DibSectionFromDib(const BITMAPINFO *info, const void *bits, bool monochrome)
{
    Result<DibFormat> f = ReadDibFormat(info, DIB_RGB_COLORS);
    if (!f || !bits)
        return NULL;
    BITMAPINFOHEADER h = f->header;
    std::vector<RGBQUAD> colours = f->colours;
    if (monochrome) {
        h.biBitCount = 1;
        h.biClrUsed = 0;
        colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    }
    uintptr_t made = NewDibSection(h, colours);
    Bitmap *bm = FindBitmap(AsHandle<void *>(made));
    if (!bm)
        return NULL;
    if (!monochrome) {  // the same format: the rows as they are
        std::memcpy(bm->bits.data(), bits, bm->bits.size());
        return AsHandle<HBITMAP>(made);
    }
    Dc onto;  // draws on the new section, in no handle table
    onto.bitmap = made;
    int top;
    Pixels dib = DibPixels(*f, bits, 0, f->height, &top);
    BlitOnto(onto, 0, 0, f->width, f->height, &dib, nullptr, 0, 0, 0xC);
    return AsHandle<HBITMAP>(made);
}

}  // namespace w32::gdi

using namespace w32;
using namespace w32::gdi;

// hdc matters only for DIB_PAL_COLORS, which is refused (there are no
// palettes), so it is not looked at. A failure returns NULL with *ppvBits
// NULL and ERROR_INVALID_PARAMETER; a section handle, which nothing here
// can have made, is ERROR_INVALID_HANDLE.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection,
                                DWORD offset)
try {
    W32_TRACE_AS(trace::New<HBITMAP>, CreateDIBSection, hdc, trace::In<BITMAPINFO>{pbmi}, trace::DibUsage{usage}, trace::Out<void *, trace::When::Always>{ppvBits},
                 hSection, offset);
    FlushBatch();
    if (ppvBits)
        *ppvBits = nullptr;
    if (hSection) {
        k32::SetLastErrorCode(ERROR_INVALID_HANDLE);
        return NULL;
    }
    Result<DibFormat> f = ReadDibFormat(pbmi, usage);
    uintptr_t h = f ? NewDibSection(f->header, f->colours) : 0;
    Bitmap *bm = FindBitmap(AsHandle<void *>(h));
    if (!bm) {
        k32::SetLastErrorCode(f ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (ppvBits)
        *ppvBits = bm->bits.data();
    return AsHandle<HBITMAP>(h);
}
W32_OUT_OF_MEMORY(CreateDIBSection, nullptr)
