// The class library's registration of extension modules.
//
// A module keeps one ExtensionModuleRecord in static storage, all zero until
// InitExtensionModule fills it at load. Constructing a ModuleRegistration on
// the record makes the module known to the class library; TermExtensionModule
// ends that at unload and releases the registrations.
#ifndef QUORVEL_PLATFORM_EXTENSION_MODULE_H
#define QUORVEL_PLATFORM_EXTENSION_MODULE_H

namespace quorvel {

class ModuleRegistration;

struct ExtensionModuleRecord {
    int initialised;                    // 1 between init and term
    void* instance;                     // the module instance it was given
    ModuleRegistration* registrations;  // newest first
};

// Prepares `record` for the module `instance`. Returns 1, or 0 when the
// class library cannot take the module (a null instance).
int InitExtensionModule(ExtensionModuleRecord& record, void* instance);

// Ends the module's registration: releases every ModuleRegistration on the
// record and clears it. `all` is kept for the class library's own use; 0
// ends this module's registration alone. Does nothing for a record that was
// never initialised.
void TermExtensionModule(ExtensionModuleRecord& record, int all);

// One registration of a module with the class library; it links itself into
// its record and is released by TermExtensionModule.
class ModuleRegistration {
public:
    ModuleRegistration(ExtensionModuleRecord& record, int systemModule);
    ModuleRegistration(const ModuleRegistration&) = delete;
    ModuleRegistration& operator=(const ModuleRegistration&) = delete;

    int SystemModule() const { return systemModule_; }
    ModuleRegistration* Next() const { return next_; }

private:
    ModuleRegistration* next_;
    int systemModule_;
};

}  // namespace quorvel

#endif
