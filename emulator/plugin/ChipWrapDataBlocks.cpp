// The engine's data blocks as the instance receives them: what each block id is
// initialised to, and what reaches the synth and the controller for each action.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "instrument/MD_ctrl.h"
#include "instrument/PatchFiles.h"
#include "media/FileBytes.h"
#include "media/VirtualRAMFile.h"
#include "plugin/ChipWrap.h"
#include "plugin/DataBlockBytes.h"
#include "plugin/InstanceLock.h"
#include "synth/StepDataBlocks.h"
#include "synth/SynthBase.h"

namespace acme {
namespace {

using namespace blockbytes;

constexpr uint64_t kInit = OVKA_BLOCK_INIT;
constexpr uint64_t kApply = OVKA_BLOCK_APPLY;
constexpr uint64_t kApplyExtra = OVKA_BLOCK_APPLY_EXTRA;
constexpr uint64_t kSysexApplied = 0xFFFF;
constexpr int64_t kSampleApplied = -1;
constexpr uint64_t kImageKey = 2;
constexpr double kPlay = 1.0;
// The reader fits its notices to the room of the engine's media message.
static_assert(MediaReader::kMessageRoom == kOvkaMediaMessageCapacity);

// The console keeps its instruments C-P in the system-exclusive block, which the engine
// allocates at the size the instance announces.
static_assert(InstrumentBankBlock::kSize == kOvkaSysexBlockSize, "the engine allocates the block this size");

// The text of a block's text field, never reading past its last byte.
std::string blockText(const OvkaDataBlock* block) {
  const char* text = reinterpret_cast<const char*>(block) + kTextOffset;
  return std::string(text, strnlen(text, kMaxTextLength));
}

// Bit 0 cleared, bit 4 set: the engine reads the block as set up by the instrument.
void markReady(OvkaDataBlock* block) { block->flags = (block->flags & ~kFlagInitialised) | kFlagReady; }

bool keepsChangedFlags(uint64_t key) { return key == 0 || key == 2; }

// "The file does not exist: PATH" as the media block's answer holds it: a path is the
// user's text, shown escaped like a file's, and shortened when the answer would not fit.
std::string namingFile(const std::string& words, const std::string& path) {
  const std::string shownPath = zelvane::shownText(path);
  return zelvane::fittedMessage(words + shownPath, shownPath, kOvkaMediaMessageCapacity - 1);
}

// Extensions that the music-file reader takes: such a file that it refused is broken,
// not an instrument patch.
bool isMusicFile(const std::string& path) {
  std::string extension;
  zelvane::toLowerCase(zelvane::getFileExtension(path), extension);
  for (const char* known : {"vgm", "vgz", "gz", "vgmx", "vgx", "zip", "7z", "vgm7z", "rar", "dro", "ym", "bin"}) {
    if (extension == known) return true;
  }
  return false;
}

}  // namespace

int32_t ChipWrap::handleMessage(OvkaMessage* message, int32_t* /*value*/) {
  if (!message) return -1;
  OvkaMessage m;
  std::memcpy(&m, message, sizeof(m));
  OvkaDataBlock* block = m.block;
  if (!block) return -1;
  struct Route {
    uint32_t id;
    BlockHandler handler;
    bool needsSynth;
    bool locksItself;
  };
  static constexpr Route kRoutes[] = {
      {OVKA_BLOCK_SHARED_PARAMETERS, &ChipWrap::handleSharedParameters, true, false},
      // A matrix text and a music file are parsed without the lock, so that blocks keep
      // sounding; their handlers take it only to put in what they made, and a matrix only
      // when no block is coming to bind it.
      {OVKA_BLOCK_ROUTE_TEXT, &ChipWrap::handleRouteText, true, true},
      {OVKA_BLOCK_SYSEX, &ChipWrap::handleSysex, false, false},
      {OVKA_BLOCK_STEP_DATA, &ChipWrap::handleStepData, true, true},
      {OVKA_BLOCK_KEYED_TEXT, &ChipWrap::handleKeyedText, false, false},
      {OVKA_BLOCK_CANVAS, &ChipWrap::handleCanvas, false, false},
      {OVKA_BLOCK_SAMPLE_DATA, &ChipWrap::handleSampleData, true, false},
      {OVKA_BLOCK_CURVE_DATA, &ChipWrap::handleCurveData, true, false},
      {OVKA_BLOCK_MEDIA, &ChipWrap::handleMedia, false, true},
  };
  const uint32_t id = block->id;
  const auto* route = std::find_if(std::begin(kRoutes), std::end(kRoutes), [id](const Route& r) { return r.id == id; });
  if (route == std::end(kRoutes)) return -1;
  if (route->needsSynth && !synth_) return -1;
  if (route->locksItself) return (this->*route->handler)(block, m.key, m.action, m.extra);
  // Every other handler, the canvas one included, holds the mutex: the block's render
  // may flush screens into the canvas or read any of the others.
  InstanceLock lock(mutex_);
  return (this->*route->handler)(block, m.key, m.action, m.extra);
}

void ChipWrap::resetSharedParameters() {
  OvkaDataBlock* block = sharedBlock_;
  if (!block) return;
  std::memset(bytes(block) + kRouteListOffset, 0, kSharedSlots * sizeof(uint16_t));
  std::memset(bytes(block) + kSharedValuesOffset, 0, kSharedSlots * sizeof(float));
  write<uint32_t>(block, kRouteCountOffset, 0);
  block->flags = kSharedFlags;
}

int32_t ChipWrap::handleSharedParameters(OvkaDataBlock* block, uint64_t /*key*/, uint64_t action, int32_t /*extra*/) {
  sharedBlock_ = block;
  if (action != kInit) return 0;
  resetSharedParameters();
  block->size = kSharedSize;
  block->type = kSharedType;
  return 1;
}

int32_t ChipWrap::handleRouteText(OvkaDataBlock* block, uint64_t /*key*/, uint64_t action, int32_t /*extra*/) {
  if (action == kApply || action == kApplyExtra) {
    // Parsed, and room made for its routes, without the lock; the next block binds it.
    // Only control calls write the block.
    const std::string text = blockText(block);
    {
      std::lock_guard<std::mutex> routing(routingMutex_);
      auto handOver = std::make_unique<MatrixHandOver>();
      handOver->matrix = synth_->prepareModulationMatrix(text.c_str(), block->type);
      handOver->block = block;
      handOver->resetShared = action == kApplyExtra;
      matrices_.post(std::move(handOver));
    }
    if (action == kApplyExtra) {
      block->flags |= kFlagsChanged;
      block->size = static_cast<uint32_t>(text.size() + sizeof(OvkaDataBlock));
    }
    installUnlessBlocksCome();
    return 1;
  }
  InstanceLock lock(mutex_);
  // A matrix applied before this one is bound first.
  installWaitingMatrix();
  routeBlock_ = block;
  if (action != kInit) return 0;
  block->size = kRouteSize;
  block->type = kRouteType;
  block->flags = kRouteFlags;
  std::memset(bytes(block) + kTextOffset, 0, kTextCapacity);
  synth_->setModulationMatrix(blockText(block).c_str(), block->type);
  postBlock(sharedBlock_, 1);
  postBlock(block, 1);
  return 1;
}

void ChipWrap::installWaiting() {
  installWaitingMatrix();
  if (controller_) controller_->installImports();
  installWaitingMedia();
}

void ChipWrap::installWaitingMatrix() {
  MatrixHandOver* handOver = matrices_.take();
  if (!handOver) return;
  routeBlock_ = handOver->block;
  if (handOver->resetShared) resetSharedParameters();
  synth_->setModulationMatrix(handOver->matrix);
  postBlock(sharedBlock_, 1);
  matrices_.giveBack(handOver);
}

void ChipWrap::installWaitingMedia() {
  MediaHandOver* handOver = media_.take();
  if (!handOver) return;
  // Only a song the reader built with the file is switched to, and the reader it
  // replaces goes back in the hand-over: nothing is allocated or freed here. One without
  // a reader stops the music of a file that was refused.
  const bool refused = !handOver->reader;
  if (refused) controller_->prepareMedia(handOver->slot);
  handOver->reader = controller_->installMedia(handOver->slot, std::move(handOver->reader), handOver->stopAtSongEnd);
  if (!refused) controller_->setSetting(ChipController::kPlay, kPlay);
  media_.giveBack(handOver);
}

void ChipWrap::installUnlessBlocksCome() {
  if (!blocksComing_.load()) {
    InstanceLock lock(mutex_);
    installWaiting();
  }
  // What the blocks replaced is freed here, never by the block.
  matrices_.freeGivenBack();
  media_.freeGivenBack();
}

int32_t ChipWrap::handleSysex(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra) {
  uint64_t mode = 0;
  switch (action) {
    case kInit:
      block->id = OVKA_BLOCK_SYSEX;
      markReady(block);
      mode = 0;
      break;
    case kApply: mode = kSysexApplied; break;
    case kApplyExtra: mode = static_cast<uint64_t>(static_cast<int64_t>(extra)); break;
    default: return 0;
  }
  // The size word is left to the controller: it still says how long the engine made the
  // block, so that a block too short for what the controller keeps there is refused.
  if (controller_) controller_->receiveSysex(block, key, mode);
  return 1;
}

int32_t ChipWrap::handleStepData(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t /*extra*/) {
  // A new entry of the step-block list: a matrix that waits was prepared without it.
  std::lock_guard<std::mutex> routing(routingMutex_);
  InstanceLock lock(mutex_);
  installWaitingMatrix();
  if (action == kInit) QNT::writeStepDefaults(bytes(block));
  synth_->stepBlocks.push_back({bytes(block), key, false});
  return 0;
}

int32_t ChipWrap::handleCurveData(OvkaDataBlock* block, uint64_t key, uint64_t /*action*/, int32_t /*extra*/) {
  synth_->curveBlocks.push_back({bytes(block), key, false});
  block->flags |= kFlagReady;
  return 0;
}

int32_t ChipWrap::handleKeyedText(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra) {
  OvkaDataBlock*& stored = keyedBlocks_[key];
  if (!stored) {
    stored = block;
    if (keepsChangedFlags(key)) stored->flags |= kFlagsChanged;
  }
  switch (action) {
    case kInit:
      stored->size = kKeyedSize;
      stored->type = kKeyedType;
      stored->flags |= kFlagsChanged;
      if (!keepsChangedFlags(key)) stored->flags &= ~kFlagsChanged;
      std::memset(bytes(stored) + kTextOffset, 0, kTextCapacity);
      return 1;
    case kApply:
    case kApplyExtra:
      if (!controller_) return 1;
      if (key == 0) {
        const std::string text = blockText(block);
        if (!text.empty()) controller_->receiveText(0, text.c_str());
      } else if (key == 2) {
        controller_->receiveRecord(2, stored, action, static_cast<uint64_t>(static_cast<int64_t>(extra)));
      }
      return 1;
    default: return 0;
  }
}

int32_t ChipWrap::handleCanvas(OvkaDataBlock* block, uint64_t /*key*/, uint64_t action, int32_t /*extra*/) {
  canvasBlock_ = block;
  if (action == kApply || action == kApplyExtra) return 1;
  if (action != kInit) return 0;
  std::memset(bytes(block) + kCanvasPixelsOffset, 0, kCanvasPixelBytes);
  block->flags = 0;
  block->id = OVKA_BLOCK_CANVAS;
  block->size = kCanvasSize;
  PixelCanvas& canvas = *canvas_;
  canvas.red = bytes(block) + kCanvasRedOffset;
  canvas.green = bytes(block) + kCanvasGreenOffset;
  canvas.blue = bytes(block) + kCanvasBlueOffset;
  canvas.pixels = bytes(block) + kCanvasPixelsOffset;
  canvas.paletteSize = 0;
  canvas.listener = this;
  if (controller_) controller_->attachCanvas(&canvas);
  write<uint16_t>(block, kCanvasWidthOffset, static_cast<uint16_t>(canvas.width));
  write<uint16_t>(block, kCanvasHeightOffset, static_cast<uint16_t>(canvas.height));
  return 1;
}

int32_t ChipWrap::handleSampleData(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra) {
  switch (action) {
    case kInit:
      block->id = OVKA_BLOCK_SAMPLE_DATA;
      block->size = sizeof(OvkaDataBlock);
      markReady(block);
      write<int32_t>(block, kSampleFieldA, 0);
      write<int32_t>(block, kSampleFieldB, 0);
      std::memset(bytes(block) + kSampleDataOffset, 0, kSampleDataBytes);
      if (controller_) controller_->onDataBlockAttached(bytes(block), key, 0);
      break;
    case kApply:
      if (controller_) controller_->onDataBlockAttached(bytes(block), key, kSampleApplied);
      break;
    case kApplyExtra:
      if (controller_) controller_->onDataBlockAttached(bytes(block), key, extra);
      break;
    default: break;
  }
  block->flags |= kFlagReady;
  return 0;
}

int32_t ChipWrap::handleMedia(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra) {
  // The media blocks and the picture are only ever touched by control calls: no lock.
  block->flags &= ~kFlagsChanged;
  if (key == kImageKey) {
    imageBlock_ = block;
    return 0;
  }
  if (key > kImageKey || action != kApply) return 0;
  const char* field = reinterpret_cast<const char*>(block) + kMediaPathOffset;
  const std::string path(field, strnlen(field, kMediaPathCapacity - 1));
  if (path.empty()) {
    answerFile(block, "No file was named");
    return -1;
  }
  if (!zelvane::isRegularFile(path)) {
    const char* words = zelvane::fileExists(path) ? "This is not a regular file: " : "The file does not exist: ";
    answerFile(block, namingFile(words, path));
    return -1;
  }
  return loadMediaFile(block, key, path, extra == kOvkaMediaStopAtSongEnd);
}

int32_t ChipWrap::loadMediaFile(OvkaDataBlock* block, uint64_t key, const std::string& path, bool stopAtSongEnd) {
  if (!controller_) return -1;
  std::string failure, notice;
  std::unique_ptr<MediaReader> reader = controller_->readMedia(path.c_str(), failure, notice);
  if (reader) {
    auto handOver = std::make_unique<MediaHandOver>();
    handOver->reader = std::move(reader);
    handOver->slot = key;
    handOver->stopAtSongEnd = stopAtSongEnd;
    media_.post(std::move(handOver));
    installUnlessBlocksCome();
    // The new file has no picture of its own.
    setImage(nullptr, 0);
    answerFile(block, notice);
    return 0;
  }
  // A refused file leaves no music playing, as a failed load always did: the next block
  // stops it, after any file opened before this one, so that this one has the last word.
  auto stop = std::make_unique<MediaHandOver>();
  stop->slot = key;
  media_.post(std::move(stop));
  installUnlessBlocksCome();
  bool handled = false;
  if (controller_->takesRefusedFiles()) {
    InstanceLock lock(mutex_);
    installWaitingMedia();
    controller_->handleFile(key, path.c_str(), &handled);
    if (handled) controller_->setSetting(ChipController::kPlay, kPlay);
  }
  int32_t result = -1;
  if (handled) {
    answerFile(block, "");
    result = 0;
  } else if (isMusicFile(path)) {
    answerFile(block, failure);
  } else if (importPatchFile(key, path)) {
    // The play setting is left alone: the refused file stopped the music, so there is
    // nothing it would start.
    answerFile(block, "");
    result = 0;
  } else {
    answerFile(block, fileMessage_);
  }
  // Outside the lock: readers the blocks gave back stop their workers and free their songs.
  media_.freeGivenBack();
  return result;
}

bool ChipWrap::importPatchFile(uint64_t slot, const std::string& path) {
  if (!controller_) return false;
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!zelvane::readFileCapped(path, patchfiles::kMaxFileBytes, bytes, reason)) {
    fileMessage_ = reason;
    return false;
  }
  // The controller reads the patch here and hands it to the next block: no lock.
  zelvane::NamedRAMFile file(zelvane::getFileName(path), bytes.data(), bytes.size());
  if (controller_->importFile(slot, &file)) {
    fileMessage_.clear();
    installUnlessBlocksCome();
    return true;
  }
  // A file that says what it holds (another chip's instrument) is refused with that.
  const std::string why = controller_->importRefusal();
  fileMessage_ = !why.empty() ? why
                              : namingFile("This is not a patch or music file the instrument reads: ",
                                           zelvane::getFileName(path));
  return false;
}

bool ChipWrap::openFile(int32_t slot, const char* path) {
  if (!path || !*path) {
    fileMessage_ = "No file was named";
    return false;
  }
  return importPatchFile(static_cast<uint64_t>(static_cast<uint32_t>(slot)), path);
}

void ChipWrap::answerFile(OvkaDataBlock* block, const std::string& message) {
  fileMessage_ = message;
  if (!block) return;
  char* text = reinterpret_cast<char*>(block) + kOvkaMediaMessageOffset;
  // The reader's refusals and the names above come fitted, their reason whole; anything
  // else longer than the room gives way in its middle, marked, never inside a character
  // or an escape: a front end refuses, or shows garbled, a text that is not UTF-8.
  const std::string shown = zelvane::fittedMessage(message, {}, kOvkaMediaMessageCapacity - 1);
  std::memset(text, 0, kOvkaMediaMessageCapacity);
  std::memcpy(text, shown.data(), shown.size());
}

OvkaDataBlock* ChipWrap::keyedBlock(uint64_t key) const {
  const auto found = keyedBlocks_.find(key);
  return found == keyedBlocks_.end() ? nullptr : found->second;
}

}  // namespace acme
