// Changing a settings text: one entry set or removed, or a section removed, every other byte kept.
#include <algorithm>

#include "platform/kernel/ansi.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_lines.h"

namespace plat {

using namespace profile_lines;

namespace {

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

} // namespace plat
