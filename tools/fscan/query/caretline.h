#pragma once
// A text shown on a line of its own with a caret under one of its characters,
// as compilers point at an error: under it a line of spaces and "^", lined up
// by displayed character (a wide character takes two columns, a combining
// mark none, a tab is copied so that it spans what it spans above). A text
// too wide for a terminal line is shown around that place, with "…" where it
// is cut. Control characters are shown as their pictures (␀ to ␟, ␡), and
// units that are no character as U+FFFD, so that the text stays one line.
#include <cstddef>
#include <string>

namespace fscan {

// The widest text shown whole, in columns.
inline constexpr std::size_t kCaretLineWidth = 76;

// The two lines (UTF-8, each ended by a line feed), each after `indent`.
// `offset` is in UTF-16 units; at or past the end the caret stands after
// the last character.
std::string caretLines(const std::u16string& text, std::size_t offset, const std::string& indent = "  ");

}  // namespace fscan
