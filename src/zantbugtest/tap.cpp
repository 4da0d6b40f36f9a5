/*
 * tap.cpp - ZantBugTest's report: TAP version 13 on standard output, one
 * test point per check with a comment line that says in one sentence what
 * was found, and the exit code, the number of failed points.
 *
 * Standard output is whatever the starter gave: a console, a file or a
 * pipe, which WriteFile reaches alike (WriteConsoleA would fail on the
 * last two). No standard output, or one that stops taking bytes, loses the
 * report but not the exit code.
 */
#include <stdarg.h>
#include <windows.h>
#include "zantbugtest.h"

static HANDLE g_hOut;
static BOOL g_fOut;             /* g_hOut takes the report */
static int g_cPoints;           /* points written so far */
static int g_cFailed;
static char g_szSentence[640];
static int g_cchSentence;

/*
 * OpenOutput - take the standard output handle. GetStdHandle says "none" in
 * two ways: NULL when the process was given no standard handles at all,
 * INVALID_HANDLE_VALUE when the call fails. Both mean no report, and
 * neither is an error of the platform.
 */
void OpenOutput(void)
{
    g_hOut = GetStdHandle(STD_OUTPUT_HANDLE);
#ifdef WITHOUT_NULL_HANDLE
    g_fOut = g_hOut != INVALID_HANDLE_VALUE;
#else
    g_fOut = g_hOut != NULL && g_hOut != INVALID_HANDLE_VALUE;
#endif
}

/*
 * WriteText - write a string whole, in as many WriteFile calls as it takes.
 * The count of bytes written is always asked for: Windows 95 and 7 fault
 * without it. A failed write (a closed pipe, a full disk) ends the report
 * there rather than retrying every later line.
 */
static void WriteText(LPCSTR psz, int cch)
{
    DWORD cbWritten;

    while (g_fOut && cch > 0) {
#ifdef WITHOUT_WRITTEN_COUNT
        cbWritten = (DWORD)cch;
        if (!WriteFile(g_hOut, psz, (DWORD)cch, NULL, NULL))
#else
        if (!WriteFile(g_hOut, psz, (DWORD)cch, &cbWritten, NULL) || cbWritten == 0)
#endif
        {
            g_fOut = FALSE;
            return;
        }
        psz += cbWritten;
        cch -= (int)cbWritten;
    }
}

/*
 * Append - add a string to a line buffer of cchMax bytes, cutting what
 * would not fit; the buffer always stays a string.
 */
static void Append(char *pszLine, int *pcch, int cchMax, LPCSTR psz)
{
    while (*psz != '\0' && *pcch < cchMax - 1) {
        pszLine[(*pcch)++] = *psz;
        psz++;
    }
    pszLine[*pcch] = '\0';
}

/* NumberText - n in decimal, in the caller's buffer of 12. */
static LPCSTR NumberText(long n, char *pszDigits)
{
    int i = 11;
    unsigned long u = n < 0 ? 0UL - (unsigned long)n : (unsigned long)n;

    pszDigits[i] = '\0';
    do {
        pszDigits[--i] = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0)
        pszDigits[--i] = '-';
    return &pszDigits[i];
}

/*
 * WriteHeader - the version line and the plan, which comes first: a harness
 * then knows how many points to wait for, and a run that dies part-way shows
 * as one that did not finish.
 */
void WriteHeader(int cPoints)
{
    char szLine[40];
    char szDigits[12];
    int cch = 0;

    Append(szLine, &cch, sizeof(szLine), "TAP version 13\n1..");
    Append(szLine, &cch, sizeof(szLine), NumberText(cPoints, szDigits));
    Append(szLine, &cch, sizeof(szLine), "\n");
    WriteText(szLine, cch);
}

/*
 * Say - append to the sentence of the point being checked; a sentence that
 * would not fit is cut. The sentences are the program's own and hold no
 * line break, which would end TAP's comment line.
 */
void Say(LPCSTR psz)
{
    Append(g_szSentence, &g_cchSentence, sizeof(g_szSentence), psz);
}

static void SayNumber(long n)
{
    char szDigits[12];

    Say(NumberText(n, szDigits));
}

/* SayByte - 0x00, 0xFF: a byte of the resource, as the sentences name it. */
static void SayByte(BYTE b)
{
    static const char c_szHex[] = "0123456789ABCDEF";
    char sz[5];

    sz[0] = '0';
    sz[1] = 'x';
    sz[2] = c_szHex[b >> 4];
    sz[3] = c_szHex[b & 0xF];
    sz[4] = '\0';
    Say(sz);
}

/* SayColour - a DIB pixel, 0x00RRGGBB, as #rrggbb. */
static void SayColour(DWORD dwPixel)
{
    static const char c_szHex[] = "0123456789abcdef";
    char sz[8];
    int i;

    sz[0] = '#';
    for (i = 0; i < 6; i++)
        sz[1 + i] = c_szHex[(dwPixel >> (4 * (5 - i))) & 0xF];
    sz[7] = '\0';
    Say(sz);
}

/*
 * SayF - append to the sentence from a format: %d a number, %s a string,
 * %b a byte as 0xFF, %x a DIB pixel as #rrggbb, %c and %C a card by its
 * index (CARD_LEFT, CARD_RIGHT) as "the left card (bitmap 101, ...)" and
 * "The left card (...)".
 */
void SayF(LPCSTR pszFormat, ...)
{
    va_list args;
    char szText[2];

    va_start(args, pszFormat);
    szText[1] = '\0';
    for (; *pszFormat != '\0'; pszFormat++) {
        szText[0] = *pszFormat;
        if (*pszFormat != '%' || pszFormat[1] == '\0') {
            Say(szText);
            continue;
        }
        switch (*++pszFormat) {
        case 'd':
            SayNumber(va_arg(args, int));
            break;
        case 's':
            Say(va_arg(args, LPCSTR));
            break;
        case 'b':
            SayByte((BYTE)va_arg(args, int));
            break;
        case 'x':
            SayColour(va_arg(args, DWORD));
            break;
        case 'c':
        case 'C':
            SayCard(va_arg(args, int), *pszFormat == 'C');
            break;
        default:
            Say(szText);
            szText[0] = *pszFormat;
            Say(szText);
            break;
        }
    }
    va_end(args);
}

/*
 * Point - write the test point "ok N - NAME" or "not ok N - NAME" (NAME
 * followed by nId unless it is 0), then the sentence said for it as a
 * comment line, and start the next sentence.
 */
void Point(BOOL fOk, LPCSTR pszName, int nId)
{
    char szLine[96];
    char szDigits[12];
    int cch = 0;

    g_cPoints++;
    if (!fOk)
        g_cFailed++;

    Append(szLine, &cch, sizeof(szLine), fOk ? "ok " : "not ok ");
    Append(szLine, &cch, sizeof(szLine), NumberText(g_cPoints, szDigits));
    Append(szLine, &cch, sizeof(szLine), " - ");
    Append(szLine, &cch, sizeof(szLine), pszName);
    if (nId != 0) {
        Append(szLine, &cch, sizeof(szLine), " ");
        Append(szLine, &cch, sizeof(szLine), NumberText(nId, szDigits));
    }
    Append(szLine, &cch, sizeof(szLine), "\n# ");
    WriteText(szLine, cch);

    WriteText(g_szSentence, g_cchSentence);
    WriteText("\n", 1);
    g_cchSentence = 0;
}

/*
 * ExitCode - the number of failed points, at most 255: POSIX shells and
 * MS-DOS error levels see only the low byte, where 256 would read as 0.
 */
UINT ExitCode(void)
{
    return g_cFailed > 255 ? 255 : (UINT)g_cFailed;
}
