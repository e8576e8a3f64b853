#pragma once
// Text read from a file (an archive member's name, a tag) or given as a file's path, as
// it may be shown on a terminal, in a log or in a dialog: valid UTF-8 in which no
// character can act on the device that shows it. Pure functions; any thread.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zelvane {

// Control characters (C0 and DEL as "\x1b", C1 as "\u009b"), the characters that break a
// line or change the direction or the width of what follows, and every other character
// that shows nothing: each format character (U+00AD, U+061C, U+200B to U+200F, U+2028 to
// U+202E, U+2060 to U+206F, U+FEFF, the tag characters U+E0020 to U+E007F, ...) and each
// default-ignorable one (Hangul fillers, variation selectors, ...), as "\u202e", or as
// "\U000e0041" beyond U+FFFF; and bytes that are not part of a well-formed UTF-8 sequence
// ("\xff") are written escaped. Everything else is kept as it is. A text that holds none
// of them comes back unchanged, so escaping twice changes nothing more than escaping once.
std::string shownText(std::string_view text);

// The longest start of a UTF-8 text that is at most `bytes` long and ends between two
// characters, never inside one.
std::string_view utf8Prefix(std::string_view text, size_t bytes);

// Whether every byte of the text belongs to a well-formed UTF-8 sequence.
bool wellFormedUTF8(std::string_view text);

// Whether the text quotes the name standing whole: not inside a longer word ("song" in
// "songs") nor inside an escape ("u202e" in "\u202e"). An empty name is quoted nowhere.
bool quotesName(std::string_view text, std::string_view name);

// A message that names something (a file, an archive member), fitted to a room of at
// most `bytes` bytes: the rest of the message, its reason above all, is kept whole, and
// the name is shortened in its middle, the cut marked "…", in its own place: where the
// message first quotes it, standing whole (its bytes inside a longer word, "song" in
// "songs", or inside an escape are no quote of it). A reason that quotes the name again
// keeps that quote whole, unless the message fits only with the name shortened alike
// wherever it is quoted. The name is given as the message shows it (escaped by
// shownText). A message that does not fit even so (the name is empty or not quoted, or
// the rest alone is too long) is itself shortened in its middle, keeping its start and
// its end. No cut falls inside a UTF-8 character or an escape ("\x1b", "\u009b").
std::string fittedMessage(std::string_view message, std::string_view name, size_t bytes);

// The same for a message that names several things (two members of an archive): each
// name gives way in its own place, apart from the places of the names before it, and the
// words between them stay. The names share the room: one shorter than an equal share
// stays whole, the longer ones are cut to that share.
std::string fittedMessageQuoting(std::string_view message, std::span<const std::string_view> names, size_t bytes);

}  // namespace zelvane
