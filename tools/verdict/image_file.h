// image_file.h - screenshots in and pictures out: PNG through libpng, JPEG
// through libjpeg-turbo, as 8-bit RGB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zantbug::verdict {

// An allocator whose vectors leave new bytes as they are: a decoder writes
// every byte of a screenshot anyway, and zeroing 25 MB first costs a tenth
// of decoding them.
template <typename T>
struct Unzeroed : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unzeroed<U>;
    };
    Unzeroed() = default;
    template <typename U>
    Unzeroed(const Unzeroed<U> &) noexcept
    {
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void *>(p)) U;
        else
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// The colour space of a JPEG file whose ICC profile is not sRGB's: its
// pixels are kept as the file holds them, since compression's noise is
// the same few levels in every channel there and would be magnified where
// sRGB's curve is steep, near 0 (one level of Adobe RGB's red on sRGB's
// green is some 20 of sRGB's). Colours go from one space to the other with
// Little CMS, relative colorimetric, as image viewers show them.
class ColourSpace {
public:
    virtual ~ColourSpace() = default;
    virtual uint32_t ToSrgb(uint32_t own) const = 0;    // 0xRRGGBB
    virtual uint32_t FromSrgb(uint32_t srgb) const = 0;
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t, Unzeroed<uint8_t>> rgb;  // 3 bytes per pixel, top row first
    // The space the pixels are in, when it is not sRGB.
    std::shared_ptr<const ColourSpace> space;
    // How coarsely a JPEG file was compressed: the quality (1 to 100) at
    // which libjpeg's luminance table is as coarse as the file's; 0 for a
    // PNG file.
    int jpegQuality = 0;
    // The file holds grey levels only (a grey PNG or JPEG): its pixels show
    // brightness, not which colour the cards are drawn in.
    bool grey = false;

    RgbImage() = default;
    // All black.
    RgbImage(int w, int h) : RgbImage(Unfilled(w, h)) { std::fill(rgb.begin(), rgb.end(), uint8_t(0)); }
    // Its bytes as the allocator left them, for a decoder to write.
    static RgbImage Unfilled(int w, int h)
    {
        RgbImage img;
        img.width = w;
        img.height = h;
        img.rgb.resize(size_t(w) * size_t(h) * 3);
        return img;
    }
    uint8_t *At(int x, int y) { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
    const uint8_t *At(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
    uint32_t Pixel(int x, int y) const
    {
        const uint8_t *p = At(x, y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    void SetPixel(int x, int y, uint32_t rgbValue)
    {
        uint8_t *p = At(x, y);
        p[0] = uint8_t(rgbValue >> 16);
        p[1] = uint8_t(rgbValue >> 8);
        p[2] = uint8_t(rgbValue);
    }
};

// Larger images are refused rather than decoded: a screenshot of a 8K
// desktop has 33 million pixels.
constexpr int kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 25;

// Decode a PNG or JPEG file held in memory. On failure `why` says why in a
// few words that complete "the image ...", such as "is empty".
bool DecodeImage(const uint8_t *data, size_t size, RgbImage *out, std::string *why);

// Read and decode a file; `why` as above, or "cannot be opened (...)".
bool ReadImageFile(const std::string &path, RgbImage *out, std::string *why);

// Read and decode all that comes from `fd` (standard input, a pipe).
bool ReadImageStream(int fd, RgbImage *out, std::string *why);

// The image's pixels in sRGB: a copy, converted if they are in a space of
// their own.
RgbImage InSrgb(const RgbImage &img);

bool WritePng(const std::string &path, const RgbImage &img);

}  // namespace zantbug::verdict
