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
 * signal exists in memory; on -1 to -4 no file is created or changed.
 * Safe to call from several threads at once on different paths.
 */
QUORVEL_TEXT2WAV_API int32_t Text2Sound(const Text2WavChar* message,
                                        const Text2WavChar* wavPath);

/*
 * Reads the WAV file at `wavPath` and returns the text it carries, or null
 * when there is none (the file cannot be read, is not 8000 Hz 16-bit mono
 * PCM, is too short, or holds no frame). The text lives in a buffer of the
 * calling thread, owned by the library: it stays valid until the same thread
 * calls Sound2Text again. Never release it.
 */
QUORVEL_TEXT2WAV_API const Text2WavChar* Sound2Text(const Text2WavChar* wavPath);

#ifdef __cplusplus
}
#endif

#endif
