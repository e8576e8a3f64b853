// The controller's reports to the engine: parameter echoes and the values shared with
// the editor, texts and the route text, the picture of a music file, the key map, the
// output stage's gains and filters, and the canvas updates of the emulated screen.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ZVK/ShownText.h"
#include "plugin/ChipWrap.h"
#include "plugin/DataBlockBytes.h"
#include "synth/SynthBase.h"

namespace acme {
namespace {

using namespace blockbytes;

constexpr uint32_t kInstanceSettings = 256;
constexpr uint32_t kControllerSettings = 384;
constexpr uint32_t kLayers = 512;
constexpr uint32_t kInstrument = 768;
constexpr uint32_t kChips = 1024;
constexpr uint32_t kStepModulators = 1280;
constexpr uint32_t kPerBlock = 16;
constexpr int64_t kBlockFilled = 1;
constexpr int64_t kSharedValuesChanged = 2;
constexpr int64_t kCanvasAreaIndex = 44;
constexpr uint32_t kRouteDestinationBits = 0x4B000000;  // 8388608.0f
constexpr const char* kPictureName = "zvn-picture.png";

// Copies at most kMaxTextLength characters and a terminating zero into the block's text
// field; returns the number of characters stored.
size_t storeText(OvkaDataBlock* block, const char* text) {
  // A text longer than the room ends between characters (a song's title is the file's
  // text): a front end refuses, or shows garbled, a text that is not UTF-8.
  const std::string_view given(text, strnlen(text, kMaxTextLength + 1));
  const size_t length = zelvane::utf8Prefix(given, kMaxTextLength).size();
  std::memcpy(bytes(block) + kTextOffset, text, length);
  bytes(block)[kTextOffset + length] = 0;
  return length;
}

// Writes every byte to the descriptor; false on any failure.
bool writeAll(int fd, const uint8_t* data, uint64_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<uint64_t>(written);
  }
  return true;
}

}  // namespace

void ChipWrap::callHost(int32_t operation, int64_t index, void* data) {
  OvkaHost* host = fields_.host;
  if (!host) return;
  OvkaHostCallbackFn callback = nullptr;
  std::memcpy(&callback, host, sizeof(callback));
  if (callback) callback(host, operation, index, data);
}

void ChipWrap::postBlock(void* block, int64_t index) {
  if (block) callHost(OVKA_HOST_BLOCK_CHANGED, index, block);
}

void ChipWrap::queueEvent(int32_t channel, int32_t kind, int32_t index, float value) {
  OvkaEvent event{};
  event.kind = static_cast<uint32_t>(kind);
  event.index = index;
  event.value = value;
  event.channel = static_cast<uint16_t>(channel);
  pushOutputEvent(event);
}

void ChipWrap::reportByKind(uint32_t hostIndex, int32_t kind, float value) {
  if (kind == 0) {
    queueEvent(0, static_cast<int32_t>(OVKA_EVENT_PARAMETER), static_cast<int32_t>(hostIndex), value);
    return;
  }
  // The shared block has one value and one list slot per host index.
  if (!sharedBlock_ || hostIndex >= kSharedSlots) return;
  const size_t valueOffset = kSharedValuesOffset + hostIndex * sizeof(float);
  if (kind == 1) {
    if (read<float>(sharedBlock_, valueOffset) == value) return;
    write<float>(sharedBlock_, valueOffset, value);
    postBlock(sharedBlock_, kSharedValuesChanged);
  } else if (kind == 2) {
    write<uint32_t>(sharedBlock_, valueOffset, kRouteDestinationBits);
    const uint32_t count = std::min(read<uint32_t>(sharedBlock_, kRouteCountOffset), kSharedSlots);
    for (uint32_t i = 0; i < count; ++i) {
      if (read<uint16_t>(sharedBlock_, kRouteListOffset + i * sizeof(uint16_t)) == hostIndex) return;
    }
    if (count == kSharedSlots) return;
    write<uint16_t>(sharedBlock_, kRouteListOffset + count * sizeof(uint16_t), static_cast<uint16_t>(hostIndex));
    write<uint32_t>(sharedBlock_, kRouteCountOffset, count + 1);
  }
}

void ChipWrap::instanceSettingChanged(uint32_t index, float value) {
  queueEvent(0, static_cast<int32_t>(OVKA_EVENT_PARAMETER), static_cast<int32_t>((kInstanceSettings + index) & 0xFFFF),
             value);
}

void ChipWrap::chipParameterChanged(uint32_t chip, uint32_t index, int32_t kind, float value) {
  reportByKind(kChips + kPerBlock * chip + index, kind, value);
}

void ChipWrap::layerParameterChanged(uint32_t layer, uint32_t index, int32_t kind, float value) {
  reportByKind(kLayers + kPerBlock * layer + index, kind, value);
}

void ChipWrap::parameterChanged(uint32_t index, int32_t kind, float value) {
  reportByKind(kInstrument + index, kind, value);
}

void ChipWrap::controllerSettingChanged(uint32_t index, int32_t kind, float value) {
  reportByKind(kControllerSettings + index, kind, value);
}

void ChipWrap::stepParameterChanged(uint32_t slot, uint32_t index, int32_t kind, float value) {
  reportByKind(kStepModulators + kPerBlock * slot + index, kind, value);
}

void ChipWrap::parameterRangeChanged(int32_t /*zero*/, uint64_t first, uint64_t end) {
  int64_t range[2] = {static_cast<int64_t>(first + kInstrument), static_cast<int64_t>(end + kInstrument)};
  callHost(OVKA_HOST_PARAMETER_RANGE, 0, range);
}

void ChipWrap::copyIntoKeyed(uint64_t key, const char* text) {
  // Looked up, not created: this may run inside the block, which must not allocate.
  OvkaDataBlock* block = keyedBlock(key);
  if (!block || !text) return;
  storeText(block, text);
  postBlock(block, kBlockFilled);
}

void ChipWrap::setText(const char* text) { copyIntoKeyed(0, text); }

void ChipWrap::setTitle(const char* title) { copyIntoKeyed(1, title); }

void ChipWrap::setRouteText(const char** texts) {
  if (!synth_) return;
  const char* text = texts ? *texts : nullptr;
  if (!text) text = "";
  if (routeBlock_) {
    std::memset(bytes(routeBlock_) + kTextOffset, 0, kTextCapacity);
    routeBlock_->flags |= kFlagText;
  }
  resetSharedParameters();
  if (routeBlock_) {
    routeBlock_->type = kRouteType;
    const size_t stored = storeText(routeBlock_, text);
    routeBlock_->flags |= kFlagsChanged;
    // The size word counts what the engine finds in the block, not what was offered.
    routeBlock_->size = static_cast<uint32_t>(stored + sizeof(OvkaDataBlock));
  }
  // A matrix restored before this text is bound first, so that this one stays.
  installWaitingMatrix();
  synth_->setModulationMatrix(text, kRouteType);
  postBlock(routeBlock_, kBlockFilled);
  postBlock(sharedBlock_, kBlockFilled);
}

void ChipWrap::forgetImage() {
  if (imageDescriptor_ >= 0) ::close(imageDescriptor_);
  imageDescriptor_ = -1;
  imagePath_.clear();
}

void ChipWrap::setImage(const void* data, uint64_t size) {
  forgetImage();
  if (!imageBlock_) return;
  if (!data) size = 0;
  // The picture is kept in memory, in a file that no folder lists: the engine opens it
  // through this process's descriptor path while the instance holds it, and it is gone
  // with the instance however the host ends, killed or crashed.
  const int descriptor = memfd_create(kPictureName, MFD_CLOEXEC);
  if (descriptor < 0) return;
  const std::string path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(descriptor);
  if (path.size() >= kMediaPathCapacity || !writeAll(descriptor, static_cast<const uint8_t*>(data), size)) {
    ::close(descriptor);
    return;
  }
  char* field = reinterpret_cast<char*>(bytes(imageBlock_)) + kMediaPathOffset;
  std::memset(field, 0, kMediaPathCapacity);
  std::memcpy(field, path.data(), path.size());
  imageDescriptor_ = descriptor;
  imagePath_ = path;
  postBlock(imageBlock_, kBlockFilled);
}

void ChipWrap::postKeyMap(const uint8_t (&keyMap)[128]) {
  std::memcpy(keyMap_.keys, keyMap, sizeof(keyMap_.keys));
  callHost(OVKA_HOST_KEY_MAP, kOvkaKeyMapIndex, &keyMap_);
}

void ChipWrap::postDataBlock(void* block, int32_t a, int32_t b) {
  const uint64_t index = static_cast<uint64_t>(static_cast<uint32_t>(a)) | static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32;
  callHost(OVKA_HOST_BLOCK_CHANGED, static_cast<int64_t>(index), block);
}

void ChipWrap::postCanvasArea(void* area, int32_t /*a*/, int32_t /*b*/) {
  callHost(OVKA_HOST_CANVAS_AREA, kCanvasAreaIndex, area);
}

void ChipWrap::setChannelGain(uint64_t channel, int32_t divisor) {
  if (channel >= kMaxChannels) return;
  gains_[channel] = static_cast<float>(1.0 / (divisor + 1.0));
}

void ChipWrap::canvasUpdated() { postBlock(canvasBlock_, kBlockFilled); }

}  // namespace acme
