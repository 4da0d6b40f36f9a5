/*
 * zantbug.h - resource identifiers and drawing constants of ZantBug.
 *
 * Shared by the program and its resource script, so everything but the
 * #defines stays out of the resource compiler's sight.
 */
#ifndef ZANTBUG_H
#define ZANTBUG_H

#define IDB_CARD_RSV00  101     /* card whose white entry has rgbReserved 0x00 */
#define IDB_CARD_RSVFF  102     /* the same card with rgbReserved 0xFF */

#ifndef RC_INVOKED

#define CARD_FACE       RGB(255, 0, 0)  /* background colour: the card's 1 bits */
#define CARD_INK        RGB(0, 255, 0)  /* text colour: the card's 0 bits */
#define RIGHT_CARD_X    100

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

#endif /* RC_INVOKED */
#endif /* ZANTBUG_H */
