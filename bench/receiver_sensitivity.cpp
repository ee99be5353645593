// The receiver's sensitivity and its false messages, on fixed seeds:
//
//   quorvel_receiver_sensitivity curve [FRAMES] [FIRST_SEED]
//       34-byte frames in white noise from -6 to -10 dB SNR (0-4 kHz band of
//       the 8000 Hz signal): how many came out intact, how many gave a wrong
//       text, how many gave nothing, beside the share that the ideal
//       noncoherent and coherent decisions (told the timing) get through.
//   quorvel_receiver_sensitivity false BAUD [HOURS] [FIRST_SEED]
//       random 600/1200 Hz alternation at BAUD symbols a second, in runs of
//       one minute each of its own seed: the messages reported per hour.
//
// The receiver's tables in docs/receiver.md come from these two.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"

using namespace quorvel_receiver_test;

namespace {

const std::string Text32 = "Thirty-two bytes, sent as sound!";
constexpr double FrameBits = 8.0 * 34.0;
// SNR on the 0-4 kHz band is Eb/N0 times 50 / 4000.
constexpr double BandOverBitDb = 19.0309;

double NoncoherentIntact(double snrDb) {
    const double ebn0 = std::pow(10.0, (snrDb + BandOverBitDb) / 10.0);
    return std::pow(1.0 - 0.5 * std::exp(-ebn0 / 2.0), FrameBits);
}

double CoherentIntact(double snrDb) {
    const double ebn0 = std::pow(10.0, (snrDb + BandOverBitDb) / 10.0);
    const double pb = 0.5 * std::erfc(std::sqrt(ebn0) / std::sqrt(2.0));
    return std::pow(1.0 - pb, FrameBits);
}

struct Outcome {
    int intact = 0, wrong = 0, nothing = 0;
};

// The same frames as the slow tests send: an offset of the seed's own,
// noise before and after.
void SendOne(double snrDb, uint64_t seed, Outcome& outcome) {
    const double amplitude = 0.05;
    const std::size_t lead = 2000 + static_cast<std::size_t>(seed * 7919 % 4000);
    const Samples clean = Joined({Silence(lead), ModelSignal(FrameOf(Text32), 8000, 1.0, amplitude), Silence(6000)});
    const Reception heard = ReceiveFloat(WithNoise(clean, amplitude, snrDb, 8000, seed), 8000);
    bool intact = false, wrong = false;
    for (const Heard& h : heard.messages) {
        if (h.text == Text32) {
            intact = true;
        } else {
            wrong = true;
        }
    }
    outcome.intact += intact ? 1 : 0;
    outcome.wrong += wrong ? 1 : 0;
    outcome.nothing += heard.messages.empty() ? 1 : 0;
}

int Curve(int frames, uint64_t firstSeed) {
    std::printf("| SNR (0-4 kHz) | intact | wrong text | nothing | noncoherent limit | coherent limit |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (int step = 0; step <= 8; ++step) {
        const double snrDb = -6.0 - 0.5 * step;
        Outcome outcome;
        for (int i = 0; i < frames; ++i) SendOne(snrDb, firstSeed + static_cast<uint64_t>(i), outcome);
        std::printf("| %.1f dB | %.1f %% (%d) | %d | %d | %.1f %% | %.1f %% |\n", snrDb, 100.0 * outcome.intact / frames,
                    outcome.intact, outcome.wrong, outcome.nothing, 100.0 * NoncoherentIntact(snrDb),
                    100.0 * CoherentIntact(snrDb));
        std::fflush(stdout);
    }
    return 0;
}

int FalseMessages(double baud, double hours, uint64_t firstSeed) {
    const int minutes = static_cast<int>(hours * 60.0 + 0.5);
    long messages = 0;
    for (int m = 0; m < minutes; ++m) {
        const Reception heard = ReceiveFloat(AlternatingTones(8000, 60.0, baud, firstSeed + static_cast<uint64_t>(m)), 8000);
        for (const Heard& h : heard.messages) {
            std::printf("minute %d: confidence %.3f, SNR %.1f dB, %zu bytes\n", m, h.fields.confidence,
                        h.fields.snrDb, h.text.size());
        }
        messages += static_cast<long>(heard.messages.size());
    }
    std::printf("%.2f baud: %ld messages in %.1f h, %.2f an hour\n", baud, messages, minutes / 60.0,
                static_cast<double>(messages) * 60.0 / minutes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "curve") {
        const int frames = argc > 2 ? std::atoi(argv[2]) : 200;
        const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2000;
        return frames > 0 ? Curve(frames, seed) : 2;
    }
    if (mode == "false" && argc > 2) {
        const double baud = std::atof(argv[2]);
        const double hours = argc > 3 ? std::atof(argv[3]) : 2.0;
        const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1000;
        return baud > 0.0 && hours > 0.0 ? FalseMessages(baud, hours, seed) : 2;
    }
    std::fprintf(stderr, "usage: %s curve [FRAMES] [FIRST_SEED] | false BAUD [HOURS] [FIRST_SEED]\n", argv[0]);
    return 2;
}
