// Text calls in Windows-1252, wsprintf, and the tick count.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/core/backend.h"
#include "platform/win16.h"

namespace {

// The code page's capitals, written out from its case pairs independently of the platform's table.
int ExpectedUpper(int c) {
  // The plain letters a to z sit 0x20 above their capitals.
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // The accented letters 0xE0 to 0xFE pair with 0xC0 to 0xDE by the same step, so 0xE9 gives 0xC9.
  // The division sign 0xF7 lies in that range and must be left out, or it would turn into the
  // multiplication sign 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // These pairs break the 0x20 step: 0x9A is 0x10 above its capital, 0xFF is 0x60 above. Values
  // with no capital, 0xDF and 0xB5 among them, come back unchanged.
  switch (c) {
  case 0x9A: return 0x8A;
  case 0x9C: return 0x8C;
  case 0x9E: return 0x8E;
  case 0xFF: return 0x9F;
  default: return c;
  }
}

int ExpectedLower(int c) {
  // Inverts ExpectedUpper by search, so the pairs are written down once. No two small letters
  // share a capital, so the first hit is the only one: 0x9F finds 0xFF.
  for (int s = 0; s < 256; ++s)
    if (s != c && ExpectedUpper(s) == c) return s;
  return c;
}

char Ch(int c) { return static_cast<char>(c); }

TEST(AnsiCase, SingleCharacterFormConvertsEveryValue) {
  for (int c = 0; c < 256; ++c) {
    // A pointer whose high part is zero carries a character instead of an address, and the result
    // comes back the same way. That is why both are compared as integers and never dereferenced.
    auto up = reinterpret_cast<std::uintptr_t>(AnsiUpper(const_cast<LPSTR>(MAKEINTRESOURCE(c))));
    auto low = reinterpret_cast<std::uintptr_t>(AnsiLower(const_cast<LPSTR>(MAKEINTRESOURCE(c))));
    EXPECT_EQ(up, static_cast<std::uintptr_t>(ExpectedUpper(c))) << "AnsiUpper of 0x" << std::hex << c;
    EXPECT_EQ(low, static_cast<std::uintptr_t>(ExpectedLower(c))) << "AnsiLower of 0x" << std::hex << c;
  }
}

TEST(AnsiCase, StringFormConvertsInPlaceAndReturnsTheString) {
  std::string all;
  // Starts at 1 because a zero would end the string, so character c stands at index c - 1 below.
  for (int c = 1; c < 256; ++c) all += Ch(c);
  std::string text = all;
  EXPECT_EQ(AnsiUpper(text.data()), text.data());
  // Where char is signed, 0xE0 reads as a negative number and would not match the int, hence the
  // cast to an unsigned byte.
  for (int c = 1; c < 256; ++c)
    ASSERT_EQ(static_cast<std::uint8_t>(text[c - 1]), ExpectedUpper(c)) << "0x" << std::hex << c;
  text = all;
  AnsiLower(text.data());
  for (int c = 1; c < 256; ++c)
    ASSERT_EQ(static_cast<std::uint8_t>(text[c - 1]), ExpectedLower(c)) << "0x" << std::hex << c;
}

TEST(AnsiCase, SharpSAndMicroHaveNoCapital) {
  // Two small letters without a capital, then the two signs that lie 0x20 apart just as a case
  // pair does.
  char text[] = "\xDF\xB5\xF7\xD7";
  AnsiUpper(text);
  EXPECT_STREQ(text, "\xDF\xB5\xF7\xD7");
}

TEST(AnsiCase, LstrcmpiEqualsExactlyTheCasePairs) {
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      char x[2] = {Ch(a), 0}, y[2] = {Ch(b), 0};
      // Two characters must compare equal exactly when they share a capital; this also covers a
      // character against itself.
      bool same = ExpectedUpper(a) == ExpectedUpper(b);
      ASSERT_EQ(lstrcmpi(x, y) == 0, same) << std::hex << "0x" << a << " vs 0x" << b;
      if (!same) {
        // Swapping the arguments must flip the sign, or a sort built on this comparison would be
        // inconsistent.
        ASSERT_EQ(lstrcmpi(x, y) < 0, lstrcmpi(y, x) > 0) << "the order is one way round";
      }
    }
  }
}

TEST(AnsiCase, LstrcmpiOnWholeStrings) {
  EXPECT_EQ(lstrcmpi("/S", "/s"), 0);
  EXPECT_EQ(lstrcmpi("Screen Saver.Zub", "SCREEN SAVER.ZUB"), 0);
  EXPECT_EQ(lstrcmpi("\xC9T\xC9", "\xE9t\xE9"), 0);
  EXPECT_LT(lstrcmpi("/s", "/s "), 0) << "a longer string is not equal";
  EXPECT_NE(lstrcmpi(" /s", "/s"), 0);
  EXPECT_EQ(lstrcmpi("", ""), 0);
  EXPECT_NE(lstrcmpi("", "s"), 0);
}

TEST(AnsiCase, CharacterClasses) {
  // 0xDF and 0xB5 count as small letters although AnsiUpper leaves them alone, so the class cannot
  // be derived from whether the case changes.
  struct Case {
    int c;
    bool alpha, upper, lower;
  } cases[] = {
      {'A', true, true, false},  {'z', true, false, true},    {'5', false, false, false},  {' ', false, false, false},
      {0xC0, true, true, false}, {0xE0, true, false, true},   {0xD7, false, false, false}, {0xF7, false, false, false},
      {0xDF, true, false, true}, {0xB5, true, false, true},   {0x8A, true, true, false},   {0x9F, true, true, false},
      {0xFF, true, false, true}, {0xA9, false, false, false},
  };
  for (const Case& k : cases) {
    // The calls promise only nonzero for true, so the result is reduced to a bool before
    // comparing.
    EXPECT_EQ(IsCharAlpha(Ch(k.c)) != 0, k.alpha) << std::hex << k.c;
    EXPECT_EQ(IsCharUpper(Ch(k.c)) != 0, k.upper) << std::hex << k.c;
    EXPECT_EQ(IsCharLower(Ch(k.c)) != 0, k.lower) << std::hex << k.c;
  }
}

TEST(Lstr, CopyConcatLengthCompare) {
  // The filler shows whether lstrcpy writes its own zero: without one the buffer would read
  // "Zubxxx" and on.
  char buf[32] = "xxxxxxxxxxxxxxxx";
  EXPECT_EQ(lstrcpy(buf, "Zub"), buf);
  EXPECT_STREQ(buf, "Zub");
  EXPECT_EQ(lstrcat(buf, " saver"), buf);
  EXPECT_STREQ(buf, "Zub saver");
  EXPECT_EQ(lstrlen(buf), 9);
  EXPECT_EQ(lstrlen(""), 0);
  // A null pointer counts as an empty string here.
  EXPECT_EQ(lstrlen(nullptr), 0);
  EXPECT_EQ(lstrcmp("abc", "abc"), 0);
  EXPECT_LT(lstrcmp("abc", "abd"), 0);
  EXPECT_GT(lstrcmp("b", "a"), 0);
  EXPECT_NE(lstrcmp("ABC", "abc"), 0) << "lstrcmp minds case";
}

// --- wsprintf ----------------------------------------------------------------------------------

TEST(Wsprintf, UnsignedOfTheSettingsValues) {
  struct Case {
    unsigned value;
    const char* text;
  } cases[] = {{0, "0"}, {1, "1"}, {65535, "65535"}, {65536, "0"}, {0xFFFFFFFFu, "65535"}};
  for (const Case& c : cases) {
    // Twelve bytes also hold an uncut ten-digit number with its zero, so a wrong width fails the
    // comparison and does not overrun.
    char buf[12];
    short n = wsprintf(buf, "%u", c.value);
    EXPECT_STREQ(buf, c.text) << c.value;
    EXPECT_EQ(n, static_cast<short>(std::string(c.text).size()));
  }
}

struct FormatCase {
  std::string expected;
  std::string got;
};

TEST(Wsprintf, ConversionsFlagsAndWidths) {
  // Passes its arguments on through the variadic call, so they arrive promoted as from any caller.
  // Each expected text must fit 256 bytes with its zero.
  auto f = [](auto... args) {
    char buf[256];
    wsprintf(buf, args...);
    return std::string(buf);
  };
  // Without l a value is read as 16 bits, so 40000 becomes 40000 - 65536 = -25536; with l all 32
  // count. The minus sign is part of the width, so %05d of -42 has two zeros. An unknown
  // conversion such as %q drops the percent sign and prints its letter.
  FormatCase cases[] = {
      {"-1", f("%d", 65535)}, // 16-bit: the promoted value is cut to 16 bits
      {"-25536", f("%d", 40000)},
      {"65535", f("%u", -1)},
      {"abcd", f("%x", 0xABCD)},
      {"ABCD", f("%X", 0xABCD)},
      {"001f", f("%04x", 0x1F)},
      {"0x1f", f("%#x", 0x1F)},
      {"   42", f("%5d", 42)},
      {"42   |", f("%-5d|", 42)},
      {"-0042", f("%05d", -42)},
      {"100000", f("%ld", 100000)},
      {"-5", f("%li", -5)},
      {"4000000000", f("%lu", 4000000000u)},
      {"deadbeef", f("%lx", 0xDEADBEEFu)},
      {"[Zub]", f("[%s]", "Zub")},
      {"Zu", f("%.2s", "Zub")},
      {"Zub     |", f("%-8s|", "Zub")},
      {"     Zub", f("%8s", "Zub")},
      {"x", f("%c", 'x')},
      {"100%", f("%d%%", 100)},
      {"q", f("%q")},
      {"a 7 b", f("a %d b", 7)},
      {"", f("")},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Wsprintf, OutputStopsAt1024BytesWithTheZero) {
  std::string longText(3000, 'z');
  // Larger than the text, so a write past the limit lands inside the buffer and shows as a lost
  // '#'.
  std::string buf(4096, '#');
  short n = wsprintf(buf.data(), "%s", longText.c_str());
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(buf[1023], '\0');
  EXPECT_EQ(buf[1024], '#') << "nothing written past the limit";
}

// --- Tick count --------------------------------------------------------------------------------

class FixedClockBackend : public plat::Backend {
public:
  explicit FixedClockBackend(std::uint64_t micros) : micros_(micros) {}
  const char* Name() const override { return "fixed clock"; }
  int ScreenWidth() const override { return 1; }
  int ScreenHeight() const override { return 1; }
  const plat::Surface& Desktop() const override { return desktop_; }
  // Stands still, so the tests can expect an exact tick.
  std::uint64_t NowMicros() override { return micros_; }
  bool Wait(std::uint64_t, std::vector<plat::Event>&) override { return false; }
  void WarpPointer(int, int) override {}
  void SetCursorVisible(bool) override {}
  void Present(const plat::Surface&, const std::vector<plat::Rect>&) override {}
  void TopLevelChanged(const plat::TopLevelInfo&) override {}
  void TopLevelDestroyed(std::uint16_t) override {}

private:
  std::uint64_t micros_;
  plat::Surface desktop_{1, 1};
};

TEST(TickCount, FollowsTheBackendClockCutTo32Bits) {
  // The clock reads 2^32 + 1234 milliseconds and 999 microseconds. Dividing by 1000 must drop the
  // 999, not round up, and the cut to 32 bits leaves 1234.
  plat::SetCurrentBackend(std::make_unique<FixedClockBackend>((0x100000000ull + 1234) * 1000 + 999));
  EXPECT_EQ(GetTickCount(), 1234u);
  EXPECT_EQ(GetCurrentTime(), 1234u);
  // The backend is global; the next test asserts that none is set.
  plat::TakeCurrentBackend();
}

TEST(TickCount, WithoutBackendIsTheMonotonicClockInMilliseconds) {
  ASSERT_EQ(plat::CurrentBackend(), nullptr);
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Cuts to milliseconds and 32 bits as the tick count does, so the two readings bracket it
  // without a tolerance.
  auto before = static_cast<DWORD>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
  DWORD t = GetTickCount();
  clock_gettime(CLOCK_MONOTONIC, &ts);
  auto after = static_cast<DWORD>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
  EXPECT_LE(before, t);
  EXPECT_LE(t, after);
}

} // namespace
