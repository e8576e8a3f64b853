#pragma once
// The notice of a file that plays: what of its one song is not played, or of an archive
// the songs that play in part and those passed over, in song order, fitted to the room
// every front end shows it in. Pure functions; any thread but the audio thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VGM {

// One song of an archive that the notice names: one passed over, or one that plays in
// part.
struct NoticeItem {
  std::string words;
  std::string_view name;  // the member's, as the words quote it
  bool passedOver;
};

// "Song 2 of 3 is passed over: b.vgm: ...": what a musician is told of a song of an
// archive that cannot be played; the reason names the member.
NoticeItem passedOverItem(uint64_t index, uint64_t count, std::string_view name, const std::string& reason);

// "Song 2 of 3: b.vgm: Not played: ...": what is said of a song of an archive that plays
// without part of its sound.
NoticeItem inPartItem(uint64_t index, uint64_t count, std::string_view name, const std::string& notice);

// The song's words, or the items, in at most MediaReader::kMessageRoom - 1 bytes: as many
// whole items as fit, in order, each with room left for the count of the songs not named,
// then how many more there are of each kind. An item too long even alone gives way in its
// member's name. The text stays valid UTF-8 and is never cut inside an escape.
std::string fittedNotice(const std::string& songWords, const std::vector<NoticeItem>& items);

}  // namespace VGM
