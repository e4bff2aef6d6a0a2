// The dialog manager's text pieces on their own: the edit control's buffer and selection rules,
// mnemonics, and the help file format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/dialogs/edit_buffer.h"
#include "platform/user/dialogs/help_file.h"
#include "platform/user/dialogs/mnemonic.h"

namespace {

using plat::dialogs::EditBuffer;

// One editing step as a key would make it.
enum class Op { Type, Backspace, Delete, Left, Right, ShiftLeft, ShiftRight, Home, End, ShiftHome, ShiftEnd };

// One row of the key table: the buffer is loaded with start, the ops run in order, and the result
// is compared with the last four values. Each Op::Type in a row inserts the same typed string, so
// rows without that op leave it empty.
struct EditCase {
  const char* name;
  const char* start; // text before, caret at its end
  std::vector<Op> ops;
  const char* typed; // the text each Op::Type inserts
  const char* text;  // expected text
  // Offsets into the text, with selStart <= selEnd whichever way the selection was made; the caret
  // sits at the end that moved. Two ShiftLeft from the end of "abcd" give 2, 4, 2. With nothing
  // selected all three are equal.
  std::size_t selStart, selEnd, caret;
};

// Turns a key into a buffer call. The bool is the Shift state: true keeps the anchor and stretches
// the selection, false drops it. Home and End are plain moves to 0 and Length(). Results of the
// calls are ignored here, since the table judges only the final state.
void Apply(EditBuffer& b, Op op, const char* typed) {
  switch (op) {
  case Op::Type: b.Insert(typed); break;
  case Op::Backspace: b.Backspace(); break;
  case Op::Delete: b.Delete(); break;
  case Op::Left: b.Left(false); break;
  case Op::Right: b.Right(false); break;
  case Op::ShiftLeft: b.Left(true); break;
  case Op::ShiftRight: b.Right(true); break;
  case Op::Home: b.MoveTo(0, false); break;
  case Op::End: b.MoveTo(b.Length(), false); break;
  case Op::ShiftHome: b.MoveTo(0, true); break;
  case Op::ShiftEnd: b.MoveTo(b.Length(), true); break;
  }
}

TEST(EditBufferTest, KeysEditTextAndSelection) {
  const EditCase cases[] = {
      {"type appends", "ab", {Op::Type}, "c", "abc", 3, 3, 3},
      {"backspace at end", "abc", {Op::Backspace}, "", "ab", 2, 2, 2},
      {"backspace at start does nothing", "abc", {Op::Home, Op::Backspace}, "", "abc", 0, 0, 0},
      {"delete at end does nothing", "abc", {Op::Delete}, "", "abc", 3, 3, 3},
      {"delete after home", "abc", {Op::Home, Op::Delete}, "", "bc", 0, 0, 0},
      {"left then type inserts", "ac", {Op::Left, Op::Type}, "b", "abc", 2, 2, 2},
      {"right stops at end", "ab", {Op::Right, Op::Right}, "", "ab", 2, 2, 2},
      {"left stops at start", "a", {Op::Left, Op::Left}, "", "a", 0, 0, 0},
      {"shift left selects", "abcd", {Op::ShiftLeft, Op::ShiftLeft}, "", "abcd", 2, 4, 2},
      {"typing replaces selection", "abcd", {Op::ShiftLeft, Op::ShiftLeft, Op::Type}, "X", "abX", 3, 3, 3},
      {"backspace deletes selection only", "abcd", {Op::ShiftLeft, Op::ShiftLeft, Op::Backspace}, "", "ab", 2, 2, 2},
      {"delete deletes selection only", "abcd", {Op::Home, Op::ShiftRight, Op::Delete}, "", "bcd", 0, 0, 0},
      {"shift home selects to start", "abc", {Op::Left, Op::ShiftHome}, "", "abc", 0, 2, 0},
      {"shift end from home selects all", "abc", {Op::Home, Op::ShiftEnd}, "", "abc", 0, 3, 3},
      {"left collapses to selection start", "abcd", {Op::ShiftLeft, Op::ShiftLeft, Op::Left}, "", "abcd", 2, 2, 2},
      {"right collapses to selection end",
       "abcd",
       {Op::Home, Op::ShiftRight, Op::ShiftRight, Op::Right},
       "",
       "abcd",
       2,
       2,
       2},
      {"selection can shrink back", "abcd", {Op::ShiftLeft, Op::ShiftLeft, Op::ShiftRight}, "", "abcd", 3, 4, 3},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditBuffer b;
    b.SetText(c.start);
    // SetText leaves the caret at 0, so it has to be moved to the end that the rows assume.
    // Without this, "type appends" would produce "cab" instead of "abc".
    b.MoveTo(b.Length(), false);
    for (Op op : c.ops) Apply(b, op, c.typed);
    EXPECT_EQ(b.Text(), c.text);
    EXPECT_EQ(b.SelStart(), c.selStart);
    EXPECT_EQ(b.SelEnd(), c.selEnd);
    EXPECT_EQ(b.Caret(), c.caret);
  }
}

TEST(EditBufferTest, LimitCutsInsertionsAndKeepsLongerText) {
  EditBuffer b;
  EXPECT_EQ(b.Limit(), 30000u);
  b.SetLimit(5);
  // Insert returns how many characters went in, not whether all of them did: with a limit of 5,
  // "abc" takes 3 and "defg" is cut to "de".
  EXPECT_EQ(b.Insert("abc"), 3u);
  EXPECT_EQ(b.Insert("defg"), 2u); // only two more fit
  EXPECT_EQ(b.Text(), "abcde");
  EXPECT_EQ(b.Insert("x"), 0u);
  EXPECT_EQ(b.Text(), "abcde");
  // Replacing a selection frees its room first.
  b.Select(1, 3);
  // Removing "bc" leaves 3 of 5 characters, so there is room for "XY" and the "Z" is cut.
  EXPECT_EQ(b.Insert("XYZ"), 2u);
  EXPECT_EQ(b.Text(), "aXYde");
  // A text already longer than a new limit stays; nothing more goes in.
  b.SetText("0123456789");
  // The text is now 6 over the limit. The room left must count as zero, not as an unsigned 4 - 10
  // that wraps to a huge number.
  b.SetLimit(4);
  b.MoveTo(10, false);
  EXPECT_EQ(b.Insert("z"), 0u);
  EXPECT_EQ(b.Text(), "0123456789");
  // Deleting still works above the limit, even though the 9 characters left are still too many.
  EXPECT_TRUE(b.Backspace());
  EXPECT_EQ(b.Text(), "012345678");
}

TEST(EditBufferTest, SelectClampsToText) {
  EditBuffer b;
  b.SetText("hello");
  b.Select(2, 99);
  EXPECT_EQ(b.SelStart(), 2u);
  EXPECT_EQ(b.SelEnd(), 5u);
  EXPECT_EQ(b.Selected(), "llo");
  b.Select(4, 1); // anchor after caret
  EXPECT_EQ(b.SelStart(), 1u);
  EXPECT_EQ(b.SelEnd(), 4u);
  EXPECT_EQ(b.Caret(), 1u);
  // The old selection 1..4 would lie outside a one-character text, so new text resets both
  // selection and caret.
  b.SetText("x");
  EXPECT_FALSE(b.HasSelection());
  EXPECT_EQ(b.Caret(), 0u);
}

// A doubled ampersand is a literal one and is skipped as a pair: in "&&Not &This" the scan passes
// "&&" and finds 'T'. Zero means no mnemonic, which is also the answer for an ampersand with
// nothing after it.
TEST(MnemonicTest, CharacterAfterSingleAmpersand) {
  struct Case {
    const char* text;
    char mnemonic;
  } cases[] = {
      {"&Old Password:", 'O'},
      {"Set &Password...", 'P'},
      {"No mnemonic", 0},
      {"Tom && Jerry", 0},
      {"&&Not &This", 'T'},
      {"Trailing &", 0},
      {"", 0},
      {"&&", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plat::dialogs::MnemonicOf(c.text), c.mnemonic);
  }
  EXPECT_TRUE(plat::dialogs::SameMnemonic('o', 'O'));
  EXPECT_TRUE(plat::dialogs::SameMnemonic('\xE9', '\xC9')); // e acute, either case
  EXPECT_FALSE(plat::dialogs::SameMnemonic('o', 'p'));
  // Zero stands for "none", so two texts without a mnemonic must not match each other.
  EXPECT_FALSE(plat::dialogs::SameMnemonic(0, 0));
}

TEST(HelpFileTest, TopicsTitlesAndParagraphs) {
  const char* text = "; header comment\n"
                     "text before any topic is ignored\n"
                     "#topic 9000 Screen-saver passwords\r\n"
                     "First paragraph\r\n"
                     "  continues here.\n"
                     "\n"
                     "\n"
                     "; a comment inside\n"
                     "Second.\n"
                     "#topic 12 Short\n"
                     "#topicnot a directive, just text\n";
  plat::dialogs::HelpFile f = plat::dialogs::HelpFile::Parse(text);
  // ASSERT rather than EXPECT where later lines index or dereference the result, so a failure ends
  // the test instead of crashing it.
  ASSERT_EQ(f.Topics().size(), 2u);
  const plat::dialogs::HelpTopic* t = f.Find(9000);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title, "Screen-saver passwords");
  // The two blank lines in a row make one paragraph break, not an empty paragraph, and the comment
  // line adds no text.
  ASSERT_EQ(t->paragraphs.size(), 2u);
  // Lines of a paragraph are joined by one space; the carriage return and the leading blanks of
  // the second line are gone.
  EXPECT_EQ(t->paragraphs[0], "First paragraph continues here.");
  EXPECT_EQ(t->paragraphs[1], "Second.");
  const plat::dialogs::HelpTopic* s = f.Find(12);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->title, "Short");
  ASSERT_EQ(s->paragraphs.size(), 1u);
  EXPECT_EQ(s->paragraphs[0], "#topicnot a directive, just text");
  EXPECT_EQ(f.Find(1), nullptr);
  // The pointer refers to an element of the file's own list, so f has to outlive it.
  EXPECT_EQ(f.First(), &f.Topics()[0]);
}

TEST(HelpFileTest, ShippedFileHasThePasswordTopic) {
  auto f = plat::dialogs::HelpFile::Load(std::string(ZUB_SOURCE_DIR) + "/resources/control.hlp");
  ASSERT_TRUE(f.has_value());
  const plat::dialogs::HelpTopic* t = f->Find(9000);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->title.find("password"), std::string::npos);
  std::string all;
  // The newline keeps a phrase from matching across two paragraphs.
  for (const std::string& p : t->paragraphs) all += p + "\n";
  for (const char* needed : {"Set Password", "Old Password", "share", "forget"})
    EXPECT_NE(all.find(needed), std::string::npos) << needed;
  EXPECT_FALSE(plat::dialogs::HelpFile::Load("/nonexistent/control.hlp").has_value());
}

} // namespace
