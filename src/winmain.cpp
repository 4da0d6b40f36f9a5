/*
 * winmain.cpp - ZantBug's entry point: register the class, open the window,
 * run the message loop.
 */
#include <windows.h>
#include "zantbug.h"

static const WNDCLASSA c_wcTemplate = {
    0,                          /* style: no CS_HREDRAW/CS_VREDRAW */
    MainWndProc,                /* lpfnWndProc */
    0,                          /* cbClsExtra */
    0,                          /* cbWndExtra */
    NULL,                       /* hInstance: set at run time */
    NULL,                       /* hIcon: set at run time */
    NULL,                       /* hCursor: set at run time */
    (HBRUSH)(COLOR_WINDOW + 1), /* hbrBackground */
    NULL,                       /* lpszMenuName */
    "ZantBug",                  /* lpszClassName */
};

/*
 * RegisterMainClass - copy the class template whole, then fill in the
 * handles that are only known at run time.
 */
static void RegisterMainClass(HINSTANCE hInstance)
{
    WNDCLASSA wc = c_wcTemplate;

    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    RegisterClassA(&wc);
}

/*
 * WinMain - register, create, show, paint once, then loop until WM_QUIT.
 * A window that could not be created ends the run at once with 1.
 */
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    HWND hwnd;
    MSG msg;

    (void)hPrevInstance;
    (void)lpCmdLine;

    RegisterMainClass(hInstance);

    hwnd = CreateWindowExA(WS_EX_LEFT,             /* extended style */
                           "ZantBug",              /* class name */
                           "ZANT Bug",             /* caption */
                           WS_OVERLAPPEDWINDOW,    /* style */
                           CW_USEDEFAULT,          /* x */
                           CW_USEDEFAULT,          /* y */
                           250,                    /* width, frame included */
                           150,                    /* height, caption included */
                           NULL,                   /* parent */
                           NULL,                   /* menu */
                           hInstance,              /* instance */
                           NULL);                  /* creation data */
    if (hwnd == NULL)
        return 1;

    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);

    while (GetMessageA(&msg, NULL, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
