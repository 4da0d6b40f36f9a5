// memory_pe.cpp - memcpy and memset for ZantBug.exe, which has no C runtime.
//
// Clang calls them for whole-record copies and zeroing (the window class
// template, the start-up's STARTUPINFOA), -ffreestanding or not. Built with
// -ffreestanding, so the loops are not turned back into calls to themselves.
#include <stddef.h>

extern "C" {

void *memcpy(void *dst, const void *src, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dst);
    const unsigned char *s = static_cast<const unsigned char *>(src);

    while (n-- != 0)
        *d++ = *s++;
    return dst;
}

void *memset(void *dst, int c, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dst);

    while (n-- != 0)
        *d++ = static_cast<unsigned char>(c);
    return dst;
}

}  // extern "C"
