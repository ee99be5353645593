// What the platform's load entry (DllMain on Windows, a constructor and
// destructor pair on ELF systems) hands the library at load and unload: the
// module instance and a reason. The library above provides ModuleHook; the
// entry only calls it, so the platform layer knows no more of the library
// than this.
#ifndef QUORVEL_PLATFORM_MODULE_ENTRY_H
#define QUORVEL_PLATFORM_MODULE_ENTRY_H

#include <cstdint>

namespace quorvel {

// The reasons, with the values DllMain is given for them.
constexpr uint32_t ProcessDetach = 0;
constexpr uint32_t ProcessAttach = 1;

// Called by the load entry with the module `instance` and the `reason`.
// Returns 1 for success, 0 when the module cannot be taken at process
// attach (the load then fails where the platform lets it).
int ModuleHook(void* instance, uint32_t reason, void* reserved);

}  // namespace quorvel

#endif
