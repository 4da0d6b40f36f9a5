/*
 * cards.cpp - the checks of the two card resources and of the bitmaps
 * LoadBitmapA makes of them: resource, load, format, query, bits.
 */
#include <windows.h>
#include "zantbugtest.h"

const BYTE *g_apDib[2];         /* the locked resources, NULL if not found */
HBITMAP g_ahbm[2];              /* what LoadBitmapA gave */
HDC g_hdcScreen;                /* for GetDIBits and CreateDIBitmap */
HDC g_hdcCard;                  /* the source of every blit */

/* A packed DIB's rows are DWORD-aligned: 12 bytes for 71 pixels. */
#ifdef WITHOUT_DWORD_ROWS
#define MONO_STRIDE     ((CARD_WIDTH + 7) / 8)
#else
#define MONO_STRIDE     (((CARD_WIDTH + 31) / 32) * 4)
#endif

static BYTE g_abBits[12 * CARD_HEIGHT];
static struct {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];     /* room for a faulty platform's answer */
} g_bmi;

/* ZeroBytes - clear cb bytes at pv (there is no C runtime to do it). */
void ZeroBytes(void *pv, int cb)
{
    BYTE *pb = (BYTE *)pv;

    while (cb-- > 0)
        *pb++ = 0;
}

/*
 * CardHeader - a header for the card's size at wBitCount bits per pixel,
 * BI_RGB, bottom-up (positive height, which every Windows takes); the rest
 * of it is left as it is, zero.
 */
void CardHeader(BITMAPINFOHEADER *pbmih, WORD wBitCount)
{
    pbmih->biSize = sizeof(BITMAPINFOHEADER);
    pbmih->biWidth = CARD_WIDTH;
    pbmih->biHeight = CARD_HEIGHT;
    pbmih->biPlanes = 1;
    pbmih->biBitCount = wBitCount;
    pbmih->biCompression = BI_RGB;
}

WORD CardId(int iCard)
{
    return iCard == CARD_LEFT ? IDB_CARD_RSV00 : IDB_CARD_RSVFF;
}

/* SayCard - the card as zantbug-verdict names it (SayF's %c and %C). */
void SayCard(int iCard, BOOL fCapital)
{
    Say(fCapital ? "The " : "the ");
    Say(iCard == CARD_LEFT ? "left card (bitmap 101, reserved byte 0x00)"
                           : "right card (bitmap 102, reserved byte 0xFF of its white entry)");
}

/*
 * FindCardDib - the packed DIB of bitmap resource wId in this executable,
 * and its size, or NULL. LockResource's pointer stays valid as long as
 * the module, so nothing is freed.
 */
const BYTE *FindCardDib(WORD wId, DWORD *pcb)
{
    HRSRC hrsrc;
    HGLOBAL hglb;

    *pcb = 0;
    hrsrc = FindResourceA(NULL, MAKEINTRESOURCE(wId), RT_BITMAP);
    if (hrsrc == NULL)
        return NULL;
    *pcb = SizeofResource(NULL, hrsrc);
    hglb = LoadResource(NULL, hrsrc);
    if (hglb == NULL)
        return NULL;
    return (const BYTE *)LockResource(hglb);
}

static DWORD ReadDword(const BYTE *pb)
{
    return pb[0] | ((DWORD)pb[1] << 8) | ((DWORD)pb[2] << 16) | ((DWORD)pb[3] << 24);
}

/*
 * DibRow - row y of the card, row 0 at the top: the rows are stored bottom
 * row first, the leftmost pixel of a byte in its top bit (PixelIsWhite).
 */
const BYTE *DibRow(const BYTE *pDib, int y)
{
    return pDib + CARD_BITS + (CARD_HEIGHT - 1 - y) * MONO_STRIDE;
}

/*
 * HeaderProblem - whether a header field is not the card's; the first such
 * is said, as "its biWidth is 72 where the card has 71".
 */
static BOOL HeaderProblem(const BYTE *pDib)
{
    static const struct { int iOffset; int cb; DWORD dwWant; LPCSTR pszName; } c_aFields[] = {
        { 0, 4, 40, "biSize" },
        { 4, 4, CARD_WIDTH, "biWidth" },
        { 8, 4, CARD_HEIGHT, "biHeight" },
        { 12, 2, 1, "biPlanes" },
        { 14, 2, 1, "biBitCount" },
        { 16, 4, BI_RGB, "biCompression" },
        { 32, 4, 2, "biClrUsed" },
    };
    int i;

    for (i = 0; i < (int)(sizeof(c_aFields) / sizeof(c_aFields[0])); i++) {
        DWORD dw = ReadDword(pDib + c_aFields[i].iOffset);

        if (c_aFields[i].cb == 2)
            dw &= 0xFFFF;
        if (dw != c_aFields[i].dwWant) {
            SayF(", but its %s is %d where the card has %d", c_aFields[i].pszName, (int)dw, (int)c_aFields[i].dwWant);
            return TRUE;
        }
    }
    return FALSE;
}

/*
 * PairProblem - whether bitmap 102 differs from 101 in anything but byte
 * 47, the reserved byte of the white entry, 0x00 in one and 0xFF in the
 * other; said if it does.
 */
static BOOL PairProblem(void)
{
    int i;

    if (g_apDib[CARD_LEFT] == NULL) {
        Say(", but bitmap 101 is not there to compare it with");
        return TRUE;
    }
    for (i = 0; i < CARD_DIB_SIZE; i++) {
        BOOL fDiffers = g_apDib[CARD_LEFT][i] != g_apDib[CARD_RIGHT][i];

        if (fDiffers != (i == RSV_WHITE)) {
            SayF(i == RSV_WHITE ? ", but it has the same byte 47 as bitmap 101" : ", but it differs from bitmap 101 in byte %d",
                 i);
            return TRUE;
        }
    }
    if (g_apDib[CARD_LEFT][RSV_WHITE] != 0x00 || g_apDib[CARD_RIGHT][RSV_WHITE] != 0xFF) {
        Say(", but byte 47 is not 0x00 in 101 and 0xFF in 102");
        return TRUE;
    }
    Say(", and differs from bitmap 101 in byte 47 alone, the reserved byte of its white entry");
    return FALSE;
}

/*
 * CheckResource - FindResourceA, SizeofResource, LoadResource and
 * LockResource give the card's packed DIB: a 40-byte header, 71 x 96 at 1
 * bit per pixel, BI_RGB, two colours, 1200 bytes in all.
 */
void CheckResource(int iCard)
{
    DWORD cb;
    const BYTE *pDib = FindCardDib(CardId(iCard), &cb);
    BOOL fOk = FALSE;

    SayF("Bitmap %d ", CardId(iCard));
    if (pDib == NULL && cb == 0) {
        Say("is not found by FindResourceA, or SizeofResource gives 0 bytes for it.");
    } else if (pDib == NULL) {
        Say("is found, but LoadResource and LockResource give no pointer to it.");
    } else if (cb != CARD_DIB_SIZE) {
        SayF("is %d bytes by SizeofResource, not the 1200 of the card's packed DIB.", (int)cb);
    } else {
        Say("is a packed DIB of 1200 bytes");
        if (!HeaderProblem(pDib)) {
            g_apDib[iCard] = pDib;
            Say(": a 40-byte header, 71 x 96 at 1 bit per pixel, BI_RGB, two colours");
            fOk = iCard == CARD_LEFT || !PairProblem();
        }
        Say(".");
    }
    Point(fOk, "resource", CardId(iCard));
}

/*
 * CheckLoad - LoadBitmapA gives a bitmap, which a memory DC takes. The
 * card goes out of the DC again at once: GetDIBits must not read a bitmap
 * that is selected into a DC.
 */
void CheckLoad(int iCard)
{
    HINSTANCE hinst = GetModuleHandleA(NULL);
    HGDIOBJ hbmOld;

    g_ahbm[iCard] = LoadBitmapA(hinst, MAKEINTRESOURCE(CardId(iCard)));
    hbmOld = NULL;
    if (g_ahbm[iCard] != NULL && g_hdcCard != NULL) {
        hbmOld = SelectObject(g_hdcCard, g_ahbm[iCard]);
#ifndef WITHOUT_DESELECT
        if (hbmOld != NULL)
            SelectObject(g_hdcCard, hbmOld);
#endif
    }
    SayF("LoadBitmapA gives %s %c.",
         g_ahbm[iCard] == NULL ? "NULL for" : hbmOld == NULL ? "a bitmap that a memory DC does not take for"
                                                              : "a bitmap for",
         iCard);
    Point(g_ahbm[iCard] != NULL && hbmOld != NULL, "load", CardId(iCard));
}

/* NoBitmap - the sentence of a check that has no bitmap to look at. */
static BOOL NoBitmap(int iCard)
{
    if (g_ahbm[iCard] != NULL)
        return FALSE;
    SayF("LoadBitmapA gave no bitmap for %c, so there is nothing to look at.", iCard);
    return TRUE;
}

/*
 * SayFormat - what GetObjectA or GetDIBits said of a bitmap (cPlanes 0:
 * nothing of its planes), and what that makes it: "71 x 96, 1 plane, 32
 * bits per pixel: the right card (...) was loaded as a colour bitmap".
 */
static void SayFormat(int iCard, int cx, int cy, int cPlanes, int cBits)
{
    SayF("%d x %d", cx, cy);
    if (cPlanes != 0)
        SayF(", %d plane%s,", cPlanes, cPlanes == 1 ? "" : "s");
    else
        Say(" at");
    SayF(" %d bit%s per pixel: %c %s", cBits, cBits == 1 ? "" : "s", iCard,
         cBits == 1 ? "loads as a monochrome bitmap" : "was loaded as a colour bitmap");
}

/*
 * CheckFormat - GetObjectA gives 71 x 96, 1 plane, 1 bit per pixel: a
 * black-and-white DIB loads as a monochrome bitmap.
 */
void CheckFormat(int iCard)
{
    BITMAP bm;
    BOOL fOk = FALSE;

    if (!NoBitmap(iCard)) {
        if (GetObjectA(g_ahbm[iCard], sizeof(bm), &bm) == 0) {
            SayF("GetObjectA reads nothing of the bitmap LoadBitmapA gave for %c.", iCard);
        } else {
            fOk = bm.bmWidth == CARD_WIDTH && bm.bmHeight == CARD_HEIGHT && bm.bmPlanes == 1 &&
                  bm.bmBitsPixel == 1;
            Say("GetObjectA gives ");
            SayFormat(iCard, bm.bmWidth, bm.bmHeight, bm.bmPlanes, bm.bmBitsPixel);
            Say(fOk ? ", as it should." : ", where the card is 71 x 96, 1 plane, 1 bit per pixel.");
        }
    }
    Point(fOk, "format", CardId(iCard));
}

/* QueryDC - the DC GetDIBits and CreateDIBitmap are given: the screen's. */
HDC QueryDC(void)
{
    return g_hdcScreen != NULL ? g_hdcScreen : g_hdcCard;
}

/*
 * CheckQuery - GetDIBits with no bits and biBitCount 0 fills in the header
 * only, and must report 1 bit per pixel. Its result is only "nonzero" on
 * NT (a line count on 95), so nonzero is all that is asked of it.
 */
void CheckQuery(int iCard)
{
    BOOL fOk = FALSE;
    int nLines;

    if (!NoBitmap(iCard)) {
        ZeroBytes(&g_bmi, sizeof(g_bmi));
        g_bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        nLines = GetDIBits(QueryDC(), g_ahbm[iCard], 0, CARD_HEIGHT, NULL, (BITMAPINFO *)&g_bmi, DIB_RGB_COLORS);
        Say("GetDIBits with no bits and biBitCount 0 ");
        if (nLines == 0) {
            SayF("fails for %c.", iCard);
        } else {
            fOk = g_bmi.bmiHeader.biBitCount == 1 && g_bmi.bmiHeader.biWidth == CARD_WIDTH &&
                  g_bmi.bmiHeader.biHeight == CARD_HEIGHT;
            Say("reports ");
            SayFormat(iCard, g_bmi.bmiHeader.biWidth, g_bmi.bmiHeader.biHeight, 0, g_bmi.bmiHeader.biBitCount);
            Say(".");
        }
    }
    Point(fOk, "query", CardId(iCard));
}

/* CountWrongBits - count the pixels GetDIBits gave unlike the resource's. */
static int CountWrongBits(const BYTE *pDib, int *piFirst)
{
    int cWrong = 0;
    int x, y;

    for (y = 0; y < CARD_HEIGHT; y++) {
        const BYTE *pbGot = g_abBits + (CARD_HEIGHT - 1 - y) * MONO_STRIDE;
        const BYTE *pbWant = DibRow(pDib, y);

        for (x = 0; x < CARD_WIDTH; x++)
            if (PixelIsWhite(pbGot, x) != PixelIsWhite(pbWant, x) && cWrong++ == 0)
                *piFirst = y * CARD_WIDTH + x;
    }
    return cWrong;
}

/*
 * CheckBits - GetDIBits at 1 bit per pixel gives exactly the resource's
 * pixels: the 71 of each row, not the padding, which nothing defines.
 */
void CheckBits(int iCard)
{
    BOOL fOk = FALSE;
    int nLines;
    int cWrong;
    int iFirst = 0;

    if (NoBitmap(iCard)) {
        Point(FALSE, "bits", CardId(iCard));
        return;
    }
    ZeroBytes(&g_bmi, sizeof(g_bmi));
    CardHeader(&g_bmi.bmiHeader, 1);
    nLines = GetDIBits(QueryDC(), g_ahbm[iCard], 0, CARD_HEIGHT, g_abBits, (BITMAPINFO *)&g_bmi, DIB_RGB_COLORS);
    Say("GetDIBits at 1 bit per pixel ");
    if (nLines != CARD_HEIGHT) {
        SayF("copies %d of the 96 rows of %c.", nLines, iCard);
    } else if (g_apDib[iCard] == NULL) {
        SayF("copies the rows of %c, but its resource is not there to compare them with.", iCard);
    } else {
        cWrong = CountWrongBits(g_apDib[iCard], &iFirst);
        fOk = cWrong == 0;
        if (fOk)
            SayF("gives exactly the resource's pixels for %c.", iCard);
        else
            SayF("gives %d of the 6816 pixels of %c unlike the resource's, the first at (%d, %d) from its top-left.",
                 cWrong, iCard, iFirst % CARD_WIDTH, iFirst / CARD_WIDTH);
    }
    Point(fOk, "bits", CardId(iCard));
}
