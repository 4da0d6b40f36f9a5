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
 * FreeCardBitmaps - delete both cards in the order they were loaded.
 */
static void FreeCardBitmaps(void)
{
    DeleteObject(g_hbmCardRsv00);
    DeleteObject(g_hbmCardRsvFF);
}

/*
 * PaintCard - copy one card to (x, 0) at the size the bitmap reports. A card
 * that failed to load, or whose size cannot be read, is left out.
 */
static void PaintCard(HDC hdc, HDC hdcMem, HBITMAP hbm, int x)
{
    BITMAP bm;

    if (GetObjectA(hbm, sizeof(BITMAP), &bm) != 0)
        BitBlt(hdc, x, 0, bm.bmWidth, bm.bmHeight, hdcMem, 0, 0, SRCCOPY);
}

/*
 * PaintCards - draw both cards in the same colours: the monochrome cards
 * take the destination's text colour for their 0 bits and its background
 * colour for their 1 bits. The colours are set again before the second blit
 * so that each card is drawn from exactly the same DC state.
 */
static void PaintCards(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC hdc;
    HDC hdcMem;
    HGDIOBJ hbmOld;

    hdc = BeginPaint(hwnd, &ps);
    hdcMem = CreateCompatibleDC(NULL);

    if (hdcMem != NULL) {
        hbmOld = SelectObject(hdcMem, g_hbmCardRsv00);
        SetBkColor(hdc, CARD_FACE);
        SetTextColor(hdc, CARD_INK);
        PaintCard(hdc, hdcMem, g_hbmCardRsv00, 0);

        SelectObject(hdcMem, g_hbmCardRsvFF);
        SetBkColor(hdc, CARD_FACE);
        SetTextColor(hdc, CARD_INK);
        PaintCard(hdc, hdcMem, g_hbmCardRsvFF, RIGHT_CARD_X);

        SelectObject(hdcMem, hbmOld);
        DeleteDC(hdcMem);
    }

    EndPaint(hwnd, &ps);
}

/*
 * MainWndProc - create, paint and destroy are ours; the rest, erasing and
 * closing included, is the default handling. Destroying the window frees
 * the cards, then ends the message loop with exit code 0.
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
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
