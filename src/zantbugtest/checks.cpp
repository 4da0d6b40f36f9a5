/*
 * checks.cpp - the checks that draw: each card as ZantBug draws it, the
 * two alike, the other ways a DIB reaches the screen, and the card with a
 * reserved byte set anywhere in its colour table.
 */
#include <windows.h>
#include "zantbugtest.h"

static DRAWING g_aDrawn[2];     /* the cards as LoadBitmapA and BitBlt draw them */
static DRAWING g_aWay[2];       /* the two cards through one of the other ways */
static DRAWING g_drawnVariant;

#define WAY_LOADIMAGE       0
#define WAY_CREATEDIBITMAP  1
#define WAY_SETDIBITS       2
#define WAY_STRETCHDIBITS   3

static const struct {
    LPCSTR pszName;
    LPCSTR pszThrough;
    int nKind;
    UINT fuLoad;
} c_aWays[] = {
    { "LoadImageA LR_DEFAULTCOLOR", "LoadImageA with LR_DEFAULTCOLOR", WAY_LOADIMAGE, LR_DEFAULTCOLOR },
    { "LoadImageA LR_CREATEDIBSECTION", "LoadImageA with LR_CREATEDIBSECTION", WAY_LOADIMAGE,
      LR_CREATEDIBSECTION },
    { "CreateDIBitmap CBM_INIT", "CreateDIBitmap with CBM_INIT from the locked DIB", WAY_CREATEDIBITMAP, 0 },
    { "SetDIBitsToDevice", "SetDIBitsToDevice from the locked DIB", WAY_SETDIBITS, 0 },
    { "StretchDIBits", "StretchDIBits at 1:1 from the locked DIB", WAY_STRETCHDIBITS, 0 },
};

static const struct {
    WORD wId;
    BOOL fBlack;                /* colour 0's reserved byte is bValue */
    BOOL fWhite;                /* colour 1's reserved byte is bValue */
    BYTE bValue;
} c_aVariants[] = {
    { IDB_BLACK_RSV01, TRUE, FALSE, 0x01 },
    { IDB_BLACK_RSV80, TRUE, FALSE, 0x80 },
    { IDB_BLACK_RSVFF, TRUE, FALSE, 0xFF },
    { IDB_WHITE_RSV01, FALSE, TRUE, 0x01 },
    { IDB_WHITE_RSV80, FALSE, TRUE, 0x80 },
    { IDB_WHITE_RSVFF, FALSE, TRUE, 0xFF },
    { IDB_BOTH_RSV01, TRUE, TRUE, 0x01 },
    { IDB_BOTH_RSV80, TRUE, TRUE, 0x80 },
    { IDB_BOTH_RSVFF, TRUE, TRUE, 0xFF },
};

/* ReferenceDib - the card's pixels, from whichever resource was found. */
static const BYTE *ReferenceDib(void)
{
    return g_apDib[CARD_LEFT] != NULL ? g_apDib[CARD_LEFT] : g_apDib[CARD_RIGHT];
}

/* ColoursOf - the colours of a drawing that another one equals. */
static LPCSTR ColoursOf(const DRAWING *pDrawing)
{
    return pDrawing->nState == DRAWN_MONO     ? "green ink on a red face"
         : pDrawing->nState == DRAWN_COLOUR ? "black ink on a white face, the DIB's own colours"
                                            : "the same pixels, though not the card's";
}

/*
 * SayPair - the sentence's end for two drawings of the cards that are not
 * alike: how each card was loaded or drawn, and in how many pixels they
 * differ.
 */
static void SayPair(const DRAWING *pLeft, const DRAWING *pRight)
{
    int iFirst = 0;
    int cDiffer = CountDifferences(pLeft, pRight, &iFirst);

    if (pLeft->nState == DRAWN_MONO && pRight->nState == DRAWN_COLOUR) {
        SayF("%c was loaded as a colour bitmap while %c was loaded as monochrome, so this platform lets that "
             "reserved byte decide: the two drawings differ in %d of their 6816 pixels",
             CARD_RIGHT, CARD_LEFT, cDiffer);
        return;
    }
    SayF("the two drawings differ in %d of their 6816 pixels: %c ", cDiffer, CARD_RIGHT);
    SayDrawn(pRight);
    SayF("; %c ", CARD_LEFT);
    SayDrawn(pLeft);
}

/*
 * CheckDraw - BitBlt the card into the DIB section: every pixel green ink
 * or red face, exactly where the card has them.
 */
void CheckDraw(int iCard)
{
    const BYTE *pDib = ReferenceDib();

    g_aDrawn[iCard].nState = DRAWN_FAILED;
    g_aDrawn[iCard].pszWhy = "neither card's resource was found";
    if (pDib != NULL)
        BlitCard(g_ahbm[iCard], &g_aDrawn[iCard], pDib);
    SayF("%C ", iCard);
    SayDrawn(&g_aDrawn[iCard]);
    Say(".");
    Point(g_aDrawn[iCard].nState == DRAWN_MONO, "draw", CardId(iCard));
}

/*
 * CheckAlike - the test case's own question: are the two drawings the same,
 * pixel for pixel?
 */
void CheckAlike(void)
{
    const DRAWING *pLeft = &g_aDrawn[CARD_LEFT];
    const DRAWING *pRight = &g_aDrawn[CARD_RIGHT];
    int iFirst = 0;
    BOOL fOk = FALSE;

    if (pLeft->nState == DRAWN_FAILED || pRight->nState == DRAWN_FAILED) {
        SayF("The two cards cannot be compared: %c ", pLeft->nState == DRAWN_FAILED ? CARD_LEFT : CARD_RIGHT);
        SayDrawn(pLeft->nState == DRAWN_FAILED ? pLeft : pRight);
        Say(".");
    } else if (CountDifferences(pLeft, pRight, &iFirst) == 0) {
        fOk = TRUE;
        if (pLeft->nState == DRAWN_MONO)
            Say("Both cards are drawn alike as monochrome bitmaps, so this platform ignores the reserved byte of "
                "the colour table, as it should.");
        else
            Say("Both cards are drawn alike, pixel for pixel, though not as monochrome bitmaps in green on red.");
    } else {
        Say("Platform fault: ");
        SayPair(pLeft, pRight);
        Say(".");
    }
    Point(fOk, "alike", 0);
}

int WayCount(void)
{
    return (int)(sizeof(c_aWays) / sizeof(c_aWays[0]));
}

/*
 * DrawDib - draw the locked DIB straight into the DIB section, by
 * SetDIBitsToDevice or by StretchDIBits at 1:1; each gives the number of
 * rows it drew, 0 when it fails.
 */
static void DrawDib(int nKind, const BYTE *pDib, DRAWING *pDrawing, const BYTE *pReference)
{
    const BITMAPINFO *pbmi = (const BITMAPINFO *)pDib;
    int nLines;

    pDrawing->nState = DRAWN_FAILED;
    pDrawing->pszWhy = "there is no DIB section to draw into";
    if (TargetDC() == NULL)
        return;
    FillTarget();
    if (nKind == WAY_SETDIBITS)
        nLines = SetDIBitsToDevice(TargetDC(), 0, 0, CARD_WIDTH, CARD_HEIGHT, 0, 0, 0, CARD_HEIGHT,
                                   pDib + CARD_BITS, pbmi, DIB_RGB_COLORS);
    else
        nLines = StretchDIBits(TargetDC(), 0, 0, CARD_WIDTH, CARD_HEIGHT, 0, 0, CARD_WIDTH, CARD_HEIGHT,
                               pDib + CARD_BITS, pbmi, DIB_RGB_COLORS, SRCCOPY);
    if (FinishDrawing(pDrawing, pReference) && nLines == 0) {
        pDrawing->nState = DRAWN_FAILED;
        pDrawing->pszWhy = nKind == WAY_SETDIBITS ? "SetDIBitsToDevice fails" : "StretchDIBits fails";
    }
}

/* DrawWay - card iCard into pDrawing, the way c_aWays[iWay] says. */
static void DrawWay(int iWay, int iCard, DRAWING *pDrawing)
{
    const BYTE *pReference = ReferenceDib();
    const BYTE *pDib = g_apDib[iCard];
    HBITMAP hbm = NULL;

    pDrawing->nState = DRAWN_FAILED;
    pDrawing->pszWhy = "its resource was not found";
    if (pReference == NULL || (c_aWays[iWay].nKind != WAY_LOADIMAGE && pDib == NULL))
        return;

    switch (c_aWays[iWay].nKind) {
    case WAY_LOADIMAGE:
        hbm = (HBITMAP)LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCE(CardId(iCard)), IMAGE_BITMAP, 0, 0,
                                  c_aWays[iWay].fuLoad);
        break;
    case WAY_CREATEDIBITMAP:
        hbm = CreateDIBitmap(QueryDC(), (const BITMAPINFOHEADER *)pDib,
                             CBM_INIT, pDib + CARD_BITS, (const BITMAPINFO *)pDib, DIB_RGB_COLORS);
        break;
    default:
        DrawDib(c_aWays[iWay].nKind, pDib, pDrawing, pReference);
        return;
    }
    BlitCard(hbm, pDrawing, pReference);
    if (hbm != NULL)
        DeleteObject(hbm);
}

/* IsCard - whether a drawing is the card, in green and red or in its own colours. */
static BOOL IsCard(const DRAWING *pDrawing)
{
    return pDrawing->nState == DRAWN_MONO || pDrawing->nState == DRAWN_COLOUR;
}

/*
 * CheckWay - the two cards another way: each must be the card, and 102's
 * picture 101's, pixel for pixel.
 */
void CheckWay(int iWay)
{
    int iFirst = 0;
    BOOL fOk;

    DrawWay(iWay, CARD_LEFT, &g_aWay[CARD_LEFT]);
    DrawWay(iWay, CARD_RIGHT, &g_aWay[CARD_RIGHT]);
    fOk = IsCard(&g_aWay[CARD_LEFT]) && IsCard(&g_aWay[CARD_RIGHT]) &&
          CountDifferences(&g_aWay[CARD_LEFT], &g_aWay[CARD_RIGHT], &iFirst) == 0;

    SayF("Through %s, ", c_aWays[iWay].pszThrough);
    if (fOk) {
        SayF("bitmap 102 draws exactly as bitmap 101: %s", ColoursOf(&g_aWay[CARD_LEFT]));
    } else if (!IsCard(&g_aWay[CARD_LEFT]) || !IsCard(&g_aWay[CARD_RIGHT])) {
        int iCard = IsCard(&g_aWay[CARD_LEFT]) ? CARD_RIGHT : CARD_LEFT;

        SayF("%c ", iCard);
        SayDrawn(&g_aWay[iCard]);
    } else {
        SayPair(&g_aWay[CARD_LEFT], &g_aWay[CARD_RIGHT]);
    }
    Say(".");
    Point(fOk, c_aWays[iWay].pszName, 0);
}

int VariantCount(void)
{
    return (int)(sizeof(c_aVariants) / sizeof(c_aVariants[0]));
}

/*
 * VariantProblem - whether the variant's resource is not the card of 101
 * with exactly its reserved bytes changed; said if so.
 */
static BOOL VariantProblem(int iVariant, const BYTE *pDib, DWORD cb)
{
    const BYTE *pCard = g_apDib[CARD_LEFT];
    int i;

    if (pDib == NULL || cb != CARD_DIB_SIZE || pCard == NULL) {
        Say(pCard == NULL ? " cannot be told from bitmap 101, which is not there"
                          : " is not a 1200-byte resource of this executable");
        return TRUE;
    }
    for (i = 0; i < CARD_DIB_SIZE; i++) {
        BYTE bWant = pCard[i];

        if ((i == RSV_BLACK && c_aVariants[iVariant].fBlack) || (i == RSV_WHITE && c_aVariants[iVariant].fWhite))
            bWant = c_aVariants[iVariant].bValue;
        if (pDib[i] != bWant) {
            SayF(" differs from it in byte %d", i);
            return TRUE;
        }
    }
    return FALSE;
}

/*
 * CheckVariant - a colour-table entry's reserved byte must not change what
 * a platform does with a bitmap: the card with one set loads through
 * LoadBitmapA and draws exactly as bitmap 101.
 */
void CheckVariant(int iVariant)
{
    WORD wId = c_aVariants[iVariant].wId;
    DWORD cb;
    const BYTE *pDib = FindCardDib(wId, &cb);
    HBITMAP hbm;
    int iFirst = 0;
    BOOL fOk = FALSE;

    SayF("Bitmap %d, the card with reserved byte%s %b in %s,", wId,
         c_aVariants[iVariant].fBlack && c_aVariants[iVariant].fWhite ? "s" : "", c_aVariants[iVariant].bValue,
         !c_aVariants[iVariant].fWhite ? "its black entry" : !c_aVariants[iVariant].fBlack ? "its white entry"
                                                                                            : "both entries");
    if (VariantProblem(iVariant, pDib, cb)) {
        Say(".");
        Point(FALSE, "reserved", wId);
        return;
    }

    hbm = LoadBitmapA(GetModuleHandleA(NULL), MAKEINTRESOURCE(wId));
    BlitCard(hbm, &g_drawnVariant, ReferenceDib());
    if (hbm != NULL)
        DeleteObject(hbm);

    if (g_aDrawn[CARD_LEFT].nState == DRAWN_FAILED)
        fOk = g_drawnVariant.nState == DRAWN_MONO;
    else
        fOk = g_drawnVariant.nState != DRAWN_FAILED &&
              CountDifferences(&g_drawnVariant, &g_aDrawn[CARD_LEFT], &iFirst) == 0;
    Say(" ");
    if (fOk) {
        SayF("draws exactly as bitmap 101: %s", ColoursOf(&g_drawnVariant));
    } else {
        SayDrawn(&g_drawnVariant);
        if (g_drawnVariant.nState != DRAWN_FAILED && g_aDrawn[CARD_LEFT].nState == DRAWN_MONO)
            Say(", where bitmap 101 is drawn green on red");
    }
    Say(".");
    Point(fOk, "reserved", wId);
}
