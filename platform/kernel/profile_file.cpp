// Writing a settings file: a change stored under the folder's lock, the file replaced whole, and
// the calls that write settings.
#include "platform/kernel/profile_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/object.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_file_parts.h"
#include "platform/win16.h"

// How a change is stored, and why this way:
//
//  - The lock is flock() on the folder that holds the file (the link's target's folder when the
//    name is a link). The file itself cannot carry it: the rename puts a new inode in its place, so
//    a writer that locked the old inode and one that opened the new one would not exclude each
//    other. A lock file beside it would have to stay (removing it under the lock lets a third
//    writer lock a fresh one while a second still waits on the removed one). The folder stays put
//    through every rename, and locking it leaves nothing behind. The wait is bounded: another
//    program that sits on the lock makes the write fail after kLockWaitMs, not hang.
//  - Under the lock, every temporary of the file ("control.ini.new.XXXXXX" behind a dot, ours, a
//    regular file) is one a killed writer left: a live writer only makes one while holding the lock.
//    They are removed before the new one is made, so none outlives the next write, whatever mode
//    the writer had given it; the first read of a run removes them too when it gets the lock at
//    once, so a killed write leaves nothing for longer than until the program runs again.
//  - A symbolic link is followed to the file it names (hop by hop, relative targets against the
//    link's folder) and that file is replaced, beside itself; the link stays. A dangling link is
//    followed too: the write creates the file it names, as a shell's ">" would, when its folder
//    exists.
//  - A file whose mode bits forbid writing is not written, for root too (root gets past the bits,
//    and rename only asks the folder, so the bits are checked here). The new file keeps the old
//    one's mode (and, for root, its owner); a new file is made with mode 0600.
//  - Anything but a regular file under the name (a FIFO, a device, a folder) is never opened for
//    reading as a file and never replaced: opening a FIFO would block, replacing a folder is not a
//    settings write.

namespace plat {

using namespace profile_detail;

namespace {

// Settings files are small; anything this big is not one, and is treated as unreadable.
constexpr std::size_t kMaxFileBytes = kMaxProfileBytes;

ProfileError ErrorOf(int err) {
  switch (err) {
  case ENOSPC:
  case EDQUOT:
  case EFBIG: return ProfileError::DiskFull;
  case EACCES:
  case EPERM: return ProfileError::Denied;
  case EROFS: return ProfileError::ReadOnlyDisk;
  case ELOOP:
  case EISDIR:
  case ENOTDIR: return ProfileError::NotAFile;
  default: return ProfileError::Other;
  }
}

// Creates `dir` and its missing parents, private to the user. With a `home`, only folders below it
// are made, and only when it is a folder of this user's: a settings write never makes "/.config".
ProfileError MakeFolders(const std::string& dir, const std::string& home) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ProfileError::None : ProfileError::NotAFile;
  if (!home.empty()) {
    if (dir.size() <= home.size()) return ProfileError::NoHome; // the home folder itself is never made
    if (::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return ProfileError::NoHome;
  }
  if (errno = 0; ::stat(dir.c_str(), &st) != 0 && errno != ENOENT) return ErrorOf(errno);
  std::string parent = DirName(dir);
  if (parent != dir) {
    if (ProfileError e = MakeFolders(parent, home == parent ? std::string() : home); e != ProfileError::None) return e;
  }
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return ProfileError::None;
  return ErrorOf(errno);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file a name stands for once every symbolic link on its last part is followed; none (errno
// set) for a loop or a link that cannot be read.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path; // nothing there (yet): the file to create
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::nullopt;
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : DirName(path) + "/" + target;
  }
  errno = ELOOP;
  return std::nullopt;
}

// Whether the file's mode lets this user write it (None), or why not. Root passes any permission
// check, so for root the bits alone decide: a file nobody may write is read-only for root too.
ProfileError WriteAllowed(const std::string& path, const struct stat& st) {
  if (::geteuid() == 0)
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 ? ProfileError::None : ProfileError::ReadOnly;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return ProfileError::None;
  return errno == EROFS ? ProfileError::ReadOnlyDisk : ProfileError::ReadOnly;
}

// A temporary's name after the file's own and a dot: no user's copy is named so.
constexpr const char* kTempMark = "new.";

// "." + name + ".new." and six letters or digits: what mkstemp makes of a temporary's pattern.
bool IsTemporaryOf(const char* entry, const std::string& name) {
  std::string prefix = "." + name + "." + kTempMark;
  if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
  const char* rest = entry + prefix.size();
  if (std::strlen(rest) != 6) return false;
  for (const char* c = rest; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return false;
  return true;
}

// Removes the temporaries killed writers left. Only under the lock, where no live writer has one.
void RemoveLeftovers(int dirFd, const std::string& name) {
  int scan = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* d = ::fdopendir(scan);
  if (!d) {
    ::close(scan);
    return;
  }
  uid_t me = ::geteuid();
  while (dirent* e = ::readdir(d)) {
    if (!IsTemporaryOf(e->d_name, name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    ::unlinkat(dirFd, e->d_name, 0);
  }
  ::closedir(d);
}

long long NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void WakeFromLockWait(int) {}

// An exclusive flock on `fd`, waiting at most `waitMs`. The wait is spent inside flock() itself, so
// the kernel hands the lock over when its holder lets go; polling with LOCK_NB would starve behind
// a holder that writes again at once. A timer aimed at this thread interrupts the wait every
// 50 ms so that the deadline is seen (the first tick may come before flock() starts waiting; the
// next one still ends it). SIGALRM's handler is borrowed for the wait and given back.
bool LockWithin(int fd, int waitMs) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  long long deadline = NowMs() + waitMs;

  struct sigaction wake {
  }, oldAction{};
  wake.sa_handler = WakeFromLockWait;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0; // no SA_RESTART: flock returns EINTR
  ::sigaction(SIGALRM, &wake, &oldAction);
  sigset_t alarmOnly, oldMask;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  ::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, &oldMask);
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGALRM;
  ev._sigev_un._tid = static_cast<pid_t>(::gettid()); // sigev_notify_thread_id
  timer_t timer{};
  bool timed = ::timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0;
  if (timed) {
    itimerspec tick{{0, 50 * 1000 * 1000}, {0, 50 * 1000 * 1000}};
    timed = ::timer_settime(timer, 0, &tick, nullptr) == 0;
  }

  bool locked = false;
  int err = EWOULDBLOCK;
  for (;;) {
    if (timed ? ::flock(fd, LOCK_EX) == 0 : ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      locked = true;
      break;
    }
    if (errno != EINTR && errno != EWOULDBLOCK) {
      err = errno;
      break;
    }
    if (NowMs() >= deadline) break;
    if (!timed) { // no timer to be had: poll
      timespec pause{0, 2 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }

  if (timed) ::timer_delete(timer);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGALRM, &oldAction, nullptr);
  if (!locked) errno = err;
  return locked;
}

} // namespace

// What killed writers left beside the file, removed when the folder's lock is free at once (a
// writer that holds it may own a temporary, and a read does not wait).
void profile_detail::RemoveLeftoversNow(const std::string& path) {
  if (BaseName(path).empty()) return;
  std::optional<std::string> target = FollowLinks(path);
  if (!target) return;
  Fd dirFd(::open(DirName(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.ok() || ::flock(dirFd.get(), LOCK_EX | LOCK_NB) != 0) return;
  RemoveLeftovers(dirFd.get(), BaseName(*target));
  ::flock(dirFd.get(), LOCK_UN);
}

const char* ProfileErrorText(ProfileError error) {
  switch (error) {
  case ProfileError::None: return "";
  case ProfileError::ReadOnly: return "The file is read-only.";
  case ProfileError::NotAFile: return "The name is not that of a file.";
  case ProfileError::Busy: return "Another program is using the file.";
  case ProfileError::DiskFull: return "The disk is full.";
  case ProfileError::Denied: return "Access denied.";
  case ProfileError::ReadFailed: return "The file cannot be read.";
  case ProfileError::NotText: return "The file does not hold text.";
  case ProfileError::TooLarge: return "The file would be too large.";
  case ProfileError::ReadOnlyDisk: return "The disk is read-only.";
  case ProfileError::NoHome: return "There is no home folder of yours to keep it in.";
  case ProfileError::Other: break;
  }
  return "The file cannot be written.";
}

ProfileError LastProfileError() { return Kernel().lastProfileError; }
void SetLastProfileError(ProfileError error) { Kernel().lastProfileError = error; }

bool ProfileFile::Change(const std::function<std::optional<std::string>(const std::string&)>& change,
                         ProfileError* error) const {
  ProfileError dummy;
  ProfileError& why = error ? *error : dummy;
  why = ProfileError::Other;
  auto fail = [&](ProfileError e) {
    why = e;
    return false;
  };
  if (path_.empty()) return fail(ProfileError::NoHome); // a bare name, and no folder to put it in
  std::string name = BaseName(path_);
  if (name.empty() || name == "." || name == "..") return fail(ProfileError::NotAFile);
  if (inDefaultFolder_) {
    if (ProfileError e = MakeFolders(DirName(path_), home_); e != ProfileError::None) return fail(e);
  }

  // A link that changes while the lock is awaited is followed again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::optional<std::string> target = FollowLinks(path_);
    if (!target) return fail(ErrorOf(errno));
    std::string dir = DirName(*target), base = BaseName(*target);
    if (base.empty() || base == "." || base == "..") return fail(ProfileError::NotAFile);

    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.ok()) return fail(ErrorOf(errno));
    if (!LockWithin(dirFd.get(), kLockWaitMs)) return fail(errno == EWOULDBLOCK ? ProfileError::Busy : ErrorOf(errno));

    struct stat st {};
    bool exists = ::fstatat(dirFd.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fail(ErrorOf(errno));
    if (exists && S_ISLNK(st.st_mode)) continue; // became a link meanwhile
    if (exists && !S_ISREG(st.st_mode)) return fail(ProfileError::NotAFile);
    if (exists) {
      if (ProfileError e = WriteAllowed(*target, st); e != ProfileError::None) return fail(e);
    }

    RemoveLeftovers(dirFd.get(), base);

    std::string old;
    if (exists) {
      ProfileRead r = ReadWhole(*target);
      // A file that holds no text is not made into one with a line of text in it.
      if (r.status == ProfileRead::Status::NotText) return fail(ProfileError::NotText);
      if (r.status != ProfileRead::Status::Read) return fail(ProfileError::ReadFailed);
      old = std::move(r.text);
    }
    std::optional<std::string> text = change(old);
    if (!text) return fail(ProfileError::Other);
    // Nothing is written that the reader would refuse.
    if (text->size() > kMaxFileBytes) return fail(ProfileError::TooLarge);
    if (!ProfileIsText(*text)) return fail(ProfileError::Other);
    if (*text == old && (exists || text->empty())) { // nothing to store
      if (exists) RememberGood(path_, old);
      why = ProfileError::None;
      return true;
    }

    std::string temp = dir + "/." + base + "." + kTempMark + "XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (!fd.ok()) return fail(ErrorOf(errno));
    bool ok = WriteAll(fd.get(), *text) && ::fsync(fd.get()) == 0;
    int err = errno;
    if (ok && exists) {
      // The new file is the old one with new text: same mode, and (when root writes) same owner.
      if (::geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0) && ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
        // not fatal: the text is what matters, and the mode is kept below
      }
      ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0;
      err = errno;
    }
    if (!fd.Close() && ok) {
      ok = false;
      err = errno;
    }
    if (ok && ::rename(temp.c_str(), target->c_str()) != 0) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      ::unlink(temp.c_str());
      return fail(ErrorOf(err));
    }
    // The new text is in place from here on; syncing the folder only makes the rename last, and
    // needs no lock.
    ::flock(dirFd.get(), LOCK_UN);
    ::fsync(dirFd.get());
    // A writer that lets go and at once writes again would take the lock back before a waiter
    // woken by the release gets to run; a moment's pause gives the waiter its turn.
    timespec turn{0, 1000 * 1000};
    ::nanosleep(&turn, nullptr);
    RememberGood(path_, *text);
    why = ProfileError::None;
    return true;
  }
  return fail(ProfileError::NotAFile);
}

} // namespace plat

using plat::profile_detail::CopyOut;
using plat::profile_detail::Refused;

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  plat::Trace("WritePrivateProfileString", {}, Refused(section) ? nullptr : section);
  if (Refused(section) || Refused(file) || (key && IS_INTRESOURCE(key)) || (value && IS_INTRESOURCE(value))) {
    plat::SetLastProfileError(plat::ProfileError::Other);
    return FALSE;
  }
  if (plat::ShouldFail("WritePrivateProfileString")) {
    plat::SetLastProfileError(plat::ProfileError::Other);
    return FALSE;
  }
  plat::ProfileFile profile(file);
  plat::ProfileError error = plat::ProfileError::None;
  BOOL ok = profile.Change(
      [&](const std::string& old) {
        return key ? plat::ProfileUpdate(old, section, key, value) : plat::ProfileRemoveSection(old, section);
      },
      &error);
  plat::SetLastProfileError(ok ? plat::ProfileError::None : error);
  return ok;
}

short GetProfileWriteError(LPSTR buffer, short size) {
  plat::Trace("GetProfileWriteError", {size});
  if (!buffer || size <= 0) return 0;
  return CopyOut(plat::ProfileErrorText(plat::LastProfileError()), buffer, size);
}
