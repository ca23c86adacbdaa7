/* Asks every visible top-level window of a title to close, as its close box would (WM_CLOSE):
   the end-to-end run's way to close the program and its boxes under Wine, where no window
   manager runs. Hidden windows of the same title (a box shown before) are left alone.
   Usage: closewindow TITLE   (exit status 1 when no such window shows) */
#include <windows.h>

static const wchar_t *g_title;
static int g_closed;

static BOOL CALLBACK closeIfTitled(HWND window, LPARAM unused)
{
    wchar_t title[256];
    (void)unused;
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 256) > 0 && lstrcmpW(title, g_title) == 0) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        ++g_closed;
    }
    return TRUE;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    g_title = argv[1];
    EnumWindows(closeIfTitled, 0);
    return g_closed > 0 ? 0 : 1;
}
