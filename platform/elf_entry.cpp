// Load and unload entry of the shared library on ELF systems: the loader runs
// the constructor after mapping the library and the destructor before
// unmapping it. The module instance is the library's load address.
#include <dlfcn.h>

#include "platform/module_entry.h"
#include "platform/thread_block.h"

namespace {

// An object of the library itself, whose address names the library.
const char Anchor = 0;

void* ModuleInstance() {
    Dl_info info;
    if (dladdr(&Anchor, &info) == 0) return nullptr;
    return info.dli_fbase;
}

// An ELF load cannot be refused from here, so a refusal by the class library
// leaves the module loaded and unregistered.
__attribute__((constructor)) void OnLoad() {
    quorvel::ModuleHook(ModuleInstance(), quorvel::ProcessAttach, nullptr);
}

// Threads that end give back their result-text blocks by themselves; at
// unload the key goes, so that no destructor of the unloaded code can run.
__attribute__((destructor)) void OnUnload() {
    quorvel::EndThreadBlocks();
    quorvel::ModuleHook(ModuleInstance(), quorvel::ProcessDetach, nullptr);
}

}  // namespace
