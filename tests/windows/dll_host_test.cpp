// A Windows host of the DLL: loads QuorvelText2WAV.dll by name, finds both
// calls by name and by ordinal, and checks them through files. Ends with the
// line "N passed, M failed"; exits non-zero when any check failed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "QuorvelText2WAV/exports.h"

namespace {

using EncodeCall = int32_t (*)(const Text2WavChar*, const Text2WavChar*);
using DecodeCall = const Text2WavChar* (*)(const Text2WavChar*);
using Bytes = std::vector<unsigned char>;

int passed = 0;
int failed = 0;

void Check(bool ok, const char* what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what);
    }
}

// A file that does not open gives the same empty result as an empty file, so a size or digest
// compared afterwards fails.
Bytes ReadFileBytes(const std::wstring& path) {
    Bytes bytes;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        unsigned char block[65536];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
            bytes.insert(bytes.end(), block, block + got);
        }
        std::fclose(file);
    }
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const Bytes& bytes) {
    if (FILE* file = _wfopen(path.c_str(), L"wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// FNV-1a, 64 bits, as the other targets' tests compute it.
uint64_t Digest(const Bytes& bytes) {
    // Also the result for no bytes. The multiplication below is meant to wrap at 64 bits, which
    // unsigned arithmetic defines.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

// True when every character of `text` survives the ANSI code page.
bool Representable(const std::wstring& text) {
    BOOL usedDefault = FALSE;
    // An output size of 0 only asks for the length needed, with the terminator counted because of
    // the -1. Without WC_NO_BEST_FIT_CHARS an accented letter could turn into a plain one and
    // still count as representable.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr,
                                          CP_ACP == CP_UTF8 ? nullptr : &usedDefault);
    return bytes > 0 && !usedDefault;
}

}  // namespace

int main() {
    HMODULE library = LoadLibraryW(L"QuorvelText2WAV.dll");
    if (library == nullptr) {
        std::printf("FAILED: QuorvelText2WAV.dll does not load (error %lu)\n0 passed, 1 failed\n", GetLastError());
        return 1;
    }
    // The step through void* lets a FARPROC become an unrelated function type without the warning
    // some compilers give for a direct cast.
    auto encode = reinterpret_cast<EncodeCall>(reinterpret_cast<void*>(GetProcAddress(library, "Text2Sound")));
    auto decode = reinterpret_cast<DecodeCall>(reinterpret_cast<void*>(GetProcAddress(library, "Sound2Text")));
    // MAKEINTRESOURCEA puts the number where the name pointer goes; GetProcAddress takes such a
    // small value as an ordinal.
    const auto encodeByOrdinal =
        reinterpret_cast<EncodeCall>(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(1))));
    const auto decodeByOrdinal =
        reinterpret_cast<DecodeCall>(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(2))));
    Check(encode != nullptr && decode != nullptr, "both calls found by name");
    Check(encodeByOrdinal == encode, "Text2Sound is ordinal 1");
    Check(decodeByOrdinal == decode, "Sound2Text is ordinal 2");
    Check(GetProcAddress(library, MAKEINTRESOURCEA(3)) == nullptr, "nothing at ordinal 3");
    if (encode == nullptr || decode == nullptr) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }

    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // GetTempPathW ends its path with a backslash, so the name can follow directly. The process id
    // keeps two runs from sharing files.
    const std::wstring base = std::wstring(folder) + L"quorvel-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    const std::wstring a = base + L"a.wav", empty = base + L"empty.wav", hello = base + L"hello.wav";

    // The same bytes as on every other target.
    Check(encode(L"A", a.c_str()) == Text2SoundOk, "encode A");
    // Each framed byte takes 8 bits of 160 samples: the letter and its two framing bytes make 3840
    // samples, 7680 bytes of data after 44 of header. The empty message below has the two framing
    // bytes alone, 2560 samples and 5164 bytes.
    Check(ReadFileBytes(a).size() == 7724, "a one-letter file is 7,724 bytes");
    Check(Digest(ReadFileBytes(a)) == 0x68350b96694130cdull, "the A file matches the other targets byte for byte");
    Check(encode(L"Hello, world", hello.c_str()) == Text2SoundOk, "encode Hello, world");
    Check(Digest(ReadFileBytes(hello)) == 0xafea85e05502aa69ull, "the Hello file matches the other targets");
    Check(encode(L"", empty.c_str()) == Text2SoundOk && ReadFileBytes(empty).size() == 5164, "an empty message");

    // Round trips.
    struct RoundTrip {
        std::wstring message;
    };
    // 1999 characters is the longest message accepted here, as 2000 is refused further down.
    std::vector<std::wstring> messages = {L"A", L"Hello, world", L" !\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~",
                                          std::wstring(1999, L'z')};
    for (const std::wstring& extra : {std::wstring(L"h\u00e9llo, w\u00f6rld"), std::wstring(L"\u6f22\u5b57")}) {
        // A message the code page cannot carry would not come back unchanged, so it is left out,
        // and the count printed below varies by machine.
        if (Representable(extra)) messages.push_back(extra);
    }
    for (const std::wstring& message : messages) {
        const std::wstring path = base + L"trip.wav";
        const bool written = encode(message.c_str(), path.c_str()) == Text2SoundOk;
        // The pointer stays the DLL's: it is compared and never freed here.
        const Text2WavChar* text = decode(path.c_str());
        Check(written && text != nullptr && message == text, "a message comes back as it went");
    }
    std::printf("ANSI code page %u; %zu round trips\n", GetACP(), messages.size());

    // Status codes.
    const std::wstring refused = base + L"refused.wav";
    Check(encode(L"A", nullptr) == Text2SoundCannotOpen, "null path gives -1");
    Check(encode(nullptr, refused.c_str()) == Text2SoundCannotOpen && !Exists(refused), "null message gives -1");
    Check(encode(std::wstring(2000, L'x').c_str(), refused.c_str()) == Text2SoundCannotOpen && !Exists(refused),
          "a message of 2000 bytes gives -1 and creates nothing");
    Check(encode(L"A", (base + L"missing\\x.wav").c_str()) == Text2SoundCannotOpen, "a missing folder gives -1");
    Check(encode(L"A", (L"C:\\" + std::wstring(200, L'p')).c_str()) == Text2SoundCannotOpen, "a 200-byte path gives -1");

    // Decoding edge cases.
    Check(decode(nullptr) == nullptr, "null path decodes to null");
    Check(decode((base + L"absent.wav").c_str()) == nullptr, "a missing file decodes to null");
    Check(decode(empty.c_str()) == nullptr, "an empty frame decodes to null");
    Bytes file = ReadFileBytes(a);
    // 8000 and 16000 both fit the field's two low bytes, so the upper two stay 0 and only 0x3E80
    // has to be written.
    file[24] = 0x80;  // 16000 Hz
    file[25] = 0x3E;
    const std::wstring rate = base + L"rate.wav";
    WriteFileBytes(rate, file);
    Check(decode(rate.c_str()) == nullptr, "16000 Hz decodes to null");
    file = ReadFileBytes(a);
    // One sample short of the 1280 that a single byte takes. The data size becomes 2558, 0x09FE,
    // stored as FE 09; its upper bytes are already 0, and the RIFF size keeps its old value.
    file.resize(44 + 2 * 1279);
    const unsigned data = 2 * 1279;
    file[40] = static_cast<unsigned char>(data & 0xFF);
    file[41] = static_cast<unsigned char>(data >> 8);
    const std::wstring shortFile = base + L"short.wav";
    WriteFileBytes(shortFile, file);
    Check(decode(shortFile.c_str()) == nullptr, "1,279 samples decode to null");
    // Held across the failing call below, which must neither clear nor reuse the text.
    const Text2WavChar* kept = decode(a.c_str());
    Check(kept != nullptr && std::wstring(kept) == L"A", "decode A");
    decode(shortFile.c_str());
    Check(kept != nullptr && std::wstring(kept) == L"A", "a failing call leaves the text as it was");

    // refused.wav is not in the list because the checks above require that it was never created.
    for (const std::wstring& path : {a, empty, hello, rate, shortFile, base + L"trip.wav"}) DeleteFileW(path.c_str());
    // Comes after the last use of the function pointers, which are unusable once the DLL is
    // unloaded.
    Check(FreeLibrary(library) != 0, "the DLL unloads");
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
