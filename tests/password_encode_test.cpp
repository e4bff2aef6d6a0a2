// The stored password encoding: the accepted set, single steps, whole encodings worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "password/password.h"

namespace {

std::string Encoded(std::string text) {
  char buffer[21] = {};
  std::strncpy(buffer, text.c_str(), 20);
  EncodePassword(buffer);
  return buffer;
}

bool InAcceptedSet(int c) {
  return (c >= 0x21 && c <= 0x7E && c != 0x3D && c != 0x5B && c != 0x5D) || c == 0x91 || c == 0x92 || c >= 0xA0;
}

TEST(TryXorChar, AcceptedSetOverAllValues) {
  int accepted = 0;
  for (int c = 0; c < 256; ++c) {
    BYTE ch = static_cast<BYTE>(c);
    WORD result = TryXorChar(ch, 0); // the candidate is the character itself
    EXPECT_EQ(result, InAcceptedSet(c) ? 1 : 0) << c;
    EXPECT_EQ(ch, c) << "a zero value never changes the character";
    accepted += result;
  }
  EXPECT_EQ(accepted, 189);
}

TEST(TryXorChar, Cases) {
  struct Case {
    BYTE in;
    WORD value;
    BYTE out;
    WORD result;
  } cases[] = {
      {0x3C, 1, 0x3C, 0}, {0x5A, 1, 0x5A, 0},      {0x21, 1, 0x21, 0}, {0x7E, 1, 0x7E, 0},
      {0x92, 1, 0x92, 0}, {0x41, 0x14, 0x55, 1},   {0x90, 1, 0x91, 1}, {0x93, 1, 0x92, 1},
      {0x20, 1, 0x21, 1}, {0x41, 0x0141, 0x41, 0}, // only the low byte counts: the candidate is zero
      {0x5C, 1, 0x5C, 0}, {0xA1, 1, 0xA0, 1},
  };
  for (const Case& c : cases) {
    BYTE ch = c.in;
    EXPECT_EQ(TryXorChar(ch, c.value), c.result) << int(c.in) << " ^ " << c.value;
    EXPECT_EQ(ch, c.out) << int(c.in) << " ^ " << c.value;
  }
}

TEST(EncodePassword, WorkedExamples) {
  ASSERT_EQ(ScrambleKey, DefaultScrambleKey);
  EXPECT_EQ(Encoded(""), "");
  // One character, one pass: 'A' ^ 1 = '@', '@' ^ 0x6B = '+'.
  EXPECT_EQ(Encoded("a"), "+");
  // Two characters: pass 0 gives "(i", pass 1 refuses 'k' ^ 0x6B (zero) at position 1 and turns
  // position 0 into 'A'.
  EXPECT_EQ(Encoded("ab"), "Ak");
}

TEST(EncodePassword, CaseDoesNotMatter) {
  const char* pairs[][2] = {{"secret", "SECRET"},
                            {"MiXeD12", "mixed12"},
                            {"\xe9t\xe9", "\xc9T\xc9"},
                            {"\x9a\x9c\xff", "\x8a\x8c\x9f"}};
  for (auto& p : pairs) EXPECT_EQ(Encoded(p[0]), Encoded(p[1])) << p[0];
  EXPECT_NE(Encoded("secret"), Encoded("secreT1"));
}

TEST(EncodePassword, KeepsLengthAndWritesNoZero) {
  // Every non-zero byte value at every position of texts of 1 to 20 characters; a zero written into
  // the text would shorten it.
  for (int length = 1; length <= 20; ++length) {
    for (int c = 1; c < 256; ++c) {
      std::string text;
      for (int i = 0; i < length; ++i) text += static_cast<char>((c - 1 + i * 37) % 255 + 1);
      EXPECT_EQ(Encoded(text).size(), text.size()) << length << " " << c;
    }
  }
}

TEST(EncodePassword, KeyEntersTheEncoding) {
  BYTE saved = ScrambleKey;
  std::string withDefault = Encoded("password");
  ScrambleKey = static_cast<BYTE>(DefaultScrambleKey ^ 0x10);
  std::string withOther = Encoded("password");
  ScrambleKey = saved;
  EXPECT_NE(withDefault, withOther);
  EXPECT_EQ(Encoded("password"), withDefault) << "the same key gives the same form";
}

} // namespace
