/*
 * windows.h - the Win32 subset this tree implements, for the native Linux
 * layer and for the 32-bit Windows build alike.
 *
 * Sizes follow Windows, not the host: LONG and DWORD are 32 bits everywhere,
 * WPARAM, LPARAM and LRESULT are pointer-sized. Only the "A" forms exist.
 * The resource compiler sees the #define part only (RC_INVOKED).
 */
#ifndef WIN32_LAYER_WINDOWS_H
#define WIN32_LAYER_WINDOWS_H

/* ---- base: macros the resource script may use ---------------------------- */

#define LANG_NEUTRAL            0x00
#define LANG_ENGLISH            0x09
#define LANG_GERMAN             0x07
#define SUBLANG_NEUTRAL         0x00
#define SUBLANG_DEFAULT         0x01
#define SUBLANG_GERMAN_SWISS    0x02
/* A language id keeps its primary language in the low 10 bits and the sublanguage above them, so
   the mask drops the sublanguage. Swiss German is 0x0807 (2 << 10 | 0x07), and this gives back
   0x07. */
#define PRIMARYLANGID(l)        ((unsigned short)(l) & 0x3ff)

#ifndef RC_INVOKED

#include <stddef.h>

/* ---- base: types ---------------------------------------------------------- */

#if defined(_WIN32) && !defined(_WIN64)
#define WINAPI   __stdcall
/* A window procedure must carry this on 32-bit targets. The callee pops the arguments there, so a
   procedure built with the default convention would leave the stack pointer wrong after the call. */
#define CALLBACK __stdcall
#elif defined(__i386__)
/* i386 Linux: the same convention as 32-bit Windows (the callee pops its
 * arguments), so that a Windows program's calls and window procedures meet
 * the layer as they would meet the system DLLs. */
#define WINAPI   __attribute__((stdcall))
#define CALLBACK __attribute__((stdcall))
#else
#define WINAPI
#define CALLBACK
#endif

/* The Windows build calls the system DLLs through their import tables. */
#if defined(_WIN32)
#define WINUSERAPI __declspec(dllimport)
#define WINGDIAPI  __declspec(dllimport)
#define WINBASEAPI __declspec(dllimport)
#else
#define WINUSERAPI
#define WINGDIAPI
#define WINBASEAPI
#endif

#ifdef __cplusplus
/* Each BEGIN needs its END. C linkage keeps the function names free of C++ mangling, so C and C++
   sources link to the same symbols, but it also means these functions cannot be overloaded. */
#define WIN32_EXTERN_C_BEGIN extern "C" {
#define WIN32_EXTERN_C_END   }
#else
#define WIN32_EXTERN_C_BEGIN
#define WIN32_EXTERN_C_END
#endif

#if defined(_WIN32)
/* On Windows long stays 32 bits even in a 64-bit build, so the type can be long there. */
typedef unsigned long       DWORD;
typedef long                LONG;
#else
/* On 64-bit Linux long is 64 bits, so int has to stand in. DWORD is therefore a different C++ type
   on the two platforms, which matters to overloads, templates and printf formats though the size
   is the same. */
typedef unsigned int        DWORD;
typedef int                 LONG;
#endif
/* An int, not a C++ bool: any nonzero value counts as true, so test against FALSE or zero instead
   of comparing with TRUE. */
typedef int                 BOOL;
typedef unsigned char       BYTE;
typedef unsigned short      WORD;
typedef unsigned int        UINT;
typedef WORD                ATOM;
typedef DWORD               COLORREF;
typedef char                CHAR;
typedef CHAR               *LPSTR;
typedef const CHAR         *LPCSTR;
typedef void               *LPVOID;
typedef void               *PVOID;
typedef const void         *LPCVOID;
typedef BYTE               *LPBYTE;
typedef DWORD              *LPDWORD;
/* The compiler's own predefined macros give the pointer-sized types, so no further header such as
   stdint.h is pulled in. */
typedef __UINTPTR_TYPE__    UINT_PTR;
typedef __INTPTR_TYPE__     LONG_PTR;
typedef __UINTPTR_TYPE__    ULONG_PTR;
typedef UINT_PTR            WPARAM;
/* Signed, while WPARAM is unsigned: widening a negative int keeps its sign in an LPARAM or LRESULT
   on a 64-bit target. */
typedef LONG_PTR            LPARAM;
typedef LONG_PTR            LRESULT;

#define TRUE  1
#define FALSE 0
#ifndef NULL
#define NULL 0
#endif

/* Each name gets its own struct and a pointer to it: HWND becomes a pointer to struct HWND__. The
   compiler then refuses an HDC where an HWND is wanted, which plain void pointers would let
   through. The struct only makes the type distinct. */
#define DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__ *name
typedef void *HANDLE;
/* Being void *, it accepts an HBITMAP or HBRUSH without a cast, but C++ needs a cast to go back,
   as when the result of SelectObject is stored in an HBITMAP. */
typedef void *HGDIOBJ;
typedef HANDLE HGLOBAL;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HRSRC);
/* These two are aliases, not new handle types, so C++ cannot overload on HMODULE against
   HINSTANCE, or on HCURSOR against HICON. */
typedef HINSTANCE HMODULE;
typedef HICON     HCURSOR;

/* Both halves are cut to 16 bits, so a negative low word cannot spill into the high one:
   MAKELONG(-1, 2) is 0x0002FFFF. The high word is widened to DWORD before the shift, because a
   promoted int would overflow from 0x8000 up. */
#define MAKELONG(a, b)       ((LONG)(((WORD)(((UINT_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((UINT_PTR)(b)) & 0xffff))) << 16))
/* The step through DWORD zero-extends on 64-bit targets. MAKELPARAM(0, 0x8000) is 0x80000000
   there; a direct cast from the signed LONG would set all the upper 32 bits. */
#define MAKELPARAM(l, h)     ((LPARAM)(DWORD)MAKELONG(l, h))
/* A resource name is either a string pointer or a number in the pointer's low 16 bits. Test with
   this before reading the name as a string. NULL passes the test too, as number 0. */
#define IS_INTRESOURCE(r)    ((((UINT_PTR)(r)) >> 16) == 0)
/* The result is a number dressed as a pointer and must not be dereferenced. The WORD cast keeps
   the low 16 bits only, so 65537 turns into 1. */
#define MAKEINTRESOURCEA(i)  ((LPSTR)((UINT_PTR)((WORD)(i))))
#define MAKEINTRESOURCE      MAKEINTRESOURCEA

/* Red is in the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412. Each part is cut to a byte, so
   256 becomes 0 instead of running into its neighbour. A 32-bit DIB pixel has red and blue the
   other way round. */
#define RGB(r, g, b)   ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c)   ((BYTE)(c))
#define GetGValue(c)   ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c)   ((BYTE)((c) >> 16))

typedef struct tagPOINT { LONG x; LONG y; } POINT;
/* right and bottom lie one past the last pixel, so the width is right - left with no +1;
   StretchDIBits sizes its clipped block that way. */
typedef struct tagRECT  { LONG left; LONG top; LONG right; LONG bottom; } RECT, *LPRECT;

/* ---- user32 --------------------------------------------------------------- */

typedef LRESULT (CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSA {
    UINT      style;
    WNDPROC   lpfnWndProc;
    int       cbClsExtra;
    int       cbWndExtra;
    HINSTANCE hInstance;
    HICON     hIcon;
    HCURSOR   hCursor;
    HBRUSH    hbrBackground;
    LPCSTR    lpszMenuName;
    LPCSTR    lpszClassName;
} WNDCLASSA;

typedef struct tagMSG {
    HWND   hwnd;
    UINT   message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD  time;
    POINT  pt;
} MSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
    HDC  hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagCREATESTRUCTA {
    LPVOID    lpCreateParams;
    HINSTANCE hInstance;
    HMENU     hMenu;
    HWND      hwndParent;
    /* Height comes before width and y before x, the reverse of CreateWindowExA's parameters, so a
       positional initialiser in the usual order would swap them. */
    int       cy;
    int       cx;
    int       y;
    int       x;
    LONG      style;
    LPCSTR    lpszName;
    LPCSTR    lpszClass;
    DWORD     dwExStyle;
} CREATESTRUCTA;

#define WM_NULL             0x0000
#define WM_CREATE           0x0001
#define WM_DESTROY          0x0002
#define WM_MOVE             0x0003
#define WM_SIZE             0x0005
#define WM_ACTIVATE         0x0006
#define WM_SETFOCUS         0x0007
#define WM_KILLFOCUS        0x0008
#define WM_PAINT            0x000F
#define WM_CLOSE            0x0010
#define WM_QUIT             0x0012
#define WM_ERASEBKGND       0x0014
#define WM_SHOWWINDOW       0x0018
#define WM_ACTIVATEAPP      0x001C
#define WM_GETMINMAXINFO    0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE         0x0081
#define WM_NCDESTROY        0x0082
#define WM_NCCALCSIZE       0x0083
#define WM_NCPAINT          0x0085
#define WM_NCACTIVATE       0x0086
#define WM_KEYDOWN          0x0100
#define WM_KEYUP            0x0101
#define WM_CHAR             0x0102
#define WM_SYSKEYDOWN       0x0104
#define WM_SYSKEYUP         0x0105
#define WM_SYSCHAR          0x0106
#define WM_SYSCOMMAND       0x0112
#define WM_USER             0x0400

/* Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so mask with 0xFFF0 before
   comparing: 0xF012 & 0xFFF0 is SC_MOVE. */
#define SC_SIZE             0xF000
#define SC_MOVE             0xF010
#define SC_MINIMIZE         0xF020
#define SC_MAXIMIZE         0xF030
#define SC_CLOSE            0xF060
#define SC_KEYMENU          0xF100
#define SC_RESTORE          0xF120

#define SIZE_RESTORED       0
#define SIZE_MINIMIZED      1
#define SIZE_MAXIMIZED      2

#define VK_RETURN           0x0D
#define VK_MENU             0x12
#define VK_ESCAPE           0x1B
#define VK_SPACE            0x20
#define VK_F4               0x73

#define SW_HIDE             0
#define SW_SHOWNORMAL       1
/* SW_NORMAL repeats SW_SHOWNORMAL, as SW_MAXIMIZE does SW_SHOWMAXIMIZED, so a switch can have only
   one label of each pair. */
#define SW_NORMAL           1
#define SW_SHOWMINIMIZED    2
#define SW_SHOWMAXIMIZED    3
#define SW_MAXIMIZE         3
#define SW_SHOWNOACTIVATE   4
#define SW_SHOW             5
#define SW_MINIMIZE         6
#define SW_SHOWMINNOACTIVE  7
#define SW_SHOWNA           8
#define SW_RESTORE          9
#define SW_SHOWDEFAULT      10
#define SW_FORCEMINIMIZE    11

#define PM_NOREMOVE         0x0000
#define PM_REMOVE           0x0001

#define CS_VREDRAW          0x0001
#define CS_HREDRAW          0x0002
#define CS_DBLCLKS          0x0008
#define CS_OWNDC            0x0020
#define CS_CLASSDC          0x0040
#define CS_NOCLOSE          0x0200

#define WS_OVERLAPPED       0x00000000L
#define WS_MAXIMIZEBOX      0x00010000L
#define WS_MINIMIZEBOX      0x00020000L
#define WS_THICKFRAME       0x00040000L
#define WS_SYSMENU          0x00080000L
#define WS_HSCROLL          0x00100000L
#define WS_VSCROLL          0x00200000L
#define WS_DLGFRAME         0x00400000L
#define WS_BORDER           0x00800000L
/* This is WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000). A nonzero AND is also true for a
   window with just one of them; compare (style & WS_CAPTION) == WS_CAPTION. */
#define WS_CAPTION          0x00C00000L
#define WS_MAXIMIZE         0x01000000L
#define WS_CLIPCHILDREN     0x02000000L
#define WS_CLIPSIBLINGS     0x04000000L
#define WS_DISABLED         0x08000000L
#define WS_VISIBLE          0x10000000L
#define WS_MINIMIZE         0x20000000L
#define WS_CHILD            0x40000000L
/* The top bit is set, so the style turns negative once stored in CREATESTRUCTA's LONG field. Test
   it with a mask, not by its sign or by a comparison with a wider integer. */
#define WS_POPUP            0x80000000L
/* The parts add up to 0x00CF0000. WS_OVERLAPPED is zero and adds no bit, so its presence cannot be
   tested with an AND. */
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_LEFT          0x00000000L

/* The smallest int, -2147483648. The cast is needed because the bare constant is unsigned and
   would compare as a large positive number after widening to 64 bits. */
#define CW_USEDEFAULT       ((int)0x80000000)

#define COLOR_WINDOW        5
#define COLOR_WINDOWTEXT    8

#define IDI_APPLICATION     MAKEINTRESOURCE(32512)
/* The same number as IDI_APPLICATION. Only the function called, LoadCursorA or LoadIconA, tells
   which kind of resource is meant. */
#define IDC_ARROW           MAKEINTRESOURCE(32512)

#define IMAGE_BITMAP        0
#define IMAGE_ICON          1
#define IMAGE_CURSOR        2

#define LR_DEFAULTCOLOR     0x00000000
#define LR_MONOCHROME       0x00000001
#define LR_COLOR            0x00000002
#define LR_LOADFROMFILE     0x00000010
#define LR_LOADTRANSPARENT  0x00000020
#define LR_DEFAULTSIZE      0x00000040
#define LR_VGACOLOR         0x00000080
#define LR_LOADMAP3DCOLORS  0x00001000
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED           0x00008000

WIN32_EXTERN_C_BEGIN
WINUSERAPI ATOM    WINAPI RegisterClassA(const WNDCLASSA *lpWndClass);
WINUSERAPI HWND    WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                               int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                               HINSTANCE hInstance, LPVOID lpParam);
WINUSERAPI BOOL    WINAPI DestroyWindow(HWND hWnd);
WINUSERAPI BOOL    WINAPI ShowWindow(HWND hWnd, int nCmdShow);
WINUSERAPI BOOL    WINAPI UpdateWindow(HWND hWnd);
WINUSERAPI BOOL    WINAPI IsWindowVisible(HWND hWnd);
WINUSERAPI BOOL    WINAPI IsIconic(HWND hWnd);
WINUSERAPI BOOL    WINAPI IsZoomed(HWND hWnd);
WINUSERAPI BOOL    WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
WINUSERAPI BOOL    WINAPI InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase);
WINUSERAPI BOOL    WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
/* The BOOL has three outcomes: zero for WM_QUIT, -1 for an error, otherwise nonzero. A loop that
   tests only for nonzero keeps running on an error. */
WINUSERAPI BOOL    WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
WINUSERAPI BOOL    WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
WINUSERAPI BOOL    WINAPI TranslateMessage(const MSG *lpMsg);
WINUSERAPI LRESULT WINAPI DispatchMessageA(const MSG *lpMsg);
WINUSERAPI BOOL    WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI void    WINAPI PostQuitMessage(int nExitCode);
WINUSERAPI LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI HDC     WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
WINUSERAPI BOOL    WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint);
WINUSERAPI HICON   WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
WINUSERAPI HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
WINUSERAPI HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
WINUSERAPI HANDLE  WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
WINUSERAPI HDC     WINAPI GetDC(HWND hWnd);
WINUSERAPI int     WINAPI ReleaseDC(HWND hWnd, HDC hDC);
WINUSERAPI DWORD   WINAPI GetSysColor(int nIndex);
WIN32_EXTERN_C_END

/* ---- gdi32 ---------------------------------------------------------------- */

typedef struct tagBITMAP {
    LONG   bmType;
    LONG   bmWidth;
    LONG   bmHeight;
    LONG   bmWidthBytes;
    WORD   bmPlanes;
    WORD   bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

typedef struct tagRGBQUAD {
    /* Blue comes first in memory, so on a little-endian machine the four bytes read as a DWORD
       give 0x00RRGGBB, not the 0x00BBGGRR of a COLORREF. Copying one into the other swaps red and
       blue. */
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG  biWidth;
    /* The sign gives the row order: positive is bottom-up, negative top-down. CreateDIBitmap
       widens it to 64 bits before negating, since the smallest LONG has no positive counterpart,
       and takes -10 as 10 rows. */
    LONG  biHeight;
    WORD  biPlanes;
    WORD  biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG  biXPelsPerMeter;
    LONG  biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    /* Only the first entry of a table whose real length depends on the format. A full 256-colour
       DIB needs 40 + 256 * 4 = 1064 bytes, so sizeof(BITMAPINFO), 44, is too small to allocate for
       it. */
    RGBQUAD          bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagDIBSECTION {
    BITMAP           dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD            dsBitfields[3];
    HANDLE           dshSection;
    DWORD            dsOffset;
} DIBSECTION;

#define BI_RGB          0
#define BI_RLE8         1
#define BI_RLE4         2
#define BI_BITFIELDS    3
#define BI_JPEG         4
#define BI_PNG          5

/* Bits 16 to 23 hold the truth table of pattern, source and destination. StretchDIBits takes 0xCC
   from here; its two halves are equal, so no pattern matters, and the low half 0xC goes to
   BlitOnto as source copy. SRCINVERT gives 0x66 and so 6, source XOR destination. */
#define SRCCOPY         0x00CC0020
#define SRCPAINT        0x00EE0086
#define SRCAND          0x008800C6
#define SRCINVERT       0x00660046
#define SRCERASE        0x00440328
#define NOTSRCCOPY      0x00330008
#define NOTSRCERASE     0x001100A6
#define DSTINVERT       0x00550009
/* The halves of 0xF0 differ, which marks an operation that needs the brush; StretchDIBits fails it
   with ERROR_INVALID_PARAMETER. BLACKNESS (0x00) and WHITENESS (0xFF) have equal halves and pass
   that test. */
#define PATCOPY         0x00F00021
#define BLACKNESS       0x00000042
#define WHITENESS       0x00FF0062

#define CLR_INVALID     0xFFFFFFFF

#define DIB_RGB_COLORS  0
#define DIB_PAL_COLORS  1

/* Without this bit CreateDIBitmap neither parses pbmi nor draws pjBits, so both may be NULL. With
   it, a bad format or NULL bits fails the call before a bitmap is made. */
#define CBM_INIT        0x04

WIN32_EXTERN_C_BEGIN
WINGDIAPI HDC      WINAPI CreateCompatibleDC(HDC hdc);
WINGDIAPI BOOL     WINAPI DeleteDC(HDC hdc);
WINGDIAPI HGDIOBJ  WINAPI SelectObject(HDC hdc, HGDIOBJ h);
WINGDIAPI BOOL     WINAPI DeleteObject(HGDIOBJ ho);
WINGDIAPI int      WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
WINGDIAPI COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
WINGDIAPI COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
WINGDIAPI COLORREF WINAPI GetBkColor(HDC hdc);
WINGDIAPI COLORREF WINAPI GetTextColor(HDC hdc);
/* Onto a DIB section the call is queued and TRUE comes back before any pixel changes, so that TRUE
   does not say the copy succeeded. */
WINGDIAPI BOOL     WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
WINGDIAPI HBITMAP  WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits);
WINGDIAPI HBITMAP  WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
WINGDIAPI COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
WINGDIAPI COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
WINGDIAPI HBITMAP  WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits,
                                           HANDLE hSection, DWORD offset);
/* Call this before reading or writing a DIB section's memory directly, since queued BitBlts may
   not have reached it yet. The DIB drawing calls run the batch themselves, which keeps drawing in
   call order. */
WINGDIAPI BOOL     WINAPI GdiFlush(void);
WINGDIAPI DWORD    WINAPI GdiSetBatchLimit(DWORD dw);
WINGDIAPI int      WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                                    UINT usage);
/* pbmih sizes the new bitmap and pbmi describes the pixels drawn into it, and the two may differ.
   The drawing is 1:1 from the DIB's top-left, never scaled to fit. */
WINGDIAPI HBITMAP  WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit, const void *pjBits,
                                         const BITMAPINFO *pbmi, UINT iUsage);
/* The result counts scan lines supplied, not lines drawn: with a 100-row DIB, StartScan 90 and
   cLines 20 it is 10, even if clipping leaves nothing visible. StartScan at or past the DIB's
   height, or no lines, returns 0 without setting the last error. */
WINGDIAPI int      WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                                            UINT StartScan, UINT cLines, const void *lpvBits, const BITMAPINFO *lpbmi,
                                            UINT ColorUse);
/* When sizes differ, each destination pixel picks one source pixel by integer division: 2 columns
   onto 4 take source columns 0, 0, 1, 1. A block wholly off the target still returns SrcHeight. In
   a bottom-up DIB ySrc counts from the bottom: height 100, ySrc 10 and SrcHeight 20 start at row
   70 from the top. */
WINGDIAPI int      WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                                        int ySrc, int SrcWidth, int SrcHeight, const void *lpBits,
                                        const BITMAPINFO *lpbmi, UINT iUsage, DWORD rop);
WIN32_EXTERN_C_END

/* ---- kernel32 ------------------------------------------------------------- */

typedef struct _STARTUPINFOA {
    DWORD  cb;
    LPSTR  lpReserved;
    LPSTR  lpDesktop;
    LPSTR  lpTitle;
    DWORD  dwX;
    DWORD  dwY;
    DWORD  dwXSize;
    DWORD  dwYSize;
    DWORD  dwXCountChars;
    DWORD  dwYCountChars;
    DWORD  dwFillAttribute;
    DWORD  dwFlags;
    /* Meaningful only when dwFlags has STARTF_USESHOWWINDOW; otherwise a start-up has to choose
       its own show command. */
    WORD   wShowWindow;
    WORD   cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD     Offset;
    DWORD     OffsetHigh;
    HANDLE    hEvent;
} OVERLAPPED, *LPOVERLAPPED;

#define STARTF_USESHOWWINDOW 0x00000001

#define RT_BITMAP       MAKEINTRESOURCE(2)

/* Small negative numbers in an unsigned type: this one is 0xFFFFFFF6. They are selectors for
   GetStdHandle, not handles to pass to WriteFile. */
#define STD_INPUT_HANDLE     ((DWORD)-10)
#define STD_OUTPUT_HANDLE    ((DWORD)-11)
#define STD_ERROR_HANDLE     ((DWORD)-12)
/* Going through LONG_PTR sets every bit of the pointer on 64-bit targets too. It is not NULL, so a
   check for NULL alone misses it. */
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define ERROR_SUCCESS                   0
#define ERROR_ACCESS_DENIED             5
#define ERROR_INVALID_HANDLE            6
#define ERROR_NOT_ENOUGH_MEMORY         8
#define ERROR_WRITE_FAULT               29
#define ERROR_INVALID_PARAMETER         87
#define ERROR_BROKEN_PIPE               109
#define ERROR_DISK_FULL                 112
#define ERROR_NO_DATA                   232
#define ERROR_NOACCESS                  998
#define ERROR_RESOURCE_DATA_NOT_FOUND   1812
#define ERROR_RESOURCE_TYPE_NOT_FOUND   1813
#define ERROR_RESOURCE_NAME_NOT_FOUND   1814

WIN32_EXTERN_C_BEGIN
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
WINBASEAPI void    WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo);
/* The line still begins with the program's name, quoted or not. CommandLineTail steps over that
   and the blanks after it: "my prog" /s, with its quotes, leaves /s. */
WINBASEAPI LPSTR   WINAPI GetCommandLineA(void);
WINBASEAPI void    WINAPI ExitProcess(UINT uExitCode);
WINBASEAPI HRSRC   WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
WINBASEAPI HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
WINBASEAPI LPVOID  WINAPI LockResource(HGLOBAL hResData);
WINBASEAPI DWORD   WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
WINBASEAPI HANDLE  WINAPI GetStdHandle(DWORD nStdHandle);
WINBASEAPI BOOL    WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                    LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
WINBASEAPI DWORD   WINAPI GetLastError(void);
WINBASEAPI void    WINAPI SetLastError(DWORD dwErrCode);

/* Carries no import macro because the program itself defines it and the start-up code calls it. */
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);
WIN32_EXTERN_C_END

/* ---- layout checks: the documented sizes on 32-bit and 64-bit targets ---- */

#ifdef __cplusplus
#define WIN32_CHECK_LAYOUT(type, size32, size64) \
    static_assert(sizeof(type) == (sizeof(void *) == 4 ? (size32) : (size64)), "size of " #type)
#define WIN32_CHECK_OFFSET(type, field, off32, off64) \
    static_assert(offsetof(type, field) == (sizeof(void *) == 4 ? (off32) : (off64)), #type "." #field)

static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(UINT) == 4 && sizeof(WORD) == 2, "Win32 integer sizes");
static_assert(sizeof(WPARAM) == sizeof(void *) && sizeof(LPARAM) == sizeof(void *) && sizeof(LRESULT) == sizeof(void *), "pointer-sized message types");
/* The first number is the size with 4-byte pointers, the second with 8-byte ones. A field added,
   reordered or retyped above stops the build here instead of misplacing data shared with a Windows
   program. */
WIN32_CHECK_LAYOUT(POINT, 8, 8);
WIN32_CHECK_LAYOUT(RECT, 16, 16);
WIN32_CHECK_LAYOUT(WNDCLASSA, 40, 72);
WIN32_CHECK_OFFSET(WNDCLASSA, lpfnWndProc, 4, 8);
WIN32_CHECK_OFFSET(WNDCLASSA, cbClsExtra, 8, 16);
WIN32_CHECK_OFFSET(WNDCLASSA, hInstance, 16, 24);
WIN32_CHECK_OFFSET(WNDCLASSA, hbrBackground, 28, 48);
WIN32_CHECK_OFFSET(WNDCLASSA, lpszClassName, 36, 64);
/* With 8-byte pointers wParam must start on a multiple of 8, so four bytes of padding follow
   message (8 + 4, then 16). pt ends at 44 and the struct is padded to 48. */
WIN32_CHECK_LAYOUT(MSG, 28, 48);
WIN32_CHECK_OFFSET(MSG, message, 4, 8);
WIN32_CHECK_OFFSET(MSG, wParam, 8, 16);
WIN32_CHECK_OFFSET(MSG, lParam, 12, 24);
WIN32_CHECK_OFFSET(MSG, time, 16, 32);
WIN32_CHECK_OFFSET(MSG, pt, 20, 36);
WIN32_CHECK_LAYOUT(PAINTSTRUCT, 64, 72);
WIN32_CHECK_OFFSET(PAINTSTRUCT, fErase, 4, 8);
WIN32_CHECK_OFFSET(PAINTSTRUCT, rcPaint, 8, 12);
WIN32_CHECK_OFFSET(PAINTSTRUCT, fRestore, 24, 28);
WIN32_CHECK_OFFSET(PAINTSTRUCT, rgbReserved, 32, 36);
WIN32_CHECK_LAYOUT(CREATESTRUCTA, 48, 80);
WIN32_CHECK_OFFSET(CREATESTRUCTA, hwndParent, 12, 24);
WIN32_CHECK_OFFSET(CREATESTRUCTA, cy, 16, 32);
WIN32_CHECK_OFFSET(CREATESTRUCTA, x, 28, 44);
WIN32_CHECK_OFFSET(CREATESTRUCTA, style, 32, 48);
WIN32_CHECK_OFFSET(CREATESTRUCTA, lpszName, 36, 56);
WIN32_CHECK_OFFSET(CREATESTRUCTA, dwExStyle, 44, 72);
WIN32_CHECK_LAYOUT(BITMAP, 24, 32);
WIN32_CHECK_OFFSET(BITMAP, bmWidthBytes, 12, 12);
WIN32_CHECK_OFFSET(BITMAP, bmPlanes, 16, 16);
WIN32_CHECK_OFFSET(BITMAP, bmBitsPixel, 18, 18);
WIN32_CHECK_OFFSET(BITMAP, bmBits, 20, 24);
WIN32_CHECK_LAYOUT(RGBQUAD, 4, 4);
WIN32_CHECK_LAYOUT(BITMAPINFO, 44, 44);
/* On 64-bit targets the masks end at 84 and the handle moves up to 88; dsOffset then ends at 100,
   and tail padding makes 104. */
WIN32_CHECK_LAYOUT(DIBSECTION, 84, 104);
WIN32_CHECK_OFFSET(DIBSECTION, dsBmih, 24, 32);
WIN32_CHECK_OFFSET(DIBSECTION, dsBitfields, 64, 72);
WIN32_CHECK_OFFSET(DIBSECTION, dshSection, 76, 88);
WIN32_CHECK_OFFSET(DIBSECTION, dsOffset, 80, 96);
WIN32_CHECK_LAYOUT(OVERLAPPED, 20, 32);
WIN32_CHECK_OFFSET(OVERLAPPED, Offset, 8, 16);
WIN32_CHECK_OFFSET(OVERLAPPED, hEvent, 16, 24);
WIN32_CHECK_LAYOUT(BITMAPINFOHEADER, 40, 40);
WIN32_CHECK_OFFSET(BITMAPINFOHEADER, biPlanes, 12, 12);
WIN32_CHECK_OFFSET(BITMAPINFOHEADER, biCompression, 16, 16);
WIN32_CHECK_OFFSET(BITMAPINFOHEADER, biClrUsed, 32, 32);
/* On 64-bit targets there is padding after cb, and again before lpReserved2: the two WORDs end at
   68 and the pointer starts at 72. */
WIN32_CHECK_LAYOUT(STARTUPINFOA, 68, 104);
WIN32_CHECK_OFFSET(STARTUPINFOA, dwX, 16, 32);
WIN32_CHECK_OFFSET(STARTUPINFOA, dwFlags, 44, 60);
WIN32_CHECK_OFFSET(STARTUPINFOA, wShowWindow, 48, 64);
WIN32_CHECK_OFFSET(STARTUPINFOA, lpReserved2, 52, 72);
WIN32_CHECK_OFFSET(STARTUPINFOA, hStdError, 64, 96);
#undef WIN32_CHECK_LAYOUT
#undef WIN32_CHECK_OFFSET
#endif /* __cplusplus */

#endif /* RC_INVOKED */
#endif /* WIN32_LAYER_WINDOWS_H */
