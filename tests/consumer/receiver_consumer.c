/* Finds one message with the installed receiver: the frame "hi" as the
 * format's tone bursts at 8000 Hz, 333 samples into the stream. */
#include <QuorvelText2WAV/receiver.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#define Lead 333
#define Frame 4
/* 333 samples of silence, 32 bits of 160 samples and one second of silence: 333 + 5120 + 8000 =
   13453. */
#define Total (Lead + Frame * 8 * 160 + 8000)

static float Samples[Total];

int main(void) {
    static const unsigned char frame[Frame] = {0x02, 'h', 'i', 0x03};
    QuorvelReceiver* receiver;
    QuorvelReceivedMessage message;
    size_t used;
    int bit, n, found = 0;
    for (bit = 0; bit < Frame * 8; ++bit) {
        /* The highest bit goes out first: 0x02 gives six 0 bits, a 1 and a 0. */
        const int one = (frame[bit / 8] >> (7 - bit % 8)) & 1;
        for (n = 0; n < 160; ++n) {
            /* 160 samples hold 12 whole periods of 600 Hz or 24 of 1200 Hz, so each burst starts
               at phase zero and joins the next without a jump. */
            Samples[Lead + bit * 160 + n] = (float)(0.5 * sin(6.283185307179586 * (one ? 1200.0 : 600.0) * n / 8000.0));
        }
    }
    if (QuorvelReceiverCreate(8000, 1, &receiver) != QuorvelReceiverOk) return 1;
    if (QuorvelReceiverPushFloat(receiver, Samples, Total, &used) != QuorvelReceiverOk || used != Total) return 1;
    if (QuorvelReceiverFlush(receiver) != QuorvelReceiverOk) return 1;
    while (QuorvelReceiverTakeMessage(receiver, &message) == 1) {
        /* A start from 331 to 335 is accepted. */
        if (message.length == 2 && memcmp(message.bytes, "hi", 2) == 0 && message.startFrame + 2 >= Lead && message.startFrame <= Lead + 2) ++found;
    }
    QuorvelReceiverDestroy(receiver);
    if (found != 1) return 1;
    puts("receiver consumer: found the message");
    return 0;
}
