/*
 * zantbugtest.h - resource identifiers and shared declarations of
 * ZantBugTest, the console program that asks the platform through the API
 * itself what the ZantBug window shows, and writes TAP.
 *
 * Shared by the program and its resource script, so everything but the
 * #defines stays out of the resource compiler's sight.
 */
#ifndef ZANTBUGTEST_H
#define ZANTBUGTEST_H

#include "zantbug.h"            /* IDB_CARD_RSV00 (101), IDB_CARD_RSVFF (102) */

/* The same card again, with the reserved byte of colour 0 (black), of
 * colour 1 (white) or of both set to 0x01, 0x80 or 0xFF. Colour 1 at 0xFF
 * is bitmap 102 itself, byte for byte, so it is not carried twice. */
#define IDB_BLACK_RSV01 111
#define IDB_BLACK_RSV80 112
#define IDB_BLACK_RSVFF 113
#define IDB_WHITE_RSV01 121
#define IDB_WHITE_RSV80 122
#define IDB_WHITE_RSVFF IDB_CARD_RSVFF
#define IDB_BOTH_RSV01  131
#define IDB_BOTH_RSV80  132
#define IDB_BOTH_RSVFF  133

#ifndef RC_INVOKED

/*
 * Each remedy for a trap of the API sits in one place, under a WITHOUT_
 * name the tests build the program again without, to show that trap on a
 * real layer: WITHOUT_DESELECT (the card left in the source DC for
 * GetDIBits), WITHOUT_DWORD_ROWS, WITHOUT_BOTTOM_UP, WITHOUT_PIXEL_ORDER
 * (COLORREFs taken for DIB pixels), WITHOUT_GDIFLUSH, WITHOUT_NULL_HANDLE,
 * WITHOUT_WRITTEN_COUNT and WITHOUT_EXITPROCESS.
 */

/* The card's packed DIB: header, two colours, 96 rows of 12 bytes. */
#define CARD_WIDTH      71
#define CARD_HEIGHT     96
#define CARD_PIXELS     (CARD_WIDTH * CARD_HEIGHT)
#define CARD_DIB_SIZE   1200
#define CARD_BITS       48      /* offset of the pixel rows */
#define RSV_BLACK       43      /* offset of colour 0's rgbReserved */
#define RSV_WHITE       47      /* offset of colour 1's rgbReserved */

/* The two cards: index 0 is bitmap 101, the left card; 1 is 102. */
#define CARD_LEFT       0
#define CARD_RIGHT      1

/* tap.cpp: TAP on standard output, and the sentence of the current point */
void OpenOutput(void);
void WriteHeader(int cPoints);
void Say(LPCSTR psz);
void SayF(LPCSTR pszFormat, ...);
void Point(BOOL fOk, LPCSTR pszName, int nId);
UINT ExitCode(void);

/* cards.cpp: the resources and the bitmaps LoadBitmapA makes of them */
extern const BYTE *g_apDib[2];
extern HBITMAP g_ahbm[2];
extern HDC g_hdcScreen;
extern HDC g_hdcCard;
void ZeroBytes(void *pv, int cb);
void CardHeader(BITMAPINFOHEADER *pbmih, WORD wBitCount);
WORD CardId(int iCard);
void SayCard(int iCard, BOOL fCapital);
const BYTE *FindCardDib(WORD wId, DWORD *pcb);
const BYTE *DibRow(const BYTE *pDib, int y);
HDC QueryDC(void);
#define PixelIsWhite(pbRow, x) (((pbRow)[(x) >> 3] >> (7 - ((x) & 7))) & 1)
void CheckResource(int iCard);
void CheckLoad(int iCard);
void CheckFormat(int iCard);
void CheckQuery(int iCard);
void CheckBits(int iCard);

/* picture.cpp: the DIB section every card is drawn into, read back */
#define DRAWN_BLANK     0       /* nothing drawn: the fill colour is left */
#define DRAWN_MONO      1       /* green ink on a red face, as it should */
#define DRAWN_COLOUR    2       /* its own colours, black on white */
#define DRAWN_SWAPPED   3       /* red ink on a green face */
#define DRAWN_OTHER     4
#define DRAWN_FAILED    5       /* no bitmap, or the blit itself failed */

typedef struct tagDRAWING {
    int nState;                 /* DRAWN_ */
    int cWrong;                 /* pixels not as a monochrome blit puts them */
    int iFirstWrong;            /* y * CARD_WIDTH + x of the first of them */
    DWORD dwFirstWrong;         /* what is there, 0x00RRGGBB */
    DWORD dwFirstWant;          /* and what belongs there */
    LPCSTR pszWhy;              /* DRAWN_FAILED: why */
    DWORD adwPixels[CARD_PIXELS]; /* top row first, 0x00RRGGBB */
} DRAWING;

BOOL OpenTarget(void);
void CloseTarget(void);
HDC TargetDC(void);
void FillTarget(void);
BOOL FinishDrawing(DRAWING *pDrawing, const BYTE *pDib);
BOOL BlitCard(HBITMAP hbm, DRAWING *pDrawing, const BYTE *pDib);
void SayDrawn(const DRAWING *pDrawing);
int CountDifferences(const DRAWING *pA, const DRAWING *pB, int *piFirst);

/* checks.cpp: draw, alike, the other ways in, the reserved byte anywhere */
void CheckDraw(int iCard);
void CheckAlike(void);
int WayCount(void);
void CheckWay(int iWay);
int VariantCount(void);
void CheckVariant(int iVariant);

#endif /* RC_INVOKED */
#endif /* ZANTBUGTEST_H */
