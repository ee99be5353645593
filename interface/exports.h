/*
 * QuorvelText2WAV: short text messages carried as sound.
 *
 * Text2Sound writes a message as a WAV file of FSK tone bursts (1200 Hz for a
 * 1 bit, 600 Hz for a 0 bit, 20 ms a bit, 8000 Hz 16-bit mono PCM, the bytes
 * framed by 0x02 ... 0x03); Sound2Text reads such a file back into text.
 *
 * Text crosses this boundary as zero-terminated strings of 16-bit UTF-16 code
 * units (Text2WavChar). Inside, messages travel as narrow text: UTF-8 on
 * platforms without an ANSI code page, the system's ANSI code page on
 * Windows. Both calls only read the strings they are given.
 *
 * In UTF-8, an unpaired surrogate in a message or a path becomes U+FFFD
 * (three bytes); on the way back, payload bytes that are not valid UTF-8
 * become U+FFFD, one for each maximal invalid sequence, and a zero byte ends
 * the text. On Windows the code page's own substitute takes U+FFFD's place.
 *
 * Stack: each call needs only a few KiB of the caller's stack (about 6 KiB
 * for Text2Sound, 4 KiB for Sound2Text on x86-64); a thread of 16 KiB does.
 *
 * This header compiles as C (C11 or later) and as C++.
 */
#ifndef QUORVEL_TEXT2WAV_EXPORTS_H
#define QUORVEL_TEXT2WAV_EXPORTS_H

#include <stdint.h>

#if defined(_WIN32)
/* On Windows the wide character is 16 bits and is the boundary type. */
typedef wchar_t Text2WavChar;
#elif defined(__cplusplus)
typedef char16_t Text2WavChar;
#else
#include <uchar.h>
typedef char16_t Text2WavChar;
#endif

#if defined(_WIN32)
/* The module-definition file names the exports and their ordinals. */
#  if defined(QUORVEL_TEXT2WAV_BUILDING)
#    define QUORVEL_TEXT2WAV_API
#  else
#    define QUORVEL_TEXT2WAV_API __declspec(dllimport)
#  endif
#elif defined(QUORVEL_TEXT2WAV_BUILDING) && defined(__GNUC__)
#  define QUORVEL_TEXT2WAV_API __attribute__((visibility("default")))
#else
#  define QUORVEL_TEXT2WAV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of Text2Sound. */
enum Text2SoundStatus {
    Text2SoundOk = 0,               /* the WAV file was written in full */
    Text2SoundCannotOpen = -1,      /* null path or message; a path of 200 narrow
                                       bytes or more, or a message of 2000 or
                                       more; or the file could not be opened
                                       for writing */
    Text2SoundNoMemoryFrame = -2,   /* no memory for the frame */
    Text2SoundNoMemoryBits = -3,    /* no memory for the bit array */
    Text2SoundNoMemorySamples = -4, /* no memory for the samples */
    Text2SoundWriteFailed = -5      /* a write or the close failed after the
                                       open; the file may be incomplete */
};

/*
 * Writes `message` as a WAV file at `wavPath`, creating or replacing it.
 * Returns one of Text2SoundStatus. The file is opened only once the whole
 * signal exists in memory; on -1 to -4 no file is created or changed. The
 * path is opened ("wb") and written in place, so that devices and FIFOs
 * work: a failure midway (-5) leaves a truncated file where the old one was,
 * and two calls on one path at once can mix their bytes. For all-or-nothing
 * replacement write to a temporary name beside the file and rename it.
 * Safe to call from several threads at once on different paths.
 */
QUORVEL_TEXT2WAV_API int32_t Text2Sound(const Text2WavChar* message,
                                        const Text2WavChar* wavPath);

/*
 * Reads the WAV file at `wavPath` and returns the text it carries, or null
 * when there is none (the file cannot be read, is not 8000 Hz 16-bit mono
 * PCM, is too short, or holds no frame, or the text has more than 1999
 * UTF-16 units) or memory ran out. The text lives in a buffer of the calling
 * thread, owned by the library: allocated from the library's heap on the
 * thread's first successful call (null when that fails) and released when
 * the thread ends. It stays valid until the same thread decodes again
 * successfully, or ends, or the library is unloaded. A failing call leaves
 * it as it was. Never release it.
 */
QUORVEL_TEXT2WAV_API const Text2WavChar* Sound2Text(const Text2WavChar* wavPath);

#ifdef __cplusplus
}
#endif

#endif
