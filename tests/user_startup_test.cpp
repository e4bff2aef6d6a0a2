// Start-up: the command line, the previous instance, the headless backend it falls back to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/backend/headless/headless_backend.h"
#include "platform/startup/command_line.h"
#include "platform/startup/instance_lock.h"
#include "platform/startup/startup.h"

namespace {

// Checks the steps before the program proper: argv joined into one line, saver mode recognised in
// that line, a lock that tells whether another copy runs on the same display, and the headless
// backend. LineCase rows serve both command-line suites, with the program's name first in argv.
// The lock tests depend on XDG_RUNTIME_DIR, which their fixture points at a fresh folder and puts
// back afterwards, so they do not meet the locks of a copy in real use.
struct LineCase {
  std::vector<std::string> argv;
  std::string line;
};

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, WordsAfterTheProgramJoinedBySingleBlanks) {
  // The joining call takes char pointers as main does, so args owns writable copies and argv
  // points into them. Changing args after the pointers are taken would leave them dangling.
  std::vector<std::string> args = GetParam().argv;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  EXPECT_EQ(plat::JoinCommandLine(static_cast<int>(argv.size()), argv.data()), GetParam().line);
}

// Words are joined as they are: a trailing blank survives, and an empty word still gets its
// separator, so "" and "x" give " x". Here --window-id is an ordinary word.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(LineCase{{"zub"}, ""}, LineCase{{"zub", "/s"}, "/s"}, LineCase{{"zub", "/c", "1234"}, "/c 1234"},
                      LineCase{{"zub", "/s "}, "/s "}, LineCase{{"zub", "", "x"}, " x"},
                      LineCase{{"zub", "/s", "--window-id", "0x800C9C"}, "/s --window-id 0x800C9C"}));

// Inside xscreensaver's window its settings dialog adds "--window-id ID" after the program's words;
// the window is the backend's, the words before it are the command line.
class EmbeddedCommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(EmbeddedCommandLineTest, TheWindowsNumberIsNoPartOfIt) {
  std::vector<std::string> args = GetParam().argv;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The third argument turns on the removal of the window option. The suite above leaves it out
  // and keeps the same words in the line.
  EXPECT_EQ(plat::JoinCommandLine(static_cast<int>(argv.size()), argv.data(), true), GetParam().line);
}

// One dash or two, decimal or hexadecimal, and any place among the words are accepted. An option
// at the end without its number is dropped alone, while "--window" is not the whole name and
// stays.
INSTANTIATE_TEST_SUITE_P(Lines, EmbeddedCommandLineTest,
                         ::testing::Values(LineCase{{"zub", "/s", "--window-id", "0x800C9C"}, "/s"},
                                           LineCase{{"zub", "/s", "-window-id", "8391836"}, "/s"},
                                           LineCase{{"zub", "--window-id", "0x1", "/S"}, "/S"},
                                           LineCase{{"zub", "/s", "--window-id"}, "/s"}, LineCase{{"zub", "/s"}, "/s"},
                                           LineCase{{"zub", "/s", "x"}, "/s x"},
                                           LineCase{{"zub", "/s", "--window"}, "/s --window"}));

// The start-up's own reading of saver mode, for a run that ends before WinMain: the same six
// letters' rule as the program's (whole line, either case).
TEST(CommandLine, SaverModeIsOneOfThreeWholeWords) {
  for (const char* yes : {"/s", "-s", "s", "/S", "-S", "S"}) EXPECT_TRUE(plat::IsSaverCommandLine(yes)) << yes;
  // Nothing is trimmed before the comparison, so "/s " fails. JoinCommandLine keeps such a blank,
  // so an argument quoted with one does not count as saver mode.
  for (const char* no : {"", "/c", "c", "/s ", " /s", "/s 1", "/p", "ss", "/"})
    EXPECT_FALSE(plat::IsSaverCommandLine(no)) << no;
}

class InstanceLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/zub-lock-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // The optional keeps "not set" apart from "set to nothing", so that TearDown can restore
    // either state exactly.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf " + folder_).c_str());
  }
  std::string folder_;
  std::optional<std::string> saved_;
};

TEST_F(InstanceLockTest, ASecondCopyOnTheSameDisplaySeesTheFirst) {
  // The optional lets the test end the first lock with reset() while the test goes on.
  std::optional<plat::InstanceLock> first;
  first.emplace(":0");
  EXPECT_FALSE(first->AnotherCopyRuns());
  // A result of 0 from rfind with start 0 means that the path begins with the folder.
  EXPECT_EQ(first->Path().rfind(folder_, 0), 0u);
  {
    // These locks live in an inner block so that they are gone before the last check, which must
    // meet neither the first lock nor one of these.
    plat::InstanceLock second(":0");
    EXPECT_TRUE(second.AnotherCopyRuns());
    plat::InstanceLock elsewhere(":1");
    EXPECT_FALSE(elsewhere.AnotherCopyRuns());
    plat::InstanceLock headless("");
    EXPECT_FALSE(headless.AnotherCopyRuns());
  }
  first.reset();
  plat::InstanceLock again(":0");
  EXPECT_FALSE(again.AnotherCopyRuns()); // the first copy has gone
}

// Every name of one display is one display; other displays and other hosts are not.
TEST_F(InstanceLockTest, EveryNameOfADisplayIsThatDisplay) {
  // The screen number after the dot does not count, and neither do the spellings of the local
  // host. All of these must lead to the same lock path.
  const char* same[] = {":7",          ":7.0",          ":7.1",        "unix:7", "unix:7.0",
                        "localhost:7", "localhost:7.0", "127.0.0.1:7", "unix/:7"};
  std::optional<plat::InstanceLock> first;
  first.emplace(":7.0");
  ASSERT_FALSE(first->AnotherCopyRuns());
  for (const char* name : same) {
    plat::InstanceLock second(name);
    EXPECT_TRUE(second.AnotherCopyRuns()) << name;
    EXPECT_EQ(second.Path(), first->Path()) << name;
  }
  // These catch sloppy matching: ":70" merely begins like ":7", ":8.7" has the 7 as its screen,
  // and "elsewhere:7" is another machine's display.
  const char* other[] = {":70", ":8", ":8.7", "elsewhere:7", "elsewhere:7.0", ""};
  for (const char* name : other) {
    plat::InstanceLock second(name);
    EXPECT_FALSE(second.AnotherCopyRuns()) << name;
  }
  EXPECT_EQ(plat::InstanceLock::DisplayKey("elsewhere:7.2"), "elsewhere:7");
  EXPECT_EQ(plat::InstanceLock::DisplayKey("localhost:7.2"), ":7");
  EXPECT_EQ(plat::InstanceLock::DisplayKey(""), "");
}

// The file goes with the copy that held it; a copy that found it taken leaves it to the holder.
TEST_F(InstanceLockTest, TheFileGoesWithItsHolder) {
  std::string path;
  {
    plat::InstanceLock first(":3");
    path = first.Path();
    ASSERT_FALSE(first.AnotherCopyRuns());
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    {
      plat::InstanceLock second(":3");
      EXPECT_TRUE(second.AnotherCopyRuns());
    }
    EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "the second copy removed the first one's file";
    plat::InstanceLock third(":3");
    EXPECT_TRUE(third.AnotherCopyRuns()) << "the first copy's lock no longer holds";
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the file stays after its holder ended";
  // A file left by a copy that was killed is taken again, and removed by its new holder.
  { std::ofstream(path) << ""; }
  {
    plat::InstanceLock next(":3");
    EXPECT_FALSE(next.AnotherCopyRuns());
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST_F(InstanceLockTest, ADisplayNameStaysInsideTheFolder) {
  plat::InstanceLock lock("../../etc/x");
  // The search starts behind the folder's name and its separator, so a slash found there would
  // mean that the display's name had added a path of its own.
  EXPECT_EQ(lock.Path().find('/', folder_.size() + 1), std::string::npos);
}

TEST(HeadlessFactory, GivesTheClassicScreen) {
  std::unique_ptr<plat::Backend> b = plat::MakeHeadlessBackend(false);
  ASSERT_TRUE(b);
  EXPECT_STREQ(b->Name(), "headless");
  EXPECT_EQ(b->DisplayName(), ""); // its copies share the one "headless" lock
  EXPECT_EQ(b->ScreenWidth(), 640);
  EXPECT_EQ(b->ScreenHeight(), 480);
  // The last pixel is 639, 479, so this also shows that the colour reaches the far corner.
  EXPECT_EQ(b->Desktop().At(b->ScreenWidth() - 1, b->ScreenHeight() - 1), 0x008080u);
}

TEST(HeadlessFactory, TheRealClockSleepsUntilInputArrives) {
  auto b = plat::MakeHeadlessBackend(true);
  auto* headless = static_cast<plat::HeadlessBackend*>(b.get());
  plat::Event e;
  e.type = plat::Event::Type::Key;
  e.vk = 'A';
  // The key may arrive before the wait begins or during it, and the test must pass in both orders.
  std::thread injector([&] { headless->Inject(e); });
  std::vector<plat::Event> got;
  while (got.empty()) ASSERT_TRUE(b->Wait(UINT64_MAX, got)); // returns as soon as the key is there
  injector.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].vk, 'A');
}

} // namespace
