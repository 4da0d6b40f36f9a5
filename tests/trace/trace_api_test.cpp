// trace_api_test.cpp - how the trace prints the self-check's arguments:
// standard handles and their numbers, the text WriteFile is given, a DIB's
// header with its colours as DWORDs (so a reserved byte shows), the LR_
// flags, the DIB_ usage, CBM_INIT, INVALID_HANDLE_VALUE.
//
// The trace is chosen on the process's first call into the layer, so this
// binary holds this one test.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/image.h"

namespace {

TEST(TraceArguments, PrintTheSelfChecksCallsReadably)
{
    std::string path = testsupport::OutputPath("trace_api.txt");
    ASSERT_EQ(setenv("W32_TRACE", path.c_str(), 1), 0);

    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 7;
    WriteFile(err, "# \"x\"\n", 6, &written, NULL);
    WriteFile(INVALID_HANDLE_VALUE, "x", 1, &written, NULL);
    GetStdHandle(DWORD(-13));
    FindResourceA(NULL, MAKEINTRESOURCE(101), RT_BITMAP);
    SetLastError(ERROR_INVALID_PARAMETER);
    GetLastError();

    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } info = {{sizeof info.h, 8, -2, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0xFF}}};
    void *bits;
    HBITMAP section = CreateDIBSection(NULL, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &bits, NULL, 0);
    HDC dc = CreateCompatibleDC(NULL);
    BITMAPINFOHEADER query = {sizeof query, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    GetDIBits(dc, section, 0, 2, NULL, reinterpret_cast<BITMAPINFO *>(&query), DIB_RGB_COLORS);
    HBITMAP made = CreateDIBitmap(dc, &info.h, CBM_INIT, bits, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
    LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCE(101), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_MONOCHROME);
    LoadImageA(NULL, "CARD", IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
    GdiFlush();
    DeleteObject(made);
    DeleteDC(dc);
    DeleteObject(section);

    std::ifstream in(path);
    std::stringstream trace;
    trace << in.rdbuf();
    const char *want =
        "GetStdHandle(STD_ERROR_HANDLE) = hfile1\n"
        "WriteFile(hfile1, \"# \\\"x\\\"\\n\", 6, out, NULL) = 1; out = 6\n"
        "WriteFile(INVALID_HANDLE_VALUE, \"x\", 1, out, NULL) = 0; out = 0\n"
        "GetStdHandle(4294967283) = INVALID_HANDLE_VALUE\n"
        "FindResourceA(NULL, #101, #2) = NULL\n"
        "SetLastError(87)\n"
        "GetLastError() = 87\n"
        "CreateDIBSection(NULL, {biSize=40, biWidth=8, biHeight=-2, biPlanes=1, biBitCount=1, biCompression=0, "
        "biSizeImage=0, biClrUsed=0} + {0x00000000, 0xffffffff}, DIB_RGB_COLORS, out, NULL, 0) = hbm1; out = ptr1\n"
        "CreateCompatibleDC(NULL) = hdc1\n"
        "GetDIBits(hdc1, hbm1, 0, 2, NULL, out, DIB_RGB_COLORS) = 2; out = {biSize=40, biWidth=8, biHeight=2, "
        "biPlanes=1, biBitCount=1, biCompression=0, biSizeImage=8, biClrUsed=0}\n"
        "CreateDIBitmap(hdc1, {biSize=40, biWidth=8, biHeight=-2, biPlanes=1, biBitCount=1, biCompression=0, "
        "biSizeImage=0, biClrUsed=0}, CBM_INIT, ptr1, {biSize=40, biWidth=8, biHeight=-2, biPlanes=1, biBitCount=1, "
        "biCompression=0, biSizeImage=0, biClrUsed=0} + {0x00000000, 0xffffffff}, DIB_RGB_COLORS) = hbm2\n"
        "GetModuleHandleA(NULL) = hmod1\n"  // no start-up here has made it the executable
        "LoadImageA(hmod1, #101, IMAGE_BITMAP, 0, 0, LR_MONOCHROME|LR_CREATEDIBSECTION) = NULL\n"
        "LoadImageA(NULL, \"CARD\", IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR) = NULL\n"
        "GdiFlush() = 1\n"
        "DeleteObject(hbm2) = 1\n"
        "DeleteDC(hdc1) = 1\n"
        "DeleteObject(hbm1) = 1\n";
    EXPECT_EQ(trace.str(), want);
}

}  // namespace
