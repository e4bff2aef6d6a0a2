// The help-file reader over arbitrary text, from the file as WinHelp loads it: it never reads
// outside the text, the file reads as its text parses, and what it gives back is what the viewer
// relies on (titles and paragraphs are single lines, paragraphs are not empty, every topic can be
// found by its context).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/user/dialogs/help_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so the sanitizer sees any read past the end.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // The file, written where the loader reads it. Made once; each input replaces its bytes.
  static char name[] = "/tmp/zub-helpfile-fuzz-XXXXXX"; // gone with the run
  static const std::string path = [] {
    int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(name); });
    return std::string(name);
  }();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  } else {
    std::abort();
  }
  std::optional<plat::dialogs::HelpFile> loaded = plat::dialogs::HelpFile::Load(path);
  if (!loaded) std::abort();
  if (plat::dialogs::HelpFile::Load(path + ".missing")) std::abort();
  const plat::dialogs::HelpFile& file = *loaded;
  plat::dialogs::HelpFile parsed = plat::dialogs::HelpFile::Parse(std::string_view(bytes.data(), bytes.size()));
  if (parsed.Topics().size() != file.Topics().size()) std::abort();
  for (std::size_t i = 0; i < parsed.Topics().size(); ++i)
    if (parsed.Topics()[i].title != file.Topics()[i].title ||
        parsed.Topics()[i].paragraphs != file.Topics()[i].paragraphs)
      std::abort();
  std::size_t topicLines = 0;
  for (std::size_t at = 0; at <= bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    std::string_view line(bytes.data() + at, (end == std::string::npos ? bytes.size() : end) - at);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 6) == "#topic" && (line.size() == 6 || line[6] == ' ' || line[6] == '\t')) ++topicLines;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (file.Topics().size() != topicLines) std::abort();
  for (const auto& t : file.Topics()) {
    const auto* found = file.Find(t.context);
    if (!found || found->context != t.context) std::abort();
    if (t.title.find('\n') != std::string::npos) std::abort();
    for (const std::string& p : t.paragraphs)
      if (p.empty() || p.find('\n') != std::string::npos) std::abort();
  }
  if (file.First() != (file.Topics().empty() ? nullptr : &file.Topics().front())) std::abort();
  return 0;
}
