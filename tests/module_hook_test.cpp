/*
 * Drives ModuleHook with attach, detach and other reasons and watches ModuleRecord, the global
 * record that the fixture's tests share. Attach marks it initialised, stores the instance and
 * links one registration; detach clears the mark and unlinks the registration. Because the record
 * outlives a test, the fixture detaches after each one, and the next relies on finding it
 * uninitialised.
 */
#include <gtest/gtest.h>

#include "interface/module_hook.h"

using namespace quorvel;

namespace {

int Registrations() {
    int count = 0;
    for (ModuleRegistration* r = ModuleRecord.registrations; r != nullptr; r = r->Next()) ++count;
    return count;
}

class ModuleHookTest : public ::testing::Test {
protected:
    // This also runs after tests that have detached already or whose attach was refused, so
    // ModuleHook must accept a detach with nothing attached.
    void TearDown() override { ModuleHook(&instance_, ProcessDetach, nullptr); }
    int instance_ = 0;
};

TEST_F(ModuleHookTest, AttachRegistersTheModuleAndDetachEndsIt) {
    ASSERT_EQ(ModuleRecord.initialised, 0) << "the record is zero before the first attach";

    EXPECT_EQ(ModuleHook(&instance_, ProcessAttach, nullptr), 1);
    EXPECT_EQ(ModuleRecord.initialised, 1);
    EXPECT_EQ(ModuleRecord.instance, &instance_);
    ASSERT_EQ(Registrations(), 1);
    EXPECT_EQ(ModuleRecord.registrations->SystemModule(), 0);

    EXPECT_EQ(ModuleHook(&instance_, ProcessDetach, nullptr), 1);
    EXPECT_EQ(ModuleRecord.initialised, 0);
    EXPECT_EQ(Registrations(), 0);
}

TEST_F(ModuleHookTest, ThreadReasonsChangeNothing) {
    // Reasons 2 and 3 are the ones Windows sends for threads. They are tried both before and after
    // an attach, as they must neither initialise the record nor end it.
    for (uint32_t reason : {2u, 3u, 99u}) {
        EXPECT_EQ(ModuleHook(&instance_, reason, nullptr), 1) << "reason " << reason;
        EXPECT_EQ(ModuleRecord.initialised, 0) << "reason " << reason;
    }
    ASSERT_EQ(ModuleHook(&instance_, ProcessAttach, nullptr), 1);
    for (uint32_t reason : {2u, 3u}) {
        EXPECT_EQ(ModuleHook(&instance_, reason, nullptr), 1);
        EXPECT_EQ(ModuleRecord.initialised, 1);
        EXPECT_EQ(Registrations(), 1);
    }
}

TEST_F(ModuleHookTest, RefusedInitialisationFailsTheLoad) {
    // The class library cannot take a module without an instance.
    EXPECT_EQ(ModuleHook(nullptr, ProcessAttach, nullptr), 0);
    EXPECT_EQ(ModuleRecord.initialised, 0);
    EXPECT_EQ(Registrations(), 0);
}

TEST(ExtensionModuleTest, TermLeavesARecordNeverInitialisedAlone) {
    // Not initialised, yet holding values: nothing of it is the module's.
    int instance = 0;
    // The instance is set only so that it can be found unchanged: a TermExtensionModule that
    // ignored the zero flag could clear it.
    ExtensionModuleRecord record{0, &instance, nullptr};
    TermExtensionModule(record, 0);
    EXPECT_EQ(record.initialised, 0);
    EXPECT_EQ(record.instance, &instance);
}

}  // namespace
