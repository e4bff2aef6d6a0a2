// Fuzzes the settings-file logic: any text read, any change made, and the invariants of
// tests/fixtures/kernel/profile_invariants.h kept; then the same text as a file on disk, read and
// changed through the platform's calls, and in the other things a name may stand for (no file, a
// link, a folder, a FIFO, a file too large to read, one that may not be opened, one whose size
// the system does not know, one that fails to read, one that goes or empties after a read): a file
// reads as its text when it is text and as nothing otherwise, the calls give what the text says,
// and a write stores exactly the change or nothing.
//
// An input is: one byte choosing the change (see profile_invariants.h) and the buffer size, one
// byte choosing what lies under the name, then the section, key and value, each ended by a zero
// byte, then the file's text.
#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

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

// What lies under the settings file's name: the file as users keep it (plain, read-only, a link to
// one beside it, with temporaries a killed writer left beside it), nothing yet (a missing file, a
// link to none, a folder still to be made in the user's settings or home folder, a home folder that
// is not there, an empty name: the folder itself), or what is not a settings file at all (a folder,
// a FIFO, a link loop, a file too large to read, a name below a file). Owned: another user's file,
// written by root. Busy: a plain file whose folder another writer holds locked for a moment when the
// write comes. Locked: a file of mode 000, read as an ordinary user (root without its power over
// file modes). Unsized: a link to a file whose size the system does not know (/proc/version: the
// size says 0, the read gives text), so that it grows between the size and the read. BadRead: a link
// to a file that opens but fails to read (/proc/self/mem at its start: an I/O error). Emptied,
// Removed: a plain file, emptied or removed after it was read. HomeNamed: WINDIR and
// XDG_CONFIG_HOME empty, and HOME set to the value field (unset when the key field is empty): only
// the folder is asked for, as a read or write there would touch a real home.
enum class Under {
  Plain, ReadOnly, Linked, Missing, Dangling, Folder, Fifo, Loop, TooLarge, Leftovers, NewFolder, NotDir, Home, NoHome, Owned,
  Busy, Locked, Unsized, BadRead, Emptied, Removed, NoName, HomeNamed, Count
};

bool HasText(Under u) {
  return u == Under::Plain || u == Under::ReadOnly || u == Under::Linked || u == Under::Leftovers || u == Under::Owned ||
         u == Under::Busy;
}
bool Absent(Under u) {
  return u == Under::Missing || u == Under::Dangling || u == Under::NewFolder || u == Under::Home || u == Under::NoHome ||
         u == Under::NoName;
}
// Where the settings are looked for, by WINDIR, XDG_CONFIG_HOME and HOME.
bool MovesFolder(Under u) { return u == Under::NewFolder || u == Under::NotDir || u == Under::Home || u == Under::NoHome; }

// Root's power to read and write past a file's mode, taken from this thread's effective set and
// given back: what root then may open is what the file's owner may. False when it cannot be.
bool OverrideModes(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  if (::syscall(SYS_capget, &header, caps) != 0) return false;
  const unsigned modes = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  caps[0].effective = on ? caps[0].effective | (caps[0].permitted & modes) : caps[0].effective & ~modes;
  return ::syscall(SYS_capset, &header, caps) == 0;
}

// The folder a HOME gives, as the user's settings folder: its trailing slashes dropped; none or an
// empty one is the password database's.
std::string SettingsBelow(std::string home) {
  if (home.empty()) {
    const passwd* me = ::getpwuid(::geteuid());
    home = me && me->pw_dir && me->pw_dir[0] == '/' ? me->pw_dir : "";
    if (home.empty()) return {};
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? std::string() : home) + "/.config/zub";
}

void Remove(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) ::unlink(path.c_str());
}

void MakeFile(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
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
    ::unsetenv("XDG_CONFIG_HOME");
    std::atexit([] { std::system((std::string("rm -rf ") + folder).c_str()); });
    return std::string(folder);
  }();
  const std::string ini = dir + "/control.ini", real = dir + "/real.ini", xdg = dir + "/xdg",
                    left = dir + "/.control.ini.new.Ab12Cd", home = dir + "/home", notDir = dir + "/afile";
  // Beside the leftover: names like a temporary's that are none, and a folder named like one.
  const std::string kept[] = {dir + "/.control.ini.new.Ab12C", dir + "/.control.ini.new.Ab-2Cd",
                              dir + "/.control.ini.new.Zz99Zz"};
  static constexpr short kSizes[5] = {0, 1, 2, 9, 64};
  int op = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 3;
  const short size = kSizes[input.empty() ? 0 : static_cast<unsigned char>(input[0]) / 3 % 5];
  if (!input.empty()) input.remove_prefix(1);
  const auto under = static_cast<Under>(input.empty() ? 0 : static_cast<unsigned char>(input[0]) % static_cast<int>(Under::Count));
  if (!input.empty()) input.remove_prefix(1);
  std::string section(profile_check::Field(input)), key(profile_check::Field(input)),
      value(profile_check::Field(input));
  const std::string text(input);

  for (const std::string& p : {ini, real, left, kept[0], kept[1], kept[2], xdg + "/zub/control.ini", xdg + "/zub", xdg,
                               home + "/.config/zub/control.ini", home + "/.config/zub", home + "/.config", home, notDir})
    Remove(p);
  const std::string file = under == Under::Linked || under == Under::Dangling ? real
                           : under == Under::NewFolder                       ? xdg + "/zub/control.ini"
                           : under == Under::Home || under == Under::NoHome   ? home + "/.config/zub/control.ini"
                                                                             : ini;
  switch (under) {
  case Under::Plain:
  case Under::Owned:
  case Under::Busy:
  case Under::ReadOnly:
  case Under::Locked:
  case Under::Emptied:
  case Under::Removed:
  case Under::Linked: MakeFile(file, text); break;
  case Under::Unsized:
    if (::access("/proc/self/mem", F_OK) != 0) return; // no /proc to make them with
    if (::symlink("/proc/version", ini.c_str()) != 0) std::abort();
    break;
  case Under::BadRead:
    if (::access("/proc/self/mem", F_OK) != 0) return;
    if (::symlink("/proc/self/mem", ini.c_str()) != 0) std::abort();
    break;
  case Under::Leftovers:
    MakeFile(file, text);
    MakeFile(left, "left");
    MakeFile(kept[0], "kept");
    MakeFile(kept[1], "kept");
    if (::mkdir(kept[2].c_str(), 0700) != 0) std::abort();
    break;
  case Under::Folder:
    if (::mkdir(ini.c_str(), 0700) != 0) std::abort();
    break;
  case Under::Fifo:
    if (::mkfifo(ini.c_str(), 0600) != 0) std::abort();
    break;
  case Under::Loop:
    if (::symlink("control.ini", ini.c_str()) != 0) std::abort();
    break;
  case Under::TooLarge: // sparse: one byte past what the reader reads, and no memory for it
    MakeFile(ini, "");
    if (::truncate(ini.c_str(), static_cast<off_t>(plat::kMaxProfileBytes) + 1) != 0) std::abort();
    break;
  case Under::NotDir: MakeFile(notDir, "a file"); break;
  case Under::Home:
    if (::mkdir(home.c_str(), 0700) != 0) std::abort();
    break;
  case Under::Missing:
  case Under::Dangling:
  case Under::NewFolder:
  case Under::NoName:
  case Under::NoHome: break;
  case Under::HomeNamed: {
    // A folder's name only: nothing below it is read or written.
    const std::string keptHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("WINDIR", "", 1); // empty ones count as none
    ::setenv("XDG_CONFIG_HOME", "", 1);
    if (key.empty()) ::unsetenv("HOME");
    else ::setenv("HOME", value.c_str(), 1);
    char where[128];
    const UINT got = GetWindowsDirectory(where, sizeof where);
    const std::string expected = SettingsBelow(key.empty() ? std::string() : value);
    ::setenv("WINDIR", dir.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    if (keptHome.empty()) ::unsetenv("HOME");
    else ::setenv("HOME", keptHome.c_str(), 1);
    if (expected.size() < sizeof where ? got != expected.size() || where != expected : got != expected.size() + 1)
      Broken("the settings folder is below the home folder HOME names");
    return;
  }
  case Under::Count: std::abort();
  }
  // Root keeps another user's file that user's.
  const bool otherOwner = under == Under::Owned && ::geteuid() == 0;
  if (otherOwner && ::chown(ini.c_str(), 1, 1) != 0) std::abort();
  if (under == Under::ReadOnly && ::chmod(ini.c_str(), 0444) != 0) std::abort();
  if (under == Under::Locked && ::chmod(ini.c_str(), 0) != 0) std::abort();
  if ((under == Under::Linked || under == Under::Dangling) && ::symlink("real.ini", ini.c_str()) != 0) std::abort();
  // A folder of the user's own settings, made by the first write: no WINDIR, an XDG_CONFIG_HOME
  // that does not exist yet. A name with a slash is taken as the path it is.
  // The user's home folder: made folders only below it, none when it is not there.
  static const std::string ownHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  if (MovesFolder(under)) {
    if (under == Under::NotDir) ::setenv("WINDIR", notDir.c_str(), 1);
    else ::unsetenv("WINDIR");
    if (under == Under::NewFolder) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    if (under == Under::Home || under == Under::NoHome) ::setenv("HOME", home.c_str(), 1);
  }
  const std::string nameText = under == Under::Leftovers ? ini : under == Under::NoName ? "" : std::string("control.ini");
  const char* name = nameText.c_str();
  plat::StopKernel(); // each input is a run of its own: no last good read
  const bool isText = plat::ProfileIsText(text);
  // Read as the file's owner would when root; whether the mode keeps the reader out is the system's.
  const bool asOwner = under == Under::Locked && ::geteuid() == 0 && OverrideModes(false);
  bool keptOut = false;
  if (under == Under::Locked) {
    const int probe = ::open(ini.c_str(), O_RDONLY | O_CLOEXEC);
    keptOut = probe < 0;
    if (probe >= 0) ::close(probe);
  }
  const bool hasText = HasText(under) || under == Under::Emptied || under == Under::Removed ||
                       (under == Under::Locked && !keptOut);
  // What the name stands for, as the system reads it.
  const std::string systemText = under == Under::Unsized ? ReadBack("/proc/version") : text;

  using Status = plat::ProfileRead::Status;
  plat::ProfileRead r = plat::ProfileFile(name).ReadNow();
  const Status expectedStatus = under == Under::Unsized ? Status::Read
                                : hasText               ? (isText ? Status::Read : Status::NotText)
                                : Absent(under)         ? Status::Missing
                                                        : Status::Failed;
  if (r.status != expectedStatus) Broken("a file reads as text exactly when it is text, as missing when it is not there");
  if (r.status == Status::Read && r.text != systemText) Broken("a text file reads whole");
  if (r.status == Status::Failed && r.reason.empty()) Broken("an unreadable file says why");
  if (plat::ProfileFile(nullptr).ReadNow().status != Status::Missing) Broken("no name reads as no file");
  if (under == Under::BadRead && r.reason != std::strerror(EIO)) Broken("a file that fails to read says so");
  const std::string served = under == Under::Unsized ? systemText : hasText && isText ? text : std::string();

  // The calls give what the text says, cut to their buffers.
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  short got = GetPrivateProfileString(nullptr, nullptr, "", buf, size, name);
  if (size > 0 && !WellEnded(buf, got, size)) Broken("the section list is ended by two zeros");
  got = GetPrivateProfileString(section.c_str(), nullptr, "", buf, size, name);
  if (size > 0 && !WellEnded(buf, got, size)) Broken("the key list is ended by two zeros");
  got = GetPrivateProfileString(section.c_str(), key.c_str(), "dflt", buf, size, name);
  std::optional<std::string> found = plat::ProfileLookup(served, section, key);
  std::string expected = found ? *found : "dflt";
  expected = expected.substr(0, std::strlen(expected.c_str()));
  if (size > 0 &&
      std::string(buf, static_cast<std::size_t>(got)) != expected.substr(0, static_cast<std::size_t>(size - 1)))
    Broken("a value reads as the text has it");
  UINT number = GetPrivateProfileInt(section.c_str(), key.c_str(), 7, name);
  if (number != (found ? plat::ProfileNumber(*found) : 7u)) Broken("a number reads as the text has it");
  if (under == Under::Leftovers &&
      (Exists(left) || !Exists(kept[0]) || !Exists(kept[1]) || !Exists(kept[2])))
    Broken("the first read removes a killed writer's temporary and nothing else");
  // No default, or one that is a number: the value or nothing.
  if (size > 0) {
    std::string orNothing = found ? *found : std::string();
    orNothing = orNothing.substr(0, std::strlen(orNothing.c_str()));
    for (LPCSTR none : {static_cast<LPCSTR>(nullptr), MAKEINTRESOURCE(2)}) {
      got = GetPrivateProfileString(section.c_str(), key.c_str(), none, buf, size, name);
      if (std::string(buf, static_cast<std::size_t>(got)) != orNothing.substr(0, static_cast<std::size_t>(size - 1)))
        Broken("a value reads as the text has it, with no default");
    }
  }

  // A file that goes or empties after a good read reads as that read until it is written.
  if (under == Under::Emptied || under == Under::Removed) {
    if (under == Under::Emptied ? ::truncate(file.c_str(), 0) != 0 : ::unlink(file.c_str()) != 0) std::abort();
    got = GetPrivateProfileString(section.c_str(), key.c_str(), "dflt", buf, size, name);
    if (size > 0 &&
        std::string(buf, static_cast<std::size_t>(got)) != expected.substr(0, static_cast<std::size_t>(size - 1)))
      Broken("a file that went after a read reads as that read");
    if (GetPrivateProfileInt(section.c_str(), key.c_str(), 7, name) != number) Broken("a number reads as the last read gave it");
  }
  if (asOwner && !OverrideModes(true)) std::abort();
  if (under == Under::Unsized || under == Under::BadRead) return; // files of the system's, not to be written

  // A write stores exactly the text's change, or nothing; what is not a settings file stays.
  const bool textAtWrite = HasText(under) || under == Under::Locked || under == Under::Emptied;
  const bool absentAtWrite = Absent(under) || under == Under::Removed;
  const std::string old = textAtWrite && under != Under::Emptied ? text : std::string();
  const bool oldIsText = plat::ProfileIsText(old);
  const bool readable = absentAtWrite || (textAtWrite && oldIsText);
  std::optional<std::string> change;
  if (readable)
    change = op == 2 ? plat::ProfileRemoveSection(old, section)
                     : plat::ProfileUpdate(old, section, key, op == 0 ? value.c_str() : nullptr);
  const bool stores = under != Under::ReadOnly && under != Under::Locked && under != Under::NoHome &&
                      under != Under::NoName && change && plat::ProfileIsText(*change);
  std::thread holder; // lets go soon after the write has started to wait for the lock
  if (under == Under::Busy) {
    const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0 || ::flock(held, LOCK_EX) != 0) std::abort();
    holder = std::thread([held] {
      timespec moment{0, 3 * 1000 * 1000};
      ::nanosleep(&moment, nullptr);
      ::flock(held, LOCK_UN);
      ::close(held);
    });
  }
  const BOOL ok =
      WritePrivateProfileString(section.c_str(), op == 2 ? nullptr : key.c_str(), op == 0 ? value.c_str() : nullptr, name);
  if (holder.joinable()) holder.join();
  if (under == Under::Locked && ::chmod(ini.c_str(), 0600) != 0) std::abort(); // to be read back
  char where[80];
  const UINT whereLength = GetWindowsDirectory(where, static_cast<UINT>(size));
  const std::string expectedWhere = under == Under::NotDir     ? notDir
                                    : under == Under::NewFolder ? xdg + "/zub"
                                    : under == Under::Home || under == Under::NoHome ? home + "/.config/zub"
                                                                                     : dir;
  if (whereLength != expectedWhere.size() + (static_cast<UINT>(size) <= expectedWhere.size() ? 1 : 0) ||
      (static_cast<UINT>(size) > expectedWhere.size() && where != expectedWhere))
    Broken("the settings folder is named as the environment says");
  if (MovesFolder(under)) {
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("WINDIR", dir.c_str(), 1);
    if (ownHome.empty()) ::unsetenv("HOME");
    else ::setenv("HOME", ownHome.c_str(), 1);
  }
  if (static_cast<bool>(ok) != stores) Broken("a write succeeds exactly when its change can be stored");
  if (textAtWrite || absentAtWrite) {
    if (ReadBack(file) != (stores ? *change : old)) Broken("a write stores its change and nothing else");
    if (absentAtWrite && Exists(file) != (stores && !change->empty())) Broken("a write of nothing makes no file");
  }
  struct stat st {};
  const bool there = ::lstat(ini.c_str(), &st) == 0;
  if ((under == Under::Linked || under == Under::Dangling || under == Under::Loop) && !(there && S_ISLNK(st.st_mode)))
    Broken("the link stays");
  if ((under == Under::Folder && !(there && S_ISDIR(st.st_mode))) || (under == Under::Fifo && !(there && S_ISFIFO(st.st_mode))) ||
      (under == Under::TooLarge && !(there && static_cast<std::uint64_t>(st.st_size) == plat::kMaxProfileBytes + 1)))
    Broken("what is not a settings file is left as it was");
  const plat::ProfileError why = plat::LastProfileError();
  if ((under == Under::ReadOnly || under == Under::Locked) && why != plat::ProfileError::ReadOnly)
    Broken("a read-only file is refused as such");
  if ((under == Under::Folder || under == Under::Fifo || under == Under::Loop || under == Under::NotDir ||
       under == Under::NoName) &&
      why != plat::ProfileError::NotAFile)
    Broken("a name that is not a file's is refused as such");
  if (under == Under::TooLarge && why != plat::ProfileError::ReadFailed) Broken("a file that cannot be read is not replaced");
  if (under == Under::NoHome && why != plat::ProfileError::NoHome) Broken("no folder is made where there is no home");
  if (otherOwner && stores && (::stat(ini.c_str(), &st) != 0 || st.st_uid != 1 || st.st_gid != 1))
    Broken("a file written by root keeps its owner");
  if (textAtWrite && under != Under::ReadOnly && under != Under::Locked && !oldIsText && why != plat::ProfileError::NotText)
    Broken("a file that holds no text is not made into one");
  char reason[80];
  if ((GetProfileWriteError(reason, sizeof reason) > 0) == static_cast<bool>(ok)) Broken("a refused write says why, and only it");

  // Names that are resource numbers are refused: nothing read, nothing written.
  const LPCSTR number1 = MAKEINTRESOURCE(1);
  if (size > 0) {
    buf[0] = 'x';
    if (GetPrivateProfileString(number1, nullptr, "", buf, size, name) != 0 || buf[0] != '\0' ||
        GetPrivateProfileString(section.c_str(), number1, "", buf, size, name) != 0)
      Broken("a section or key that is a number reads as nothing");
  }
  if (GetPrivateProfileInt(number1, key.c_str(), 7, name) != 7 || GetPrivateProfileInt(section.c_str(), key.c_str(), 7, number1) != 7 ||
      GetPrivateProfileInt(section.c_str(), nullptr, 7, name) != 7)
    Broken("a number read with a name that is a number, or none, is the default");
  // No buffer, no file: nothing read; no buffer for the folder: the size it needs.
  buf[0] = 'x';
  if (GetPrivateProfileString(section.c_str(), key.c_str(), "d", nullptr, size, name) != 0 ||
      GetPrivateProfileString(section.c_str(), key.c_str(), "d", buf, size, nullptr) != 0 ||
      (size > 0 && buf[0] != '\0') || (size == 0 && buf[0] != 'x'))
    Broken("a read with no buffer or no file gives nothing");
  if (GetWindowsDirectory(nullptr, sizeof where) != dir.size() + 1) Broken("the folder's size is told without a buffer");
  if (WritePrivateProfileString(section.c_str(), key.c_str(), number1, name) ||
      plat::LastProfileError() != plat::ProfileError::Other)
    Broken("a value that is a number is not written");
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
