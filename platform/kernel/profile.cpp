// Reading a settings text: its lines, sections and entries, and a value read as a number.
#include "platform/kernel/profile.h"

#include "platform/kernel/ansi.h"
#include "platform/kernel/profile_lines.h"

namespace plat {

namespace {

// Works on byte offsets into the caller's text. SplitLines cuts it into line ranges, ParseLine
// classifies one range at a time, and FindSection and FindEntry search by parsing lines again as
// they go. The public readers chain these steps on each call and keep no state between calls.
// Names in a parsed line are views into the text, so the text must outlive them; the results
// handed out as strings are copies.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A UTF-8 byte-order mark, which other editors put at the start of a file: it belongs to no line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

namespace profile_lines {

// Offsets count from the start of `text`, mark included, so after a byte-order mark the first line
// begins at 3. "a\r\nb" gives begin, end, next of 0, 1, 3 and then 3, 4, 4. A final line ending
// adds no empty line after it.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (pos < text.size()) {
    std::size_t at = text.find_first_of("\r\n", pos);
    Line line;
    line.begin = pos;
    if (at == std::string_view::npos) {
      line.end = line.next = text.size();
    } else {
      line.end = at;
      line.next = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
    }
    lines.push_back(line);
    pos = line.next;
  }
  return lines;
}

// The order of the tests decides: "[x]=1" is a header and ";a=b" a comment, while "[a=1" has no
// "]" and so falls through to become an entry.
Parsed ParseLine(std::string_view text, const Line& line) {
  std::string_view content = text.substr(line.begin, line.end - line.begin);
  std::string_view trimmed = ProfileTrim(content);
  Parsed p;
  if (trimmed.empty()) {
    p.kind = LineKind::Blank;
  } else if (trimmed.front() == '[' && trimmed.find(']') != std::string_view::npos) {
    p.kind = LineKind::Header;
    p.name = ProfileTrim(trimmed.substr(1, trimmed.find(']') - 1));
  } else if (trimmed.front() == ';') {
    p.kind = LineKind::Comment;
  } else if (std::size_t eq = content.find('='); eq != std::string_view::npos) {
    p.kind = LineKind::Entry;
    p.name = ProfileTrim(content.substr(0, eq));
    // Measured in the untrimmed line so that adding line.begin gives offsets into the whole text.
    // For " k = v " beginning at 10, "=" is at 3 and the value spans 15 to 16. A blank value
    // leaves both bounds equal, at the line's end.
    std::size_t vb = eq + 1, ve = content.size();
    while (vb < ve && IsBlank(content[vb])) ++vb;
    while (ve > vb && IsBlank(content[ve - 1])) --ve;
    p.valueBegin = line.begin + vb;
    p.valueEnd = line.begin + ve;
  }
  return p;
}

std::optional<SectionSpan> FindSection(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                                       std::size_t from) {
  section = ProfileTrim(section);
  for (std::size_t i = from; i < lines.size(); ++i) {
    Parsed p = ParseLine(text, lines[i]);
    if (p.kind != LineKind::Header || !AnsiEqualNoCase(p.name, section)) continue;
    // The body ends before the next header of whatever name, or at lines.size() for the last
    // section.
    std::size_t j = i + 1;
    while (j < lines.size() && ParseLine(text, lines[j]).kind != LineKind::Header) ++j;
    return SectionSpan{i, j};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindEntry(std::string_view text, const std::vector<Line>& lines, const SectionSpan& s,
                                     std::string_view key) {
  key = ProfileTrim(key);
  for (std::size_t i = s.header + 1; i < s.bodyEnd; ++i) {
    Parsed p = ParseLine(text, lines[i]);
    // The index returned counts from the start of `lines`, not from the section's header.
    if (p.kind == LineKind::Entry && AnsiEqualNoCase(p.name, key)) return i;
  }
  return std::nullopt;
}

} // namespace profile_lines

using namespace profile_lines;

std::string_view ProfileTrim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::optional<std::string> ProfileLookup(std::string_view file, std::string_view section, std::string_view key) {
  std::vector<Line> lines = SplitLines(file);
  auto s = FindSection(file, lines, section);
  if (!s) return std::nullopt;
  auto e = FindEntry(file, lines, *s, key);
  if (!e) return std::nullopt;
  Parsed p = ParseLine(file, lines[*e]);
  // A key with nothing after "=" gives an empty string, which differs from none.
  return std::string(file.substr(p.valueBegin, p.valueEnd - p.valueBegin));
}

std::vector<std::string> ProfileSections(std::string_view file) {
  std::vector<std::string> names;
  std::vector<Line> lines = SplitLines(file);
  for (const Line& line : lines) {
    Parsed p = ParseLine(file, line);
    if (p.kind != LineKind::Header) continue;
    bool seen = false;
    // Compared without case, so the first spelling met is the one listed.
    for (const std::string& n : names) seen = seen || AnsiEqualNoCase(n, p.name);
    if (!seen) names.emplace_back(p.name);
  }
  return names;
}

std::optional<std::vector<std::string>> ProfileKeys(std::string_view file, std::string_view section) {
  std::vector<Line> lines = SplitLines(file);
  auto s = FindSection(file, lines, section);
  if (!s) return std::nullopt;
  std::vector<std::string> keys;
  for (std::size_t i = s->header + 1; i < s->bodyEnd; ++i) {
    Parsed p = ParseLine(file, lines[i]);
    // Unlike section names, repeated keys are all listed; a section without entries gives an empty
    // list, not none.
    if (p.kind == LineKind::Entry) keys.emplace_back(p.name);
  }
  return keys;
}

std::uint16_t ProfileNumber(std::string_view value) {
  std::uint32_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps n at 65535 or less before the next multiplication, so it
    // cannot overflow: "70000" passes 7000, reaches 70000 and returns 65535.
    if (n > 0xFFFF) return 0xFFFF;
  }
  return static_cast<std::uint16_t>(n);
}

} // namespace plat
