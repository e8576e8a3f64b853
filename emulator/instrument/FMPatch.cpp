// Field-index access to the patch record, the field ranges and the carrier rule that
// every reader ends with.
#include "instrument/FMPatch.h"

#include <algorithm>
#include <cassert>

namespace {

// The operator fields in field-index order 0-15.
constexpr int32_t FMOperator::*kOperatorCells[FMPatch::kOperatorFields] = {
    &FMOperator::level,       &FMOperator::multiple,     &FMOperator::detune,
    &FMOperator::attack,      &FMOperator::decay,        &FMOperator::sustain,
    &FMOperator::decay2,      &FMOperator::release,      &FMOperator::tremoloOn,
    &FMOperator::ssgEnvelope, &FMOperator::keyScaleRate, &FMOperator::velocity,
    &FMOperator::keyScaleAmp, &FMOperator::unused13,     &FMOperator::unused14,
    &FMOperator::unused15};

struct FieldRange {
  bool limited;
  int32_t minimum;
  int32_t maximum;
};

constexpr FieldRange kOperatorRanges[FMPatch::kOperatorFields] = {
    {true, 0, 127}, {true, 0, 15}, {true, -3, 3}, {true, 0, 31},  {true, 0, 31}, {true, 0, 15},
    {true, 0, 31},  {true, 0, 15}, {true, 0, 1},  {true, 0, 8},   {true, 0, 3},  {true, 0, 7},
    {true, 0, 99},  {false, 0, 0}, {false, 0, 0}, {false, 0, 0}};

constexpr FieldRange kChannelRanges[4] = {{true, 0, 7}, {true, 0, 7}, {true, 0, 7}, {true, 0, 3}};

}  // namespace

int32_t& FMPatch::field(int index) {
  assert(index >= 0 && index < kFieldCount);
  // Operator fields: index 37 is operator 3 (37 / 16 = 2), field 37 % 16 = 5, which is sustain.
  if (index < kOperators * kOperatorFields)
    return operators[index / kOperatorFields].*kOperatorCells[index % kOperatorFields];
  switch (index) {
    case kFieldAlgorithm: return algorithm;
    case kFieldFeedback: return feedback;
    case kFieldVibrato: return vibrato;
    case kFieldTremolo: return tremolo;
    // Indices 68-71 all land here, so writing any of them overwrites the same cell.
    default: return spare;
  }
}

// Reuses the mutable lookup; the cast result is only read from, never written.
int32_t FMPatch::field(int index) const { return const_cast<FMPatch*>(this)->field(index); }

int32_t FMPatch::clampToRange(int index, int64_t value) {
  // Starts unlimited, which is what indices 68 and above (spare) keep.
  FieldRange range{false, 0, 0};
  if (index < kOperators * kOperatorFields)
    range = kOperatorRanges[index % kOperatorFields];
  else if (index < kFieldSpare)
    range = kChannelRanges[index - kFieldAlgorithm];
  // The field's own range first, inclusive at both ends: feedback 9 becomes 7, detune -5 becomes
  // -3.
  if (range.limited) value = std::clamp<int64_t>(value, range.minimum, range.maximum);
  // Then every value, limited or not, is held within int32; a limited range already lies inside
  // it, so only unlimited fields are changed here.
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Overwrites keyScaleAmp and velocity of all four operators whatever a reader set, so it must run
// after the operators are filled; e.g. algorithm 4 has mask 10 (binary 1010), making operators 2
// and 4 carriers.
void FMPatch::applyCarrierRule() {
  for (int i = 0; i < kOperators; ++i) {
    bool carrier = isCarrier(algorithm, i);
    operators[i].keyScaleAmp = 0;
    operators[i].velocity = carrier ? 4 : 0;
  }
}

void FMPatch::copyParameters(FMPatch& destination, const FMPatch& source) {
  // Goes through field() rather than copying the record, so unused[] is never copied, while the
  // operators' cells 13-15 are; indices 68-71 all read and write the same spare cell.
  for (int f = 0; f < kFieldCount; ++f) destination.field(f) = source.field(f);
}
