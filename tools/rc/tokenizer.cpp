/*
 * Flattens a script and its included files into one token list ended by an End token. The
 * Tokenizer constructor runs a short-lived Lexer, whose Read walks the text and hands '#' lines to
 * Directive; an #include calls Read again, so nested files share the output list, the table of
 * defined names and the stack of conditions. Names are replaced while reading, so a #define
 * affects what follows it, whichever file that stands in. The parsing calls then move a position
 * through the finished list, and mistakes in either phase are thrown as RcError with file and
 * line.
 */
#include "tools/rc/tokenizer.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/rc/diagnostic.h"

namespace rc {

namespace {

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal or 0x-hexadecimal digits as the script writes them; the message when they are no number.
std::string ParseDigits(const std::string& digits, std::int64_t* value) {
  std::int64_t v = 0;
  // The size test leaves a bare "0x" to the decimal branch, where the 'x' is refused. A leading
  // zero has no meaning of its own: "010" is ten.
  bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  std::size_t k = hex ? 2 : 0;
  if (k == digits.size()) return "bad number \"" + digits + "\"";
  for (; k < digits.size(); ++k) {
    int d = hex ? HexDigit(digits[k]) : (IsDigit(digits[k]) ? digits[k] - '0' : -1);
    // Testing v before it grows keeps the arithmetic far inside 64 bits: at most 0xFFFFFFFF * 16 +
    // 15 is computed. The last digit is covered by the test after the loop, so 0xFFFFFFFF passes
    // and 0x100000000 is too large.
    if (d < 0 || v > 0xFFFFFFFFLL) return "bad number \"" + digits + "\"";
    v = v * (hex ? 16 : 10) + d;
  }
  if (v > 0xFFFFFFFFLL) return "number \"" + digits + "\" too large";
  *value = v;
  return "";
}

// The result has no trailing slash: "res/app.rc" gives "res", and "/app.rc" gives an empty string,
// which is right once the caller adds the slash back.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The same file under one name however it was reached, to notice a file that includes itself.
std::string Identity(const std::string& path) {
  std::error_code ec;
  // The weak form accepts a path that does not exist, as the script's text is passed in and its
  // name need not be a file on disk.
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

// A "//" comment up to its line's end (the line break stays), or a "/* */" one, counting the lines
// it spans; false, with `i` unmoved, when no comment starts at `i`.
bool SkipComment(const std::string& file, const std::string& text, std::size_t& i, int& line) {
  std::size_t n = text.size();
  if (text[i] != '/' || i + 1 >= n) return false;
  if (text[i + 1] == '/') {
    while (i < n && text[i] != '\n') ++i;
    return true;
  }
  if (text[i + 1] != '*') return false;
  int start = line;
  i += 2;
  while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) line += text[i++] == '\n';
  if (i + 1 >= n) throw RcError(file, start, "comment not closed");
  i += 2;
  return true;
}

// What a #define left behind. The file and line are those of the first definition, quoted when a
// later one disagrees; `value` counts only with hasValue.
struct Define {
  bool hasValue = false;
  std::int64_t value = 0;
  std::string file;
  int line = 0;
};

// An open #ifdef or #ifndef: whether its lines count now, and whether the lines around it did.
struct Condition {
  // False for a condition opened inside left-out lines; it keeps an #else from switching such
  // lines on.
  bool outerActive = true;
  bool active = true;
  bool seenElse = false;
  std::string directive, file;
  int line = 0;
};

// A piece of a directive line.
struct Piece {
  enum class Kind { Word, Number, String, Angled, Punct };
  Kind kind;
  std::string text;
  std::int64_t value = 0;
};

// Turns a script and the files it includes into one list of tokens, applying the directives.
class Lexer {
public:
  explicit Lexer(std::vector<Token>& out) : out_(out) { defines_["RC_INVOKED"] = Define{true, 1, "<built-in>", 0}; }

  // Reads one file; returns the number of its last line.
  int Read(const std::string& file, const std::string& text) {
    // Pushed and popped together, so one index fits both lists. An error skips the pops, but the
    // exception also ends the Lexer.
    open_.push_back(file);
    identities_.push_back(Identity(file));
    // Conditions below this mark belong to the including files: this file may neither close them
    // nor leave its own open.
    std::size_t outerConditions = conditions_.size();
    int line = 1;
    bool lineStart = true; // nothing but blanks and comments yet on this line
    std::size_t i = 0, n = text.size();
    auto fail = [&](const std::string& message) { throw RcError(file, line, message); };
    while (i < n) {
      if (Skipping()) {
        // Lines that an #ifdef leaves out: only their directives are looked at.
        while (i < n && IsBlank(text[i])) ++i;
        // Directive stops after the name here, so the loop below drops the rest of the line, even
        // when an #else or #endif has just turned reading on.
        if (i < n && text[i] == '#') Directive(file, text, ++i, line, outerConditions);
        while (i < n && text[i] != '\n') ++i;
        if (i < n) {
          ++i;
          ++line;
        }
        continue;
      }
      if (SkipComment(file, text, i, line)) continue;
      char c = text[i];
      if (c == '\n') {
        ++line;
        ++i;
        lineStart = true;
      } else if (IsBlank(c)) {
        ++i;
      } else if (c == '#' && lineStart) {
        Directive(file, text, ++i, line, outerConditions);
      } else if (c == '"') {
        lineStart = false;
        Token t{Token::Type::String, "", 0, file, line};
        ++i;
        for (;;) {
          if (i >= n || text[i] == '\n') fail("string not closed on its line");
          char d = text[i++];
          if (d == '"') break;
          if (d != '\\') {
            t.text += d;
            continue;
          }
          if (i >= n) fail("string not closed on its line");
          char e = text[i++];
          switch (e) {
          case 'n': t.text += '\n'; break;
          case 't': t.text += '\t'; break;
          case 'r': t.text += '\r'; break;
          case 'a': t.text += '\a'; break;
          case '0': t.text += '\0'; break;
          case '\\': t.text += '\\'; break;
          case '"': t.text += '"'; break;
          case '\'': t.text += '\''; break;
          // Takes exactly two digits: "\x41B" is 'A' (4 * 16 + 1 = 65) followed by 'B'.
          case 'x': {
            int hi = i < n ? HexDigit(text[i]) : -1;
            int lo = i + 1 < n ? HexDigit(text[i + 1]) : -1;
            if (hi < 0 || lo < 0) fail("\\x needs two hexadecimal digits");
            t.text += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
          }
          default: fail(std::string("unknown escape \\") + e);
          }
        }
        out_.push_back(std::move(t));
      } else if (IsDigit(c) || (c == '-' && i + 1 < n && IsDigit(text[i + 1]))) {
        // The sign belongs to the number, so "10-2" yields 10 and -2, and a '-' before a name is
        // an unexpected character.
        lineStart = false;
        Token t{Token::Type::Number, "", 0, file, line};
        bool negative = c == '-';
        if (negative) ++i;
        // Taken up to the end of the word, so that "12ab" is one bad number and not a number
        // followed by a word.
        std::size_t start = i;
        while (i < n && IsWordChar(text[i])) ++i;
        std::string digits = text.substr(start, i - start);
        std::int64_t v = 0;
        if (std::string bad = ParseDigits(digits, &v); !bad.empty()) fail(bad);
        t.value = negative ? -v : v;
        t.text = (negative ? "-" : "") + digits;
        out_.push_back(std::move(t));
      } else if (IsWordChar(c)) {
        lineStart = false;
        Token t{Token::Type::Word, "", 0, file, line};
        std::size_t start = i;
        while (i < n && (IsWordChar(text[i]) || text[i] == '.')) ++i;
        t.text = text.substr(start, i - start);
        // A defined name turns into a Number but keeps its name as text for messages. An undefined
        // one stays a Word, as it may be a keyword; Expect reports it if a number was wanted.
        if (auto d = defines_.find(t.text); d != defines_.end()) {
          if (!d->second.hasValue) fail("\"" + t.text + "\" is defined without a value, so it stands for no number");
          t.type = Token::Type::Number;
          t.value = d->second.value;
        }
        out_.push_back(std::move(t));
      } else if (c == ',' || c == '|' || c == '{' || c == '}') {
        lineStart = false;
        out_.push_back(Token{Token::Type::Punct, std::string(1, c), 0, file, line});
        ++i;
      } else {
        fail(std::string("unexpected character '") + c + "'");
      }
    }
    if (conditions_.size() > outerConditions) {
      const Condition& open = conditions_.back();
      throw RcError(open.file, open.line, "#" + open.directive + " without #endif");
    }
    open_.pop_back();
    identities_.pop_back();
    return line;
  }

private:
  // The top of the stack is enough: a condition opened in left-out lines is itself inactive and
  // stays so.
  bool Skipping() const { return !conditions_.empty() && !conditions_.back().active; }

  // One directive, from just after its '#' up to the end of its line (a /* */ comment may carry it
  // over more lines). `i` is left at that line's end.
  void Directive(const std::string& file, const std::string& text, std::size_t& i, int& line,
                 std::size_t outerConditions) {
    std::size_t n = text.size();
    auto fail = [&](const std::string& message) { throw RcError(file, line, message); };
    while (i < n && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < n && IsWordChar(text[i])) ++i;
    std::string name = text.substr(start, i - start);

    if (Skipping()) {
      // Left-out lines may hold anything; only the nesting of conditions matters.
      if (name == "if" || name == "ifdef" || name == "ifndef") {
        // An #if counts here, though it is refused in lines that are read, so that its #endif does
        // not close an outer condition.
        conditions_.push_back(Condition{false, false, false, name, file, line});
      } else if (name == "else" && conditions_.size() > outerConditions) {
        Condition& c = conditions_.back();
        if (c.seenElse) fail("a second #else for the #" + c.directive + " of line " + std::to_string(c.line));
        c.seenElse = true;
        // With outerActive true this turns false into true, and reading resumes on the next line;
        // nested in left-out lines it stays false.
        c.active = c.outerActive && !c.active;
      } else if (name == "endif" && conditions_.size() > outerConditions) {
        conditions_.pop_back();
      }
      return;
    }

    std::vector<Piece> pieces = Pieces(file, text, i, line);
    auto word = [&](const char* what) {
      if (pieces.size() != 1 || pieces[0].kind != Piece::Kind::Word || IsDigit(pieces[0].text[0]))
        fail("#" + name + " needs " + what);
      return pieces[0].text;
    };
    if (name.empty()) {
      if (!pieces.empty()) fail("expected a directive after '#'");
    } else if (name == "include") {
      if (pieces.size() == 1 && pieces[0].kind == Piece::Kind::Angled)
        fail("#include <" + pieces[0].text + "> searches folders this compiler does not know; write #include \"file\"");
      if (pieces.size() != 1 || pieces[0].kind != Piece::Kind::String) fail("#include needs a file name in quotes");
      // This line is already consumed, so the included tokens land between it and the next one.
      Include(file, line, pieces[0].text);
    } else if (name == "define") {
      if (pieces.empty() || pieces[0].kind != Piece::Kind::Word || IsDigit(pieces[0].text[0]))
        fail("#define needs a name");
      Define d{false, 0, file, line};
      std::size_t k = 1;
      if (k < pieces.size()) {
        d.hasValue = true;
        // Moves k past what it used; anything left is an error. For "A 1 + 2" it returns 1 with k
        // at 2, and the '+' is reported. The name enters the table afterwards, so a first
        // definition cannot refer to itself.
        d.value = Value(pieces, k, pieces[0].text, file, line);
        if (k != pieces.size())
          fail("#define " + pieces[0].text + ": the value must be an integer or a defined name, not more (\"" +
               pieces[k].text + "\" follows)");
      }
      // An existing entry is kept, so a matching repeat changes nothing. hasValue is compared too:
      // `#define A` and `#define A 0` both hold value 0 but conflict.
      auto [at, added] = defines_.emplace(pieces[0].text, d);
      const Define& was = at->second;
      if (!added && (was.hasValue != d.hasValue || was.value != d.value))
        fail(pieces[0].text + " is defined again " + (d.hasValue ? "as " + std::to_string(d.value) : "without a value") +
             "; " + (was.hasValue ? "it was " + std::to_string(was.value) : "it had no value") + " at " + was.file +
             ":" + std::to_string(was.line));
    } else if (name == "ifdef" || name == "ifndef") {
      bool defined = defines_.count(word("a name")) != 0;
      conditions_.push_back(Condition{true, name == "ifdef" ? defined : !defined, false, name, file, line});
    } else if (name == "else" || name == "endif") {
      if (conditions_.size() <= outerConditions) fail("#" + name + " without #ifdef or #ifndef");
      if (!pieces.empty()) fail("unexpected \"" + pieces[0].text + "\" after #" + name);
      Condition& c = conditions_.back();
      if (name == "endif") {
        conditions_.pop_back();
      } else {
        // Checked here and among the left-out lines, since a second #else meets whichever state
        // the first one set.
        if (c.seenElse) fail("a second #else for the #" + c.directive + " of line " + std::to_string(c.line));
        c.seenElse = true;
        c.active = c.outerActive && !c.active;
      }
    } else if (name == "pragma") {
      // #pragma once and the like: a header is read each time it is included, which costs nothing
      // here, as defining a name again with its own value is allowed.
    } else if (name == "if" || name == "elif") {
      fail("#" + name + " is not supported; use #ifdef or #ifndef");
    } else {
      fail("unknown directive #" + name);
    }
  }

  // The rest of a directive line, without comments, in pieces.
  std::vector<Piece> Pieces(const std::string& file, const std::string& text, std::size_t& i, int& line) {
    std::size_t n = text.size();
    auto fail = [&](const std::string& message) { throw RcError(file, line, message); };
    std::vector<Piece> out;
    while (i < n && text[i] != '\n') {
      // Comments are looked for between pieces, so "//" inside a quoted name stays part of it.
      if (SkipComment(file, text, i, line)) continue;
      char c = text[i];
      if (IsBlank(c)) {
        ++i;
      } else if (c == '"' || c == '<') {
        char close = c == '"' ? '"' : '>';
        // Whichever comes first, the closing character or the line break, decides. Backslashes are
        // ordinary here, unlike in the script's strings.
        std::size_t end = text.find_first_of(std::string(1, close) + "\n", i + 1);
        if (end == std::string::npos || text[end] != close)
          fail(c == '"' ? "string not closed on its line" : "'<' not closed on its line");
        out.push_back(Piece{c == '"' ? Piece::Kind::String : Piece::Kind::Angled, text.substr(i + 1, end - i - 1)});
        i = end + 1;
      } else if (IsWordChar(c)) {
        std::size_t start = i;
        while (i < n && IsWordChar(text[i])) ++i;
        Piece p{IsDigit(c) ? Piece::Kind::Number : Piece::Kind::Word, text.substr(start, i - start)};
        if (p.kind == Piece::Kind::Number)
          if (std::string bad = ParseDigits(p.text, &p.value); !bad.empty()) fail(bad);
        out.push_back(std::move(p));
      } else {
        out.push_back(Piece{Piece::Kind::Punct, std::string(1, c)});
        ++i;
      }
    }
    return out;
  }

  // value: number | defined name | '-' value | '(' value ')'
  std::int64_t Value(const std::vector<Piece>& p, std::size_t& k, const std::string& name, const std::string& file,
                     int line) {
    // Unlike the other `fail` helpers this one returns the error, so its callers must write the
    // throw.
    auto fail = [&](const std::string& message) { return RcError(file, line, "#define " + name + ": " + message); };
    if (k >= p.size()) throw fail("the value ends too soon");
    const Piece& at = p[k++];
    if (at.kind == Piece::Kind::Number) return at.value;
    // Signs and parentheses nest by recursion: "-(-5)" reads -5 inside, checks the ')' and negates
    // to 5.
    if (at.kind == Piece::Kind::Punct && at.text == "-") return -Value(p, k, name, file, line);
    if (at.kind == Piece::Kind::Punct && at.text == "(") {
      std::int64_t v = Value(p, k, name, file, line);
      if (k >= p.size() || p[k].text != ")") throw fail("')' missing");
      ++k;
      return v;
    }
    if (at.kind == Piece::Kind::Word) {
      auto d = defines_.find(at.text);
      if (d == defines_.end()) throw fail("\"" + at.text + "\" is not defined");
      if (!d->second.hasValue) throw fail("\"" + at.text + "\" is defined without a value");
      return d->second.value;
    }
    throw fail("the value must be an integer or a defined name, not \"" + at.text + "\"");
  }

  void Include(const std::string& from, int line, const std::string& name) {
    std::string path = !name.empty() && name[0] == '/'       ? name
                       : from.find('/') == std::string::npos ? name
                                                             : FolderOf(from) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // The state of `in` is tested, not that of `s`: an empty file sets the failure bit of `s` yet
    // is a valid include. An empty name is refused, as the path would then name no file.
    if (!in || name.empty()) throw RcError(from, line, "cannot read the included file \"" + path + "\"");
    std::string identity = Identity(path);
    // Compared with the files still being read, so including one header twice in turn is allowed.
    // The chain starts at the repeated file: "a.rc -> b.h -> a.rc".
    for (std::size_t k = 0; k < identities_.size(); ++k)
      if (identities_[k] == identity) {
        std::string chain;
        for (std::size_t j = k; j < open_.size(); ++j) chain += open_[j] + " -> ";
        throw RcError(from, line, "include cycle: " + chain + path);
      }
    Read(path, s.str());
  }

  std::vector<Token>& out_;
  std::map<std::string, Define> defines_;
  std::vector<Condition> conditions_;
  std::vector<std::string> open_, identities_; // the files being read, outermost first
};

} // namespace

Tokenizer::Tokenizer(std::string file, const std::string& text) : file_(std::move(file)) {
  Lexer lexer(tokens_);
  int last = lexer.Read(file_, text);
  // Keeps Peek valid once the script is used up and gives Next a last token to repeat, so neither
  // needs a test for an empty list.
  tokens_.push_back(Token{Token::Type::End, "", 0, file_, last});
}

void Tokenizer::Fail(const Token& at, const std::string& message) const { throw RcError(at.file, at.line, message); }

Token Tokenizer::Expect(Token::Type type, const char* what) {
  const Token& t = Peek();
  if (t.type != type) {
    // A defined name would have come as a Number, so a Word here means the name is unknown.
    if (type == Token::Type::Number && t.type == Token::Type::Word)
      Fail(t, "\"" + t.text + "\" is not defined (expected " + what + ")");
    Fail(t, std::string("expected ") + what +
                (t.type == Token::Type::End ? " before the end of the file" : ", found \"" + t.text + "\""));
  }
  return Next();
}

void Tokenizer::ExpectPunct(char c) {
  const Token& t = Peek();
  // The type is tested first: a string may begin with the same character, and End has no text.
  if (t.type != Token::Type::Punct || t.text[0] != c) Fail(t, std::string("expected '") + c + "'");
  Next();
}

bool Tokenizer::TakePunct(char c) {
  const Token& t = Peek();
  if (t.type != Token::Type::Punct || t.text[0] != c) return false;
  Next();
  return true;
}

bool Tokenizer::TakeWord(const char* word) {
  const Token& t = Peek();
  // A word that has been given a value by #define arrives as a Number and no longer matches a
  // keyword.
  if (t.type != Token::Type::Word || ::strcasecmp(t.text.c_str(), word) != 0) return false;
  Next();
  return true;
}

} // namespace rc
