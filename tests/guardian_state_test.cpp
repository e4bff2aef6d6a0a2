// The guardian's run as a table: from a state, an event at a time, what it does and where it goes.
// No X and no processes: the transition function alone (platform/guardian/guardian_state.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/guardian/guardian_state.h"
#include "platform/guardian/link/guard_protocol.h"

namespace {

using namespace plat::guard;
using K = GuardEvent::Kind;

constexpr std::uint64_t kS = 1000000; // a second in microseconds

struct Step_ {
  K kind;
  std::uint64_t at;
  int code = 0, signal = 0;
  // Expected after the event.
  Phase phase;
  bool start = false, giveBack = false;
  int exit = -1, kill = 0, raise = 0;
  const char* says = ""; // a part of the line on stderr ("" : none)
};

struct Case {
  const char* name;
  std::vector<Step_> steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GuardianRun : public ::testing::TestWithParam<Case> {};

TEST_P(GuardianRun, GoesAsTheTableSays) {
  GuardState s;
  int i = 0;
  for (const Step_& st : GetParam().steps) {
    GuardActions a = Step(s, Event(st.kind, st.at, st.code, st.signal));
    SCOPED_TRACE("step " + std::to_string(i++));
    EXPECT_EQ(PhaseName(s.phase), std::string(PhaseName(st.phase)));
    EXPECT_EQ(a.startChild, st.start);
    EXPECT_EQ(a.giveBack, st.giveBack);
    EXPECT_EQ(a.exitCode, st.exit);
    EXPECT_EQ(a.killSignal, st.kill);
    EXPECT_EQ(a.raiseSignal, st.raise);
    if (*st.says)
      EXPECT_NE(a.say.find(st.says), std::string::npos) << a.say;
    else
      EXPECT_EQ(a.say, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuardianRun,
    ::testing::Values(
        Case{"OwnEndGivesBackAndExitsWithItsCode",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS / 10, 0, 0, Phase::Running},
              {K::OwnEnd, 5 * kS, 0, 0, Phase::Ending, false, true},
              {K::ChildEnded, 5 * kS + 1000, 0, 0, Phase::Ended, false, true, 0}}},
        Case{"ACrashRestartsAfterAQuarterSecondThenHalf",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, 0, 11, Phase::Restarting, false, false, -1, 0, 0, "signal 11"},
              {K::Tick, 2 * kS + 249999, 0, 0, Phase::Restarting},
              {K::Tick, 2 * kS + 250000, 0, 0, Phase::HandingOver, true},
              {K::Window, 3 * kS, 0, 0, Phase::Running},
              {K::ChildEnded, 4 * kS, 0, 9, Phase::Restarting, false, false, -1, 0, 0, "again in 0.50 s"},
              {K::Tick, 4 * kS + 500000, 0, 0, Phase::HandingOver, true}}},
        Case{"ASteadyRunStartsTheCountAfresh",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, 0, 6, Phase::Restarting, false, false, -1, 0, 0, "0.25 s"},
              {K::Tick, 3 * kS, 0, 0, Phase::HandingOver, true},
              {K::Window, 3 * kS, 0, 0, Phase::Running},
              {K::ChildEnded, 3 * kS + kSteadyRun, 0, 6, Phase::Restarting, false, false, -1, 0, 0, "0.25 s"}}},
        Case{"AnExitWithoutTheEndIsAbnormalToo",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, 0, 0, Phase::Restarting, false, false, -1, 0, 0, "without the password (exit 0)"}}},
        Case{"TheFirstStartFailingLocksNothing",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::ChildEnded, kS / 2, 1, 0, Phase::Ended, false, true, kExitNotLocked, 0, 0, "not locked"}}},
        Case{"TheFirstStartThatCannotRunLocksNothing",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::StartFailed, 0, 0, 0, Phase::Ended, false, true, kExitNotLocked, 0, 0, "cannot be run"}}},
        Case{"ThreeFailedStartsInARowEndTheLock",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, 0, 9, Phase::Restarting, false, false, -1, 0, 0, "signal 9"},
              {K::Tick, 3 * kS, 0, 0, Phase::HandingOver, true},
              {K::StartFailed, 3 * kS, 0, 0, Phase::Restarting, false, false, -1, 0, 0, "1 of 3"},
              {K::Tick, 4 * kS, 0, 0, Phase::HandingOver, true},
              {K::ChildEnded, 4 * kS, 127, 0, Phase::Restarting, false, false, -1, 0, 0, "2 of 3"},
              {K::Tick, 6 * kS, 0, 0, Phase::HandingOver, true},
              {K::ChildEnded, 6 * kS, 0, 6, Phase::Ended, false, true, kExitLockEnded, 0, 0, "3 times in a row"}}},
        Case{"AStartThatShowsItsWindowClearsTheFailures",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, 0, 9, Phase::Restarting, false, false, -1, 0, 0, "signal 9"},
              {K::Tick, 3 * kS, 0, 0, Phase::HandingOver, true},
              {K::StartFailed, 3 * kS, 0, 0, Phase::Restarting, false, false, -1, 0, 0, "1 of 3"},
              {K::Tick, 4 * kS, 0, 0, Phase::HandingOver, true},
              {K::StartFailed, 4 * kS, 0, 0, Phase::Restarting, false, false, -1, 0, 0, "2 of 3"},
              {K::Tick, 6 * kS, 0, 0, Phase::HandingOver, true},
              {K::Window, 6 * kS, 0, 0, Phase::Running},
              {K::ChildEnded, 7 * kS, 0, 9, Phase::Restarting, false, false, -1, 0, 0, "signal 9"},
              {K::Tick, 20 * kS, 0, 0, Phase::HandingOver, true},
              {K::StartFailed, 20 * kS, 0, 0, Phase::Restarting, false, false, -1, 0, 0, "1 of 3"}}},
        Case{"ALostDisplayIsNoFailedStartAndWaitsAtMostTwoSeconds",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, kExitDisplayLost, 0, Phase::Restarting, false, false, -1, 0, 0, "0.25 s"},
              {K::Tick, 3 * kS, 0, 0, Phase::HandingOver, true},
              {K::ChildEnded, 3 * kS, kExitDisplayLost, 0, Phase::Restarting, false, false, -1, 0, 0, "0.50 s"},
              {K::Tick, 4 * kS, 0, 0, Phase::HandingOver, true},
              {K::ChildEnded, 4 * kS, kExitDisplayLost, 0, Phase::Restarting, false, false, -1, 0, 0, "1.00 s"},
              {K::Tick, 5 * kS, 0, 0, Phase::HandingOver, true},
              {K::ChildEnded, 5 * kS, kExitDisplayLost, 0, Phase::Restarting, false, false, -1, 0, 0, "2.00 s"},
              {K::Tick, 7 * kS, 0, 0, Phase::HandingOver, true},
              {K::ChildEnded, 7 * kS, kExitDisplayLost, 0, Phase::Restarting, false, false, -1, 0, 0, "2.00 s"}}},
        Case{"AStuckStartIsKilledAndStartedAgain",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, 0, 9, Phase::Restarting, false, false, -1, 0, 0, "signal 9"},
              {K::Tick, 3 * kS, 0, 0, Phase::HandingOver, true},
              {K::Tick, 3 * kS + kStartTimeout - 1, 0, 0, Phase::HandingOver},
              {K::Tick, 3 * kS + kStartTimeout, 0, 0, Phase::HandingOver, false, false, -1, 9},
              {K::ChildEnded, 4 * kS + kStartTimeout, 0, 9, Phase::Restarting, false, false, -1, 0, 0, "signal 9"}}},
        Case{"ProtectionOffBeforeARestartGivesBack",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, 0, 11, Phase::Restarting, false, false, -1, 0, 0, "signal 11"},
              {K::Tick, 3 * kS, 0, 0, Phase::HandingOver, true},
              {K::ProtectionOff, 3 * kS, 0, 0, Phase::Ended, false, true, 0}}},
        Case{"TheSessionsSignalEndsItByThatSignal",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::Terminate, 2 * kS, 0, 15, Phase::Ended, false, true, -1, 15, 15}}},
        Case{"ASignalDuringARestartEndsItToo",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::ChildEnded, 2 * kS, 0, 11, Phase::Restarting, false, false, -1, 0, 0, "signal 11"},
              {K::Terminate, 2 * kS + 1, 0, 1, Phase::Ended, false, true, -1, 1, 1}}},
        Case{"TheServerGoneEndsTheLockWithTwo",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::DisplayGone, 2 * kS, 0, 0, Phase::Ended, false, true, kExitLockEnded, 9, 0, "X server"}}},
        Case{"TheServerGoneAfterTheOwnEndIsStillTheOwnEnd",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::OwnEnd, 2 * kS, 0, 0, Phase::Ending, false, true},
              {K::DisplayGone, 2 * kS + 1, 0, 0, Phase::Ended, false, true, 0}}},
        Case{"AnOwnEndWhoseProcessHangsIsKilled",
             {{K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::Window, kS, 0, 0, Phase::Running},
              {K::OwnEnd, 2 * kS, 0, 0, Phase::Ending, false, true},
              {K::Tick, 2 * kS + kOwnEndExitWait - 1, 0, 0, Phase::Ending},
              {K::Tick, 2 * kS + kOwnEndExitWait, 0, 0, Phase::Ended, false, true, 0, 9}}},
        Case{"NothingHappensBeforeTheBeginOrAfterTheEnd",
             {{K::Window, 0, 0, 0, Phase::Starting},
              {K::ChildEnded, 0, 0, 9, Phase::Starting},
              {K::Begin, 0, 0, 0, Phase::HandingOver, true},
              {K::StartFailed, 0, 0, 0, Phase::Ended, false, true, kExitNotLocked, 0, 0, "not locked"},
              {K::Begin, 1, 0, 0, Phase::Ended},
              {K::Terminate, 2, 0, 15, Phase::Ended}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuardianRestartPause, DoublesFromAQuarterSecondUpToHalfAMinute) {
  const struct {
    int inARow;
    std::uint64_t micros;
  } cases[] = {{1, 250000},   {2, 500000},   {3, 1000000},     {4, 2000000}, {7, 16000000},
               {8, 30000000}, {9, 30000000}, {1000, 30000000}, {0, 250000},  {-5, 250000}};
  for (const auto& c : cases) EXPECT_EQ(RestartPause(c.inARow), c.micros) << c.inARow;
  EXPECT_GE(kSteadyRun, kLongestRestartPause); // a run that long is past any pause
}

} // namespace

// The link's lines: every message both ends send reads back as itself; anything else, a number
// out of its range, a line too long or a text longer than said breaks the stream.
namespace {

using plat::guard::LinkReader;
using plat::guard::Message;
using plat::guard::Msg;
using plat::guard::ParseLine;

TEST(GuardLink, EveryMessageReadsBackAsItself) {
  Message text = Msg(Message::Kind::Settings);
  text.text = std::string("[Screen Saver.Zub]\r\nPWProtected=1\r\n\n\nS 99\n", 40);
  text.a = text.text.size(); // as the reader gives it: the text's length
  const std::vector<Message> all = {
      Msg(Message::Kind::Hello, 1),         Msg(Message::Kind::Protected, 1),
      Msg(Message::Kind::Wrong, 65535),     text,
      Msg(Message::Kind::Picture, 0x1FFFFFFF), Msg(Message::Kind::Ready),
      Msg(Message::Kind::Key, 1, 255, 0xFFFF, 0xFFFFFFFF),
      Msg(Message::Kind::Button, 0, 3, 1, 32767, 0, 7),
      Msg(Message::Kind::Motion, 1919, 1079, 0x10, 12345),
      Msg(Message::Kind::Window, 0x400001), Msg(Message::Kind::OwnEnd)};
  std::string stream;
  for (const Message& m : all) stream += plat::guard::FormatMessage(m);
  // Whole, and a byte at a time.
  for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{7}}) {
    LinkReader r;
    std::vector<Message> got;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      r.Feed(stream.data() + i, std::min(chunk, stream.size() - i));
      while (auto m = r.Next()) got.push_back(*m);
    }
    ASSERT_FALSE(r.Broken()) << chunk;
    ASSERT_EQ(got.size(), all.size()) << chunk;
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(got[i].kind, all[i].kind) << i;
      EXPECT_EQ(got[i].a, all[i].a) << i;
      EXPECT_EQ(got[i].f, all[i].f) << i;
      EXPECT_EQ(got[i].text, all[i].text) << i;
    }
  }
}

TEST(GuardLink, RefusesWhatIsNotALineOfIt) {
  for (const char* bad :
       {"", "Q 1", "Z", "Z 0", "Z 1 ", "Z  1", "Z +1", "Z -1", "Z 1x", "P 2", "N 65536", "W 0", "W 536870912",
        "K 1 7 0 0", "K 2 8 0 0", "K 1 8 65536 0", "K 1 8 0 4294967296", "K 1 8 0", "B 1 0 0 0 0 0",
        "M 32768 0 0 0", "E 1", ". 1", "S 1048577", "D 99999999999999999999", "T 18446744073709551616",
        "W 00000000000000000000001"})
    EXPECT_FALSE(ParseLine(bad).has_value()) << '"' << bad << '"';
  EXPECT_TRUE(ParseLine("W 0000001").has_value()) << "leading zeros are still the number";
}

TEST(GuardLink, ALineWithoutItsEndIsBoundedAndBreaksTheStream) {
  LinkReader r;
  const std::string endless(plat::guard::kMaxLine, 'W');
  r.Feed(endless.data(), endless.size());
  EXPECT_FALSE(r.Next());
  EXPECT_FALSE(r.Broken()) << "exactly the longest line, its newline still to come";
  r.Feed("W", 1);
  EXPECT_FALSE(r.Next());
  EXPECT_TRUE(r.Broken());
  EXPECT_EQ(r.Buffered(), 0u) << "nothing kept of it";
  r.Feed("E\n", 2);
  EXPECT_FALSE(r.Next()) << "a broken stream stays broken";
}

TEST(GuardLink, ASettingsTextIsTakenWholeAndOnlyItsLength) {
  LinkReader r;
  const std::string s = "S 5\nab\ncdE\n";
  r.Feed(s.data(), s.size());
  auto m = r.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "ab\ncd");
  auto e = r.Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, Message::Kind::OwnEnd);
  LinkReader half;
  half.Feed("S 10\nabc", 8);
  EXPECT_FALSE(half.Next());
  EXPECT_EQ(half.TextWanted(), 7u);
}

} // namespace
