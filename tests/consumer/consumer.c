/* Round-trips one message through a file with the installed library. */
#include <QuorvelText2WAV/exports.h>

#include <stdio.h>

static const Text2WavChar Message[] = {'h', 'i', 0};

int main(int argc, char** argv) {
    Text2WavChar path[200];
    const Text2WavChar* text;
    int i;
    if (argc != 2) return 2;
    /* At most 199 characters are copied, so the terminator still fits in path[200]. The cast
       through unsigned char keeps bytes from 0x80 up from being sign-extended. */
    for (i = 0; argv[1][i] != 0 && i < 199; ++i) path[i] = (Text2WavChar)(unsigned char)argv[1][i];
    path[i] = 0;
    if (Text2Sound(Message, path) != Text2SoundOk) return 1;
    text = Sound2Text(path);
    if (text == NULL || text[0] != 'h' || text[1] != 'i' || text[2] != 0) return 1;
    puts("consumer: round trip ok");
    return 0;
}
