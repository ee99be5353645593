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
//   quorvel_receiver_sensitivity speed SNR [PHASES] [FIRST_SEED]
//       a 64-byte frame through a speed that wobbles (with flutter on top,
//       the clock off) or walks, at SNR dB, each case in PHASES phases of
//       its wobble and flutter (a walk: PHASES seeds), the noise of its
//       own seed: how many came out exactly, how many gave a wrong text
//       (and how many of those at confidence 0.5 or more), how many gave
//       nothing, and the least confidence of the exact ones.
//
// The receiver's tables in docs/receiver.md come from these.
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
constexpr double TwoPi = 6.283185307179586;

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

struct SpeedCase {
    const char* name;
    double clock;
    double wowDepth, wowHz, flutterDepth, flutterHz;
    double walkPerSecond;
};

const SpeedCase SpeedCases[] = {
    {"0.3 % at 0.3 Hz", 1.0, 0.003, 0.3, 0.0, 0.0, 0.0},
    {"0.5 % at 0.3 Hz", 1.0, 0.005, 0.3, 0.0, 0.0, 0.0},
    {"0.5 % at 1 Hz", 1.0, 0.005, 1.0, 0.0, 0.0, 0.0},
    {"0.5 % at 2 Hz", 1.0, 0.005, 2.0, 0.0, 0.0, 0.0},
    {"0.5 % at 5 Hz", 1.0, 0.005, 5.0, 0.0, 0.0, 0.0},
    {"0.5 % at 0.3 Hz, flutter 0.15 % at 10 Hz", 1.0, 0.005, 0.3, 0.0015, 10.0, 0.0},
    {"0.5 % at 1 Hz, flutter 0.15 % at 8 Hz", 1.0, 0.005, 1.0, 0.0015, 8.0, 0.0},
    {"0.5 % at 3 Hz, flutter 0.15 % at 12 Hz", 1.0, 0.005, 3.0, 0.0015, 12.0, 0.0},
    {"0.5 % at 0.3 Hz, flutter 0.15 % at 10 Hz, 1.5 % fast", 1.015, 0.005, 0.3, 0.0015, 10.0, 0.0},
    {"0.5 % at 1 Hz, flutter 0.15 % at 12 Hz, 1.5 % slow", 0.985, 0.005, 1.0, 0.0015, 12.0, 0.0},
    {"random walk 0.5 %/s, 1 % slow", 0.99, 0.0, 0.0, 0.0, 0.0, 0.005},
    {"random walk 1 %/s", 1.0, 0.0, 0.0, 0.0, 0.0, 0.01},
    {"random walk 1 %/s, 1.5 % fast", 1.015, 0.0, 0.0, 0.0, 0.0, 0.01},
};

int SpeedTable(double snrDb, int phases, uint64_t firstSeed) {
    const std::string text = "Sixty-four bytes of text, sent through a path that moves things.";
    constexpr double Amplitude = 0.3;
    std::printf("| speed (%.1f dB SNR, %d phases) | exact | wrong text (at 0.5 or more) | nothing | least confidence exact |\n",
                snrDb, phases);
    std::printf("|---|---|---|---|---|\n");
    int exactAll = 0, wrongAll = 0, sureWrongAll = 0;
    for (const SpeedCase& c : SpeedCases) {
        int exact = 0, wrong = 0, sureWrong = 0, nothing = 0;
        double least = 1.0;
        for (int k = 0; k < phases; ++k) {
            PathShape shape;
            shape.clock = c.clock;
            shape.wowDepth = c.wowDepth;
            shape.wowHz = c.wowHz;
            shape.flutterDepth = c.flutterDepth;
            shape.flutterHz = c.flutterHz;
            shape.wowPhase = TwoPi * k / phases;
            shape.flutterPhase = 1.1 * k;
            shape.walkPerSecond = c.walkPerSecond;
            shape.walkSeed = firstSeed + static_cast<uint64_t>(k);
            const Samples clean = Joined({Silence(3001), ShapedSignal(FrameOf(text), 8000, shape, Amplitude), Silence(8000)});
            const Reception heard =
                ReceiveFloat(WithNoise(clean, Amplitude, snrDb, 8000, firstSeed + static_cast<uint64_t>(k)), 8000);
            bool intact = false;
            for (const Heard& h : heard.messages) {
                if (h.text == text && heard.messages.size() == 1) {
                    intact = true;
                    if (h.fields.confidence < least) least = h.fields.confidence;
                } else if (h.text != text) {
                    ++wrong;
                    if (h.fields.confidence >= 0.5) ++sureWrong;
                }
            }
            if (intact) ++exact;
            if (heard.messages.empty()) ++nothing;
        }
        std::printf("| %s | %d | %d (%d) | %d | %.2f |\n", c.name, exact, wrong, sureWrong, nothing, exact > 0 ? least : 0.0);
        exactAll += exact;
        wrongAll += wrong;
        sureWrongAll += sureWrong;
    }
    const int cases = static_cast<int>(sizeof(SpeedCases) / sizeof(SpeedCases[0]));
    std::printf("| all | %d of %d | %d (%d) | | |\n", exactAll, cases * phases, wrongAll, sureWrongAll);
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
    if (mode == "speed" && argc > 2) {
        const double snrDb = std::atof(argv[2]);
        const int phases = argc > 3 ? std::atoi(argv[3]) : 8;
        const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 27;
        return phases > 0 ? SpeedTable(snrDb, phases, seed) : 2;
    }
    std::fprintf(stderr,
                 "usage: %s curve [FRAMES] [FIRST_SEED] | false BAUD [HOURS] [FIRST_SEED] | speed SNR [PHASES] [FIRST_SEED]\n",
                 argv[0]);
    return 2;
}
