/*
 * Keeps a module's registrations as a linked list headed in its record, from init to term.
 */
#include "platform/extension_module.h"

namespace quorvel {

int InitExtensionModule(ExtensionModuleRecord& record, void* instance) {
    if (instance == nullptr) return 0;
    record.initialised = 1;
    record.instance = instance;
    record.registrations = nullptr;
    return 1;
}

void TermExtensionModule(ExtensionModuleRecord& record, int /*all*/) {
    if (!record.initialised) return;
    ModuleRegistration* registration = record.registrations;
    while (registration != nullptr) {
        // Read before the delete, which destroys the link.
        ModuleRegistration* next = registration->Next();
        delete registration;
        registration = next;
    }
    record.initialised = 0;
    record.instance = nullptr;
    record.registrations = nullptr;
}

// The old head goes into next_ before the record points here. The object must come from new, since
// TermExtensionModule deletes it.
ModuleRegistration::ModuleRegistration(ExtensionModuleRecord& record, int systemModule)
    : next_(record.registrations), systemModule_(systemModule) {
    record.registrations = this;
}

}  // namespace quorvel
