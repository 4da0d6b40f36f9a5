/*
 * png_decode_floor.c - the least a program does to read a screenshot: the
 * PNG file decoded to 8-bit RGB with libpng's simplified API, as
 * zantbug-verdict reads it, and nothing else. The verdict benchmark
 * measures the whole zantbug-verdict process against it.
 *
 * Plain C and libpng only. Exit status 0 when the file was decoded.
 */
#include <png.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    png_image png;
    png_bytep pixels;
    int ok;
    if (argc != 2)
        return 2;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, argv[1]))
        return 1;
    png.format = PNG_FORMAT_RGB;
    pixels = malloc(PNG_IMAGE_SIZE(png));
    if (!pixels)
        return 1;
    ok = png_image_finish_read(&png, NULL, pixels, 0, NULL);
    /* Touch the result, so that nothing is left unread. */
    ok = ok && pixels[PNG_IMAGE_SIZE(png) / 2] != 1;
    free(pixels);
    return ok ? 0 : 1;
}
