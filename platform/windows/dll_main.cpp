// Load and unload entry of the DLL: the system calls DllMain with the module
// instance and a reason (1 process attach, 0 process detach, 2 and 3 for
// threads); the module hook does the work.
#include <windows.h>

#include "interface/module_hook.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return quorvel::ModuleHook(instance, reason, reserved) != 0 ? TRUE : FALSE;
}
