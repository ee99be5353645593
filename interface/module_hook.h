// The module's load and unload hook (declared with the platform's load entry,
// platform/module_entry.h): registers the library with the class library as
// an extension module at process attach (0 when the class library refuses
// it) and ends that at detach. The exported calls do not depend on it.
#ifndef QUORVEL_INTERFACE_MODULE_HOOK_H
#define QUORVEL_INTERFACE_MODULE_HOOK_H

#include <cstdint>

#include "platform/extension_module.h"
#include "platform/module_entry.h"

namespace quorvel {

// The module's record with the class library, zero until the first attach.
extern ExtensionModuleRecord ModuleRecord;

}  // namespace quorvel

#endif
