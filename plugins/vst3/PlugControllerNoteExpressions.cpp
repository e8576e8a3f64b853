// The per-note expressions the instrument understands, on event bus 0, channel 0.
#include <cstdio>
#include <cstdlib>

#include "PlugController.h"
#include "vst3/Strings.h"

namespace zelvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// One note-expression type as reported to the host, with default, minimum and maximum as
// normalized values.
struct ExpressionRow {
  NoteExpressionTypeID type;
  const char16_t* title;
  const char16_t* shortTitle;
  const char16_t* units;
  double defaultValue, minimum, maximum;
  int32 flags;
};

// Row order is the index the host asks for; the rows at kCustomStart and kCustomStart + 1 are
// custom types. An initializer with more rows than kNoteExpressionCount fails to compile, while
// fewer would leave zeroed rows.
constexpr ExpressionRow kExpressions[PlugController::kNoteExpressionCount] = {
    {kVolumeTypeID, u"Volume", u"Vol", u"dB", 1.0, 0.0, 1.0, 0},
    {kPanTypeID, u"Pan", u"Pan", u"", 0.5, 0.0, 1.0, NoteExpressionTypeInfo::kIsBipolar},
    {kTuningTypeID, u"Tuning", u"Tun", u"", 0.5, 0.3, 0.7, NoteExpressionTypeInfo::kIsBipolar},
    {kVibratoTypeID, u"Vibrato", u"Vib", u"", 0.0, 0.0, 1.0, 0},
    {kExpressionTypeID, u"Expression", u"Exp", u"", 0.0, 0.0, 1.0, 0},
    {kBrightnessTypeID, u"Brightness", u"Bri", u"", 0.0, 0.0, 1.0, 0},
    {kCustomStart, u"Pressure", u"Prs", u"", 0.0, 0.0, 1.0, 0},
    {kCustomStart + 1, u"Extra", u"Ext", u"", 0.0, 0.0, 1.0, 0},
};

// Only event bus 0, channel 0 has note expressions; every query below answers nothing for other
// buses or channels.
bool isExpressionChannel(int32 busIndex, int16 channel) { return busIndex == 0 && channel == 0; }

}  // namespace

int32 PlugController::getNoteExpressionCount(int32 busIndex, int16 channel) {
  return isExpressionChannel(busIndex, channel) ? kNoteExpressionCount : 0;
}

tresult PlugController::getNoteExpressionInfo(int32 busIndex, int16 channel, int32 index,
                                              NoteExpressionTypeInfo& info) {
  if (!isExpressionChannel(busIndex, channel) || index < 0 || index >= kNoteExpressionCount) return kResultFalse;
  const ExpressionRow& row = kExpressions[index];
  // Reset first, so fields not set below are zero.
  info = NoteExpressionTypeInfo{};
  info.typeId = row.type;
  copyString16(info.title, 128, row.title);
  copyString16(info.shortTitle, 128, row.shortTitle);
  copyString16(info.units, 128, row.units);
  info.unitId = -1;
  // Default, minimum and maximum come from the row; the step count of 0 makes the value
  // continuous.
  info.valueDesc = {row.defaultValue, row.minimum, row.maximum, 0};
  info.associatedParameterId = 0;
  info.flags = row.flags;
  return kResultOk;
}

tresult PlugController::getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                       NoteExpressionValue value, String128 string) {
  if (!isExpressionChannel(busIndex, channel)) return kResultFalse;
  // Display mapping: pan 0.75 shows 50.00, tuning 0.7 shows 48.00 ((0.7-0.5)*240), and any other
  // type such as volume 0.5 shows 50.00.
  double shown = value * 100.0;
  if (id == kPanTypeID) shown = (value - 0.5) * 200.0;
  if (id == kTuningTypeID) shown = (value - 0.5) * 240.0;
  char text[16];
  // The float cast rounds to float precision before two decimals are printed.
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(shown)));
  widenBytes(string, 128, text);
  return kResultOk;
}

tresult PlugController::getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                       const TChar* string, NoteExpressionValue& value) {
  if (!isExpressionChannel(busIndex, channel)) return kResultFalse;
  // A text that is not a number reads as 0.
  const double x = std::strtod(utf16ToUtf8(string).c_str(), nullptr);
  // Inverse of the display mapping: pan "-100" gives 0.0 and tuning "24" gives 0.6.
  if (id == kPanTypeID)
    value = x / 200.0 + 0.5;
  else if (id == kTuningTypeID)
    value = x / 240.0 + 0.5;
  else
    value = x / 100.0;
  return kResultOk;
}

tresult PlugController::getPhysicalUIMapping(int32 busIndex, int16 channel, PhysicalUIMapList&) {
  // The mapping list is left untouched; only the bus and channel are checked.
  return isExpressionChannel(busIndex, channel) ? kResultOk : kResultFalse;
}

}  // namespace zelvane
