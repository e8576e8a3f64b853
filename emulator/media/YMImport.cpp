// Atari ST YM captures ("YM2!" to "YM6!") of the AY-3-8910: one frame of the 14 sound
// registers per tick. Only captures held alone in an archive are read: the LHA archive
// that published YM files are, or a zip, 7z or gzip one.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "ZVK/ZVNSConv.h"
#include "media/CaptureBytes.h"
#include "media/ChipIds.h"
#include "media/MetaContainer.h"
#include "media/VGMX.h"

namespace VGM {

namespace {

constexpr int kRegistersPerFrame = 14;
// A YM4 to YM6 frame holds 16 bytes: the 14 registers, then two of effect data, which
// are not played.
constexpr uint64_t kTaggedFrameBytes = 16;
constexpr int kShapeRegister = 13;
constexpr uint32_t kInterleavedAttribute = 0x01;
// Held in the shape register by every frame that leaves the envelope alone: writing the
// shape restarts the envelope, so such a frame must not write it.
constexpr uint8_t kShapeNotWritten = 0xFF;
// Each frame becomes up to 14 events of 8 bytes, seven times what it takes in the file.
// Songs longer than this (5 h 49 min at 50 frames a second) are not loaded, which keeps
// a song's events within about 110 MB however large the file.
constexpr uint64_t kMaxFrames = 1048576;

// Where the frames are and how the song loops, as the tag and header say. The captures
// come from the Atari ST: its YM2149 runs at 2 MHz and a frame lasts one 50 Hz video
// frame, unless a YM5 or YM6 header says otherwise.
struct Layout {
  uint64_t frameStart = 4;
  uint64_t frameCount = 0;
  int64_t loopFrame = -1;
  uint32_t clock = 2000000;
  uint32_t rate = 50;
  // Interleaved: all values of register 0, then all of register 1, and so on. Otherwise
  // one whole frame after another (YM5 and YM6 say which in their attributes).
  bool interleaved = true;
  zelvane::zvnstring author, comment;

  uint8_t registerValue(const uint8_t* frames, uint64_t frame, int reg) const {
    const uint64_t r = static_cast<uint64_t>(reg);
    return interleaved ? frames[r * frameCount + frame] : frames[frame * kTaggedFrameBytes + r];
  }
};

// Logs the message ("YM: what\n") and refuses the file with its middle part.
bool fail(VGMX& document, const char* message) {
  document.log += message;
  std::string what(message);
  if (what.rfind("YM: ", 0) == 0) what.erase(0, 4);
  if (!what.empty() && what.back() == '\n') what.pop_back();
  return document.refuse("The YM image is damaged: " + what);
}

// The zero-terminated text at position, which moves past its terminator; false when
// the data ends first.
bool readText(const CaptureBytes& bytes, uint64_t end, uint64_t& position, zelvane::zvnstring& text) {
  const void* terminator = position < end ? std::memchr(bytes.data + position, 0, end - position) : nullptr;
  if (!terminator) return false;
  const uint64_t length = static_cast<const uint8_t*>(terminator) - (bytes.data + position);
  text.assign(reinterpret_cast<const char*>(bytes.data + position), length);
  position += length + 1;
  return true;
}

// YM4 to YM6: the header, the digidrums (passed over), the texts, then the frames,
// all before the closing "End!". Images in published collections sometimes hold every
// frame but end with zeros, or nothing, where "End!" belongs: without the mark, the
// frames may run to the end of the data.
bool readTaggedHeader(VGMX& document, const CaptureBytes& bytes, bool ym4, Layout& layout) {
  const uint64_t headerSize = ym4 ? 28 : 34;
  const bool marked = bytes.holds(0, 4) && std::memcmp(bytes.data + bytes.size - 4, "End!", 4) == 0;
  const uint64_t end = marked ? bytes.size - 4 : bytes.size;
  if (end < headerSize) return fail(document, "YM: header cut short\n");
  layout.frameCount = bytes.bigEndian(12, 4);
  uint32_t drumCount = 0;
  uint64_t position = headerSize;
  if (ym4) {
    drumCount = bytes.bigEndian(20, 4);
    layout.loopFrame = bytes.bigEndian(24, 4);
  } else {
    drumCount = bytes.bigEndian(20, 2);
    if (const uint32_t clock = bytes.bigEndian(22, 4)) layout.clock = clock;
    layout.rate = bytes.bigEndian(26, 2);
    layout.interleaved = (bytes.bigEndian(16, 4) & kInterleavedAttribute) != 0;
    layout.loopFrame = bytes.bigEndian(28, 4);
    position += bytes.bigEndian(32, 2);
    // A rate of 0 would make every frame last forever.
    if (layout.rate == 0) return fail(document, "YM: frame rate 0\n");
  }
  for (uint32_t drum = 0; drum < drumCount; ++drum) {
    if (!bytes.holds(position, 4) || position + 4 > end) return fail(document, "YM: digidrums cut short\n");
    const uint64_t drumSize = bytes.bigEndian(position, 4);
    position += 4;
    if (drumSize > end - position) return fail(document, "YM: digidrums cut short\n");
    position += drumSize;
  }
  zelvane::zvnstring songName;
  if (!readText(bytes, end, position, songName) || !readText(bytes, end, position, layout.author) ||
      !readText(bytes, end, position, layout.comment))
    return fail(document, "YM: texts cut short\n");
  layout.frameStart = position;
  // Interleaved frames are only read up to register 13; whole frames are read at their
  // full size.
  const uint64_t frameBytes = layout.interleaved ? kRegistersPerFrame : kTaggedFrameBytes;
  if (layout.frameCount * frameBytes > end - position)
    return fail(document, "YM: frame count beyond the data\n");
  if (!marked) document.log += "YM: no \"End!\" after the frames, which are all there\n";
  return true;
}

bool readLayout(VGMX& document, const CaptureBytes& bytes, const char* tag, Layout& layout) {
  if (!std::memcmp(tag, "YM2!", 4) || !std::memcmp(tag, "YM3!", 4)) {
    layout.frameCount = (bytes.size - 4) / kRegistersPerFrame;
    return true;
  }
  if (!std::memcmp(tag, "YM3b", 4)) {
    if (!bytes.holds(0, 8)) return fail(document, "YM: loop frame cut short\n");
    layout.frameCount = (bytes.size - 8) / kRegistersPerFrame;
    layout.loopFrame = bytes.littleEndian(bytes.size - 4, 4);
    return true;
  }
  if (!std::memcmp(tag, "YM4!", 4)) return readTaggedHeader(document, bytes, true, layout);
  if (!std::memcmp(tag, "YM5!", 4) || !std::memcmp(tag, "YM6!", 4))
    return readTaggedHeader(document, bytes, false, layout);
  // Unknown (YM-Tracker, mixed formats): no frames, which leaves nothing to play.
  // The kind is the image's first four bytes, whatever they are: shown escaped.
  document.failure = "YM images of the kind \"" + zelvane::shownText(std::string_view(tag, 4)) + "\" are not played";
  return true;
}

bool importMember(VGMX& document, const CaptureBytes& bytes, const zelvane::zvnstring& path) {
  if (!bytes.holds(0, 4)) return fail(document, "YM: file too short\n");
  const char tag[5] = {char(bytes.data[0]), char(bytes.data[1]), char(bytes.data[2]),
                       char(bytes.data[3]), 0};
  Layout layout;
  if (!readLayout(document, bytes, tag, layout)) return false;
  if (layout.frameCount > kMaxFrames)
    return document.refuse("The YM song is too long: it holds " + std::to_string(layout.frameCount) +
                           " frames, and songs of more than " + std::to_string(kMaxFrames) +
                           " frames (5 h 49 min at 50 frames a second) are not loaded");

  VGMXChip chip(chip_ids::kAY8910, layout.clock, "AY-3-8910", "");
  chip.rate = layout.rate;
  document.song.author = zelvane::ZVNSConvCStringToUTF8(layout.author.c_str(), zelvane::UTF8);
  document.song.notes = zelvane::ZVNSConvCStringToUTF8(layout.comment.c_str(), zelvane::UTF8);
  document.song.game = zelvane::zvnstring(tag) + " import";
  document.song.trackTitle = zelvane::removeFileExtension(zelvane::getFileName(path));
  document.song.loaded = true;
  document.addChip(chip, true);

  VGMXChip& ay = document.song.chips[chip_ids::kAY8910];
  const uint8_t* frames = bytes.data + layout.frameStart;
  // Room for exactly the events that follow: registers 0-12 of every frame, the shapes
  // written, and the loop and end markers.
  uint64_t shapeWrites = 0;
  for (uint64_t frame = 0; frame < layout.frameCount; ++frame)
    if (layout.registerValue(frames, frame, kShapeRegister) != kShapeNotWritten) ++shapeWrites;
  const bool loopInSong = layout.loopFrame >= 0 && static_cast<uint64_t>(layout.loopFrame) < layout.frameCount;
  ay.events.reserve(ay.events.size() + layout.frameCount * (kRegistersPerFrame - 1) + shapeWrites +
                    (loopInSong ? 1 : 0) + (layout.loopFrame != -1 ? 1 : 0));
  for (uint64_t frame = 0; frame < layout.frameCount; ++frame) {
    if (static_cast<int64_t>(frame) == layout.loopFrame) {
      document.song.loopStart = layout.loopFrame;
      document.song.loopEnd = static_cast<int64_t>(layout.frameCount);
      ay.loopIndex = static_cast<int64_t>(ay.events.size());
      ay.pushEvent(0, 0, 0, 0, 'L');
    }
    for (int reg = 0; reg < kRegistersPerFrame; ++reg) {
      const uint8_t value = layout.registerValue(frames, frame, reg);
      if (reg == kShapeRegister && value == kShapeNotWritten) continue;
      ay.pushEvent(reg == 0 ? 1 : 0, value, 0, static_cast<uint8_t>(reg), 'W');
    }
  }
  if (layout.loopFrame != -1) ay.pushEvent(0, 0, 0, 0, 'E');
  return true;
}

}  // namespace

bool VGMX::importYM(const zelvane::zvnstring& path) {
  sourcePath = path;
  zelvane::MetaContainer container(path);
  if (!container.open()) {
    if (container.recognised()) return refuse("The YM file's packing is damaged: " + container.getError());
    return refuse("This YM file is not packed: YM images are read from LHA, zip, 7z or gzip packing");
  }
  if (container.entries.size() != 1)
    return refuse("The YM file's archive must hold one YM image; it holds " +
                  std::to_string(container.entries.size()) + " files");
  std::vector<uint8_t> member;
  if (!container.extract(&container.entries[0], member))
    return refuse("The YM image cannot be unpacked: " + container.getError());
  return importMember(*this, CaptureBytes{member.data(), member.size()}, path);
}

}  // namespace VGM
