/* Asks a top-level window to close, as its close box would (WM_CLOSE): the end-to-end run's
   way to close the program and its boxes under Wine, where no window manager runs.
   Usage: closewindow TITLE   (exit status 1 when no such window) */
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    HWND window = FindWindowW(NULL, argv[1]);
    if (!window)
        return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}
