// Settings files: reads, writes that keep every other byte, atomic and locked replacement, and the
// Windows directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/kernel/profile.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/profile_file.h"
#include "platform/testing.h"
#include "platform/win16.h"
#include "tests/fixtures/kernel/profile_invariants.h"

namespace {

// Checks the settings calls and plat::ProfileFile against real files, comparing bytes, modes and
// folder listings. ProfileTest points WINDIR at a new temporary folder, so the plain name
// control.ini leads there; a test lays down bytes itself, makes its calls and looks at what is
// left. The process remembers the last good read of a file, so tests of damaged files first read a
// good one and then spoil it, and plat::StopKernel begins a new run. Forked children supply a
// killed writer, a held lock, a size limit, another user or a private mount; they end by _exit or
// a signal, so the fixture is torn down in the parent alone.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rewrites an existing file in place, so its mode stays and a link is followed. The stream is a
// temporary that is closed at the end of the statement, so the bytes are there for the next call.
// A failure is not reported.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Names include hidden files, which is how leftover temporaries show up. A folder that cannot be
// opened gives the same empty set as an empty one, so callers that need entries must check for
// them.
std::set<std::string> FolderEntries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Read once, before the tests start. A fixture that cannot be read becomes an empty string, which
// SetUp turns into a failure.
const std::string kFixture = ReadBytes(ZUB_SOURCE_DIR "/tests/fixtures/kernel/control.ini");

// Each test gets its own Windows directory, and the environment back afterwards.
class ProfileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(kFixture.empty()) << "fixture missing";
    // mkdtemp writes the final name over the X's, so this must be an array of the test's own and
    // not a string literal.
    char dir[] = "/tmp/zub-windir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    windir_ = dir;
    // An unset variable is kept as nullopt, apart from one set to the empty string, so TearDown
    // can restore either. This runs before WINDIR is changed below.
    for (const char* v : {"WINDIR", "XDG_CONFIG_HOME", "HOME"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("WINDIR", windir_.c_str(), 1);
    plat::test::ClearFaults();
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    plat::test::ClearFaults();
    // The chmod comes first, since rm cannot empty a folder whose write bit is off. Links are
    // removed and not followed.
    std::system(("chmod -R u+w " + windir_ + " 2>/dev/null; rm -rf " + windir_).c_str());
  }
  std::string Ini() const { return windir_ + "/control.ini"; }
  void InstallFixture() const { WriteBytes(Ini(), kFixture); }

  std::string windir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// --- Reads -------------------------------------------------------------------------------------

struct IntCase {
  const char* what;
  const char* section;
  const char* key;
  // Signed, while the result is unsigned 16-bit: a default of -1 is expected back as 65535.
  short def;
  UINT expected;
};

class ProfileIntTest : public ProfileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ProfileIntTest, ReadsTheFixture) {
  InstallFixture();
  const IntCase& c = GetParam();
  EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, c.def, "control.ini"), c.expected);
}

// The default serves only when the key or section is absent. A key that is there is read digit by
// digit from its start: 70000 is held at 65535, a value with no leading digit gives 0 even when
// the default is 7, and a minus sign is no digit. Names match without regard to case, accented
// Windows-1252 letters included. The accented key is written as two literals because the C after
// \xCF would be taken as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileIntTest,
    ::testing::Values(IntCase{"ProtectedTwo", "Screen Saver.Zub", "PWProtected", 0, 2},
                      IntCase{"CaseOfSectionAndKey", "SCREEN SAVER.ZUB", "pwprotected", 0, 2},
                      IntCase{"BlanksAroundTheAsking", "  Screen Saver.Zub ", " PWProtected\t", 0, 2},
                      IntCase{"TooLargeIsAllOnes", "Screen Saver.Zub", "Clear", 0, 65535},
                      IntCase{"HugeIsAllOnes", "Screen Saver.Zub", "Huge", 0, 65535},
                      IntCase{"LeadingZeros", "Screen Saver.Zub", "Leading", 0, 7},
                      IntCase{"LeadingDigitsOnly", "Screen Saver.Zub", "Junk", 0, 12},
                      IntCase{"NoDigitsIsZeroNotTheDefault", "Screen Saver.Zub", "Letters", 7, 0},
                      IntCase{"EmptyIsZero", "Screen Saver.Zub", "Empty", 7, 0},
                      IntCase{"NoSign", "Screen Saver.Zub", "Negative", 7, 0},
                      IntCase{"BlanksAndTabsAroundTheValue", "Screen Saver.Zub", "Spaced", 0, 1},
                      IntCase{"AnsiCaseInKeys", "Screen Saver.Zub",
                              "\xFCN\xCF"
                              "CODE",
                              0, 1},
                      IntCase{"OnlyTheFirstSectionOfAName", "Screen Saver.Zub", "Later", 9, 9},
                      IntCase{"MissingKey", "Screen Saver.Zub", "Missing", 5, 5},
                      IntCase{"MissingSection", "Screen Saver.Other", "PWProtected", 3, 3},
                      IntCase{"KeyOfAnotherSection", "Screen Saver.Zub", "Font", 4, 4},
                      IntCase{"NegativeDefaultAsUnsigned", "Screen Saver.Zub", "Missing", -1, 65535}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ProfileTest, MissingFileReadsTheDefaults) {
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 0u);
  // Preset to text, so the empty result checked below must have been written by the call.
  char buf[21] = "xx";
  EXPECT_EQ(GetPrivateProfileString("ScreenSaver", "Password", "", buf, sizeof buf, "control.ini"), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(FolderEntries(windir_).empty()) << "reading creates nothing";
}

struct StringReadCase {
  const char* what;
  const char* section;
  const char* key;
  const char* def;
  // Counts the ending zero: a size of 3 holds two characters, so the three-letter password is cut
  // to its first two.
  short size;
  const char* expected;
};

class ProfileStringTest : public ProfileTest, public ::testing::WithParamInterface<StringReadCase> {};

TEST_P(ProfileStringTest, ReadsTheFixture) {
  InstallFixture();
  const StringReadCase& c = GetParam();
  char buf[64];
  // Filled with a visible character, so a result without its ending zero runs on into # and fails
  // the comparison.
  std::memset(buf, '#', sizeof buf);
  short n = GetPrivateProfileString(c.section, c.key, c.def, buf, c.size, "control.ini");
  EXPECT_STREQ(buf, c.expected);
  EXPECT_EQ(n, static_cast<short>(std::strlen(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileStringTest,
    ::testing::Values(StringReadCase{"Password", "ScreenSaver", "Password", "", 21, "K\xE9y"},
                      StringReadCase{"CutToTheBuffer", "ScreenSaver", "Password", "", 3, "K\xE9"},
                      StringReadCase{"BlanksInsideKept", "current", "color schemes", "", 64, "Windows Default"},
                      StringReadCase{"DefaultForAMissingKey", "ScreenSaver", "Nope", "dflt", 64, "dflt"},
                      StringReadCase{"DefaultCutToo", "ScreenSaver", "Nope", "default", 4, "def"},
                      StringReadCase{"NoDefaultIsEmpty", "ScreenSaver", "Nope", nullptr, 64, ""},
                      StringReadCase{"PresentButEmpty", "Screen Saver.Zub", "Empty", "dflt", 64, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ProfileTest, NoKeyListsTheSectionsKeysWithADoubleZero) {
  InstallFixture();
  char buf[128];
  std::memset(buf, '#', sizeof buf);
  short n = GetPrivateProfileString("screensaver", nullptr, "", buf, sizeof buf, "control.ini");
  // The list is each name with its own zero, then one more zero. The result counts all but that
  // last one: 8 letters and 1 zero give 9.
  EXPECT_EQ(std::string(buf, 10), std::string("Password\0\0", 10));
  EXPECT_EQ(n, 9);

  std::memset(buf, '#', sizeof buf);
  n = GetPrivateProfileString("Screen Saver.Marquee", nullptr, "", buf, 8, "control.ini");
  // Font needs 6 of the 8 bytes, and the two # left show that nothing is written past the list.
  EXPECT_EQ(std::string(buf, 8), std::string("Font\0\0##", 8));
  EXPECT_EQ(n, 5);

  std::memset(buf, '#', sizeof buf);
  // Of 10 bytes two are kept for the closing zeros, so 8 letters of the first key fit and the
  // result is the size less 2.
  n = GetPrivateProfileString("Screen Saver.Zub", nullptr, "", buf, 10, "control.ini");
  EXPECT_EQ(std::string(buf, 10), std::string("PWProtec\0\0", 10)) << "cut, still ending in two zeros";
  EXPECT_EQ(n, 8);

  std::memset(buf, '#', sizeof buf);
  n = GetPrivateProfileString("Nowhere", nullptr, "", buf, sizeof buf, "control.ini");
  // An unknown section still gives a well-formed empty list, so a caller that walks the names
  // stops at once.
  EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
  EXPECT_EQ(n, 0);
}

TEST_F(ProfileTest, NoSectionListsTheSections) {
  InstallFixture();
  char buf[128];
  GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, "control.ini");
  const char list[] = "current\0Screen Saver.Marquee\0screen saver.zub\0ScreenSaver\0";
  std::string expected(list, sizeof list); // with the final zero of the literal: two at the end
  EXPECT_EQ(std::string(buf, expected.size()), expected);
}

TEST_F(ProfileTest, JunkReadsWithoutHarm) {
  const char head[] = "\xEF\xBB\xBF garbage\n[a]\nx=1\x1Atail\n";
  std::string junk(head, sizeof head - 1);
  // A line whose key is 1 MB long: it must be found by its full name below, and its 1000-character
  // value cut to the 16-byte buffer.
  junk += std::string(1 << 20, 'j') + "=" + std::string(1000, 'v') + "\n";
  junk += "\x80\xFF\x7F\f\v\n[b\n=\n[]\n=nokey\n[b]\r\ny = 2";
  WriteBytes(Ini(), junk);
  EXPECT_EQ(GetPrivateProfileInt("a", "x", 9, "control.ini"), 1u) << "digits end at the end-of-file mark";
  EXPECT_EQ(GetPrivateProfileInt("b", "y", 9, "control.ini"), 2u) << "the last line has no line ending";
  char buf[16];
  EXPECT_EQ(GetPrivateProfileString("a", std::string(1 << 20, 'j').c_str(), "", buf, sizeof buf, "control.ini"), 15);
  ASSERT_TRUE(WritePrivateProfileString("b", "z", "3", "control.ini"));
  // The last line had no ending, so one is put before the new line, and the new last line again
  // goes without.
  EXPECT_EQ(ReadBytes(Ini()), junk + "\r\nz=3") << "every junk byte kept";
}

// --- Writes ------------------------------------------------------------------------------------

TEST_F(ProfileTest, WriteCreatesAPrivateFileThatReadsBack) {
  ASSERT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "1", "control.ini"));
  EXPECT_EQ(ReadBytes(Ini()), "[Screen Saver.Zub]\r\nPWProtected=1\r\n");
  struct stat st {};
  ASSERT_EQ(stat(Ini().c_str(), &st), 0);
  // A new file can hold the password, so it is made for its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 1u);

  // The second round names the same entry in other letter case: the value changes but the spelling
  // in the file stays, with no second line. The third shows that a value starts after the first
  // equals sign and may itself hold equals signs and brackets. The last shows that an empty value
  // is stored, unlike a null one, which removes the key.
  struct Round {
    const char* section;
    const char* key;
    const char* value;
  } rounds[] = {{"Screen Saver.Zub", "Clear", "0"},
                {"screen saver.zub", "PWPROTECTED", "65535"},
                {"ScreenSaver", "Password", "=!a[b]c"},
                {"ScreenSaver", "Password", ""}};
  for (const Round& r : rounds) {
    ASSERT_TRUE(WritePrivateProfileString(r.section, r.key, r.value, "control.ini"));
    char buf[32];
    GetPrivateProfileString(r.section, r.key, "missing", buf, sizeof buf, "control.ini");
    EXPECT_STREQ(buf, r.value);
  }
  EXPECT_EQ(ReadBytes(Ini()),
            "[Screen Saver.Zub]\r\nPWProtected=65535\r\nClear=0\r\n\r\n[ScreenSaver]\r\nPassword=\r\n");
  EXPECT_EQ(FolderEntries(windir_), (std::set<std::string>{"control.ini"})) << "no temporary left";
}

TEST_F(ProfileTest, WriteChangesOnlyItsOwnLineOfACommentedCrLfFile) {
  InstallFixture();
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
  };
  // Builds the expected file by changing one stretch of the fixture. The text in `from` must occur
  // there: otherwise find gives npos and replace throws, so a change to the fixture has to be
  // followed here.
  auto replaced = [](const std::string& from, const std::string& to) {
    std::string s = kFixture;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The blanks around the key, the equals sign and the value stay when only the value changes. A
  // null value removes the key, and a null key removes the whole section together with the blank
  // line after it. Removing a key that is not there counts as success.
  const Case cases[] = {
      {"ValueInPlace", "Screen Saver.Zub", "PWProtected", "0",
       replaced(" PWProtected = 2 \r\n", " PWProtected = 0 \r\n")},
      {"NewKeyAfterTheSectionsLastLine", "Screen Saver.Zub", "NewKey", "4",
       replaced("\xDCn\xEF"
                "code=1\r\n",
                "\xDCn\xEF"
                "code=1\r\nNewKey=4\r\n")},
      {"NewSectionAtTheEnd", "New Section", "k", "v", kFixture + "\r\n[New Section]\r\nk=v\r\n"},
      {"KeyRemoved", "Screen Saver.Zub", "Clear", nullptr, replaced("Clear=70000\r\n", "")},
      {"MissingKeyRemovedIsNoChange", "Screen Saver.Zub", "Nope", nullptr, kFixture},
      {"SectionRemoved", "Screen Saver.Marquee", nullptr, nullptr,
       replaced("[Screen Saver.Marquee]\r\nFont=Times New Roman\r\n\r\n", "")},
  };
  for (const Case& c : cases) {
    // Put back for each case, so that no case builds on the change before it.
    InstallFixture();
    ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, "control.ini")) << c.what;
    EXPECT_EQ(ReadBytes(Ini()), c.expected) << c.what;
  }
}

TEST_F(ProfileTest, NewLinesFollowTheFilesLineEndings) {
  // New lines take the ending the file uses, and CR LF when it has none to go by. A file whose
  // last line has no ending keeps it that way: the ending goes before the new line and not after
  // it. Removing z also takes the later Z, which would otherwise come into view as the key's
  // value.
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    std::string after;
  } cases[] = {
      {"Lf", "[a]\nx=1\n\n[b]\ny=2\n", "a", "z", "[a]\nx=1\nz=9\n\n[b]\ny=2\n"},
      {"LfNewSection", "[a]\nx=1\n", "c", "z", "[a]\nx=1\n\n[c]\nz=9\n"},
      {"NoEndingAtTheEnd", "[a]\r\nx=1", "a", "z", "[a]\r\nx=1\r\nz=9"},
      {"NoEndingNewSection", "[a]\nx=1", "c", "z", "[a]\nx=1\n\n[c]\nz=9"},
      {"RemoveTheUnendedLastLine", "[a]\nx=1\nz=2", "a", "z", "[a]\nx=1"},
      {"RemoveHiddenDuplicatesToo", "[a]\nz=1\nx=3\nZ=2", "a", "z", "[a]\nx=3"},
      {"SectionHeaderOnly", "[a]", "a", "z", "[a]\r\nz=9"},
  };
  for (const Case& c : cases) {
    WriteBytes(Ini(), c.before);
    // The case's name decides what is done: one that starts with Remove passes a null value and
    // deletes the key, so a new case has to be named accordingly.
    bool remove = std::string(c.what).rfind("Remove", 0) == 0;
    ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, remove ? nullptr : "9", "control.ini")) << c.what;
    EXPECT_EQ(ReadBytes(Ini()), c.after) << c.what;
  }
}

TEST_F(ProfileTest, RemovingFromAMissingFileCreatesNothing) {
  // The wanted state, no such entry, already holds, so this is a success and makes no empty file.
  EXPECT_TRUE(WritePrivateProfileString("ScreenSaver", "Password", nullptr, "control.ini"));
  EXPECT_TRUE(WritePrivateProfileString("ScreenSaver", nullptr, nullptr, "control.ini"));
  EXPECT_EQ(FolderEntries(windir_).count("control.ini"), 0u);
}

TEST_F(ProfileTest, UnwritableChangesAreRefusedAndChangeNothing) {
  InstallFixture();
  // Each of these would read back as something else: a line break would start a second line, a
  // bracket would end the section name early, an equals sign would cut the key short, a semicolon
  // would make the line a comment, and a key of blanks is empty once trimmed.
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"LineBreakInValue", "ScreenSaver", "Password", "a\nb"},
               {"BracketInSection", "Screen]Saver", "Password", "x"},
               {"EqualsInKey", "ScreenSaver", "Pass=word", "x"},
               {"CommentKey", "ScreenSaver", ";Password", "x"},
               {"EmptyKey", "ScreenSaver", "  ", "x"},
               {"NoSection", nullptr, "Password", "x"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, "control.ini")) << c.what;
    EXPECT_EQ(ReadBytes(Ini()), kFixture) << c.what;
  }
}

TEST_F(ProfileTest, InjectedFailureLeavesTheFile) {
  InstallFixture();
  plat::test::FailCall("WritePrivateProfileString");
  EXPECT_FALSE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "0", "control.ini"));
  EXPECT_EQ(ReadBytes(Ini()), kFixture);
}

TEST_F(ProfileTest, FolderThatCannotExistFails) {
  WriteBytes(windir_ + "/plainfile", "x");
  // The variable is read at the time of the call, so changing it in the middle of a test moves the
  // settings folder.
  setenv("WINDIR", (windir_ + "/plainfile/sub").c_str(), 1); // a regular file as a folder fails even for root
  EXPECT_FALSE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "1", "control.ini"));
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 7, "control.ini"), 7u);
}

TEST_F(ProfileTest, FailedWriteOfTheNewTextLeavesTheOldFileWhole) {
  // A file-size limit holds for root too: the temporary file cannot take the new text.
  InstallFixture();
  // The limit is set in a child, as it applies to the whole process and would also cap what the
  // test itself writes.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal ends a process that passes its file-size limit. Ignored, it lets the
    // write fail with an error that the code has to handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The sense is turned round: exit code 0 means the call reported failure, as it should.
    _exit(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "0", "control.ini") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported failure";
  EXPECT_EQ(ReadBytes(Ini()), kFixture);
  EXPECT_EQ(FolderEntries(windir_), (std::set<std::string>{"control.ini"})) << "no temporary left";
}

// Two processes each add 500 keys of their own to one section. A write reads the whole file and
// puts a new text in its place, so the lock has to span both steps; otherwise one process would
// replace the file with a text that lacks the other's latest key.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  constexpr int kWrites = 500;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        std::string key = "p" + std::to_string(p) + "k" + std::to_string(i);
        failures += !WritePrivateProfileString("Race", key.c_str(), std::to_string(i).c_str(), "control.ini");
      }
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every write succeeded";
  }
  int missing = 0;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kWrites; ++i) {
      std::string key = "p" + std::to_string(p) + "k" + std::to_string(i);
      // An absent key gives the default -1, read as 65535, which no i from 0 to 499 equals, so
      // each lost key is counted.
      missing += GetPrivateProfileInt("Race", key.c_str(), -1, "control.ini") != static_cast<UINT>(i);
    }
  EXPECT_EQ(missing, 0);
}

// --- The file as the user keeps it ----------------------------------------------------------

bool IsRoot() { return geteuid() == 0; }

// What lies under the name control.ini, and what a read and a write must do with it.
struct OddFile {
  const char* what;
  std::function<void(const std::string& dir)> make;
  bool writes;              // a write succeeds
  UINT readsProtected;      // PWProtected as read before the write (7: the default)
  plat::ProfileError error; // why the write fails
};

class ProfileOddFileTest : public ProfileTest, public ::testing::WithParamInterface<OddFile> {};

const std::string kProtected = "[Screen Saver.Zub]\r\nPWProtected=1\r\n";

// Describes the entry itself by lstat, so a link shows as a link and its target, if in the same
// folder, appears under its own name. Only a regular file's bytes are added, since opening a FIFO
// to read would wait for a writer.
std::string Describe(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "none";
  std::string kind = S_ISLNK(st.st_mode)    ? "link"
                     : S_ISREG(st.st_mode)  ? "file"
                     : S_ISDIR(st.st_mode)  ? "dir"
                     : S_ISFIFO(st.st_mode) ? "fifo"
                                            : "other";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%o", st.st_mode & 07777);
  return kind + " " + mode + (S_ISREG(st.st_mode) ? " " + ReadBytes(path) : "");
}

TEST_P(ProfileOddFileTest, ReadsWithoutBlockingAndWritesOnlyWhatItMay) {
  const OddFile& c = GetParam();
  c.make(windir_);
  std::map<std::string, std::string> before;
  // Taken before the first call, so that a refused write can be shown to have left names, kinds,
  // modes and contents alone.
  for (const std::string& e : FolderEntries(windir_)) before[e] = Describe(windir_ + "/" + e);

  // A FIFO would block an ordinary open for ever; the test would hang here.
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 7, "control.ini"), c.readsProtected);
  plat::ProfileError error = plat::ProfileError::None;
  // Goes through ProfileFile to get the error as a code; WritePrivateProfileString only says yes
  // or no. The function passed in receives the present text and returns the one to store.
  bool wrote =
      plat::ProfileFile("control.ini")
          .Change([](const std::string& old) { return plat::ProfileUpdate(old, "Screen Saver.Zub", "Clear", "1"); },
                  &error);
  EXPECT_EQ(wrote, c.writes);
  if (!c.writes) {
    EXPECT_EQ(error, c.error);
    std::map<std::string, std::string> after;
    for (const std::string& e : FolderEntries(windir_)) after[e] = Describe(windir_ + "/" + e);
    EXPECT_EQ(after, before) << "a refused write changes nothing";
  } else {
    EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "Clear", 0, "control.ini"), 1u);
  }
}

// Root can open a file for writing whatever its mode, so a refusal must come from looking at the
// mode bits: 0444 and 0400 have no write bit, while 0460 has the group's and lets root write.
// Whatever is not a regular file in the end, directly or through a link, reads as the default 7
// and is refused as NotAFile.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileOddFileTest,
    ::testing::Values(
        OddFile{"ReadOnly",
                [](const std::string& d) {
                  WriteBytes(d + "/control.ini", kProtected);
                  chmod((d + "/control.ini").c_str(), 0444);
                },
                false, 1, plat::ProfileError::ReadOnly},
        OddFile{"ReadOnlyForTheOwnerOnly",
                [](const std::string& d) { // root too: the owner's bit is clear
                  WriteBytes(d + "/control.ini", kProtected);
                  chmod((d + "/control.ini").c_str(), 0400);
                },
                false, 1, plat::ProfileError::ReadOnly},
        OddFile{"Fifo", [](const std::string& d) { mkfifo((d + "/control.ini").c_str(), 0600); }, false, 7,
                plat::ProfileError::NotAFile},
        OddFile{"Folder", [](const std::string& d) { mkdir((d + "/control.ini").c_str(), 0700); }, false, 7,
                plat::ProfileError::NotAFile},
        OddFile{"LinkToADevice", [](const std::string& d) { symlink("/dev/null", (d + "/control.ini").c_str()); },
                false, 7, plat::ProfileError::NotAFile},
        OddFile{"LinkToAFifo",
                [](const std::string& d) {
                  // The link names its target relative to the folder it lies in, so no full path
                  // is needed.
                  mkfifo((d + "/pipe").c_str(), 0600);
                  symlink("pipe", (d + "/control.ini").c_str());
                },
                false, 7, plat::ProfileError::NotAFile},
        OddFile{"LinkLoop", [](const std::string& d) { symlink("control.ini", (d + "/control.ini").c_str()); }, false,
                7, plat::ProfileError::NotAFile},
        OddFile{"LinkToAReadOnlyFile",
                [](const std::string& d) {
                  WriteBytes(d + "/real.ini", kProtected);
                  chmod((d + "/real.ini").c_str(), 0444);
                  symlink("real.ini", (d + "/control.ini").c_str());
                },
                false, 1, plat::ProfileError::ReadOnly},
        OddFile{"ByteOrderMark",
                [](const std::string& d) { WriteBytes(d + "/control.ini", "\xEF\xBB\xBF" + kProtected); }, true, 1,
                plat::ProfileError::None},
        OddFile{"LoneCarriageReturns",
                [](const std::string& d) {
                  // A carriage return alone ends a line here. If it did not, the whole file would
                  // be one line and the second section would never be found; the 5 in the first
                  // section shows whether the right one is read.
                  WriteBytes(d + "/control.ini", "[Other]\rPWProtected=5\r[Screen Saver.Zub]\rPWProtected=1\r");
                },
                true, 1, plat::ProfileError::None},
        OddFile{"GroupWritableForRoot",
                [](const std::string& d) { // any write bit lets root write
                  WriteBytes(d + "/control.ini", kProtected);
                  chmod((d + "/control.ini").c_str(), IsRoot() ? 0460 : 0660);
                },
                true, 1, plat::ProfileError::None}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ProfileTest, ByteOrderMarkAndLoneCarriageReturnsAreKeptByAWrite) {
  // The mark stands directly before the first section header, which must be recognised all the
  // same. The new key goes after the note, the section's last line, and takes the lone carriage
  // return as its ending.
  WriteBytes(Ini(), "\xEF\xBB\xBF[Screen Saver.Zub]\rPWProtected=1\rClear=0\r; note\r");
  ASSERT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "Clear", "1", "control.ini"));
  ASSERT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "New", "2", "control.ini"));
  EXPECT_EQ(ReadBytes(Ini()), "\xEF\xBB\xBF[Screen Saver.Zub]\rPWProtected=1\rClear=1\r; note\rNew=2\r");
  // A file with only the mark counts as empty: the section follows the mark at once, without the
  // blank line that usually parts sections, and with CR LF.
  WriteBytes(Ini(), "\xEF\xBB\xBF");
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", "control.ini"));
  EXPECT_EQ(ReadBytes(Ini()), "\xEF\xBB\xBF[s]\r\nk=v\r\n");
}

TEST_F(ProfileTest, AReadOnlyFileIsNotWrittenAndKeepsItsMode) {
  WriteBytes(Ini(), kProtected);
  chmod(Ini().c_str(), 0444);
  EXPECT_FALSE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "0", "control.ini"));
  char reason[64];
  // The result is the length of the reason, so 0 means that the last write had nothing to complain
  // of.
  EXPECT_GT(GetProfileWriteError(reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "The file is read-only.");
  struct stat st {};
  ASSERT_EQ(stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ReadBytes(Ini()), kProtected);
  // A second file that does not exist yet: the refusal belongs to control.ini and not to the
  // folder.
  EXPECT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "1", "other.ini"));
  EXPECT_EQ(GetProfileWriteError(reason, sizeof reason), 0) << "a success clears the reason";
}

TEST_F(ProfileTest, AWriteKeepsTheFilesMode) {
  WriteBytes(Ini(), kProtected);
  // 0640 differs from the 0600 that new files get, so the check fails if the replacement file
  // keeps the mode it was made with.
  chmod(Ini().c_str(), 0640);
  ASSERT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "0", "control.ini"));
  struct stat st {};
  ASSERT_EQ(stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProfileTest, ALinkIsFollowedAndStays) {
  // The link names a file in another folder; the new text is made beside that file.
  ASSERT_EQ(mkdir((windir_ + "/real").c_str(), 0700), 0);
  WriteBytes(windir_ + "/real/settings.ini", kProtected);
  chmod((windir_ + "/real/settings.ini").c_str(), 0640);
  // A rename onto control.ini would put a plain file where the link is, so the write has to find
  // the link's target and replace that instead.
  ASSERT_EQ(symlink("real/settings.ini", Ini().c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "0", "control.ini"));
  struct stat st {};
  ASSERT_EQ(lstat(Ini().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadBytes(windir_ + "/real/settings.ini"), "[Screen Saver.Zub]\r\nPWProtected=0\r\n");
  ASSERT_EQ(stat((windir_ + "/real/settings.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Both folders are listed, because a temporary could be left beside the link as well as beside
  // the target.
  EXPECT_EQ(FolderEntries(windir_), (std::set<std::string>{"control.ini", "real"}));
  EXPECT_EQ(FolderEntries(windir_ + "/real"), (std::set<std::string>{"settings.ini"}));
}

TEST_F(ProfileTest, ADanglingLinkGetsItsTargetMade) {
  ASSERT_EQ(mkdir((windir_ + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((windir_ + "/real/new.ini").c_str(), Ini().c_str()), 0);
  // A link that leads nowhere reads like a file that is not there: the default is given.
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 7, "control.ini"), 7u);
  ASSERT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "1", "control.ini"));
  struct stat st {};
  ASSERT_EQ(lstat(Ini().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The text equals kProtected because a file made from nothing holds just the section and its one
  // entry.
  EXPECT_EQ(ReadBytes(windir_ + "/real/new.ini"), kProtected);
  ASSERT_EQ(stat((windir_ + "/real/new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A link into a folder that does not exist makes no folder.
  unlink(Ini().c_str());
  ASSERT_EQ(symlink("nowhere/new.ini", Ini().c_str()), 0);
  EXPECT_FALSE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "1", "control.ini"));
  EXPECT_EQ(FolderEntries(windir_), (std::set<std::string>{"control.ini", "real"}));
}

// Holds the settings folder's lock in a child for `holdMs`; returns its pid once it holds it.
pid_t HoldLock(const std::string& dir, int holdMs) {
  // The pipe tells the parent when the lock is really held: the child sends its byte only after
  // flock has returned, and the parent waits for it.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // The child opens the folder for itself, so the lock belongs to its own descriptor and goes
    // when the child ends, whether by itself or by a kill.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    usleep(static_cast<useconds_t>(holdMs) * 1000);
    _exit(0);
  }
  // Closed before reading: if the child fails early, no writer is left and the read returns 0
  // instead of waiting for ever. The caller then gets -1.
  close(ready[1]);
  char c = 0;
  if (read(ready[0], &c, 1) != 1) pid = -1;
  close(ready[0]);
  return pid;
}

TEST_F(ProfileTest, ALockHeldElsewhereIsAwaitedForABoundedTime) {
  WriteBytes(Ini(), kProtected);
  // Held briefly: the write waits for it and succeeds.
  pid_t brief = HoldLock(windir_, 300);
  ASSERT_GT(brief, 0);
  EXPECT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "Clear", "1", "control.ini"));
  waitpid(brief, nullptr, 0);
  // Held for longer than the wait: the write fails, and the file is as it was.
  pid_t holder = HoldLock(windir_, 30000);
  // The lock is held for 30 seconds and the write must give up within 10, so the failure cannot
  // come from the holder having finished.
  ASSERT_GT(holder, 0);
  std::string before = ReadBytes(Ini());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WritePrivateProfileString("Screen Saver.Zub", "Clear", "0", "control.ini"));
  // Measured before the holder is killed, so it covers the failed write alone.
  auto waited = std::chrono::steady_clock::now() - start;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait is bounded";
  char reason[64];
  GetProfileWriteError(reason, sizeof reason);
  EXPECT_STREQ(reason, "Another program is using the file.");
  EXPECT_EQ(ReadBytes(Ini()), before);
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "Clear", 5, "control.ini"), 1u) << "reading needs no lock";
}

TEST_F(ProfileTest, AStaleTemporaryGoesWithTheNextWriteAndAUsersFileStays) {
  WriteBytes(Ini(), kProtected);
  WriteBytes(windir_ + "/.control.ini.backup", kProtected); // the user's own copies
  // A user's copy that comes close to a temporary's name, with six characters at the end and mode
  // 0600. Without the .new. part it must be left alone.
  WriteBytes(windir_ + "/.control.ini.Ab12Cd", kProtected);
  chmod((windir_ + "/.control.ini.Ab12Cd").c_str(), 0600);
  // A writer killed after giving its temporary the file's own mode, before the rename.
  WriteBytes(windir_ + "/.control.ini.new.Xy34Zw", kProtected);
  chmod((windir_ + "/.control.ini.new.Xy34Zw").c_str(), 0644);
  WriteBytes(windir_ + "/.other.ini.new.Ab12Cd", "x"); // another file's temporary is not ours to judge
  ASSERT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "Clear", "1", "control.ini"));
  // Only the temporary that belongs to control.ini has gone, although its mode was 0644: the name
  // decides and not the mode.
  EXPECT_EQ(FolderEntries(windir_), (std::set<std::string>{"control.ini", ".control.ini.backup", ".control.ini.Ab12Cd",
                                                           ".other.ini.new.Ab12Cd"}));
}

// A killed write's temporary goes at the next program's first read, unless a writer holds the
// folder's lock (its temporary may be live); then the next write takes it.
TEST_F(ProfileTest, TheFirstReadOfARunTakesAKilledWritesTemporary) {
  WriteBytes(Ini(), kProtected);
  const std::string temp = windir_ + "/.control.ini.new.Q1w2E3";
  WriteBytes(temp, std::string(4 << 20, 'x'));
  // Opened before the fork, so parent and child share one open folder, and a flock taken through
  // it lasts until both have closed it or ended.
  int held = open(windir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Taken in the child through the shared descriptor; the byte sent next tells the parent that
    // the lock is in place.
    flock(held, LOCK_EX);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  plat::StopKernel(); // a new run
  // The read must neither wait for the lock nor fail for want of it: it gives the value and leaves
  // the temporary where it is.
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 1u);
  EXPECT_EQ(FolderEntries(windir_).count(".control.ini.new.Q1w2E3"), 1u) << "a writer holds the lock";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // This is what releases the lock. The parent's copy of the descriptor kept it alive after the
  // child was killed.
  close(held);
  close(ready[0]);
  close(ready[1]);
  // The lock is free now, but this run has already had its look, so the file stays until
  // StopKernel begins another.
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 1u);
  EXPECT_EQ(FolderEntries(windir_).count(".control.ini.new.Q1w2E3"), 1u) << "looked for once a run";
  plat::StopKernel();
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 1u);
  EXPECT_EQ(FolderEntries(windir_), (std::set<std::string>{"control.ini"}));
}

TEST_F(ProfileTest, NoTemporaryOfAKilledWriteOutlivesTheNextWrite) {
  // A large file, so that a kill often lands in the middle of writing the temporary.
  std::string big = kProtected;
  // 5000 lines come to about 254,000 bytes, which gives the kill time to strike during the write.
  for (int i = 0; i < 5000; ++i) big += "Line" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  WriteBytes(Ini(), big);
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Never ends by itself; the parent's kill stops it at whatever point it has reached.
      for (int i = 0;; ++i)
        WritePrivateProfileString("Screen Saver.Zub", "Clear", std::to_string(i).c_str(), "control.ini");
    }
    // The delay grows from 2 ms in round 0 to 15.3 ms in round 19, so that the kills fall at
    // different points of a write.
    usleep(static_cast<useconds_t>(2000 + round * 700));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Shows two things at once: the dead writer's lock does not stand in the way, and its
    // temporary is cleared.
    ASSERT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "1", "control.ini"));
    ASSERT_EQ(FolderEntries(windir_), (std::set<std::string>{"control.ini"})) << "round " << round;
  }
  // The last line's value is all x, which reads as 0. A file cut short would lack the key and give
  // the default 7.
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "Line4999", 7, "control.ini"), 0u) << "the file is whole";
}

// --- What a read makes of the file, and what it serves then -----------------------------------

using Status = plat::ProfileRead::Status;

// A text of exactly `size` bytes that says PWProtected=0, padded with a comment line.
std::string TextOfSize(std::size_t size) {
  // The fixed parts take 21 and 15 bytes, so `size` must be at least 36; below that the
  // subtraction would wrap round to a huge count.
  std::string head = "[Screen Saver.Zub]\n; ";
  std::string tail = "\nPWProtected=0\n";
  return head + std::string(size - head.size() - tail.size(), 'c') + tail;
}

// Pairs each byte with a zero byte, before it for big endian and after it for little endian. That
// is right for plain ASCII, which is what the callers pass.
std::string Utf16(const std::string& text, bool bigEndian, bool mark) {
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : text) {
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

const std::string kOff = "[Screen Saver.Zub]\r\nPWProtected=0\r\n";

struct FileState {
  const char* what;
  std::function<void(const std::string& ini)> make; // from a file that said PWProtected=1
  Status status;                                    // what ReadNow says
  UINT readsProtected;                              // what the settings calls read: 1 the last good read
  bool ordinaryUser = false;                        // root reads past a mode of 000
};

// gtest finds this by its name and argument type and uses it to print a failing case; without it
// the report would show the struct's raw bytes.
void PrintTo(const FileState& c, std::ostream* os) { *os << c.what; }

class ProfileFileStateTest : public ProfileTest, public ::testing::WithParamInterface<FileState> {};

// The state's reading, as this user or (when the case needs one and the test runs as root) as nobody.
struct Reading {
  // The status comes from ReadNow, which looks at the file as it is. The other two fields come
  // from the settings calls, which may be serving the last good read, so the two can differ on
  // purpose.
  Status status;
  UINT protectedFlag;
  std::string password;
};

// The defaults, 7 and the empty string, appear in neither of the entries written beforehand, so
// they show that a text was taken up that lacks the entry.
Reading ReadState() {
  char buf[21];
  GetPrivateProfileString("ScreenSaver", "Password", "", buf, sizeof buf, "control.ini");
  return {plat::ProfileFile("control.ini").ReadNow().status,
          GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 7, "control.ini"), buf};
}

Reading ReadStateAsNobody(const std::string& windir) {
  // mkdtemp makes the folder for its owner alone. Without this the other user could not even enter
  // it, and the case would test the folder's mode instead of the file's.
  chmod(windir.c_str(), 0755);
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once the user has been given up, the process may no longer change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    Reading r = ReadState(); // the last good read came before the fork
    // The answer crosses the pipe as two ints and then the password with its ending zero, so the
    // parent can take the rest of the bytes as a string.
    int words[2] = {static_cast<int>(r.status), static_cast<int>(r.protectedFlag)};
    (void)!write(out[1], words, sizeof words);
    (void)!write(out[1], r.password.c_str(), r.password.size() + 1);
    _exit(0);
  }
  close(out[1]);
  char bytes[64] = {};
  ssize_t n = read(out[0], bytes, sizeof bytes - 1);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Fewer bytes than the two ints mean that the child gave up. 12345 is no value that a case
  // expects, so the test fails visibly.
  if (n < static_cast<ssize_t>(2 * sizeof(int))) return {Status::Missing, 12345, "child failed"};
  int words[2];
  std::memcpy(words, bytes, sizeof words);
  return {static_cast<Status>(words[0]), static_cast<UINT>(words[1]), bytes + sizeof words};
}

TEST_P(ProfileFileStateTest, ReadsAsItShould) {
  const FileState& c = GetParam();
  WriteBytes(Ini(), kProtected + "[ScreenSaver]\r\nPassword=KEY\r\n");
  // More than a check: this read is what fills the memory of the last good text that the later
  // calls may fall back on.
  ASSERT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 1u) << "the last good read";
  c.make(Ini());
  // Root is not stopped by mode 000, so a case that relies on it is read by a child that has given
  // up root. The child inherits the last good read through the fork.
  Reading r = c.ordinaryUser && IsRoot() ? ReadStateAsNobody(windir_) : ReadState();
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.protectedFlag, c.readsProtected);
  // What keeps the last good read keeps all of it.
  EXPECT_EQ(r.password, c.readsProtected == 1 ? "KEY" : "");
}

// The status and the value served are separate matters: an emptied file is Read, yet the settings
// still answer 1 from the last good text, so that a truncated file does not turn protection off.
// The limit of 64 MB is itself allowed and one byte more is not. The hundred-megabyte file
// consists mostly of zeros but gives Failed and not NotText, so its size is judged before its
// contents.
INSTANTIATE_TEST_SUITE_P(
    States, ProfileFileStateTest,
    ::testing::Values(
        // Text, whatever it says, counts: off turns protection off.
        FileState{"TextSayingOff", [](const std::string& ini) { WriteBytes(ini, kOff); }, Status::Read, 0},
        FileState{"TextWithoutTheEntry", [](const std::string& ini) { WriteBytes(ini, "[Screen Saver.Zub]\r\n"); },
                  Status::Read, 7},
        FileState{"Windows1252AndUtf8AndCtrlZ",
                  [](const std::string& ini) {
                    // Bytes above 0x7F that are not valid UTF-8, tab, form feed, vertical tab and
                    // a final Ctrl-Z are all let through as text.
                    WriteBytes(ini, "\xEF\xBB\xBF; caf\xE9 \xC3\xA9 \x80\x9F\xFF\t\f\v\r\n" + kOff + "\x1A");
                  },
                  Status::Read, 0},
        FileState{"ExactlyTheLimit", [](const std::string& ini) { WriteBytes(ini, TextOfSize(64 << 20)); },
                  Status::Read, 0},
        // Not text: the last good read stands.
        FileState{"Emptied", [](const std::string& ini) { WriteBytes(ini, ""); }, Status::Read, 1},
        FileState{"ZeroFilled", [](const std::string& ini) { WriteBytes(ini, std::string(4096, '\0')); },
                  Status::NotText, 1},
        FileState{"ANulInside", [](const std::string& ini) { WriteBytes(ini, kOff + std::string(1, '\0') + "\r\n"); },
                  Status::NotText, 1},
        FileState{"Utf16LittleEndian", [](const std::string& ini) { WriteBytes(ini, Utf16(kOff, false, true)); },
                  Status::NotText, 1},
        FileState{"Utf16BigEndian", [](const std::string& ini) { WriteBytes(ini, Utf16(kOff, true, true)); },
                  Status::NotText, 1},
        FileState{"Utf16WithoutMark", [](const std::string& ini) { WriteBytes(ini, Utf16(kOff, false, false)); },
                  Status::NotText, 1},
        FileState{"Utf16MarkOnly", [](const std::string& ini) { WriteBytes(ini, "\xFF\xFE"); }, Status::NotText, 1},
        FileState{"Binary",
                  [](const std::string& ini) {
                    std::string bytes;
                    // 37 is odd, so the low byte takes all 256 values in each run of 256 steps,
                    // the zero byte and the control characters among them.
                    for (int i = 0; i < 1024; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
                    WriteBytes(ini, bytes);
                  },
                  Status::NotText, 1},
        FileState{"AControlCharacter", [](const std::string& ini) { WriteBytes(ini, "\x1B[1m" + kOff); },
                  Status::NotText, 1},
        // Unreadable: the last good read stands.
        FileState{"Deleted", [](const std::string& ini) { unlink(ini.c_str()); }, Status::Missing, 1},
        FileState{"FolderRemoved",
                  [](const std::string& ini) { std::system(("rm -rf " + ini.substr(0, ini.rfind('/'))).c_str()); },
                  Status::Missing, 1},
        FileState{"OneBytePastTheLimit", [](const std::string& ini) { WriteBytes(ini, TextOfSize((64 << 20) + 1)); },
                  Status::Failed, 1},
        FileState{"AHundredMegabytes", [](const std::string& ini) { truncate(ini.c_str(), 100 << 20); }, Status::Failed,
                  1},
        FileState{"ModeNone", [](const std::string& ini) { chmod(ini.c_str(), 0); }, Status::Failed, 1, true},
        FileState{"AFolder",
                  [](const std::string& ini) {
                    // The regular file has to go first, as mkdir fails on a name that is taken.
                    unlink(ini.c_str());
                    mkdir(ini.c_str(), 0700);
                  },
                  Status::Failed, 1},
        FileState{"AFifo",
                  [](const std::string& ini) {
                    unlink(ini.c_str());
                    mkfifo(ini.c_str(), 0600);
                  },
                  Status::Failed, 1},
        FileState{"ALinkToDevZero",
                  [](const std::string& ini) {
                    unlink(ini.c_str());
                    // Reading this device never reaches an end, so a read that did not check the
                    // kind of file first would not stop at the file's end.
                    symlink("/dev/zero", ini.c_str());
                  },
                  Status::Failed, 1},
        FileState{"ALinkLoop",
                  [](const std::string& ini) {
                    unlink(ini.c_str());
                    symlink("control.ini", ini.c_str());
                  },
                  Status::Failed, 1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ProfileTest, ReadNowSaysWhyAFileCannotBeRead) {
  WriteBytes(Ini(), std::string(10, '\0'));
  EXPECT_EQ(plat::ProfileFile("control.ini").ReadNow().reason, "it does not hold text");
  // Extends the file with zeros that take up no disk space. The contents are still not text, but
  // the reason given is now the size, which is looked at first.
  truncate(Ini().c_str(), (64 << 20) + 1);
  EXPECT_EQ(plat::ProfileFile("control.ini").ReadNow().reason, "it is larger than 64 MB");
  unlink(Ini().c_str());
  mkdir(Ini().c_str(), 0700);
  EXPECT_EQ(plat::ProfileFile("control.ini").ReadNow().reason, "it is a folder");
  rmdir(Ini().c_str());
  symlink("control.ini", Ini().c_str());
  // A loop has no wording of its own; the reason is the system's message for ELOOP.
  EXPECT_EQ(plat::ProfileFile("control.ini").ReadNow().reason, std::strerror(ELOOP));
}

TEST(ProfileText, WhatIsText) {
  using plat::ProfileIsText;
  EXPECT_TRUE(ProfileIsText(""));
  EXPECT_TRUE(ProfileIsText("[a]\r\nb=c\n\t\v\f\x1A"));
  // Every single byte from 0x20 up counts as text, 0xFF and 0xFE too: only the pair at the start
  // is a UTF-16 mark.
  for (int c = 0x20; c < 0x100; ++c) EXPECT_TRUE(ProfileIsText(std::string(1, static_cast<char>(c)))) << c;
  for (int c = 0; c < 0x20; ++c) {
    // Six of the 32 control characters pass: tab, line feed, vertical tab, form feed, carriage
    // return and 0x1A. The string is built with a length, so the zero byte is really in it.
    bool allowed = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
    EXPECT_EQ(ProfileIsText("x" + std::string(1, static_cast<char>(c))), allowed) << c;
  }
  EXPECT_FALSE(ProfileIsText("\xFF\xFE[a]"));
  EXPECT_FALSE(ProfileIsText("\xFE\xFF[a]"));
  EXPECT_TRUE(ProfileIsText("[a]\xFF\xFE")) << "only at the start is it a mark";
  EXPECT_TRUE(ProfileIsText("\xEF\xBB\xBF[a]")) << "UTF-8's mark is text";
}

// A read-only file system is told apart from a file or folder this user may not change.
TEST_F(ProfileTest, AReadOnlyFileSystemIsReportedAsSuch) {
  WriteBytes(Ini(), kProtected);
  // A failed gtest check in the child would not reach the parent's result, so the child sends the
  // reasons through a pipe and the parent compares them.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) { // a mount of its own, read-only, in a namespace of its own
    // The first form needs privilege. The second gets it from a user namespace, where the system
    // lets ordinary users make one.
    bool ns = unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    // Order matters: mounts are made private first, so that nothing spreads outside the child.
    // Then the folder is bound onto itself, because only a mount point can be remounted read-only,
    // and the last call does that.
    if (!ns || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(windir_.c_str(), windir_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, windir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(3);
    std::string reasons;
    char reason[80];
    // A write that wrongly succeeds puts the word wrote in front of the reason, so the comparison
    // in the parent fails.
    reasons += WritePrivateProfileString("Screen Saver.Zub", "Clear", "1", "control.ini") ? "wrote" : "";
    GetProfileWriteError(reason, sizeof reason);
    reasons += std::string(reason) + "|";
    // The first write changes a file that exists and this one would make a new one; both have to
    // name the disk as the cause.
    reasons += WritePrivateProfileString("s", "k", "v", (windir_ + "/new.ini").c_str()) ? "wrote" : "";
    GetProfileWriteError(reason, sizeof reason);
    reasons += reason;
    (void)!write(out[1], reasons.c_str(), reasons.size());
    _exit(0);
  }
  close(out[1]);
  char got[200] = {};
  (void)!read(out[0], got, sizeof got - 1);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit code 3 is kept for a system that does not allow the mounts; the test is then skipped and
  // not failed.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "no mount namespace to be had here";
  EXPECT_STREQ(got, "The disk is read-only.|The disk is read-only.");
  EXPECT_EQ(ReadBytes(Ini()), kProtected);
}

// --- Writes the reader could not read back are refused ----------------------------------------

TEST_F(ProfileTest, NoWriteMakesTheFileLargerThanTheReaderReads) {
  // Four bytes below the limit. The new line Clear=1 with its line feed takes 8, so the result
  // would be 4 bytes too large.
  WriteBytes(Ini(), TextOfSize((64 << 20) - 4));
  EXPECT_FALSE(WritePrivateProfileString("Screen Saver.Zub", "Clear", "1", "control.ini"));
  char reason[64];
  GetProfileWriteError(reason, sizeof reason);
  EXPECT_STREQ(reason, "The file would be too large.");
  struct stat st {};
  ASSERT_EQ(stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, (64 << 20) - 4) << "the file is as it was";
  EXPECT_EQ(FolderEntries(windir_), (std::set<std::string>{"control.ini"}));
  // Changing the 0 to a 1 leaves the length as it was, so the file stays below the limit and the
  // write goes through.
  EXPECT_TRUE(WritePrivateProfileString("Screen Saver.Zub", "PWProtected", "1", "control.ini"))
      << "a change that keeps it in bounds is stored";
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 1u);
}

TEST_F(ProfileTest, AFileThatHoldsNoTextIsNotWritten) {
  // In UTF-16 the section would not be found, and adding it in single bytes would mix two
  // encodings in one file; the write is refused and the bytes stay.
  const std::string utf16 = Utf16(kProtected, false, true);
  WriteBytes(Ini(), utf16);
  EXPECT_FALSE(WritePrivateProfileString("Screen Saver.Zub", "Clear", "1", "control.ini"));
  char reason[64];
  GetProfileWriteError(reason, sizeof reason);
  EXPECT_STREQ(reason, "The file does not hold text.");
  EXPECT_EQ(ReadBytes(Ini()), utf16);
  // Nor is a control character written into one that does.
  WriteBytes(Ini(), kProtected);
  // The value is given as two literals because the b after \x1B is a hex digit and would be read
  // as part of the escape.
  EXPECT_FALSE(WritePrivateProfileString("ScreenSaver", "Password",
                                         "a\x1B"
                                         "b",
                                         "control.ini"));
  EXPECT_EQ(ReadBytes(Ini()), kProtected);
}

// --- The Windows directory ---------------------------------------------------------------------

TEST_F(ProfileTest, WindowsDirectoryFallsBackToTheUsersConfigFolder) {
  char buf[512];
  EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), windir_.size());
  EXPECT_EQ(std::string(buf), windir_);
  // On success the result leaves out the ending zero, but the size asked for includes it, hence
  // one more than the length.
  EXPECT_EQ(GetWindowsDirectory(buf, 3), windir_.size() + 1) << "too small: the size it needs";

  // From here the fallbacks are taken in turn: without WINDIR the folder is zub under
  // XDG_CONFIG_HOME, and without that .config/zub under HOME.
  unsetenv("WINDIR");
  setenv("XDG_CONFIG_HOME", (windir_ + "/xdg").c_str(), 1);
  GetWindowsDirectory(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), windir_ + "/xdg/zub");
  // The xdg folder does not exist yet, so the write has to make both it and zub inside it.
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", "control.ini"));
  struct stat st {};
  ASSERT_EQ(stat((windir_ + "/xdg/zub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is the user's alone";
  EXPECT_EQ(ReadBytes(windir_ + "/xdg/zub/control.ini"), "[s]\r\nk=v\r\n");

  unsetenv("XDG_CONFIG_HOME");
  // Unlike the xdg folder, the home folder has to be there already: only what lies below it is
  // made.
  ASSERT_EQ(mkdir((windir_ + "/home").c_str(), 0700), 0);
  setenv("HOME", (windir_ + "/home").c_str(), 1);
  GetWindowsDirectory(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), windir_ + "/home/.config/zub");
  EXPECT_TRUE(WritePrivateProfileString("s", "k", "v", "control.ini"));
  // The stored value is the letter v, which reads as 0. The default 5 would mean that the read
  // looked somewhere else.
  EXPECT_EQ(GetPrivateProfileInt("s", "k", 5, "control.ini"), 0u) << "reads from the same place";
}

// With no home folder of the user's, the settings have no place: nothing is made outside it, and
// the write says why.
TEST_F(ProfileTest, NoFolderIsMadeOutsideAHomeOfTheUsers) {
  unsetenv("WINDIR");
  unsetenv("XDG_CONFIG_HOME");
  const std::string other = windir_ + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
  // The mode given to mkdir is cut by the umask, so it is set again. The folder is then open to
  // everyone, and only its owner can be the reason for a refusal.
  ASSERT_EQ(chmod(other.c_str(), 0777), 0);
  // Only root can give a folder away. An ordinary user's run takes / in the table below as the
  // folder that belongs to someone else.
  if (IsRoot()) {
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
  }
  const struct {
    const char* what;
    std::string home;
  } cases[] = {{"Missing", windir_ + "/gone"},
               {"AFile", windir_ + "/plainfile"},
               {"SomeoneElses", IsRoot() ? other : std::string("/")}};
  WriteBytes(windir_ + "/plainfile", "x");
  for (const auto& c : cases) {
    setenv("HOME", c.home.c_str(), 1);
    // Listed before each write, so that even an empty folder made on the way to the refusal would
    // show up.
    auto before = FolderEntries(windir_);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "control.ini")) << c.what;
    char reason[80];
    GetProfileWriteError(reason, sizeof reason);
    EXPECT_STREQ(reason, "There is no home folder of yours to keep it in.") << c.what;
    EXPECT_EQ(FolderEntries(windir_), before) << c.what;
    EXPECT_EQ(FolderEntries(other), std::set<std::string>()) << c.what;
  }
  // An existing settings folder in it is used, whoever owns the home folder.
  ASSERT_EQ(std::system(("mkdir -p " + other + "/.config/zub").c_str()), 0);
  setenv("HOME", other.c_str(), 1);
  EXPECT_TRUE(WritePrivateProfileString("s", "k", "v", "control.ini"));
  EXPECT_EQ(ReadBytes(other + "/.config/zub/control.ini"), "[s]\r\nk=v\r\n");
}

// With HOME unset the home folder is the user's entry in the password database, never "/".
TEST_F(ProfileTest, WithoutHomeTheUsersEntryGivesTheHomeFolder) {
  unsetenv("WINDIR");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // The entry is looked up by the effective user, so the expected path follows whoever runs the
  // tests. Only paths are asked for here; no setting is written to that user's real folder.
  passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(plat::WindowsDirectory(), std::string(me->pw_dir) + "/.config/zub");
  EXPECT_EQ(plat::ProfileFile("control.ini").Path(), std::string(me->pw_dir) + "/.config/zub/control.ini");
  setenv("HOME", "", 1);
  EXPECT_EQ(plat::WindowsDirectory(), std::string(me->pw_dir) + "/.config/zub") << "an empty HOME is none";
}

TEST_F(ProfileTest, ANameWithAFolderIsUsedAsItIs) {
  // The name contains a slash, so it is taken as a path; a bare name would be looked for in the
  // Windows directory.
  std::string path = windir_ + "/other.ini";
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "12", path.c_str()));
  EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, path.c_str()), 12u);
  EXPECT_EQ(FolderEntries(windir_).count("other.ini"), 1u);
}

// --- The text logic on its own, and the fuzz corpus --------------------------------------------

TEST(ProfileText, NumbersSaturate) {
  // 4294967296 is 2 to the 32nd and would come out as 0 in a 32-bit sum that was held at 65535
  // only at the end. A leading blank gives 0, since this function expects a value that has already
  // been trimmed.
  struct Case {
    const char* text;
    unsigned value;
  } cases[] = {{"", 0},     {"0", 0},   {"65535", 65535}, {"65536", 65535}, {"4294967296", 65535},
               {"12x", 12}, {"x12", 0}, {" 1", 0}};
  for (const Case& c : cases) EXPECT_EQ(plat::ProfileNumber(c.text), c.value) << c.text;
}

TEST(ProfileText, CorpusAndFindingsKeepTheInvariants) {
  std::string dir = ZUB_SOURCE_DIR "/tests/fuzz/corpus/profile";
  std::set<std::string> files = FolderEntries(dir);
  // A folder that cannot be opened lists as empty, and the loop would then pass without having
  // checked anything.
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    // Check answers with a description of the broken rule, or an empty string when the input keeps
    // them all.
    std::string problem = profile_check::Check(ReadBytes(dir + "/" + f));
    EXPECT_TRUE(problem.empty()) << f << ": " << problem;
  }
}

} // namespace
