/* The receiver's public header must compile as strict C. */
#include <QuorvelText2WAV/receiver.h>

int QuorvelReceiverHeaderCheck(void);

int QuorvelReceiverHeaderCheck(void) {
    QuorvelReceivedMessage message = {0};
    QuorvelReceiverSummary summary = {0};
    return (int)(message.length + summary.messagesFound) + QuorvelReceiverOk;
}
