// load_bitmap.cpp - LoadBitmapA: a bitmap resource of the executable as a
// new bitmap object.
//
// The predefined OBM_ bitmaps (hInstance NULL) are not provided. A missing
// resource gives NULL quietly, as on Windows; a damaged one also says why,
// in one sentence on stderr, since nothing else would.
#include <string>

#include "base/out_of_memory.h"
#include "base/say.h"
#include "kernel32/resources.h"
#include "trace/trace.h"
#include "user32/dib.h"

using namespace w32;
using namespace w32::user;

HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName)
try {
    W32_TRACE_AS(trace::New<HBITMAP>, LoadBitmapA, hInstance, lpBitmapName);
    const k32::ResourceEntry *e = k32::FindModuleResource(hInstance, RT_BITMAP, lpBitmapName);
    if (e == nullptr)
        return NULL;
    Result<HBITMAP> hbm = BitmapFromPackedDib(e->data, e->size);
    if (!hbm) {
        Say("bitmap resource %s is damaged (%s); LoadBitmapA returns NULL.", k32::ResourceNameText(lpBitmapName).c_str(),
            hbm.why().c_str());
        return NULL;
    }
    return *hbm;
}
W32_OUT_OF_MEMORY(LoadBitmapA, nullptr)
