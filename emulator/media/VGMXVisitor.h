#pragma once
// Builds the chips of a song from the tags the streaming XML reader reports: "Chip"
// elements with content start chips, the empty elements "W", "R", "D" and "I" are
// their events. Everything else in a VGMX file is passed over. Used by one thread.
#include <cstdint>
#include <map>

#include "media/VGMX.h"
#include "media/XMLFile.h"

namespace VGM {

class VGMXVisitor : public zelvane::XMLVisitor {
 public:
  bool startElement(const zelvane::zvnstring& name) override;
  bool emptyElement(const zelvane::zvnstring& name) override;
  bool attributes(const zelvane::XMLAttributeList& list) override;

  std::map<int32_t, VGMXChip> chips;  // by identifier, as read so far
  // Set when an accepted chip declared rate 0: its deltas could never be timed.
  bool zeroRate = false;

 private:
  enum class Mode { kNone, kChip, kEvent };

  bool takeChip(const zelvane::XMLAttributeList& list);
  bool takeEvent(const zelvane::XMLAttributeList& list);
  int32_t identifierFor(int32_t type) const;

  Mode mode_ = Mode::kNone;
  char eventKind_ = 'W';
  VGMXChip* current_ = nullptr;
  int32_t lastIdentifier_ = chip_ids::kUnknownChip;
};

}  // namespace VGM
