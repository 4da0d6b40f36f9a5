// image_file.cpp - PNG and JPEG decoding with both libraries' failures
// turned into a reason, and every size checked before pixels are kept.
#include "verdict/image_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace zantbug::verdict {
namespace {

bool SizeIsAcceptable(uint64_t w, uint64_t h, std::string *why)
{
    if (w == 0 || h == 0) {
        *why = "has no pixels";
        return false;
    }
    if (w > uint64_t(kMaxImageSide) || h > uint64_t(kMaxImageSide) || w * h > kMaxImagePixels) {
        *why = "is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, larger than a screenshot this tool reads";
        return false;
    }
    return true;
}

bool DecodePng(const uint8_t *data, size_t size, RgbImage *out, std::string *why)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        *why = std::string("is a damaged PNG file (") + png.message + ")";
        png_image_free(&png);
        return false;
    }
    if (!SizeIsAcceptable(png.width, png.height, why)) {
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    *out = RgbImage(int(png.width), int(png.height));
    if (!png_image_finish_read(&png, nullptr, out->rgb.data(), 0, nullptr)) {
        *why = std::string("is a damaged PNG file (") + png.message + ")";
        png_image_free(&png);
        *out = RgbImage();
        return false;
    }
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr cinfo)
{
    JpegError *err = reinterpret_cast<JpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are kept, not printed: a JPEG that ends early or holds bad data
// only warns, and decodes to grey, so the caller treats one as damage.
void JpegWarning(j_common_ptr cinfo, int level)
{
    JpegError *err = reinterpret_cast<JpegError *>(cinfo->err);
    if (level < 0 && err->mgr.num_warnings++ == 0)
        (*cinfo->err->format_message)(cinfo, err->message);
}

// Everything that lives across the setjmp is outside this function's
// frame (in `out` and `why`), so a longjmp back leaves nothing undefined.
bool DecodeJpegInto(jpeg_decompress_struct *cinfo, JpegError *err, const uint8_t *data, size_t size, RgbImage *out,
                    std::string *why)
{
    if (setjmp(err->jump)) {
        *why = std::string("is a damaged JPEG file (") + err->message + ")";
        return false;
    }
    jpeg_mem_src(cinfo, data, (unsigned long)size);
    jpeg_read_header(cinfo, TRUE);
    if (!SizeIsAcceptable(cinfo->image_width, cinfo->image_height, why))
        return false;
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3) {
        *why = "is a JPEG file whose colours cannot be read as RGB";
        return false;
    }
    *out = RgbImage(int(cinfo->output_width), int(cinfo->output_height));
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->At(0, int(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    if (err->mgr.num_warnings > 0) {
        *why = std::string("is a damaged JPEG file (") + err->message + ")";
        return false;
    }
    return true;
}

bool DecodeJpeg(const uint8_t *data, size_t size, RgbImage *out, std::string *why)
{
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegWarning;
    jpeg_create_decompress(&cinfo);
    bool ok = DecodeJpegInto(&cinfo, &err, data, size, out, why);
    jpeg_destroy_decompress(&cinfo);
    if (!ok)
        *out = RgbImage();
    return ok;
}

}  // namespace

bool DecodeImage(const uint8_t *data, size_t size, RgbImage *out, std::string *why)
{
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size == 0) {
        *why = "is empty";
        return false;
    }
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0)
        return DecodePng(data, size, out, why);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return DecodeJpeg(data, size, out, why);
    *why = "is neither a PNG nor a JPEG file";
    return false;
}

bool ReadImageFile(const std::string &path, RgbImage *out, std::string *why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *why = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    return DecodeImage(bytes.data(), bytes.size(), out, why);
}

bool WritePng(const std::string &path, const RgbImage &img)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.width);
    png.height = png_uint_32(img.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, img.rgb.data(), 0, nullptr) != 0;
}

}  // namespace zantbug::verdict
