#include "receiver/frame_assessment.h"

#include <cmath>

#include "platform/utf8_sequence.h"
#include "receiver/portable_math.h"
#include "receiver/tuning.h"
#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {
namespace {

// Length of the well-formed UTF-8 sequence at bytes[0], or 0.
uint32_t SequenceLength(const uint8_t* b, uint32_t left) {
    char32_t code;
    return static_cast<uint32_t>(Utf8SequenceAt(b, left, code));
}

bool OnlySpaces(const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] != 0x20) return false;
    }
    return true;
}

}  // namespace

double TextLikelihood(const uint8_t* bytes, uint32_t length) {
    double likelihood = 1.0;
    bool visible = false, spaces = true;
    for (uint32_t i = 0; i < length;) {
        const uint32_t n = SequenceLength(bytes + i, length - i);
        if (n == 0) return InvalidLikelihood;
        const uint8_t c = bytes[i];
        if (n == 1 && ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)) {
            likelihood = ControlLikelihood;
        } else if (c > 0x20) {
            visible = true;
        }
        if (c != 0x20) spaces = false;
        i = i + n;
    }
    // Spaces alone a user may send; anything else with nothing visible in it
    // (control characters, or them and spaces) is no text anybody sent.
    if (spaces) return SpacesLikelihood;
    return visible ? likelihood : 0.0;
}

FrameAssessment AssessFrame(const uint8_t* payload, uint32_t length, const FrameMeasures& m) {
    FrameAssessment a{};
    const double bits = static_cast<double>(m.bits);
    const double period = (m.end - m.start) / static_cast<double>(m.slots);
    a.rateRatio = NominalPeriod / period;

    // One correlation of a tone of amplitude A over P samples has energy
    // (A P / 2)^2; white noise of variance s^2 gives it s^2 P. So the tone
    // over the noise in the whole band is 2 |R|^2 / (P N).
    const double noise = m.noiseEnergy / bits;
    const double signal = m.signalEnergy / bits - noise;
    if (signal <= 0.0) {
        a.snrDb = -HighestSnrDb;
    } else if (noise <= 0.0) {
        a.snrDb = HighestSnrDb;
    } else {
        a.snrDb = 10.0 * Log10(2.0 * signal / (period * noise));
        if (a.snrDb > HighestSnrDb) a.snrDb = HighestSnrDb;
    }
    const double amplitude = (m.spaceAmplitude + m.markAmplitude) / (2.0 * bits) * 2.0 / period;
    a.toneLevelDbfs = amplitude > 0.0 ? 20.0 * Log10(amplitude) : -HighestSnrDb;
    a.meanMargin = m.marginSum / bits;
    a.minMargin = m.minMargin;
    a.confidence = Exp(m.logIntact) * TextLikelihood(payload, length);
    const double lowest = OnlySpaces(payload, length) ? SurestSpaces : LowestConfidence;
    // Where the noise sets the other tone's energy, it is seldom quiet; tones
    // at another symbol rate leave it quiet wherever a slot holds one symbol.
    const double quiet = static_cast<double>(m.quietSlots);
    const bool noisy = a.snrDb < StraddleNoisySnrDb;
    const double mostQuiet = noisy ? MostQuietShare : MostQuietShareClear;
    const bool straddled = (a.snrDb < StraddleCheckSnrDb && quiet > mostQuiet * bits) ||
                           (noisy && quiet > SomeQuietShare * bits && a.meanMargin < StraddleMargin);
    a.report = length > 0 && a.snrDb >= LowestSnrDb && a.meanMargin >= LowestMeanMargin && a.confidence > lowest &&
               !straddled;
    a.quietShare = quiet / bits;
    const auto refuse = [&](FrameRefusal refusal, double figure, double limit) {
        a.refusal = refusal;
        a.refusalFigure = figure;
        a.refusalLimit = limit;
    };
    if (a.report) {
        refuse(FrameRefusal::None, 0.0, 0.0);
    } else if (length == 0) {
        refuse(FrameRefusal::Empty, 0.0, 1.0);
    } else if (a.snrDb < LowestSnrDb) {
        refuse(FrameRefusal::WeakTones, a.snrDb, LowestSnrDb);
    } else if (a.meanMargin < LowestMeanMargin) {
        refuse(FrameRefusal::CloseDecisions, a.meanMargin, LowestMeanMargin);
    } else if (a.confidence <= lowest) {
        refuse(FrameRefusal::Unsure, a.confidence, lowest);
    } else {
        const bool mostlyQuiet = a.snrDb < StraddleCheckSnrDb && quiet > mostQuiet * bits;
        refuse(FrameRefusal::OtherRate, a.quietShare, mostlyQuiet ? mostQuiet : SomeQuietShare);
    }
    return a;
}

}  // namespace receiver
}  // namespace quorvel
