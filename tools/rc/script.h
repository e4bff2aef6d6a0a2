// ResourceScript: the resources a .rc file describes, each as the bytes the module will hold.
//
//   100 ICON "zub.ico"                 the whole file, type RT_ICON
//   101 DIB "bird101.bmp"              the whole file, a type given by name
//   STRINGTABLE BEGIN 1000 "text" END  each string its own RT_STRING entry, by id
//   2000 DIALOG x, y, cx, cy           STYLE, CAPTION, FONT lines, then
//   BEGIN CONTROL "text", id, "class", style, x, y, cx, cy ... END   an RT_DIALOG template
// Files are found relative to the folder of the file that names them. Ids, numbers and styles may be
// names that a #define gave a number (see tokenizer.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct Resource {
  std::string typeName; // empty when the type is a number
  std::uint16_t typeId = 0;
  std::string name; // empty when the resource is a number
  std::uint16_t id = 0;
  std::vector<std::uint8_t> data;
};

std::vector<Resource> ParseScript(const std::string& path);

} // namespace rc
