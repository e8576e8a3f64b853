// The OPM text format: voices introduced by "@:n name", each with a "CH" line and one
// line per operator ("M1", "C1", "M2", "C2"), numbers after the line's colon.
#include <cstdint>

#include "instrument/FMPatch.h"
#include "instrument/FMPatchConversions.h"

namespace {

enum class Keyword { None, Header, LFO, Channel, M1, C1, M2, C2 };

constexpr int kMaxNumbers = 12;
constexpr int kChannelNumbers = 7;    // PAN FL CON AMS PMS SLOT NE
constexpr int kOperatorNumbers = 11;  // AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits beyond 32 bits hold at the largest value instead of wrapping.
uint32_t appendDigit(uint32_t number, char digit) {
  uint64_t next = uint64_t{number} * 10 + static_cast<uint64_t>(digit - '0');
  return next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
}

// The keyword starting at text[i] and its length, or None (length 1).
Keyword keywordAt(std::string_view text, size_t i, size_t& length) {
  auto at = [&](size_t k) { return i + k < text.size() ? upper(text[i + k]) : '\0'; };
  length = 2;
  switch (at(0)) {
    case '@': length = 1; return Keyword::Header;
    case 'L':
      if (at(1) == 'F' && at(2) == 'O') {
        length = 3;
        return Keyword::LFO;
      }
      break;
    case 'C':
      if (at(1) == 'H') return Keyword::Channel;
      if (at(1) == '1') return Keyword::C1;
      if (at(1) == '2') return Keyword::C2;
      break;
    case 'M':
      if (at(1) == '1') return Keyword::M1;
      if (at(1) == '2') return Keyword::M2;
      break;
    default: break;
  }
  length = 1;
  return Keyword::None;
}

// One line as the scanner has seen it so far.
struct Line {
  Keyword keyword = Keyword::None;
  bool afterColon = false;
  bool skipRest = false;
  bool inNumber = false;
  bool takingNumber = false;
  int count = 0;
  uint32_t numbers[kMaxNumbers] = {};
};

int operatorOf(Keyword keyword) {
  switch (keyword) {
    case Keyword::M1: return 0;
    case Keyword::C1: return 1;
    case Keyword::M2: return 2;
    case Keyword::C2: return 3;
    default: return -1;
  }
}

void readOperator(const uint32_t* n, FMOperator& op) {
  auto inverted = [](int64_t maximum, uint32_t value) {
    return static_cast<int32_t>((maximum - int64_t{value}) & maximum);
  };
  op.attack = inverted(31, n[0]);
  op.decay = inverted(31, n[1]);
  op.decay2 = inverted(31, n[2]);
  op.release = inverted(15, n[3]);
  op.sustain = inverted(15, n[4]);
  op.level = inverted(127, n[5]);
  op.keyScaleRate = static_cast<int32_t>(n[6] & 3);
  op.multiple = static_cast<int32_t>(n[7] & 15);
  op.detune = fmpatch::detuneFromRegister(n[8]);
  op.tremoloOn = n[10] > 127 ? 1 : 0;
}

}  // namespace

bool FMPatch::readOPM(std::string_view text, uint32_t voice) {
  FMPatch read = *this;
  bool selected = false;
  bool channelSeen = false;
  uint32_t slotMask = 0;
  Line line;

  auto endLine = [&]() {
    if (line.keyword == Keyword::Header) {
      selected = line.count >= 1 && line.numbers[0] == voice;
    } else if (selected && line.keyword == Keyword::Channel && line.count >= kChannelNumbers) {
      const uint32_t* n = line.numbers;
      read.feedback = clampToRange(kFieldFeedback, n[1]);
      read.algorithm = static_cast<int32_t>(n[2] & 7);
      read.tremolo = clampToRange(kFieldTremolo, n[3]);
      read.vibrato = clampToRange(kFieldVibrato, n[4]);
      slotMask = n[5];
      channelSeen = true;
    } else if (selected && operatorOf(line.keyword) >= 0 && line.count >= kOperatorNumbers) {
      readOperator(line.numbers, read.operators[operatorOf(line.keyword)]);
    }
    line = Line{};
  };

  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      endLine();
      continue;
    }
    if (line.skipRest) continue;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      line.skipRest = true;
      continue;
    }
    if (line.keyword == Keyword::None) {
      size_t length = 1;
      line.keyword = keywordAt(text, i, length);
      i += length - 1;
    } else if (!line.afterColon) {
      line.afterColon = c == ':';
    } else if (isDigit(c)) {
      if (!line.inNumber) {
        line.inNumber = true;
        line.takingNumber = line.count < kMaxNumbers;
        if (line.takingNumber) line.numbers[line.count++] = 0;
      }
      if (line.takingNumber)
        line.numbers[line.count - 1] = appendDigit(line.numbers[line.count - 1], c);
    } else {
      line.inNumber = false;
      // The rest of a header line is the voice's name.
      if (line.keyword == Keyword::Header && line.count >= 1) line.skipRest = true;
    }
  }
  // A last line without a line break counts like any other.
  endLine();

  if (!channelSeen) return false;
  read.applyCarrierRule();
  for (int i = 0; i < kOperators; ++i)
    if (!(slotMask & (8u << i))) read.operators[i].level = 0;
  *this = read;
  return true;
}
