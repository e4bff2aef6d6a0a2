/*
 * Turns help text into topics in one pass over its lines, and finds the file to read. Parse
 * consumes the text line by line, Load feeds it a whole file, and LocateHelpFile yields a path
 * that can be given to Load. The file is read in binary, so Trim also drops the carriage return
 * and both line endings parse alike.
 */
#include "platform/user/dialogs/help_file.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kernel/module.h"

namespace plat::dialogs {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

HelpFile HelpFile::Parse(std::string_view text) {
  HelpFile file;
  HelpTopic* topic = nullptr;
  bool newParagraph = true;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Skipped before the blank-line test, so a comment inside a paragraph does not split it.
    if (line.substr(0, 1) == ";") continue;
    // A space, a tab or the end must follow the word, so "#topics" is ordinary text.
    if (line.substr(0, 6) == "#topic" && (line.size() == 6 || line[6] == ' ' || line[6] == '\t')) {
      std::string_view rest = Trim(line.substr(6));
      DWORD context = 0;
      std::size_t i = 0;
      // A heading without a number keeps context 0 and its whole rest becomes the title.
      for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) context = context * 10 + (rest[i] - '0');
      file.topics_.push_back(HelpTopic{context, std::string(Trim(rest.substr(i))), {}});
      // push_back may move the earlier topics, so the pointer is taken afresh each time.
      topic = &file.topics_.back();
      newParagraph = true;
      continue;
    }
    if (!topic) continue;
    if (line.empty()) {
      newParagraph = true;
      continue;
    }
    if (newParagraph || topic->paragraphs.empty()) {
      topic->paragraphs.emplace_back(line);
      newParagraph = false;
    } else {
      topic->paragraphs.back() += ' ';
      topic->paragraphs.back() += line;
    }
  }
  return file;
}

std::optional<HelpFile> HelpFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return Parse(all.str());
}

const HelpTopic* HelpFile::Find(DWORD context) const {
  for (const HelpTopic& t : topics_)
    if (t.context == context) return &t;
  return nullptr;
}

std::optional<std::string> LocateHelpFile(const std::string& file) {
  // Drops the folder part, whichever slash it uses: C:\HELP\APP.HLP becomes APP.HLP.
  std::string name = file.substr(file.find_last_of("/\\") == std::string::npos ? 0 : file.find_last_of("/\\") + 1);
  if (name.empty()) return std::nullopt;
  std::vector<std::string> folders{ProgramLibraryFolder()};
  char windows[260] = {0};
  if (GetWindowsDirectory(windows, sizeof windows) > 0) folders.emplace_back(windows);
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (const std::string& candidate : {name, Lower(name)}) {
      std::filesystem::path p = std::filesystem::path(folder) / candidate;
      std::error_code ec;
      // The error_code overload makes a missing folder count as not found instead of throwing.
      if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
  }
  return std::nullopt;
}

} // namespace plat::dialogs
