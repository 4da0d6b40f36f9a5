// bytes.h - little-endian WORDs and DWORDs read from byte buffers, as the
// resource formats store them, whatever the host's byte order.
#pragma once

#include <cstdint>

namespace w32 {

inline uint16_t ReadWord(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t ReadDword(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace w32
