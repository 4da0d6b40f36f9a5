// capture.cpp - reading a window's pixels for zantbug-check: from the
// pixmap Composite keeps for it where the server has the extension, else
// from the screen when nothing covers it; and spoiling and exposing parts
// of it, so that each repaint is the program's own.
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstdio>

#include "check/xsession.h"

namespace zantbug::check {
namespace {

// Rows read in one request: a window larger than the screen is read in
// bands, so that the server's reply is never the whole of it at once.
constexpr int kBandRows = 256;

struct Channel {
    unsigned long mask;
    int shift = 0, bits = 0;
};

// Rows y0.. of `img` into `out`, each channel from its mask to 8 bits, so
// that 0 and the channel's maximum are 0 and 255 at any depth.
void Convert(XImage *img, const Visual *v, int y0, verdict::RgbImage *out)
{
    Channel ch[3] = {{v->red_mask}, {v->green_mask}, {v->blue_mask}};
    for (Channel &c : ch) {
        while (c.mask && !(c.mask >> c.shift & 1))
            c.shift++;
        while (c.mask >> (c.shift + c.bits) & 1)
            c.bits++;
    }
    bool fast = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && v->red_mask == 0xFF0000 &&
                v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
    for (int yy = 0; yy < img->height; yy++) {
        const uint8_t *row = reinterpret_cast<const uint8_t *>(img->data) + size_t(yy) * img->bytes_per_line;
        uint8_t *dst = out->At(0, y0 + yy);
        for (int xx = 0; xx < img->width; xx++, dst += 3) {
            if (fast) {
                dst[0] = row[4 * xx + 2];
                dst[1] = row[4 * xx + 1];
                dst[2] = row[4 * xx];
                continue;
            }
            unsigned long p = XGetPixel(img, xx, yy);
            for (int i = 0; i < 3; i++) {
                unsigned long max = (1UL << ch[i].bits) - 1, c = (p & ch[i].mask) >> ch[i].shift;
                dst[i] = max ? uint8_t((c * 255 + max / 2) / max) : 0;
            }
        }
    }
}

bool Overlap(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

}  // namespace

// `w`'s parent, or None when it is gone.
::Window XSession::Parent(::Window w)
{
    ::Window rootRet, parent = None, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &rootRet, &parent, &kids, &n))
        return None;
    if (kids)
        XFree(kids);
    return parent;
}

// The child of the root that holds `w`: its frame under a reparenting
// manager, else itself.
::Window XSession::TopOf(::Window w)
{
    for (int depth = 0; depth < 16; depth++) {
        ::Window parent = Parent(w);
        if (parent == None)
            return None;
        if (parent == root_)
            return w;
        w = parent;
    }
    return w;
}

bool XSession::IsKept(::Window w)
{
    for (int depth = 0; kept_ != None && depth < 8 && w != None && w != root_; depth++) {
        if (w == kept_)
            return true;
        w = Parent(w);
    }
    return false;
}

bool XSession::KeepContents(::Window top)
{
    Watchdog::Busy busy(watchdog_);
    if (!hasComposite_)
        return false;
    if (kept_ == top)
        return true;
    // Under a compositor the frame a manager put around the window is
    // redirected already, and the window's pixels are kept in the frame's
    // pixmap: redirecting the window again, inside it, would only make the
    // server expose it once more.
    ::Window frame = TopOf(top);
    if (frame != None && frame != top) {
        ClearErrors();
        Pixmap p = XCompositeNameWindowPixmap(dpy_, frame);
        XSync(dpy_, False);
        bool redirected = !LastError();
        if (redirected)
            XFreePixmap(dpy_, p);
        XSync(dpy_, False);
        if (redirected) {
            kept_ = frame;
            return true;
        }
    }
    ClearErrors();
    XCompositeRedirectWindow(dpy_, top, CompositeRedirectAutomatic);
    XSync(dpy_, False);
    if (LastError())
        return false;
    kept_ = top;
    return true;
}

std::string XSession::Over(::Window w, int x, int y, int width, int height)
{
    Watchdog::Busy busy(watchdog_);
    ::Window top = TopOf(w);
    ::Window rootRet, parent, *kids = nullptr;
    unsigned n = 0;
    if (top == None || !XQueryTree(dpy_, root_, &rootRet, &parent, &kids, &n))
        return "";
    std::vector<::Window> stack(kids, kids + n);  // bottom to top
    if (kids)
        XFree(kids);
    auto at = std::find(stack.begin(), stack.end(), top);
    std::string over;
    for (auto it = at == stack.end() ? at : at + 1; it != stack.end() && over.empty(); ++it) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, *it, &a) || a.map_state != IsViewable || a.c_class != InputOutput ||
            !Overlap(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width, x, y, width, height))
            continue;
        // Named by its own WM_NAME, or its client's inside a frame.
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(*it));
        std::string name;
        std::function<void(::Window, int)> find = [&](::Window k, int depth) {
            char *got = nullptr;
            if (XFetchName(dpy_, k, &got) && got) {
                name = got;
                XFree(got);
                return;
            }
            ::Window r, p, *sub = nullptr;
            unsigned m = 0;
            if (depth < 2 && XQueryTree(dpy_, k, &r, &p, &sub, &m))
                for (unsigned i = 0; i < m && name.empty(); i++)
                    find(sub[i], depth + 1);
            if (sub)
                XFree(sub);
        };
        find(*it, 0);
        over = (name.empty() ? "a window without a name" : "\"" + name + "\"") + " (" + id + ")";
    }
    return over;
}

void XSession::Raise(::Window w, bool manager)
{
    Watchdog::Busy busy(watchdog_);
    ::Window top = TopOf(w);
    if (top == None)
        return;
    // A manager is asked as a task bar asks it; it may refuse either.
    if (manager)
        Activate(w);
    XRaiseWindow(dpy_, top);
    XSync(dpy_, False);
}

std::optional<verdict::RgbImage> XSession::Capture(::Window w, std::string *why, std::string *hidden)
{
    Watchdog::Busy busy(watchdog_);
    XWindowAttributes a;
    ClearErrors();
    if (!XGetWindowAttributes(dpy_, w, &a) || LastError()) {
        *why = "the window is gone";
        return std::nullopt;
    }
    if (a.map_state != IsViewable) {
        *why = "the window is not on show";
        return std::nullopt;
    }
    Visual *v = a.visual;
    if (v->c_class != TrueColor && v->c_class != DirectColor) {
        *why = "the window's visual is not TrueColor";
        return std::nullopt;
    }
    if (!IsKept(w)) {
        // Read from the screen: all of it must be there, and nothing over it.
        int x, y;
        if (RootPosition(w, &x, &y) &&
            (x < 0 || y < 0 || x + a.width > WidthOfScreen(a.screen) || y + a.height > HeightOfScreen(a.screen))) {
            *why = "ZantBug's window is partly off the screen, and the X server has no Composite extension to read "
                   "the rest";
            if (hidden)
                *hidden = *why;
            return std::nullopt;
        }
        std::string above = Over(w, x, y, a.width, a.height);
        if (!above.empty()) {
            *why = above + " is over ZantBug's window, and the X server has no Composite extension to read what it "
                   "covers";
            if (hidden)
                *hidden = *why;
            return std::nullopt;
        }
    }
    verdict::RgbImage out = verdict::RgbImage::Unfilled(a.width, a.height);
    for (int y0 = 0; y0 < a.height; y0 += kBandRows) {
        int rows = std::min(kBandRows, a.height - y0);
        XImage *img = XGetImage(dpy_, w, 0, y0, unsigned(a.width), unsigned(rows), AllPlanes, ZPixmap);
        if (!img) {
            *why = "the X server refused to read the window's pixels";
            return std::nullopt;
        }
        Convert(img, v, y0, &out);
        XDestroyImage(img);
    }
    return out;
}

void XSession::Spoil(::Window w, int x, int y, int width, int height, uint32_t rgb)
{
    Watchdog::Busy busy(watchdog_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a))
        return;
    auto channel = [](unsigned long value8, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask >> shift & 1))
            shift++;
        return mask ? ((value8 * (mask >> shift) + 127) / 255) << shift : 0ul;
    };
    const Visual *v = a.visual;
    XGCValues g = {};
    g.foreground = channel(rgb >> 16 & 0xFF, v->red_mask) | channel(rgb >> 8 & 0xFF, v->green_mask) |
                   channel(rgb & 0xFF, v->blue_mask);
    g.graphics_exposures = False;
    GC gc = XCreateGC(dpy_, w, GCForeground | GCGraphicsExposures, &g);
    XFillRectangle(dpy_, w, gc, x, y, unsigned(width), unsigned(height));
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
}

void XSession::AskExposure(::Window w, int x, int y, int width, int height)
{
    Watchdog::Busy busy(watchdog_);
    XClearArea(dpy_, w, x, y, unsigned(width), unsigned(height), True);
    XSync(dpy_, False);
}

void XSession::WatchExposures(::Window w)
{
    Watchdog::Busy busy(watchdog_);
    exposed_.erase(std::remove(exposed_.begin(), exposed_.end(), w), exposed_.end());
    if (exposureWatched_ == w)
        return;
    long mask = ExposureMask | (watching_.count(w) ? PropertyChangeMask | StructureNotifyMask : 0);
    XSelectInput(dpy_, w, mask);
    XSync(dpy_, False);
    exposureWatched_ = w;
}

void XSession::Drain()
{
    Watchdog::Busy busy(watchdog_);
    XSync(dpy_, False);
    while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        Handle(ev);
    }
}

}  // namespace zantbug::check
