/*
 * Checks FMPatch::readOPM, which finds one voice in OPM bank text by the number in its "@:"
 * header. It fills the record from that voice's CH line and from its M1, C1, M2 and C2 lines. Each
 * read works on a copy of a start record, the sentinel patch by default, so a false result can be
 * checked for leaving every cell unchanged. The tests cover field decoding, slot-mask silencing,
 * clamping, line endings, comments, keyword case, number scanning, a later line overriding an
 * earlier one, malformed texts and every truncation of a bank.
 */
#include <gtest/gtest.h>

#include <string>

#include "PatchTestSupport.h"
#include "instrument/FMPatch.h"

using patch_test::cellsOf;
using patch_test::ExactText;
using patch_test::fieldsInRange;
using patch_test::sentinelPatch;

namespace {

// The expectations read these channel numbers as follows: 6 is feedback, 5 the algorithm, 2
// tremolo, 3 vibrato, and 120 the slot mask with all four bits 8+16+32+64 set.
const std::string kChannel0 = "CH: 64 6 5 2 3 120 0\n";
// M1, C1, M2 and C2 fill operators 1-4 in that order. The numbers give attack, decay, decay2,
// release, sustain, total level, key scale, multiple and detune; the tenth is not checked, and the
// eleventh is the AM flag.
const std::string kOperators0 =
    "M1: 31 5 0 4 2 20 1 2 3 0 0\n"
    "C1: 30 6 1 5 3 0 2 4 5 0 128\n"
    "M2: 29 7 2 6 4 40 3 6 7 0 0\n"
    "C2: 28 8 3 7 5 10 0 8 1 0 0\n";

// Voice 0 in the usual layout; voice 1 a plain sine carrier.
std::string bank() {
  return "// test bank\n"
         "@:0 Bell\n"
         "LFO: 0 0 0 0 0\n" +
         kChannel0 + kOperators0 +
         "\n@:1 Sine\n"
         "LFO: 0 0 0 0 0\n"
         "CH: 64 0 7 0 0 64 0\n"
         "M1: 31 0 0 15 0 127 0 1 0 0 0\n"
         "C1: 31 0 0 15 0 127 0 1 0 0 0\n"
         "M2: 31 0 0 15 0 127 0 1 0 0 0\n"
         "C2: 31 0 0 15 0 0 0 1 0 0 0\n";
}

// result is what readOPM returned; patch is the record after the call.
struct Read {
  bool result;
  FMPatch patch;
};

// start is taken by value, so each read changes only its own copy.
Read readOPM(std::string_view text, uint32_t voice = 0, FMPatch start = sentinelPatch()) {
  ExactText exact(text);
  bool result = start.readOPM(exact.view(), voice);
  return {result, start};
}

void expectVoice0(const FMPatch& p) {
  EXPECT_EQ(p.algorithm, 5);
  EXPECT_EQ(p.feedback, 6);
  EXPECT_EQ(p.tremolo, 2);
  EXPECT_EQ(p.vibrato, 3);
  struct Op {
    int32_t attack, decay, decay2, release, sustain, level, ksr, multiple, detune, am;
  };
  // Worked decode of M1 "31 5 0 4 2 20 1 2 3 0 0": attack 31 - 31 = 0, decay 31 - 5 = 26, decay2
  // 31, release 15 - 4 = 11, sustain 15 - 2 = 13, level 127 - 20 = 107. C1's detune 5 reads as -1,
  // and its AM value 128 reads as 1.
  const Op expected[4] = {{0, 26, 31, 11, 13, 107, 1, 2, 3, 0},
                          {1, 25, 30, 10, 12, 127, 2, 4, -1, 1},
                          {2, 24, 29, 9, 11, 87, 3, 6, -3, 0},
                          {3, 23, 28, 8, 10, 117, 0, 8, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "operator " << i + 1);
    const FMOperator& op = p.operators[i];
    const Op& e = expected[i];
    EXPECT_EQ(op.attack, e.attack);
    EXPECT_EQ(op.decay, e.decay);
    EXPECT_EQ(op.decay2, e.decay2);
    EXPECT_EQ(op.release, e.release);
    EXPECT_EQ(op.sustain, e.sustain);
    EXPECT_EQ(op.level, e.level);
    EXPECT_EQ(op.keyScaleRate, e.ksr);
    EXPECT_EQ(op.multiple, e.multiple);
    EXPECT_EQ(op.detune, e.detune);
    EXPECT_EQ(op.tremoloOn, e.am);
    EXPECT_EQ(op.velocity, i == 0 ? 0 : 4) << "algorithm 5: operators 2-4 are carriers";
    EXPECT_EQ(op.keyScaleAmp, 0);
    EXPECT_EQ(op.ssgEnvelope, sentinelPatch().operators[i].ssgEnvelope) << "OPM has no SSG-EG";
  }
}

}  // namespace

TEST(OPMReader, ReadsTheRequestedVoice) {
  Read read = readOPM(bank(), 0);
  ASSERT_TRUE(read.result);
  expectVoice0(read.patch);
  EXPECT_EQ(read.patch.spare, sentinelPatch().spare);

  // Voice 1 has algorithm 7 and slot mask 64, so only operator 4 keeps a level. Its attack 31 and
  // release 15 invert to 0.
  Read second = readOPM(bank(), 1);
  ASSERT_TRUE(second.result);
  EXPECT_EQ(second.patch.algorithm, 7);
  EXPECT_EQ(second.patch.operators[0].level, 0);
  EXPECT_EQ(second.patch.operators[3].level, 127);
  EXPECT_EQ(second.patch.operators[3].attack, 0);
  EXPECT_EQ(second.patch.operators[3].release, 0);
}

TEST(OPMReader, AVoiceThatIsNotThereChangesNothing) {
  // The bank holds only voices 0 and 1, so voice 2 and voice 100 are both absent.
  for (uint32_t voice : {2u, 100u}) {
    Read read = readOPM(bank(), voice);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(cellsOf(read.patch), cellsOf(sentinelPatch()));
  }
  // A lone header, and for another voice, gives no channel line to read.
  Read onlyHeader = readOPM("@:1", 0);
  EXPECT_FALSE(onlyHeader.result);
  EXPECT_EQ(cellsOf(onlyHeader.patch), cellsOf(sentinelPatch()));
}

// Operators whose slot bit is clear are silenced (bits 8, 16, 32, 64 for operators 1-4).
TEST(OPMReader, SlotMaskSilencesTheOperatorsItLeavesOut) {
  struct Case {
    uint32_t slot;
    bool kept[4];
  };
  // Slots 0 and 7 set none of bits 8-64, so every operator is silenced; slot 120 keeps all four.
  const Case cases[] = {{8, {true, false, false, false}},  {16, {false, true, false, false}},
                        {32, {false, false, true, false}}, {64, {false, false, false, true}},
                        {120, {true, true, true, true}},   {0, {false, false, false, false}},
                        {7, {false, false, false, false}}};
  const int32_t levels[4] = {107, 127, 87, 117};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // Only the slot number changes between cases. The kept levels are kOperators0's, 127 minus
    // each total level.
    std::string text = "@:0 x\nCH: 64 6 5 2 3 " + std::to_string(c.slot) + " 0\n" + kOperators0;
    Read read = readOPM(text);
    ASSERT_TRUE(read.result);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read.patch.operators[i].level, c.kept[i] ? levels[i] : 0);
  }
}

// Channel values are clamped to their ranges, and the algorithm that picks the carriers
// is masked to 0-7 as in the binary formats.
TEST(OPMReader, ClampsChannelValuesAndMasksTheAlgorithm) {
  struct Case {
    std::string channel;
    int32_t algorithm, feedback, tremolo, vibrato;
  };
  // Worked case: algorithm 13 keeps its low three bits, 13 & 7 = 5, and 8 becomes 0. Feedback 99
  // clamps to 7, tremolo 9 to 3 and vibrato 200 to 7, and numbers wider than 32 bits still land in
  // range.
  const Case cases[] = {
      {"CH: 64 99 13 9 200 120 0", 5, 7, 3, 7},
      {"CH: 64 7 8 3 7 120 0", 0, 7, 3, 7},
      {"CH: 64 4294967295 4294967295 4294967295 99999999999999999999 120 0", 7, 7, 3, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // Starting from a zeroed record lets fieldsInRange judge every cell the reader could have
    // written.
    Read read = readOPM("@:0 x\n" + c.channel + "\n" + kOperators0, 0, FMPatch{});
    ASSERT_TRUE(read.result);
    EXPECT_EQ(read.patch.algorithm, c.algorithm);
    EXPECT_EQ(read.patch.feedback, c.feedback);
    EXPECT_EQ(read.patch.tremolo, c.tremolo);
    EXPECT_EQ(read.patch.vibrato, c.vibrato);
    EXPECT_TRUE(fieldsInRange(read.patch));
  }
}

TEST(OPMReader, HugeOperatorNumbersLandInRange) {
  const std::string big = "99999999999999999999999";
  std::string line;
  // Each operator line gets eleven numbers, each far wider than 64 bits.
  for (int k = 0; k < 11; ++k) line += " " + big;
  std::string text = "@:0 x\n" + kChannel0 + "M1:" + line + "\nC1:" + line + "\nM2:" + line +
                     "\nC2:" + line;
  Read read = readOPM(text, 0, FMPatch{});
  ASSERT_TRUE(read.result);
  EXPECT_TRUE(fieldsInRange(read.patch));
  // A nonzero AM value reads as 1, however large it is.
  EXPECT_EQ(read.patch.operators[0].tremoloOn, 1);
}

TEST(OPMReader, AcceptsEveryLineEndingAndAFinalLineWithoutOne) {
  std::string lf = bank();
  std::string crlf, cr;
  // Builds the CRLF and CR-only copies by replacing each line feed.
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  std::string voice0 = "@:0 x\n" + kChannel0 + kOperators0;
  std::string endsInDigits = voice0.substr(0, voice0.size() - 1);  // "... 1 0 0"
  for (const std::string& text : {lf, crlf, cr, endsInDigits}) {
    Read read = readOPM(text);
    ASSERT_TRUE(read.result);
    expectVoice0(read.patch);
  }
  // A channel line that ends the text is complete too.
  Read channelLast = readOPM("@:0 x\n" + kOperators0 + "CH: 64 6 5 2 3 120 0");
  ASSERT_TRUE(channelLast.result);
  expectVoice0(channelLast.patch);
}

TEST(OPMReader, KeywordsInEitherCaseAndCommentsToTheEndOfTheLine) {
  // Covers lower-case keywords, a whole-line comment that hides a CH line, and trailing comments
  // whose numbers must be ignored.
  std::string text =
      "@:0 x // comment\n"
      "lfo: 1 2 3 4 5\n"
      "// CH: 64 0 0 0 0 8 0\n"
      "ch: 64 6 5 2 3 120 0 // 9 9 9 9 9\n"
      "m1: 31 5 0 4 2 20 1 2 3 0 0\n"
      "c1: 30 6 1 5 3 0 2 4 5 0 128\n"
      "M2: 29 7 2 6 4 40 3 6 7 0 0 // trailing\n"
      "c2: 28 8 3 7 5 10 0 8 1 0 0\n";
  Read read = readOPM(text);
  ASSERT_TRUE(read.result);
  expectVoice0(read.patch);
}

TEST(OPMReader, NumbersAreDigitRunsAfterTheColon) {
  // Signs and other characters separate; text before the colon is skipped; a 12th and
  // later number changes nothing; digits in the voice name are not numbers.
  std::string text =
      "@:0 Voice 5 of 9\n"
      "CH 123 junk: 64,6,5,2,3,120,0\n"
      "M1: -31 -5 +0 4 2 20 1 2 3 0 0 77 88 99\n"
      "C1:30/6/1/5/3/0/2/4/5/0/128\n"
      "M2: 29 7 2 6 4 40 3 6 7 0 0\n"
      "C2: 28 8 3 7 5 10 0 8 1 0 0\n";
  Read read = readOPM(text);
  ASSERT_TRUE(read.result);
  expectVoice0(read.patch);

  Read byName = readOPM("@:1 Voice 0\n" + kChannel0 + kOperators0, 0);
  EXPECT_FALSE(byName.result) << "the voice number is the header's first number";
}

TEST(OPMReader, ALaterChannelLineOfTheVoiceWins) {
  // The second CH line sets algorithm 2 and feedback 1 over the first line's 5 and 6.
  Read read = readOPM("@:0 x\n" + kChannel0 + kOperators0 + "CH: 64 1 2 1 1 120 0\n");
  ASSERT_TRUE(read.result);
  EXPECT_EQ(read.patch.algorithm, 2);
  EXPECT_EQ(read.patch.feedback, 1);
}

// Texts that hold no complete channel line of voice 0 read nothing, and the record
// stays as it was, operator lines included.
TEST(OPMReader, MalformedTextsChangeNothing) {
  // In each case no CH line with seven numbers after its colon is found under an "@:0" header
  // before the next header or the end of the text.
  const std::string cases[] = {
      "",
      "@",
      "@:",
      "C",
      "LF",
      "@:0",
      "@:0\nCH",
      "@:0\nCH:",
      "@:0 x\nCH: 64 6 5 2 3 120\n" + kOperators0,        // six channel numbers
      "@:0 x\nCH 64 6 5 2 3 120 0\n" + kOperators0,       // no colon
      "@0 x\n" + kChannel0 + kOperators0,                 // header without a colon
      kChannel0 + kOperators0,                            // before any header
      kChannel0 + kOperators0 + "@:0 x\n",                // header after the lines
      "@:0 x\n" + kOperators0,                            // operators only
      "@:0 x\n@:1 y\n" + kChannel0 + kOperators0,         // lines of another voice
      "@:0 x\nC H: 64 6 5 2 3 120 0\n" + kOperators0,     // split keyword
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::Message() << '"' << text << '"');
    Read read = readOPM(text);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(cellsOf(read.patch), cellsOf(sentinelPatch()));
  }
}

TEST(OPMReader, OperatorLinesWithTooFewNumbersAreNotStored) {
  // The channel line is complete, so the read succeeds. The M1 line has only ten numbers, so
  // operator 1 keeps its sentinel values.
  Read read = readOPM("@:0 x\n" + kChannel0 + "M1: 31 5 0 4 2 20 1 2 3 0\n");
  ASSERT_TRUE(read.result);
  EXPECT_EQ(read.patch.operators[0].attack, sentinelPatch().operators[0].attack);
  EXPECT_EQ(read.patch.operators[0].multiple, sentinelPatch().operators[0].multiple);
}

// Every prefix of a bank parses without reading past its end.
TEST(OPMReader, EveryTruncationIsSafe) {
  const std::string text = bank();
  for (size_t length = 0; length <= text.size(); ++length) {
    // Every prefix, from length 0 up to the whole bank, is a view into the same buffer.
    Read read = readOPM(std::string_view(text).substr(0, length), 0, FMPatch{});
    // Prefixes that cut the channel line read false, so only successful reads are checked.
    if (read.result) {
      EXPECT_TRUE(fieldsInRange(read.patch)) << "length " << length;
    }
  }
}
