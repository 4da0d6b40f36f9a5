// image_file.cpp - PNG and JPEG decoding with both libraries' failures
// turned into a reason, and every size checked before pixels are kept. A
// PNG whose colours are in another space than sRGB (its iCCP or cHRM
// chunk) is converted to sRGB with Little CMS, as Debian's image viewers
// show it; a JPEG with an ICC profile other than sRGB's keeps its pixels,
// with its colour space beside them (image_file.h says why).
#include "verdict/image_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>

#include <memory>

namespace zantbug::verdict {
namespace {

// A colour profile is at most a few hundred kilobytes; more is not one.
constexpr size_t kMaxProfileBytes = size_t(4) << 20;

uint32_t BigEndian32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// What a PNG file says of its colours, from the chunks before its pixels.
struct PngColours {
    bool srgb = false;              // an sRGB chunk: nothing to convert
    std::vector<uint8_t> profile;   // an iCCP chunk's profile, inflated
    bool chrm = false;              // a cHRM chunk: primaries of its own
    double gamma = 0;               // a gAMA chunk's file gamma, or 0
    double white[2] = {}, red[2] = {}, green[2] = {}, blue[2] = {};
    bool damaged = false;           // a profile that cannot be inflated
};

PngColours ReadPngColours(const uint8_t *data, size_t size)
{
    PngColours c;
    size_t at = 8;
    while (at + 12 <= size) {
        uint32_t length = BigEndian32(data + at);
        const uint8_t *type = data + at + 4, *body = data + at + 8;
        if (length > size - at - 12)
            break;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            break;
        if (std::memcmp(type, "sRGB", 4) == 0) {
            c.srgb = true;
        } else if (std::memcmp(type, "gAMA", 4) == 0 && length == 4) {
            c.gamma = BigEndian32(body) / 100000.0;
        } else if (std::memcmp(type, "cHRM", 4) == 0 && length == 32) {
            double *v[] = {&c.white[0], &c.white[1], &c.red[0], &c.red[1], &c.green[0], &c.green[1], &c.blue[0], &c.blue[1]};
            for (int i = 0; i < 8; i++)
                *v[i] = BigEndian32(body + 4 * i) / 100000.0;
            c.chrm = true;
        } else if (std::memcmp(type, "iCCP", 4) == 0) {
            // A name of 1 to 79 bytes, a 0, the compression method (0:
            // zlib), the compressed profile.
            const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(body, 0, std::min<size_t>(length, 80)));
            if (!nul || size_t(nul - body) + 2 > length || nul[1] != 0) {
                c.damaged = true;
                break;
            }
            const uint8_t *z = nul + 2;
            size_t zlen = length - size_t(z - body);
            z_stream s{};
            if (inflateInit(&s) != Z_OK) {
                c.damaged = true;
                break;
            }
            s.next_in = const_cast<Bytef *>(z);
            s.avail_in = uInt(zlen);
            uint8_t chunk[16384];
            int r = Z_OK;
            while (r == Z_OK && c.profile.size() <= kMaxProfileBytes) {
                s.next_out = chunk;
                s.avail_out = sizeof chunk;
                r = inflate(&s, Z_NO_FLUSH);
                c.profile.insert(c.profile.end(), chunk, chunk + (sizeof chunk - s.avail_out));
                if (r == Z_OK && s.avail_in == 0 && s.avail_out != 0)
                    break;
            }
            inflateEnd(&s);
            if (r != Z_STREAM_END || c.profile.size() > kMaxProfileBytes) {
                c.profile.clear();
                c.damaged = true;
                break;
            }
        }
        at += 12 + size_t(length);
    }
    return c;
}

struct ProfileCloser {
    void operator()(void *p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Little CMS says nothing on stderr: a profile it cannot use is the
// caller's sentence.
void QuietLcms(cmsContext, cmsUInt32Number, const char *) {}

// The pixels converted from `source` to sRGB (relative colorimetric, as
// image viewers show them), through the device link `before` first if
// there is one. False when the profile is not an RGB one Little CMS can
// use.
bool ToSrgb(void *source, RgbImage *img, void *before = nullptr)
{
    cmsSetLogErrorHandler(QuietLcms);
    if (!source || cmsGetColorSpace(source) != cmsSigRgbData)
        return false;
    Profile srgb(cmsCreate_sRGBProfile());
    cmsHPROFILE chain[3] = {before, source, srgb.get()};
    cmsHTRANSFORM t = before ? cmsCreateMultiprofileTransform(chain, 3, TYPE_RGB_8, TYPE_RGB_8,
                                                              INTENT_RELATIVE_COLORIMETRIC, 0)
                             : cmsCreateTransform(source, TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                                  INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!t)
        return false;
    for (int y = 0; y < img->height; y++)
        cmsDoTransform(t, img->At(0, y), img->At(0, y), cmsUInt32Number(img->width));
    cmsDeleteTransform(t);
    return true;
}

// A profile's colours and sRGB's, both ways, a colour at a time.
class ProfileSpace : public ColourSpace {
public:
    ~ProfileSpace() override
    {
        for (cmsHTRANSFORM t : {toSrgb_, fromSrgb_})
            if (t)
                cmsDeleteTransform(t);
    }

    // False when `own` is not an RGB profile Little CMS can use.
    bool Open(void *own)
    {
        cmsSetLogErrorHandler(QuietLcms);
        if (!own || cmsGetColorSpace(own) != cmsSigRgbData)
            return false;
        Profile srgb(cmsCreate_sRGBProfile());
        // Without the one-colour cache, one transform serves any thread.
        toSrgb_ = cmsCreateTransform(own, TYPE_RGB_8, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_NOCACHE);
        fromSrgb_ = cmsCreateTransform(srgb.get(), TYPE_RGB_8, own, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE);
        return toSrgb_ && fromSrgb_;
    }

    // sRGB's own colours, to within a level: no space of its own.
    bool IsSrgb() const
    {
        for (uint32_t c : {0x000000u, 0xFFFFFFu, 0x808080u, 0x303030u, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u}) {
            uint32_t own = FromSrgb(c);
            for (int sh : {16, 8, 0})
                if (std::abs(int(own >> sh & 0xFF) - int(c >> sh & 0xFF)) > 1)
                    return false;
        }
        return true;
    }

    uint32_t ToSrgb(uint32_t own) const override { return Convert(toSrgb_, own); }
    uint32_t FromSrgb(uint32_t srgb) const override { return Convert(fromSrgb_, srgb); }

    void RowToSrgb(uint8_t *row, int width) const { cmsDoTransform(toSrgb_, row, row, cmsUInt32Number(width)); }

private:
    static uint32_t Convert(cmsHTRANSFORM t, uint32_t c)
    {
        uint8_t in[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}, out[3];
        cmsDoTransform(t, in, out, 1);
        return uint32_t(out[0]) << 16 | uint32_t(out[1]) << 8 | out[2];
    }

    cmsHTRANSFORM toSrgb_ = nullptr, fromSrgb_ = nullptr;
};

// Whether libpng's 8-bit output has a gAMA chunk's gamma taken out and
// a plain power of 1 / 2.2 put in: where the two differ by more than 5%,
// as libpng tells a gamma that matters. Nearer, it leaves the pixels as
// the file holds them, and they are sRGB's to a level or two.
bool GammaCorrected(const PngColours &c) { return c.gamma > 0 && std::abs(c.gamma * 2.2 - 1) > 0.05; }

// Primaries that are sRGB's (as written with an sRGB chunk, to 5 digits).
bool SrgbPrimaries(const PngColours &c)
{
    const double srgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    const double have[8] = {c.white[0], c.white[1], c.red[0], c.red[1], c.green[0], c.green[1], c.blue[0], c.blue[1]};
    for (int i = 0; i < 8; i++)
        if (std::abs(have[i] - srgb[i]) > 0.0001)
            return false;
    return true;
}

// A PNG's pixels in sRGB. With an sRGB chunk, or with none of the others,
// they are as they are. An iCCP profile says what they are. Otherwise
// cHRM's primaries (or sRGB's) come with the curve libpng's output has: a
// power of 2.2 where it took a gAMA chunk's gamma out, or sRGB's own; when
// that is sRGB's primaries with sRGB's curve, nothing is converted.
bool PngToSrgb(const PngColours &c, RgbImage *img, std::string *why)
{
    if (c.damaged) {
        *why = "is a PNG file whose colour profile (iCCP) is damaged";
        return false;
    }
    if (c.srgb)
        return true;
    if (!c.profile.empty()) {
        Profile p(cmsOpenProfileFromMem(c.profile.data(), cmsUInt32Number(c.profile.size())));
        if (p && cmsGetColorSpace(p.get()) == cmsSigGrayData)
            return true;  // grey pixels are grey in any profile's white
        // The profile says what the pixels are, and a gAMA chunk beside it
        // is to be ignored; libpng took it out all the same, where it is
        // not 1 / 2.2's: it is put back first (its power of 2.2 undone,
        // the file's gamma applied again), in the same conversion.
        Profile back;
        if (GammaCorrected(c)) {
            cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2 * c.gamma);
            cmsToneCurve *curves[3] = {curve, curve, curve};
            back.reset(curve ? cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves) : nullptr);
            if (curve)
                cmsFreeToneCurve(curve);
        }
        if (!ToSrgb(p.get(), img, back.get())) {
            *why = "is a PNG file whose colour profile (iCCP) is not an RGB profile that can be read";
            return false;
        }
        return true;
    }
    bool corrected = GammaCorrected(c), ownPrimaries = c.chrm && !SrgbPrimaries(c);
    if (!corrected && !ownPrimaries)
        return true;
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    if (ownPrimaries) {
        white = {c.white[0], c.white[1], 1.0};
        primaries = {{c.red[0], c.red[1], 1.0}, {c.green[0], c.green[1], 1.0}, {c.blue[0], c.blue[1], 1.0}};
    }
    // sRGB's curve: a gamma of 2.4 with a straight part near black.
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve *curve = corrected ? cmsBuildGamma(nullptr, 2.2) : cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    Profile p(curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr);
    if (curve)
        cmsFreeToneCurve(curve);
    if (!ToSrgb(p.get(), img)) {
        *why = "is a PNG file whose primaries (cHRM) are not those of any colours";
        return false;
    }
    return true;
}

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
    const bool grey = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
    png.format = PNG_FORMAT_RGB;
    *out = RgbImage::Unfilled(int(png.width), int(png.height));
    out->grey = grey;
    if (!png_image_finish_read(&png, nullptr, out->rgb.data(), 0, nullptr)) {
        *why = std::string("is a damaged PNG file (") + png.message + ")";
        png_image_free(&png);
        *out = RgbImage();
        return false;
    }
    if (!PngToSrgb(ReadPngColours(data, size), out, why)) {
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

// The quality at which libjpeg's tables are as coarse as the file's
// luminance table: libjpeg scales its table by 200 - 2q percent from
// quality 50 up, by 5000 / q below.
int JpegQuality(const jpeg_decompress_struct *cinfo)
{
    static const int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const JQUANT_TBL *t = cinfo->quant_tbl_ptrs[0];
    if (!t)
        return 0;
    double sum = 0, standard = 0;
    for (int i = 0; i < 64; i++) {
        sum += t->quantval[i];
        standard += kLuminance[i];
    }
    double scale = 100 * sum / standard;
    double q = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
    return std::clamp(int(std::lround(q)), 1, 100);
}

// Everything that lives across the setjmp is outside this function's
// frame (in `out` and `why`), so a longjmp back leaves nothing undefined.
bool DecodeJpegInto(jpeg_decompress_struct *cinfo, JpegError *err, const uint8_t *data, size_t size, Profile *space,
                    RgbImage *out, std::string *why)
{
    if (setjmp(err->jump)) {
        *why = std::string("is a damaged JPEG file (") + err->message + ")";
        return false;
    }
    jpeg_mem_src(cinfo, data, (unsigned long)size);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);  // an ICC profile, in pieces
    jpeg_read_header(cinfo, TRUE);
    if (!SizeIsAcceptable(cinfo->image_width, cinfo->image_height, why))
        return false;
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        *why = "is a CMYK JPEG file, in a printer's inks rather than a screen's colours: save the screenshot "
               "as PNG or as an RGB JPEG";
        return false;
    }
    const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    JOCTET *icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(cinfo, &icc, &iccSize) && icc) {
        space->reset(iccSize <= kMaxProfileBytes ? cmsOpenProfileFromMem(icc, iccSize) : nullptr);
        free(icc);
        if (!*space) {
            *why = "is a JPEG file whose colour profile is not an RGB profile that can be read";
            return false;
        }
        // Grey pixels are grey in any profile's white.
        if (grey && cmsGetColorSpace(space->get()) == cmsSigGrayData)
            space->reset();
    }
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3) {
        *why = "is a JPEG file whose colours cannot be read as RGB";
        return false;
    }
    *out = RgbImage::Unfilled(int(cinfo->output_width), int(cinfo->output_height));
    out->jpegQuality = JpegQuality(cinfo);
    out->grey = grey;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->At(0, int(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    if (err->mgr.num_warnings > 0) {
        *why = std::string("is a damaged JPEG file (") + err->message + ")";
        return false;
    }
    // Its colours' space, if it is not sRGB.
    if (*space) {
        auto own = std::make_shared<ProfileSpace>();
        if (!own->Open(space->get())) {
            *why = "is a JPEG file whose colour profile is not an RGB profile that can be read";
            return false;
        }
        if (!own->IsSrgb())
            out->space = own;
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
    Profile space;  // the ICC profile, if any
    bool ok = DecodeJpegInto(&cinfo, &err, data, size, &space, out, why);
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

namespace {

// Every byte up to the end of `fd`.
bool ReadAll(int fd, std::vector<uint8_t> *bytes, std::string *why)
{
    uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = std::string("cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        if (n == 0)
            return true;
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
}

}  // namespace

bool ReadImageFile(const std::string &path, RgbImage *out, std::string *why)
{
    // Opened without waiting: a FIFO or a device would block here until a
    // writer came, and a directory reads as an error, not as bytes. Only a
    // regular file is a screenshot.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "is a directory, not a file" : "is not a regular file";
        close(fd);
        return false;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(std::max<off_t>(st.st_size, 0)));
    bool read = ReadAll(fd, &bytes, why);
    close(fd);
    return read && DecodeImage(bytes.data(), bytes.size(), out, why);
}

bool ReadImageStream(int fd, RgbImage *out, std::string *why)
{
    std::vector<uint8_t> bytes;
    return ReadAll(fd, &bytes, why) && DecodeImage(bytes.data(), bytes.size(), out, why);
}

RgbImage InSrgb(const RgbImage &img)
{
    RgbImage out = img;
    out.space.reset();
    if (auto *own = dynamic_cast<const ProfileSpace *>(img.space.get())) {
        for (int y = 0; y < out.height; y++)
            own->RowToSrgb(out.At(0, y), out.width);
    } else if (img.space) {
        for (int y = 0; y < out.height; y++)
            for (int x = 0; x < out.width; x++)
                out.SetPixel(x, y, img.space->ToSrgb(img.Pixel(x, y)));
    }
    return out;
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
