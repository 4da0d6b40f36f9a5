/*
 * xlib_floor.c - the least an X11 program does to show ZantBug's picture:
 * one 234 x 111 window, white, with the card at x = 0 and x = 100, green ink
 * on a red face, drawn on Expose. The start-up benchmark measures ZantBug
 * against it.
 *
 * Plain C and Xlib only, so nothing but libX11 and its own dependencies is
 * loaded. The card comes from the same .bmp that ZantBug carries: a
 * monochrome DIB, rows bottom-up, 1 bits white. It is turned into 32-bit
 * pixels here and sent as a ZPixmap image. Sending the bits as an XYBitmap
 * would be fewer bytes, but any 1-bit image or pixmap makes Xlib load
 * libXcursor (to spot bitmaps that may become cursors), which costs more
 * time and memory than the 27 KB saved.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>


/* The card's .bmp, linked in whole. */
__asm__(".section .rodata\n"
        ".balign 4\n"
        "card_bmp:\n"
        ".incbin \"" CARD_BMP "\"\n"
        ".previous");
extern const unsigned char card_bmp[];

#define CLIENT_W 234
#define CLIENT_H 111
#define CARD_W 71
#define CARD_H 96
#define CARD_STRIDE 12 /* 71 bits in 32-bit units */
#define RIGHT_CARD_X 100

static unsigned int g_card[CARD_W * CARD_H]; /* 0x00RRGGBB, top row first */

static unsigned long Dword(const unsigned char *p)
{
    return p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24;
}

int main(void)
{
    Display *dpy;
    Window win;
    Atom wmDelete;
    XImage *img;
    GC gc;
    XEvent ev;
    const unsigned char *bits = card_bmp + Dword(card_bmp + 10);
    int y;

    int x;

    /* 1 bits are the white face, red; 0 bits the black ink, green. */
    for (y = 0; y < CARD_H; y++) {
        const unsigned char *row = bits + (CARD_H - 1 - y) * CARD_STRIDE;
        for (x = 0; x < CARD_W; x++)
            g_card[y * CARD_W + x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0xFF0000 : 0x00FF00;
    }

    dpy = XOpenDisplay(NULL);
    if (!dpy)
        return 1;
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, CLIENT_W, CLIENT_H, 0, 0, 0xFFFFFF);
    XStoreName(dpy, win, "ZANT Bug");
    wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wmDelete, 1);
    XSelectInput(dpy, win, ExposureMask);

    /* The default visual of a depth-24 X server: 0x00RRGGBB in 32 bits. */
    img = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap, 0, (char *)g_card, CARD_W, CARD_H,
                       32, 0);
    gc = XCreateGC(dpy, win, 0, NULL);
    XMapWindow(dpy, win);

    for (;;) {
        XNextEvent(dpy, &ev);
        if (ev.type == Expose && ev.xexpose.count == 0) {
            XPutImage(dpy, win, gc, img, 0, 0, 0, 0, CARD_W, CARD_H);
            XPutImage(dpy, win, gc, img, 0, 0, RIGHT_CARD_X, 0, CARD_W, CARD_H);
            XFlush(dpy);
        } else if (ev.type == ClientMessage && (Atom)ev.xclient.data.l[0] == wmDelete) {
            break;
        }
    }
    img->data = NULL; /* static rows: not XDestroyImage's to free */
    XDestroyImage(img);
    XCloseDisplay(dpy);
    return 0;
}
