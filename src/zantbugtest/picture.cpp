/*
 * picture.cpp - the 32-bit DIB section every card is drawn into, and what
 * is read back from it: which rendering of the card it holds, pixel for
 * pixel.
 */
#include <windows.h>
#include "zantbugtest.h"

/* Pixels as a 32-bit BI_RGB DIB holds them, read as a DWORD: 0x00RRGGBB.
 * A COLORREF is 0x00BBGGRR, so RGB(255, 0, 0) is not a red pixel. */
#ifdef WITHOUT_PIXEL_ORDER
#define PIXEL_INK       CARD_INK
#define PIXEL_FACE      CARD_FACE
#else
#define PIXEL_INK       0x0000FF00
#define PIXEL_FACE      0x00FF0000
#endif
#define PIXEL_BLACK     0x00000000
#define PIXEL_WHITE     0x00FFFFFF
#define PIXEL_FILL      0x00123456  /* no colour any rendering of the card has */

static HDC g_hdcTarget;
static HBITMAP g_hbmTarget;
static HGDIOBJ g_hbmTargetOld;
static DWORD *g_pdwTarget;      /* its pixels, bottom row first */
static DWORD g_adwWant[CARD_PIXELS]; /* the card as it should be drawn */
static const BYTE *g_pWantDib;  /* the resource g_adwWant was made from */

/*
 * OpenTarget - a memory DC holding a 71 x 96 DIB section of 32 bits per
 * pixel, bottom-up, and a memory DC for the cards to be drawn from.
 */
BOOL OpenTarget(void)
{
    BITMAPINFO bmi;

    g_hdcCard = CreateCompatibleDC(NULL);
    g_hdcTarget = CreateCompatibleDC(NULL);
    if (g_hdcTarget == NULL)
        return FALSE;
    ZeroBytes(&bmi, sizeof(bmi));
    CardHeader(&bmi.bmiHeader, 32);
    g_hbmTarget = CreateDIBSection(g_hdcTarget, &bmi, DIB_RGB_COLORS, (void **)&g_pdwTarget, NULL, 0);
    if (g_hbmTarget == NULL || g_pdwTarget == NULL)
        return FALSE;
    g_hbmTargetOld = SelectObject(g_hdcTarget, g_hbmTarget);
    return g_hbmTargetOld != NULL;
}

/* CloseTarget - release what OpenTarget made, in the reverse order. */
void CloseTarget(void)
{
    if (g_hbmTargetOld != NULL)
        SelectObject(g_hdcTarget, g_hbmTargetOld);
    if (g_hbmTarget != NULL)
        DeleteObject(g_hbmTarget);
    if (g_hdcTarget != NULL)
        DeleteDC(g_hdcTarget);
    if (g_hdcCard != NULL)
        DeleteDC(g_hdcCard);
}

/* TargetDC - the DC to draw into, NULL if there is none. */
HDC TargetDC(void)
{
    return g_hbmTargetOld != NULL ? g_hdcTarget : NULL;
}

/*
 * FillTarget - every pixel the fill colour, so that a blit that writes
 * nothing is seen. GDI may still hold drawing of its own for the DIB
 * section in its batch: that goes first.
 */
void FillTarget(void)
{
    int i;

    GdiFlush();
    for (i = 0; i < CARD_PIXELS; i++)
        g_pdwTarget[i] = PIXEL_FILL;
}

/*
 * WantCard - g_adwWant: the card pDib as a monochrome blit draws it, face
 * red where it is white, ink green where it is black. Made again only for
 * another resource.
 */
static void WantCard(const BYTE *pDib)
{
    int x, y;

    if (pDib == g_pWantDib)
        return;
    g_pWantDib = pDib;
    for (y = 0; y < CARD_HEIGHT; y++) {
        const BYTE *pbRow = DibRow(pDib, y);

        for (x = 0; x < CARD_WIDTH; x++)
            g_adwWant[y * CARD_WIDTH + x] = PixelIsWhite(pbRow, x) ? PIXEL_FACE : PIXEL_INK;
    }
}

/*
 * IsRendering - whether the drawing is the card with dwFace where it is
 * white and dwInk where it is black.
 */
static BOOL IsRendering(const DRAWING *pDrawing, DWORD dwFace, DWORD dwInk)
{
    int i;

    for (i = 0; i < CARD_PIXELS; i++)
        if (pDrawing->adwPixels[i] != (g_adwWant[i] == PIXEL_FACE ? dwFace : dwInk))
            return FALSE;
    return TRUE;
}

/*
 * Classify - which rendering of the card pDib the drawing holds: the pixels
 * not as a monochrome blit puts them are counted, and only a drawing with
 * some is asked which other rendering it is.
 */
static void Classify(DRAWING *pDrawing, const BYTE *pDib)
{
    int i;

    WantCard(pDib);
    pDrawing->cWrong = 0;
    for (i = 0; i < CARD_PIXELS; i++)
        if (pDrawing->adwPixels[i] != g_adwWant[i] && pDrawing->cWrong++ == 0) {
            pDrawing->iFirstWrong = i;
            pDrawing->dwFirstWrong = pDrawing->adwPixels[i];
            pDrawing->dwFirstWant = g_adwWant[i];
        }
    pDrawing->nState = pDrawing->cWrong == 0 ? DRAWN_MONO
                     : IsRendering(pDrawing, PIXEL_WHITE, PIXEL_BLACK) ? DRAWN_COLOUR
                     : IsRendering(pDrawing, PIXEL_INK, PIXEL_FACE) ? DRAWN_SWAPPED
                     : IsRendering(pDrawing, PIXEL_FILL, PIXEL_FILL) ? DRAWN_BLANK
                     : DRAWN_OTHER;
}

/*
 * FinishDrawing - once GDI has finished: GdiFlush runs what it may still
 * hold back, and says whether a call it held failed. Then the pixels are
 * read, row 95 of the DIB section first (it is bottom-up), without the top
 * byte, which GDI leaves undefined.
 */
BOOL FinishDrawing(DRAWING *pDrawing, const BYTE *pDib)
{
    BOOL fFlushed = TRUE;
    int x, y;

#ifndef WITHOUT_GDIFLUSH
    fFlushed = GdiFlush();
#endif
    for (y = 0; y < CARD_HEIGHT; y++) {
#ifdef WITHOUT_BOTTOM_UP
        const DWORD *pdwRow = g_pdwTarget + y * CARD_WIDTH;
#else
        const DWORD *pdwRow = g_pdwTarget + (CARD_HEIGHT - 1 - y) * CARD_WIDTH;
#endif
        for (x = 0; x < CARD_WIDTH; x++)
            pDrawing->adwPixels[y * CARD_WIDTH + x] = pdwRow[x] & 0x00FFFFFF;
    }
    Classify(pDrawing, pDib);
    if (!fFlushed) {
        pDrawing->nState = DRAWN_FAILED;
        pDrawing->pszWhy = "GdiFlush reports that a drawing call it held failed";
    }
    return fFlushed;
}

/*
 * BlitCard - draw a bitmap as ZantBug draws its cards: BitBlt SRCCOPY from
 * a memory DC, green text colour and red background colour set on the
 * destination, which a monochrome source takes for its 0 and 1 bits. The
 * pixels are read straight after the blit (GDI may hold it back until
 * GdiFlush), then the card goes out of the source DC again.
 */
BOOL BlitCard(HBITMAP hbm, DRAWING *pDrawing, const BYTE *pDib)
{
    HGDIOBJ hbmOld;
    BOOL fBlitted;
    BOOL fFinished;

    pDrawing->nState = DRAWN_FAILED;
    pDrawing->pszWhy = "there is no DIB section to draw into";
    if (TargetDC() == NULL || g_hdcCard == NULL)
        return FALSE;
    pDrawing->pszWhy = "there is no bitmap";
    if (hbm == NULL)
        return FALSE;
    FillTarget();

    hbmOld = SelectObject(g_hdcCard, hbm);
    pDrawing->pszWhy = "a memory DC does not take the bitmap";
    if (hbmOld == NULL)
        return FALSE;
    SetTextColor(g_hdcTarget, CARD_INK);
    SetBkColor(g_hdcTarget, CARD_FACE);
    fBlitted = BitBlt(g_hdcTarget, 0, 0, CARD_WIDTH, CARD_HEIGHT, g_hdcCard, 0, 0, SRCCOPY);
    fFinished = FinishDrawing(pDrawing, pDib);
    SelectObject(g_hdcCard, hbmOld);

    if (!fFinished)
        return FALSE;
    if (!fBlitted) {
        pDrawing->nState = DRAWN_FAILED;
        pDrawing->pszWhy = "BitBlt into the DIB section fails";
    }
    return fBlitted;
}

/* SayDrawn - what the drawing shows, to follow the card's name. */
void SayDrawn(const DRAWING *pDrawing)
{
    switch (pDrawing->nState) {
    case DRAWN_MONO:
        Say("is drawn as a monochrome bitmap is drawn: green ink on a red face");
        break;
    case DRAWN_COLOUR:
        Say("was loaded as a colour bitmap: it is drawn in its own colours, black ink on a white face, "
            "not in green and red");
        break;
    case DRAWN_SWAPPED:
        Say("has ink and face exchanged: red ink on a green face");
        break;
    case DRAWN_BLANK:
        Say("is missing: the DIB section still holds its fill colour #123456");
        break;
    case DRAWN_OTHER:
        SayF("is drawn unlike any expected rendering, with %d of its 6816 pixels not as a monochrome bitmap is "
             "drawn, the first at (%d, %d) from its top-left: %x where %x belongs",
             pDrawing->cWrong, pDrawing->iFirstWrong % CARD_WIDTH, pDrawing->iFirstWrong / CARD_WIDTH,
             pDrawing->dwFirstWrong, pDrawing->dwFirstWant);
        break;
    default:
        SayF("could not be drawn: %s", pDrawing->pszWhy);
        break;
    }
}

/* CountDifferences - pixels in which two drawings differ, and the first. */
int CountDifferences(const DRAWING *pA, const DRAWING *pB, int *piFirst)
{
    int cDiffer = 0;
    int i;

    for (i = 0; i < CARD_PIXELS; i++)
        if (pA->adwPixels[i] != pB->adwPixels[i] && cDiffer++ == 0)
            *piFirst = i;
    return cDiffer;
}
