#include "media/ArchiveNotice.h"

#include <algorithm>
#include <utility>

#include "ZVK/ShownText.h"
#include "media/MediaReader.h"

namespace VGM {

namespace {

// An item too long for the notice's room even alone gives way in its member's name, cut
// in the middle where it is quoted, so that what the song leaves out is read whole. It
// takes half the room, so that the songs after it may still be named, or more where the
// words beside its name need it.
std::string itemWords(const NoticeItem& item, size_t room) {
  constexpr size_t kShortestName = 24;
  if (item.words.size() <= room || item.name.empty() || room < kShortestName) return item.words;
  const size_t others = item.words.size() - std::min(item.words.size(), item.name.size());
  const size_t share = std::min(room, std::max(room / 2, others + kShortestName));
  return zelvane::fittedMessage(item.words, item.name, share);
}

// What is said of the songs that the notice has no room to name, by kind: "3 more songs
// are passed over, and 1 more song plays in part"; empty for none.
std::string moreWords(uint64_t passedOver, uint64_t inPart) {
  std::string words;
  if (passedOver > 0)
    words = passedOver == 1 ? "1 more song is passed over"
                            : std::to_string(passedOver) + " more songs are passed over";
  if (inPart > 0)
    words += (words.empty() ? "" : ", and ") +
             (inPart == 1 ? std::string("1 more song plays in part")
                          : std::to_string(inPart) + " more songs play in part");
  return words;
}

void joinSentence(std::string& text, const std::string& sentence) {
  if (!text.empty()) text += ". ";
  text += sentence;
}

// The bytes the count takes after what comes before it, its joiner with it; none when
// nothing is counted. It never shrinks as either number grows.
size_t countRoom(uint64_t passedOver, uint64_t inPart) {
  const size_t words = moreWords(passedOver, inPart).size();
  return words == 0 ? 0 : 2 + words;
}

}  // namespace

NoticeItem passedOverItem(uint64_t index, uint64_t count, std::string_view name, const std::string& reason) {
  return {"Song " + std::to_string(index + 1) + " of " + std::to_string(count) + " is passed over: " + reason, name,
          true};
}

NoticeItem inPartItem(uint64_t index, uint64_t count, std::string_view name, const std::string& notice) {
  return {"Song " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + std::string(name) + ": " +
              notice,
          name, false};
}

// Every front end shows the notice in a room of MediaReader::kMessageRoom bytes, and a
// cut there would end it mid-word, even mid-character: so it is fitted here. Each item is
// named where it fits with the count of every song after it and of those already counted,
// at its longest (the songs after it may all be counted): the count is then sure to fit,
// the last item needs room for none but those counted before it, and an item that does
// not fit leaves its room to a shorter one after it.
std::string fittedNotice(const std::string& songWords, const std::vector<NoticeItem>& items) {
  constexpr size_t kMost = MediaReader::kMessageRoom - 1;
  std::string whole = songWords;
  for (const NoticeItem& item : items) {
    if (whole.size() > kMost) break;
    joinSentence(whole, item.words);
  }
  if (whole.size() <= kMost) return whole;
  if (items.empty()) return std::string(zelvane::utf8Prefix(songWords, kMost));
  // The songs of each kind from each item on: {passed over, in part}.
  std::vector<std::pair<uint64_t, uint64_t>> from(items.size() + 1);
  for (size_t i = items.size(); i-- > 0;) {
    from[i] = from[i + 1];
    ++(items[i].passedOver ? from[i].first : from[i].second);
  }
  const size_t longestCount = countRoom(from[0].first, from[0].second);
  // The song's words are ours and short; the cut only keeps the count's room.
  std::string notice(zelvane::utf8Prefix(songWords, kMost - longestCount));
  // What an item has alone: the room beside the song's words and the count at its longest.
  const size_t alone = kMost - std::min(kMost, notice.size() + (notice.empty() ? 0 : 2) + longestCount);
  uint64_t morePassedOver = 0, moreInPart = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string words = itemWords(items[i], alone);
    const size_t after = countRoom(morePassedOver + from[i + 1].first, moreInPart + from[i + 1].second);
    if (notice.size() + (notice.empty() ? 0 : 2) + words.size() + after <= kMost)
      joinSentence(notice, words);
    else
      ++(items[i].passedOver ? morePassedOver : moreInPart);
  }
  if (morePassedOver + moreInPart > 0) joinSentence(notice, moreWords(morePassedOver, moreInPart));
  return notice;
}

}  // namespace VGM
