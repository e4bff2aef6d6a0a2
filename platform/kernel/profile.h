// Settings-file text: reading and changing one entry of an INI text held in a string. The file calls
// (GetPrivateProfileString and friends) read and write whole files through these.
//
// The rules:
//  - A line ends at LF, CR LF or a lone CR. A UTF-8 byte-order mark at the very start belongs to no
//    line and is kept. Any bytes may appear (NUL bytes, very long lines, no line ending at the end).
//  - "[name]" (blanks around it allowed) starts a section; the name is what lies between "[" and the
//    first "]", trimmed. A line whose first non-blank is ";" is a comment. A line holding "=" is an
//    entry: the key is what lies before the first "=", the value what follows, both trimmed.
//    Anything else is kept and ignored. Blanks are space, tab and CR.
//  - Sections and keys match without regard to case (Windows-1252). Only the first section of a
//    name counts, and in it the first entry of a key.
//  - A change touches only the line it is about and keeps every other byte. A new entry goes after
//    the last non-blank line of its section, a new section at the end of the text; new lines take
//    the line ending of the line before them (else of the nearest line before that has one, else
//    CR LF), and a text that ended without a line ending still does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The value of `key` in `section`, trimmed; none when the section or the key is missing.
std::optional<std::string> ProfileLookup(std::string_view file, std::string_view section, std::string_view key);

// The names of the sections in file order (a name seen before is not repeated).
std::vector<std::string> ProfileSections(std::string_view file);

// The keys of `section` in file order; none when the section is missing.
std::optional<std::vector<std::string>> ProfileKeys(std::string_view file, std::string_view section);

// The text with `key` of `section` set to `value` (value nullptr: the entry removed); blanks around
// the value are not written, as they would not read back. None when the
// change cannot be written as a line of its own: a line break in any part, "]" in the section, an
// empty key, "=" in the key, or a key starting with "[" or ";".
std::optional<std::string> ProfileUpdate(std::string_view file, std::string_view section, std::string_view key,
                                         const char* value);

// The text without any section of that name (header and every line up to the next section).
std::optional<std::string> ProfileRemoveSection(std::string_view file, std::string_view section);

// A setting read as a number: its leading decimal digits (none: 0), 65535 for anything larger.
std::uint16_t ProfileNumber(std::string_view value);

// Blanks trimmed off both ends, as the reader trims names and values.
std::string_view ProfileTrim(std::string_view text);

} // namespace plat
