// Load and unload entry of the DLL: the system calls DllMain with the module
// instance and a reason (1 process attach, 0 process detach, 2 and 3 for
// threads); the module hook does the work. A thread that ends (3) gives back
// its result-text block here, and at process detach the TLS index goes too.
#include <windows.h>

#include "platform/module_entry.h"
#include "platform/thread_block.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_THREAD_DETACH) quorvel::ReleaseThreadBlock();
    if (reason == DLL_PROCESS_DETACH) quorvel::EndThreadBlocks();
    return quorvel::ModuleHook(instance, reason, reserved) != 0 ? TRUE : FALSE;
}
