/*
 * entry.cpp - ZantBugTest's entry point: every check in its order, one TAP
 * point each, then the number of failures as the exit code.
 */
#include <windows.h>
#include "zantbugtest.h"

typedef void (*CARDCHECK)(int iCard);

/* The checks made of each card, in order, 101 before 102 each time. */
static const CARDCHECK c_apfnCardChecks[] = {
    CheckResource,
    CheckLoad,
    CheckFormat,
    CheckQuery,
    CheckBits,
    CheckDraw,
};
#define CARD_CHECKS ((int)(sizeof(c_apfnCardChecks) / sizeof(c_apfnCardChecks[0])))

/*
 * FreeCards - give back what the checks kept: the two bitmaps, the screen
 * DC, the DIB section and the memory DCs.
 */
static void FreeCards(void)
{
    int iCard;

    for (iCard = CARD_LEFT; iCard <= CARD_RIGHT; iCard++)
        if (g_ahbm[iCard] != NULL)
            DeleteObject(g_ahbm[iCard]);
    CloseTarget();
    if (g_hdcScreen != NULL)
        ReleaseDC(NULL, g_hdcScreen);
}

/*
 * mainCRTStartup - the image's entry point, under the name a linker gives
 * a console program's (there is no C runtime behind it). It ends in
 * ExitProcess: a return from here would end only this thread, and the
 * process would live on, with a status of its own, while any other thread
 * does.
 */
extern "C" DWORD mainCRTStartup(void)
{
    int i;
    int iCard;

    OpenOutput();
    WriteHeader(2 * CARD_CHECKS + 1 + WayCount() + VariantCount());

    g_hdcScreen = GetDC(NULL);
    OpenTarget();
    for (i = 0; i < CARD_CHECKS; i++)
        for (iCard = CARD_LEFT; iCard <= CARD_RIGHT; iCard++)
            c_apfnCardChecks[i](iCard);
    CheckAlike();
    for (i = 0; i < WayCount(); i++)
        CheckWay(i);
    for (i = 0; i < VariantCount(); i++)
        CheckVariant(i);
    FreeCards();

#ifdef WITHOUT_EXITPROCESS
    return ExitCode();
#else
    ExitProcess(ExitCode());
    return 0;
#endif
}
