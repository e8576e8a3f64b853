#pragma once
// Text read from a file (an archive member's name, a tag) as it may be shown on a
// terminal, in a log or in a dialog: valid UTF-8 in which no character can act on the
// device that shows it. Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvane {

// Control characters (C0 and DEL as "\x1b", C1 as "\u009b") and bytes that are not part
// of a well-formed UTF-8 sequence ("\xff") are written escaped; everything else is kept
// as it is. A text that holds none of them comes back unchanged, so escaping twice
// changes nothing more than escaping once.
std::string shownText(std::string_view text);

// The longest start of a UTF-8 text that is at most `bytes` long and ends between two
// characters, never inside one.
std::string_view utf8Prefix(std::string_view text, size_t bytes);

}  // namespace zelvane
