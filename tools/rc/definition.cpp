/*
 * Parses a module-definition file in one pass over its lines: each is cut at ';', trimmed, and
 * dispatched on its first word, compared without regard to case. The inExports flag carries state
 * between lines, so a line that opens with no keyword counts as a symbol only after EXPORTS.
 * Exports without an ordinal are remembered by index and numbered once the whole file is read. The
 * first mistake throws RcError with the file and line.
 */
#include "tools/rc/definition.h"

#include <strings.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tools/rc/diagnostic.h"

namespace rc {

namespace {

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::string FirstWord(const std::string& s) { return s.substr(0, s.find_first_of(" \t")); }

bool Is(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// These lines still close an EXPORTS section, and since keywords are tested first, an export
// called DATA or CODE is taken for a statement.
bool IsIgnoredKeyword(const std::string& w) {
  for (const char* k : {"EXETYPE", "STUB", "CODE", "DATA", "HEAPSIZE", "STACKSIZE", "SEGMENTS", "PROTMODE"})
    if (Is(w, k)) return true;
  return false;
}

bool IsSymbol(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

} // namespace

ModuleDefinition ParseDefinition(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw RcError(path, 0, "cannot read the module-definition file");
  ModuleDefinition def;
  bool inExports = false, named = false;
  std::set<std::uint16_t> ordinals;
  std::vector<std::size_t> unnumbered;
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    auto fail = [&](const std::string& m) { throw RcError(path, line, m); };
    std::string text = Trim(raw.substr(0, raw.find(';')));
    if (text.empty()) continue;
    std::string word = FirstWord(text);
    std::string rest = Trim(text.substr(word.size()));
    if (Is(word, "NAME") || Is(word, "LIBRARY")) {
      if (named) fail("a second NAME or LIBRARY");
      std::string n = FirstWord(rest);
      if (!IsSymbol(n)) fail("expected a module name after " + word);
      def.library = Is(word, "LIBRARY");
      def.name = n;
      named = true;
      inExports = false;
    } else if (Is(word, "DESCRIPTION")) {
      // The size test stops a lone quote, which is both front and back, from passing as a quoted
      // text.
      if (rest.size() < 2 || rest.front() != '\'' || rest.back() != '\'')
        fail("DESCRIPTION needs 'text' in single quotes");
      def.description = rest.substr(1, rest.size() - 2);
      inExports = false;
    } else if (Is(word, "EXPORTS")) {
      inExports = true;
      if (!rest.empty()) fail("exports go on the lines after EXPORTS");
    } else if (IsIgnoredKeyword(word) || Is(word, "IMPORTS")) {
      inExports = false;
    } else if (inExports) {
      Export e;
      e.symbol = word;
      if (!IsSymbol(e.symbol)) fail("\"" + e.symbol + "\" is not a symbol name");
      if (!rest.empty()) {
        if (rest[0] != '@') fail("expected @ordinal after " + e.symbol);
        std::string digits = FirstWord(Trim(rest.substr(1)));
        std::string after = Trim(Trim(rest.substr(1)).substr(digits.size()));
        // At most five digits keeps std::stoul from overflowing; 65536 passes that test and fails
        // the 0xFFFF one.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(digits) == 0 || std::stoul(digits) > 0xFFFF)
          fail("bad ordinal \"" + digits + "\"");
        // Either keyword is accepted but not kept in the Export.
        if (!after.empty() && !Is(after, "RESIDENTNAME") && !Is(after, "NONAME")) fail("unexpected \"" + after + "\"");
        e.ordinal = static_cast<std::uint16_t>(std::stoul(digits));
        if (!ordinals.insert(e.ordinal).second) fail("ordinal " + digits + " is used twice");
      } else {
        // The index this export gets from the push_back below.
        unnumbered.push_back(def.exports.size());
      }
      for (const Export& o : def.exports)
        if (o.symbol == e.symbol) fail(e.symbol + " is exported twice");
      def.exports.push_back(e);
    } else {
      fail("unknown statement \"" + word + "\"");
    }
  }
  if (!named) throw RcError(path, 1, "no NAME or LIBRARY statement");
  std::uint16_t next = 1;
  // Explicit ordinals are all known by now, so an automatic one cannot take theirs. With A, B @1,
  // C @3, D, next skips 1 and gives A 2, then skips 3 and gives D 4.
  for (std::size_t i : unnumbered) {
    while (ordinals.count(next)) ++next;
    def.exports[i].ordinal = next;
    ordinals.insert(next);
  }
  return def;
}

} // namespace rc
