// Fuzzes the settings-file logic: any text read, any change made, and the invariants of
// tests/fixtures/kernel/profile_invariants.h kept; then the same text as a file on disk, read and
// changed through the platform's calls: a file reads as its text when it is text and as nothing
// otherwise, the calls give what the text says, and a write stores exactly the change or nothing.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/kernel/kernel_state.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_file.h"
#include "platform/win16.h"
#include "tests/fixtures/kernel/profile_invariants.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "profile invariant broken: %s\n", what);
  std::abort();
}

std::string ReadBack(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
  }
  return bytes;
}

// A list of names as the calls give it, cut to `size`: names each ended by a zero, then one more,
// inside the buffer (the count leaves out the last zero, or both when the list was cut).
bool WellEnded(const char* buf, short got, short size) {
  if (size < 2) return got == 0;
  if (got < 0 || got >= size) return false;
  return (got + 1 < size && buf[got] == '\0' && buf[got + 1] == '\0') ||
         (got >= 1 && buf[got - 1] == '\0' && buf[got] == '\0');
}

void CheckFile(std::string_view input) {
  // In memory where there is such a folder: a write syncs the file, which a disk makes slow. Gone
  // with the run.
  static char folder[] = "/dev/shm/zub-profile-fuzz-XXXXXX";
  static const std::string dir = [] {
    if (::access("/dev/shm", W_OK) != 0)
      std::memcpy(folder, "/tmp/zub-profile-fuzz-XXXXXX", sizeof "/tmp/zub-profile-fuzz-XXXXXX");
    if (!::mkdtemp(folder)) std::abort();
    ::setenv("WINDIR", folder, 1);
    std::atexit([] { std::system((std::string("rm -rf ") + folder).c_str()); });
    return std::string(folder);
  }();
  const std::string ini = dir + "/control.ini";
  int op = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 3;
  const std::size_t sizes = input.empty() ? 0 : static_cast<unsigned char>(input[0]) / 3;
  if (!input.empty()) input.remove_prefix(1);
  std::string section(profile_check::Field(input)), key(profile_check::Field(input)),
      value(profile_check::Field(input));
  const std::string text(input);
  // The file as users keep it: a plain file, a read-only one, or a link to one beside it.
  enum { Plain, ReadOnly, Linked } kind = static_cast<decltype(Plain)>(sizes / 40 % 3);
  const std::string real = dir + "/real.ini", file = kind == Linked ? real : ini;
  ::unlink(ini.c_str());
  ::unlink(real.c_str());
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
  }
  if (kind == ReadOnly && ::chmod(ini.c_str(), 0444) != 0) std::abort();
  if (kind == Linked && ::symlink("real.ini", ini.c_str()) != 0) std::abort();
  plat::StopKernel(); // each input is a run of its own: no last good read
  const bool isText = plat::ProfileIsText(text);

  plat::ProfileRead r = plat::ProfileFile("control.ini").ReadNow();
  if (r.status != (isText ? plat::ProfileRead::Status::Read : plat::ProfileRead::Status::NotText))
    Broken("a file is read as text exactly when it is text");
  if (isText && r.text != text) Broken("a text file reads whole");
  const std::string served = isText ? text : std::string();

  // The calls give what the text says, cut to their buffers.
  const short size = static_cast<short>(sizes % 40);
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  short got = GetPrivateProfileString(nullptr, nullptr, "", buf, size, "control.ini");
  if (size > 0 && !WellEnded(buf, got, size)) Broken("the section list is ended by two zeros");
  got = GetPrivateProfileString(section.c_str(), nullptr, "", buf, size, "control.ini");
  if (size > 0 && !WellEnded(buf, got, size)) Broken("the key list is ended by two zeros");
  got = GetPrivateProfileString(section.c_str(), key.c_str(), "dflt", buf, size, "control.ini");
  std::optional<std::string> found = plat::ProfileLookup(served, section, key);
  std::string expected = found ? *found : "dflt";
  expected = expected.substr(0, std::strlen(expected.c_str()));
  if (size > 0 &&
      std::string(buf, static_cast<std::size_t>(got)) != expected.substr(0, static_cast<std::size_t>(size - 1)))
    Broken("a value reads as the text has it");
  UINT number = GetPrivateProfileInt(section.c_str(), key.c_str(), 7, "control.ini");
  if (number != (found ? plat::ProfileNumber(*found) : 7u)) Broken("a number reads as the text has it");

  // A write stores exactly the text's change, or nothing.
  std::optional<std::string> change;
  if (isText)
    change = op == 2 ? plat::ProfileRemoveSection(text, section)
                     : plat::ProfileUpdate(text, section, key, op == 0 ? value.c_str() : nullptr);
  const bool stores = kind != ReadOnly && change && plat::ProfileIsText(*change);
  const BOOL ok = WritePrivateProfileString(section.c_str(), op == 2 ? nullptr : key.c_str(),
                                            op == 0 ? value.c_str() : nullptr, "control.ini");
  if (static_cast<bool>(ok) != stores) Broken("a write succeeds exactly when its change can be stored");
  if (ReadBack(file) != (stores ? *change : text)) Broken("a write stores its change and nothing else");
  if (kind == ReadOnly && plat::LastProfileError() != plat::ProfileError::ReadOnly)
    Broken("a read-only file is refused as such");
  struct stat st {};
  if (kind == Linked && (::lstat(ini.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))) Broken("the link stays");
  if (!ok) {
    char reason[80];
    if (GetProfileWriteError(reason, sizeof reason) <= 0) Broken("a refused write says why");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string problem = profile_check::Check(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "profile invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  CheckFile(input);
  return 0;
}
