/*
 * wndproc.cpp - ZantBug's window procedure: load the two card bitmaps,
 * paint them side by side, free them when the window goes.
 */
#include <windows.h>
#include "zantbug.h"

static HBITMAP g_hbmCardRsv00;
static HBITMAP g_hbmCardRsvFF;

/*
 * LoadCardBitmaps - load both cards, 101 first. The module handle comes from
 * GetModuleHandleA rather than from the creation data: the bitmaps live in
 * the executable itself, whatever instance created the window.
 */
static void LoadCardBitmaps(void)
{
    HINSTANCE hinst = GetModuleHandleA(NULL);

    g_hbmCardRsv00 = LoadBitmapA(hinst, MAKEINTRESOURCE(IDB_CARD_RSV00));
    g_hbmCardRsvFF = LoadBitmapA(hinst, MAKEINTRESOURCE(IDB_CARD_RSVFF));
}

/*
 * FreeCardBitmaps - delete both cards in the order they were loaded, and end
 * the message loop: the window that owned them is gone, and the quit code 0
 * becomes the program's exit code.
 */
static void FreeCardBitmaps(void)
{
    DeleteObject(g_hbmCardRsv00);
    DeleteObject(g_hbmCardRsvFF);
    PostQuitMessage(0);
}

/*
 * PaintCards - draw both cards in the same colours: the monochrome cards
 * take the destination's text colour for their 0 bits and its background
 * colour for their 1 bits. The colours are set again before the second blit
 * so that each card is drawn from exactly the same DC state. Each card is
 * copied whole, at the size its bitmap reports; one whose size cannot be read
 * is left out.
 */
static void PaintCards(HWND hwnd)
{
    PAINTSTRUCT ps;
    BITMAP bm;
    HDC hdc;
    HDC hdcMem;
    HGDIOBJ hbmOld;

    hdc = BeginPaint(hwnd, &ps);
    hdcMem = CreateCompatibleDC(NULL);

    if (hdcMem != NULL) {
        hbmOld = SelectObject(hdcMem, g_hbmCardRsv00);
        SetBkColor(hdc, CARD_FACE);
        SetTextColor(hdc, CARD_INK);
        if (GetObjectA(g_hbmCardRsv00, sizeof(BITMAP), &bm) != 0)
            BitBlt(hdc, 0, 0, bm.bmWidth, bm.bmHeight, hdcMem, 0, 0, SRCCOPY);

        SelectObject(hdcMem, g_hbmCardRsvFF);
        SetBkColor(hdc, CARD_FACE);
        SetTextColor(hdc, CARD_INK);
        if (GetObjectA(g_hbmCardRsvFF, sizeof(BITMAP), &bm) != 0)
            BitBlt(hdc, RIGHT_CARD_X, 0, bm.bmWidth, bm.bmHeight, hdcMem, 0, 0, SRCCOPY);

        SelectObject(hdcMem, hbmOld);
        DeleteDC(hdcMem);
    }

    EndPaint(hwnd, &ps);
}

/*
 * MainWndProc - create, paint and destroy are ours; the rest, erasing and
 * closing included, is the default handling.
 */
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        LoadCardBitmaps();
        return 0;
    case WM_PAINT:
        PaintCards(hwnd);
        return 0;
    case WM_DESTROY:
        FreeCardBitmaps();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
