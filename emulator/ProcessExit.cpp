// On Windows the emulator keeps its flash images at process exit from the
// DLL's detach notice: by then the system has ended the other threads.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Machine.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) zyemu::Machine::saveAtExit();
    return TRUE;
}
#endif
