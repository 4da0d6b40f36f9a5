// res_fuzz.cpp - fuzz target: .res images, as the executable carries them,
// through the reader and, for every bitmap entry, the DIB decoder: the road
// of LoadBitmapA from the embedded bytes to a bitmap object.
//
// The reader promises (kernel32/resources.h): a damaged image gives no
// entries and a reason; a sound one gives entries whose data lies inside
// the image, never the 32-bit marker entry.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "gdi32/gdi_internal.h"
#include "kernel32/resources.h"
#include "user32/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    w32::Result<std::vector<w32::k32::ResourceEntry>> parsed = w32::k32::ParseResources(data, size);
    if (!parsed) {
        CHECK(!parsed.why().empty());
        return 0;
    }
    const std::vector<w32::k32::ResourceEntry> &entries = *parsed;
    size_t live = w32::gdi::LiveObjectCount();
    for (const w32::k32::ResourceEntry &e : entries) {
        CHECK(e.data >= data && e.data <= data + size);
        CHECK(e.size <= size_t(data + size - e.data));
        CHECK(!(!e.type.isString && e.type.ordinal == 0 && !e.name.isString && e.name.ordinal == 0));
        if (e.type.isString || e.type.ordinal != WORD(UINT_PTR(RT_BITMAP)))
            continue;
        // A copy of exactly the entry's size, so that reading past the
        // entry is caught, not only reading past the image.
        std::vector<uint8_t> dib(e.data, e.data + e.size);
        w32::Result<HBITMAP> bm = w32::user::BitmapFromPackedDib(dib.empty() ? nullptr : dib.data(), dib.size());
        CHECK(bm ? *bm != NULL : !bm.why().empty());
        if (bm)
            CHECK(DeleteObject(*bm));
    }
    CHECK(w32::gdi::LiveObjectCount() == live);
    return 0;
}
