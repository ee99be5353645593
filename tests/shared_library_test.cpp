// The shared library as a host meets it: loaded by file name at run time, its
// calls looked up by their plain names.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "interface/exports.h"
#include "tests/test_files.h"

using namespace quorvel_test;

namespace {

using EncodeCall = int32_t (*)(const Text2WavChar*, const Text2WavChar*);
using DecodeCall = const Text2WavChar* (*)(const Text2WavChar*);

// The message is 18 UTF-8 bytes, since the accented letter takes two; with the two frame bytes
// that makes 20. Each is 1280 samples of two bytes, so the file is 44 + 2560 * 20 = 51244 bytes.
TEST(SharedLibraryTest, HostLoadsCallsAndUnloads) {
    // RTLD_NOW resolves undefined functions here, so a missing dependency fails the load and not a
    // later call. RTLD_LOCAL keeps the library's names out of the global scope.
    void* library = dlopen(QUORVEL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto encode = reinterpret_cast<EncodeCall>(dlsym(library, "Text2Sound"));
    auto decode = reinterpret_cast<DecodeCall>(dlsym(library, "Sound2Text"));
    ASSERT_NE(encode, nullptr);
    ASSERT_NE(decode, nullptr);
    EXPECT_EQ(dlsym(library, "ToNarrow"), nullptr) << "internal operations stay inside";

    const std::u16string path = Utf16(ScratchPath("host.wav"));
    ASSERT_EQ(encode(u"h\u00e9llo from a host", path.c_str()), Text2SoundOk);
    EXPECT_EQ(ReadFileBytes(ScratchPath("host.wav")).size(), 44u + 2560u * 20u);
    const Text2WavChar* text = decode(path.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"h\u00e9llo from a host");
    EXPECT_EQ(encode(u"x", nullptr), Text2SoundCannotOpen);
    EXPECT_EQ(decode(nullptr), nullptr);

    // Unloading comes last because the looked-up calls, and the text they return, belong to the
    // library.
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
