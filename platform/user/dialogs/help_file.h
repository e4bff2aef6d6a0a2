// HelpFile: the platform's help files, in the project's own plain-text form:
//
//   ; a comment line
//   #topic 9000 Screen-saver passwords
//   The first paragraph, on as many lines
//   as it likes.
//
//   A blank line starts the next paragraph.
//
// Text before the first "#topic" line is ignored. Topics are found by their context number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16.h"

namespace plat::dialogs {

struct HelpTopic {
  DWORD context = 0;
  std::string title;
  std::vector<std::string> paragraphs;
};

class HelpFile {
public:
  static HelpFile Parse(std::string_view text);
  // None when the file cannot be read.
  static std::optional<HelpFile> Load(const std::string& path);

  const HelpTopic* Find(DWORD context) const;
  const HelpTopic* First() const { return topics_.empty() ? nullptr : &topics_.front(); }
  const std::vector<HelpTopic>& Topics() const { return topics_; }

private:
  std::vector<HelpTopic> topics_;
};

// Where WinHelp looks for `file`: beside the program, then in the Windows directory; a name in
// another case is found too. None when it is in neither.
std::optional<std::string> LocateHelpFile(const std::string& file);

} // namespace plat::dialogs
