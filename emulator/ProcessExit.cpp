// On Windows the emulator keeps its flash images at process exit from the
// DLL's detach notice: by then the system has ended the other threads.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Machine.h"

// A non-null reserved argument means the process is ending (not FreeLibrary): its other
// threads are gone, and a lock one of them held stays held for good.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) zyemu::Machine::saveAtExit(reserved != nullptr);
    return TRUE;
}
#endif
