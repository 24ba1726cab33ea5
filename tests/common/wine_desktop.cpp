// Holds Wine's desktop for a whole test run (tools/dev starts it before the tests, with its output
// detached, and ends it after them). Its window makes Wine start the desktop process, which keeps the
// output of the program that started it; and while this program runs, the desktop has a user, so Wine never
// ends it and no test starts it again with the test's own output (CTest would wait for that output to close
// until the last test ends).
#include <windows.h>

int main()
{
    HWND window = CreateWindowA("STATIC", "desktop", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!window) return 1;
    // Messages sent to every window (display changes of the full-screen tests) are answered.
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}
