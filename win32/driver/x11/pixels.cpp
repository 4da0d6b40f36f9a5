// pixels.cpp - where pixels reach X: the visual the windows are made with,
// the conversion of the surface's pixels to it, and Present.
//
// Any TrueColor visual will do. On a depth-24 one with the surface's masks
// (the usual case) the surface's words go to XPutImage as they are; on any
// other (15, 16 or 30 bits, a 32-bit one with alpha, 8-bit 3-3-2) each
// presented rectangle is converted first, every channel to the nearest
// value the visual can show, so the cards' pure colours come out exact. A
// display with no TrueColor visual at all is refused (X11Open says so).
//
// For tests: with W32_X11_PRESENT_COUNTER=1, every Present ends by storing
// the number of presents so far in the window's _W32_PRESENT_COUNT property
// (CARDINAL), after the image requests, so a client that sees the property
// change can read the new pixels. Unset or 0, Present does no such work.

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>

#include "base/env.h"
#include "driver/x11/x11_internal.h"

namespace w32::drv {

namespace {

// The surface's pixels are 0x00RRGGBB words: exactly a depth-24 TrueColor
// visual with these masks, so XPutImage can take them unconverted.
bool MatchesSurface(const Visual *v, int depth)
{
    return depth == 24 && v->c_class == TrueColor && v->red_mask == 0xFF0000 &&
           v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
}

int BitsPerPixel(Display *dpy, int depth)
{
    int n = 0, bpp = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(dpy, &n);
    for (int i = 0; i < n; i++)
        if (formats[i].depth == depth)
            bpp = formats[i].bits_per_pixel;
    if (formats)
        XFree(formats);
    return bpp;
}

// Any TrueColor visual will do; in this order: depth 24 with the surface's
// masks (no conversion), depth 32 with them (a composited server's; only
// the unused top bits to fill), the default visual, the deepest other. The
// visual list came with the connection: choosing asks the server nothing.
bool ChooseVisual(Display *dpy, int screen, XVisualInfo *out)
{
    XVisualInfo want = {};
    want.screen = screen;
    want.c_class = TrueColor;
    int n = 0;
    XVisualInfo *all = XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &want, &n);
    int best = -1, bestRank = 0;
    for (int i = 0; i < n; i++) {
        const XVisualInfo &v = all[i];
        int bpp = BitsPerPixel(dpy, v.depth);
        if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
            continue;
        bool ours = v.red_mask == 0xFF0000 && v.green_mask == 0xFF00 && v.blue_mask == 0xFF;
        int rank = ours && v.depth == 24 ? 400 : ours && v.depth == 32 ? 300
                 : v.visual == DefaultVisual(dpy, screen) ? 200 : 100 + v.depth;
        if (rank > bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    if (best >= 0)
        *out = all[best];
    if (all)
        XFree(all);
    return best >= 0;
}

// Per channel, the nearest value the visual can show for each 8-bit one,
// at its place in the pixel: 0 and 255 come out exact at any width.
void MakeChannel(unsigned long mask, uint32_t *table)
{
    int shift = 0, bits = 0;
    while (mask && !(mask >> shift & 1))
        shift++;
    while (mask >> (shift + bits) & 1)
        bits++;
    uint32_t max = (uint32_t(1) << bits) - 1;
    for (uint32_t v = 0; v < 256; v++)
        table[v] = ((v * max + 127) / 255) << shift;
}

void SetUpConversion(const XVisualInfo &v)
{
    X11State &s = g_x11;
    s.depth = v.depth;
    s.bitsPerPixel = BitsPerPixel(s.dpy, v.depth);
    s.convert = !MatchesSurface(v.visual, v.depth);
    if (!s.convert)
        return;
    MakeChannel(v.red_mask, s.channel[0]);
    MakeChannel(v.green_mask, s.channel[1]);
    MakeChannel(v.blue_mask, s.channel[2]);
    // Bits of the depth that no colour uses (alpha of a depth-32 visual):
    // all ones, so that a compositor takes the window for opaque.
    uint32_t depthMask = v.depth >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << v.depth) - 1;
    s.fill = depthMask & ~uint32_t(v.red_mask | v.green_mask | v.blue_mask);
}

// Rows [top, bottom) of columns [left, right) in the visual's own format,
// as the server stores it, into g_x11.converted; the image describes them.
void ConvertRows(const Surface &surface, int left, int top, int right, int bottom, XImage *img)
{
    X11State &s = g_x11;
    int width = right - left, bytesPerPixel = s.bitsPerPixel / 8;
    int stride = (width * bytesPerPixel + 3) & ~3;
    s.converted.resize(size_t(stride) * size_t(bottom - top));
    bool msb = ImageByteOrder(s.dpy) == MSBFirst;
    for (int y = top; y < bottom; y++) {
        const uint32_t *src = surface.Row(y) + left;
        unsigned char *dst = reinterpret_cast<unsigned char *>(s.converted.data()) + size_t(y - top) * stride;
        for (int i = 0; i < width; i++, dst += bytesPerPixel) {
            uint32_t p = src[i];
            uint32_t v = s.channel[0][p >> 16 & 0xFF] | s.channel[1][p >> 8 & 0xFF] | s.channel[2][p & 0xFF] | s.fill;
            for (int b = 0; b < bytesPerPixel; b++)
                dst[msb ? bytesPerPixel - 1 - b : b] = (unsigned char)(v >> (8 * b));
        }
    }
    *img = {};
    img->width = width;
    img->height = bottom - top;
    img->format = ZPixmap;
    img->data = s.converted.data();
    img->byte_order = ImageByteOrder(s.dpy);
    img->bitmap_unit = BitmapUnit(s.dpy);
    img->bitmap_bit_order = BitmapBitOrder(s.dpy);
    img->bitmap_pad = 32;
    img->depth = s.depth;
    img->bytes_per_line = stride;
    img->bits_per_pixel = s.bitsPerPixel;
    img->red_mask = s.visual->red_mask;
    img->green_mask = s.visual->green_mask;
    img->blue_mask = s.visual->blue_mask;
    XInitImage(img);
}

// How many rows of `rowBytes` go in one PutImage request of at most
// `limit` bytes (one at least: Xlib cuts a row that is still too long).
int BandRows(size_t rowBytes, size_t limit)
{
    return int(std::max<size_t>(1, std::min<size_t>(limit / std::max<size_t>(1, rowBytes), INT_MAX)));
}

// A converted rectangle goes in bands of at most 256 KiB: the scratch
// buffer stays small whatever the window's size.
void PutConverted(X11Window *w, const Surface &surface, int left, int top, int right, int bottom)
{
    const X11State &s = g_x11;
    int band = BandRows(size_t(right - left) * size_t(s.bitsPerPixel / 8), std::min<size_t>(s.maxPutBytes, 256 << 10));
    for (int y = top; y < bottom; y += band) {
        int end = std::min(bottom, y + band);
        XImage img;
        ConvertRows(surface, left, y, right, end, &img);
        XPutImage(s.dpy, w->xid, s.gc, &img, 0, 0, left, y, unsigned(right - left), unsigned(end - y));
    }
}

// The surface's own words, in bands that each fit one request. Each band's
// image starts at its first row: Xlib finds a row as y * bytes_per_line in
// int arithmetic, which overflows past 2 GiB (a 23200 x 23200 window).
void PutDirect(X11Window *w, const Surface &surface, int left, int top, int right, int bottom)
{
    const X11State &s = g_x11;
    int band = BandRows(size_t(right - left) * 4, s.maxPutBytes);
    for (int y = top; y < bottom; y += band) {
        int end = std::min(bottom, y + band);
        XImage img = {};
        img.width = surface.width;
        img.height = end - y;
        img.format = ZPixmap;
        img.data = reinterpret_cast<char *>(const_cast<uint32_t *>(surface.Row(y)));
        img.byte_order = s.imageByteOrder;
        img.bitmap_unit = 32;
        img.bitmap_bit_order = s.imageByteOrder;
        img.bitmap_pad = 32;
        img.depth = 24;
        img.bytes_per_line = surface.width * 4;
        img.bits_per_pixel = 32;
        img.red_mask = 0xFF0000;
        img.green_mask = 0xFF00;
        img.blue_mask = 0xFF;
        XInitImage(&img);
        XPutImage(s.dpy, w->xid, s.gc, &img, left, 0, left, y, unsigned(right - left), unsigned(end - y));
    }
}

}  // namespace

// The visual, its colormap and conversion, and what XPutImage needs: the
// request size limit, a GC and the byte order of our words.
bool SetUpPixels()
{
    X11State &s = g_x11;
    Display *dpy = s.dpy;
    XVisualInfo chosen = {};
    if (MatchesSurface(DefaultVisual(dpy, s.screen), DefaultDepth(dpy, s.screen))) {
        chosen.visual = DefaultVisual(dpy, s.screen);
        chosen.depth = DefaultDepth(dpy, s.screen);
    } else if (!ChooseVisual(dpy, s.screen, &chosen)) {
        return false;
    }
    s.visual = chosen.visual;
    s.colormap = s.visual == DefaultVisual(dpy, s.screen) ? DefaultColormap(dpy, s.screen)
                                                          : XCreateColormap(dpy, s.root, s.visual, AllocNone);
    SetUpConversion(chosen);

    // The server's limit on one request (BIG-REQUESTS if it has them), less
    // the PutImage request's own header.
    long maxWords = XExtendedMaxRequestSize(dpy);
    if (maxWords <= 0)
        maxWords = XMaxRequestSize(dpy);
    s.maxPutBytes = size_t(maxWords) * 4 - 24;

    Pixmap scratch = XCreatePixmap(dpy, s.root, 1, 1, unsigned(s.depth));  // a GC for our windows' depth
    XGCValues gcv = {};
    gcv.graphics_exposures = False;
    s.gc = XCreateGC(dpy, scratch, GCGraphicsExposures, &gcv);
    XFreePixmap(dpy, scratch);

    const uint32_t probe = 1;
    s.imageByteOrder = *reinterpret_cast<const unsigned char *>(&probe) ? LSBFirst : MSBFirst;
    s.countPresents = EnvSwitch("W32_X11_PRESENT_COUNTER");
    return true;
}

void X11Present(DisplayWindow *dw, const Surface &surface, const RECT *rects, int count)
{
    X11Window *w = static_cast<X11Window *>(dw);
    const X11State &s = g_x11;
    // Nothing drawn before the server has exposed the window would survive.
    if (!w->exposed || surface.width <= 0 || surface.height <= 0)
        return;
    for (int i = 0; i < count; i++) {
        int left = std::max(0, int(rects[i].left)), top = std::max(0, int(rects[i].top));
        int right = std::min(surface.width, int(rects[i].right));
        int bottom = std::min(surface.height, int(rects[i].bottom));
        if (left >= right || top >= bottom)
            continue;
        if (s.convert)
            PutConverted(w, surface, left, top, right, bottom);
        else
            PutDirect(w, surface, left, top, right, bottom);
    }
    if (s.countPresents) {
        long n = ++w->presents;
        XChangeProperty(s.dpy, w->xid, s.atom[PresentCount], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&n), 1);
    }
    XFlush(s.dpy);
}

}  // namespace w32::drv
