#include "platform/kernel/profile.h"

#include <algorithm>

#include "platform/kernel/ansi.h"

namespace plat {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One line of the text: [begin, end) is its content, [end, next) its line ending.
struct Line {
  std::size_t begin = 0, end = 0, next = 0;
  bool HasEnding() const { return next > end; }
};

// A UTF-8 byte-order mark, which other editors put at the start of a file: it belongs to no line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

enum class LineKind { Other, Blank, Comment, Header, Entry };

// What one line is, with the spans of its name and (for entries) its value in text positions.
struct Parsed {
  LineKind kind = LineKind::Other;
  std::string_view name;
  std::size_t valueBegin = 0, valueEnd = 0;
};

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
    std::size_t vb = eq + 1, ve = content.size();
    while (vb < ve && IsBlank(content[vb])) ++vb;
    while (ve > vb && IsBlank(content[ve - 1])) --ve;
    p.valueBegin = line.begin + vb;
    p.valueEnd = line.begin + ve;
  }
  return p;
}

// Where a section lies in the split text: its header line and the lines of its body.
struct SectionSpan {
  std::size_t header = 0, bodyEnd = 0; // lines (header, bodyEnd) form the body
};

std::optional<SectionSpan> FindSection(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                                       std::size_t from = 0) {
  section = ProfileTrim(section);
  for (std::size_t i = from; i < lines.size(); ++i) {
    Parsed p = ParseLine(text, lines[i]);
    if (p.kind != LineKind::Header || !AnsiEqualNoCase(p.name, section)) continue;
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
    if (p.kind == LineKind::Entry && AnsiEqualNoCase(p.name, key)) return i;
  }
  return std::nullopt;
}

std::string_view EndingOf(std::string_view text, const Line& line) {
  return text.substr(line.end, line.next - line.end);
}

// The line ending for a new line next to line `near`: its own, else that of the nearest line
// before it that has one, else CR LF.
std::string NewLineEnding(std::string_view text, const std::vector<Line>& lines, std::size_t near) {
  for (std::size_t i = near + 1; i-- > 0;)
    if (lines[i].HasEnding()) return std::string(EndingOf(text, lines[i]));
  return "\r\n";
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Inserts `newLine` (without its ending) after line `after`, keeping an unterminated last line so.
std::string InsertAfter(std::string_view text, const std::vector<Line>& lines, std::size_t after,
                        const std::string& newLine) {
  const Line& anchor = lines[after];
  std::string eol = NewLineEnding(text, lines, after);
  std::string out(text.substr(0, anchor.next));
  if (anchor.HasEnding())
    out += newLine + eol;
  else
    out += eol + newLine; // the text ended here without a line ending and still does
  out += text.substr(anchor.next);
  return out;
}

} // namespace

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
  return std::string(file.substr(p.valueBegin, p.valueEnd - p.valueBegin));
}

std::vector<std::string> ProfileSections(std::string_view file) {
  std::vector<std::string> names;
  std::vector<Line> lines = SplitLines(file);
  for (const Line& line : lines) {
    Parsed p = ParseLine(file, line);
    if (p.kind != LineKind::Header) continue;
    bool seen = false;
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
    if (p.kind == LineKind::Entry) keys.emplace_back(p.name);
  }
  return keys;
}

std::optional<std::string> ProfileUpdate(std::string_view file, std::string_view section, std::string_view key,
                                         const char* value) {
  // A line break is refused wherever it stands, also where trimming would have dropped it.
  if (HasLineBreak(section) || HasLineBreak(key) || (value && HasLineBreak(value))) return std::nullopt;
  section = ProfileTrim(section);
  key = ProfileTrim(key);
  // Blanks around a value would not read back, so they are not written.
  std::string_view v = value ? ProfileTrim(value) : std::string_view();
  if (section.find(']') != std::string_view::npos) return std::nullopt;
  if (key.empty() || key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';')
    return std::nullopt;

  std::vector<Line> lines = SplitLines(file);
  auto s = FindSection(file, lines, section);
  std::optional<std::size_t> e = s ? FindEntry(file, lines, *s, key) : std::nullopt;

  if (!value) { // remove the entry, and any later one of the same key that it hid
    if (!e) return std::string(file);
    std::vector<std::size_t> drop;
    for (std::size_t i = *e; i < s->bodyEnd; ++i) {
      Parsed p = ParseLine(file, lines[i]);
      if (p.kind == LineKind::Entry && AnsiEqualNoCase(p.name, key)) drop.push_back(i);
    }
    std::string out;
    std::size_t cursor = 0;
    for (std::size_t i : drop) {
      out += file.substr(cursor, lines[i].begin - cursor);
      cursor = lines[i].next;
    }
    out += file.substr(cursor);
    // The unterminated last line went: the line now last loses its ending, so the text still ends
    // without one.
    if (drop.back() == lines.size() - 1 && !lines.back().HasEnding()) {
      std::size_t kept = lines.size() - 1;
      for (auto it = drop.rbegin(); it != drop.rend() && *it == kept && kept > 0; ++it) --kept;
      bool keptExists = std::find(drop.begin(), drop.end(), kept) == drop.end();
      if (keptExists) out.resize(out.size() - (lines[kept].next - lines[kept].end));
    }
    return out;
  }

  if (e) { // replace the value in place, keeping the rest of the line
    Parsed p = ParseLine(file, lines[*e]);
    std::string out(file.substr(0, p.valueBegin));
    out += v;
    out += file.substr(p.valueEnd);
    return out;
  }

  std::string entry = std::string(key) + "=" + std::string(v);
  if (s) { // a new entry after the section's last non-blank line
    std::size_t after = s->header;
    for (std::size_t i = s->header + 1; i < s->bodyEnd; ++i)
      if (ParseLine(file, lines[i]).kind != LineKind::Blank) after = i;
    return InsertAfter(file, lines, after, entry);
  }

  // A new section at the end, after a blank line.
  std::string header = "[" + std::string(section) + "]";
  if (lines.empty()) { // nothing, or only a byte-order mark, which stays
    std::string eol = "\r\n";
    return std::string(file) + header + eol + entry + eol;
  }
  const Line& last = lines.back();
  std::string eol = NewLineEnding(file, lines, lines.size() - 1);
  std::string out(file);
  bool endsOpen = !last.HasEnding();
  if (endsOpen) out += eol;
  if (ParseLine(file, last).kind != LineKind::Blank) out += eol;
  out += header + eol + entry;
  if (!endsOpen) out += eol;
  return out;
}

std::optional<std::string> ProfileRemoveSection(std::string_view file, std::string_view section) {
  if (HasLineBreak(section)) return std::nullopt;
  std::string text(file);
  // Every section of the name goes, so no later one of the same name shows through.
  for (;;) {
    std::vector<Line> lines = SplitLines(text);
    auto s = FindSection(text, lines, section);
    if (!s) return text;
    std::size_t from = lines[s->header].begin;
    std::size_t to = s->bodyEnd < lines.size() ? lines[s->bodyEnd].begin : text.size();
    if (to == text.size() && s->header > 0 && !lines.back().HasEnding()) from = lines[s->header - 1].end;
    text.erase(from, to - from);
  }
}

std::uint16_t ProfileNumber(std::string_view value) {
  std::uint32_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > 0xFFFF) return 0xFFFF;
  }
  return static_cast<std::uint16_t>(n);
}

} // namespace plat
