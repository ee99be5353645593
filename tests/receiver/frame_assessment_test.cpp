// Frame assessment on its own, from measures made by hand: what the text
// counts for, the figures it reports, and which frames it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "receiver/frame_assessment.h"
#include "tests/test_files.h"

using namespace quorvel::receiver;

namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    double likelihood;
};

const TextCase TextCases[] = {
    {"ascii", "hello, world", 1.0},
    {"tab_and_line_ends", "a\tb\r\nc", 1.0},
    {"two_three_and_four_byte_sequences", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 1.0},
    {"spaces_alone", "   ", 1.0},
    {"lone_continuation_byte", "a\x80" "b", InvalidLikelihood},
    {"sequence_cut_short", "ab\xE2\x82", InvalidLikelihood},
    {"overlong_encoding", "\xC0\xAF", InvalidLikelihood},
    {"surrogate", "\xED\xA0\x80", InvalidLikelihood},
    {"beyond_u_10ffff", "\xF4\x90\x80\x80", InvalidLikelihood},
    {"latin_1", "caf\xE9", InvalidLikelihood},
    {"control_character_in_text", "ab\x07", ControlLikelihood},
    {"delete_in_text", "ab\x7F", ControlLikelihood},
    {"control_characters_alone", "\x01\x02", 0.0},
    {"controls_and_spaces", " \x01 ", 0.0},
};

class TextLikelihoodTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextLikelihoodTest, CountsWhatASenderSends) {
    const TextCase& c = GetParam();
    EXPECT_EQ(TextLikelihood(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size())),
              c.likelihood);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLikelihoodTest, ::testing::ValuesIn(TextCases), quorvel_test::CaseName());

// The measures of a frame of `bytes` bytes at the nominal clock whose every
// bit has the sent tone at correlation energy `signal` and the other at
// `noise` (so an SNR of 10 log10(2 (signal - noise) / (160 noise))), each
// bit right with probability `right`, every margin `margin`, and `quiet`
// of its bits quiet.
FrameMeasures Measures(uint32_t bytes, double signal, double noise, double right, double margin, double quiet) {
    FrameMeasures m{};
    m.bits = 8 * bytes;
    m.slots = m.bits;
    const double bits = m.bits;
    m.start = 1000.0;
    m.end = 1000.0 + 160.0 * bits;
    m.logIntact = bits * std::log(right);
    m.marginSum = margin * bits;
    m.minMargin = margin;
    m.signalEnergy = signal * bits;
    m.noiseEnergy = noise * bits;
    m.quietSlots = static_cast<uint32_t>(quiet * bits);
    m.spaceAmplitude = 16.0 * bits;  // |R| = A P / 2: 0.2 of full scale
    m.markAmplitude = 16.0 * bits;
    return m;
}

// Noise energy for `snrDb` at signal energy 256 (|R| = 16).
double NoiseFor(double snrDb) { return 2.0 * 256.0 / (160.0 * std::pow(10.0, snrDb / 10.0) + 2.0); }

TEST(AssessFrameTest, FiguresFromTheMeasures) {
    const std::string text = "abc";
    const FrameMeasures m = Measures(5, 256.0, NoiseFor(-5.0), 0.999, 0.9, 0.05);
    const FrameAssessment a = AssessFrame(reinterpret_cast<const uint8_t*>(text.data()), 3, m);
    EXPECT_TRUE(a.report);
    EXPECT_NEAR(a.snrDb, -5.0, 1e-9);
    EXPECT_NEAR(a.toneLevelDbfs, 20.0 * std::log10(0.2), 1e-9);
    EXPECT_NEAR(a.rateRatio, 1.0, 1e-12);
    EXPECT_NEAR(a.meanMargin, 0.9, 1e-12);
    EXPECT_NEAR(a.confidence, std::pow(0.999, 40.0), 1e-12);
}

struct ReportCase {
    const char* name;
    std::string text;
    double snrDb, right, margin, quiet;
    FrameRefusal refusal;  // None: reported
};

constexpr FrameRefusal Reported = FrameRefusal::None;

const ReportCase ReportCases[] = {
    {"clear_frame", "abc", 20.0, 1.0, 1.0, 0.0, Reported},
    {"unsure_frame", "abc", -8.0, 0.94, 0.8, 0.05, FrameRefusal::Unsure},  // confidence 0.08
    {"margins_of_noise", "abc", -8.0, 1.0, 0.35, 0.05, FrameRefusal::CloseDecisions},
    {"tones_under_the_noise", "abc", -15.0, 1.0, 0.9, 0.05, FrameRefusal::WeakTones},
    {"latin_1_clearly_decided", "caf\xE9", 20.0, 1.0, 1.0, 0.0, Reported},  // 0.3
    {"spaces_sure", "  ", 20.0, 1.0, 1.0, 0.0, Reported},
    {"spaces_unsure", "  ", -8.0, 0.995, 0.9, 0.05, FrameRefusal::Unsure},  // 0.82
    {"controls_alone", "\x01", 20.0, 1.0, 1.0, 0.0, FrameRefusal::Unsure},
    {"nothing_between", "", 20.0, 1.0, 1.0, 0.0, FrameRefusal::Empty},
    // The other tone quiet in many slots: tones at another symbol rate.
    {"quiet_other_tone_in_noise", "abc", -5.0, 1.0, 0.9, 0.35, FrameRefusal::OtherRate},
    {"quiet_other_tone_a_little_in_noise", "abc", -5.0, 1.0, 0.9, 0.25, Reported},
    {"some_quiet_and_weak_margins_in_noise", "abc", -10.0, 1.0, 0.68, 0.25, FrameRefusal::OtherRate},
    {"some_quiet_and_clear_margins_in_noise", "abc", -10.0, 1.0, 0.85, 0.25, Reported},
    {"quiet_other_tone_distortion_at_5_db", "abc", 5.0, 1.0, 0.95, 0.45, Reported},
    {"quiet_other_tone_but_one_slot_at_5_db", "abc", 5.0, 1.0, 0.95, 0.95, FrameRefusal::OtherRate},
    {"quiet_other_tone_clean_frame", "abc", 30.0, 1.0, 1.0, 0.95, Reported},
};

class AssessFrameReportsTest : public ::testing::TestWithParam<ReportCase> {};

// Each frame refused names the check that refused it, with the figure that
// check measured on the wrong side of its limit.
TEST_P(AssessFrameReportsTest, ReportsOnlyWhatPassesEveryGateAndNamesTheOneFailed) {
    const ReportCase& c = GetParam();
    const FrameMeasures m = Measures(static_cast<uint32_t>(c.text.size()) + 2, 256.0, NoiseFor(c.snrDb), c.right,
                                     c.margin, c.quiet);
    const FrameAssessment a =
        AssessFrame(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<uint32_t>(c.text.size()), m);
    EXPECT_EQ(a.report, c.refusal == Reported) << "confidence " << a.confidence << ", SNR " << a.snrDb;
    EXPECT_EQ(a.refusal, c.refusal);
    switch (c.refusal) {
        case FrameRefusal::WeakTones: EXPECT_NEAR(a.refusalFigure, c.snrDb, 1e-9); break;
        case FrameRefusal::CloseDecisions: EXPECT_NEAR(a.refusalFigure, c.margin, 1e-9); break;
        case FrameRefusal::Unsure: EXPECT_NEAR(a.refusalFigure, a.confidence, 1e-12); break;
        case FrameRefusal::OtherRate: EXPECT_NEAR(a.refusalFigure, c.quiet, 1.0 / m.bits); break;
        default: break;
    }
    if (c.refusal == FrameRefusal::CloseDecisions || c.refusal == FrameRefusal::WeakTones) {
        EXPECT_LT(a.refusalFigure, a.refusalLimit);
    } else if (c.refusal == FrameRefusal::Unsure) {
        EXPECT_LE(a.refusalFigure, a.refusalLimit);
    } else if (c.refusal == FrameRefusal::OtherRate) {
        EXPECT_GT(a.refusalFigure, a.refusalLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AssessFrameReportsTest, ::testing::ValuesIn(ReportCases), quorvel_test::CaseName());

}  // namespace
