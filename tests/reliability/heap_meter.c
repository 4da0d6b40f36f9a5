/*
 * heap_meter.c - preloaded into ZantBug by the storm tests, to see how much
 * memory the program holds at known points of a run.
 *
 *     LD_PRELOAD=heap_meter.so HEAP_METER_OUT=FILE ZantBug
 *
 * Whenever the program opens a file for writing (fopen, as libpng does for
 * the headless display's "png") or puts pixels on an X window (XPutImage),
 * a line goes to FILE first:
 *
 *     file|put heap BYTES rss KIB hwm KIB
 *
 * heap: bytes the program has allocated and not freed (mallinfo2: in use
 * in the arena plus mapped blocks); rss and hwm: VmRSS and VmHWM. Resident
 * memory alone cannot show a small leak, since freed heap pages stay
 * resident and a leak first fills them; the heap figure shows one block.
 * The program is single-threaded, so the figures belong to one moment.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* VmRSS and VmHWM in KiB, from /proc/self/status. */
static void Resident(long *rss, long *hwm)
{
    char buf[4096];
    int fd = open("/proc/self/status", O_RDONLY);
    ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : -1;
    if (fd >= 0)
        close(fd);
    buf[n > 0 ? n : 0] = 0;
    const char *p = strstr(buf, "VmRSS:"), *q = strstr(buf, "VmHWM:");
    *rss = p ? strtol(p + 6, NULL, 10) : -1;
    *hwm = q ? strtol(q + 6, NULL, 10) : -1;
}

static void Record(const char *what)
{
    const char *path = getenv("HEAP_METER_OUT");
    if (path == NULL)
        return;
    struct mallinfo2 mi = mallinfo2();
    long rss, hwm;
    Resident(&rss, &hwm);
    char line[128];
    int len = snprintf(line, sizeof line, "%s heap %zu rss %ld hwm %ld\n", what, mi.uordblks + mi.hblkhd, rss, hwm);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)len) != len)
            perror("heap_meter");
        close(fd);
    }
}

static FILE *Open(const char *name, const char *path, const char *mode)
{
    static FILE *(*next)(const char *, const char *);
    if (next == NULL)
        *(void **)&next = dlsym(RTLD_NEXT, name);
    if (mode[0] == 'w')
        Record("file");
    return next(path, mode);
}

FILE *fopen(const char *path, const char *mode)
{
    return Open("fopen", path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    return Open("fopen64", path, mode);
}

int XPutImage(Display *dpy, Drawable d, GC gc, XImage *image, int src_x, int src_y, int dest_x, int dest_y,
              unsigned int width, unsigned int height)
{
    static int (*next)(Display *, Drawable, GC, XImage *, int, int, int, int, unsigned int, unsigned int);
    if (next == NULL)
        *(void **)&next = dlsym(RTLD_NEXT, "XPutImage");
    Record("put");
    return next(dpy, d, gc, image, src_x, src_y, dest_x, dest_y, width, height);
}
