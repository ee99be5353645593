#include "interface/module_hook.h"

#include <new>

namespace quorvel {

ExtensionModuleRecord ModuleRecord;

int ModuleHook(void* instance, uint32_t reason, void* /*reserved*/) {
    if (reason == ProcessAttach) {
        if (!InitExtensionModule(ModuleRecord, instance)) return 0;
        // A registration that cannot be allocated is not an error: the
        // exported calls work without it.
        new (std::nothrow) ModuleRegistration(ModuleRecord, 0);
        return 1;
    }
    if (reason == ProcessDetach) {
        TermExtensionModule(ModuleRecord, 0);
    }
    return 1;
}

}  // namespace quorvel
