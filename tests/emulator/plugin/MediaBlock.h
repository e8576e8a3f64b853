#pragma once
// The engine's media block, which names a music file for the instance to load.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/ChipWrap.h"

namespace plugin_test {

// Engine memory of the media block naming path.
inline std::vector<uint8_t> mediaBlock(const std::string& path) {
  std::vector<uint8_t> bytes(kOvkaMediaPathOffset + kOvkaMediaPathCapacity, 0);
  const uint32_t id = OVKA_BLOCK_MEDIA;
  std::memcpy(bytes.data(), &id, sizeof(id));
  std::memcpy(bytes.data() + kOvkaMediaPathOffset, path.c_str(), path.size() + 1);
  return bytes;
}

// Applies the block through the dispatcher, as the engine does; the instance's answer.
// extra: kOvkaMediaStopAtSongEnd, for the music to stop where the file's song ends.
inline int32_t applyMediaBlock(acme::ChipWrap& wrap, std::vector<uint8_t>& block, int32_t extra = 0) {
  OvkaMessage message{};
  message.block = reinterpret_cast<OvkaDataBlock*>(block.data());
  message.action = OVKA_BLOCK_APPLY;
  message.extra = extra;
  int32_t answer = -99;
  OvkaEntry* entry = wrap.entry();
  entry->dispatcher(entry, OVKA_OP_MESSAGE, &message, &answer);
  return answer;
}

// Activates the instance at a rate and block size, then names the file in its media
// block, as the engine does (with extra, as applyMediaBlock); the instance's answer to
// the block.
inline int32_t activateAndOpen(acme::ChipWrap& wrap, const std::string& path, double rate, int32_t block,
                               int32_t extra = 0) {
  const OvkaAudioConfig config = makeOvkaAudioConfig(rate, block);
  wrap.setAudioConfig(&config);
  wrap.activate(nullptr, 0, kOvkaInterfaceVersion);
  std::vector<uint8_t> media = mediaBlock(path);
  return applyMediaBlock(wrap, media, extra);
}

}  // namespace plugin_test
