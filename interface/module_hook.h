// The module's load and unload hook: registers the library with the class
// library as an extension module at process attach and ends that at detach.
// The platform's load entry calls it (DllMain on Windows, a constructor and
// destructor pair on ELF systems). The exported calls do not depend on it.
#ifndef QUORVEL_INTERFACE_MODULE_HOOK_H
#define QUORVEL_INTERFACE_MODULE_HOOK_H

#include <cstdint>

#include "platform/extension_module.h"

namespace quorvel {

constexpr uint32_t ProcessDetach = 0;
constexpr uint32_t ProcessAttach = 1;

// Returns 1 for success, 0 when the class library refused the module at
// process attach (the load then fails).
int ModuleHook(void* instance, uint32_t reason, void* reserved);

// The module's record with the class library, zero until the first attach.
extern ExtensionModuleRecord ModuleRecord;

}  // namespace quorvel

#endif
