// The lines of a settings text as the reader sees them, shared by the reading (profile.cpp) and the
// changing (profile_edit.cpp) of a text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace plat::profile_lines {

// One line of the text: [begin, end) is its content, [end, next) its line ending.
struct Line {
  std::size_t begin = 0, end = 0, next = 0;
  bool HasEnding() const { return next > end; }
};

std::vector<Line> SplitLines(std::string_view text);

enum class LineKind { Other, Blank, Comment, Header, Entry };

// What one line is, with the spans of its name and (for entries) its value in text positions.
struct Parsed {
  LineKind kind = LineKind::Other;
  std::string_view name;
  std::size_t valueBegin = 0, valueEnd = 0;
};

Parsed ParseLine(std::string_view text, const Line& line);

// Where a section lies in the split text: its header line and the lines of its body.
struct SectionSpan {
  std::size_t header = 0, bodyEnd = 0; // lines (header, bodyEnd) form the body
};

// The first section of that name at line `from` or after.
std::optional<SectionSpan> FindSection(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                                       std::size_t from = 0);

// The line of the first entry of `key` in the section.
std::optional<std::size_t> FindEntry(std::string_view text, const std::vector<Line>& lines, const SectionSpan& s,
                                     std::string_view key);

} // namespace plat::profile_lines
