#include "tools/rc/tokenizer.h"

#include <strings.h>

#include "tools/rc/diagnostic.h"

namespace rc {

namespace {

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

Tokenizer::Tokenizer(std::string file, const std::string& text) : file_(std::move(file)) {
  int line = 1;
  std::size_t i = 0, n = text.size();
  auto fail = [&](const std::string& message) { throw RcError(file_, line, message); };
  while (i < n) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      int start = line;
      i += 2;
      while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) line += text[i++] == '\n';
      if (i + 1 >= n) throw RcError(file_, start, "comment not closed");
      i += 2;
    } else if (c == '"') {
      Token t{Token::Type::String, "", 0, line};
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
      tokens_.push_back(std::move(t));
    } else if ((c >= '0' && c <= '9') || (c == '-' && i + 1 < n && text[i + 1] >= '0' && text[i + 1] <= '9')) {
      Token t{Token::Type::Number, "", 0, line};
      bool negative = c == '-';
      if (negative) ++i;
      std::size_t start = i;
      while (i < n && IsWordChar(text[i])) ++i;
      std::string digits = text.substr(start, i - start);
      std::int64_t v = 0;
      bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
      std::size_t k = hex ? 2 : 0;
      if (k == digits.size()) fail("bad number \"" + digits + "\"");
      for (; k < digits.size(); ++k) {
        int d = hex ? HexDigit(digits[k]) : (digits[k] >= '0' && digits[k] <= '9' ? digits[k] - '0' : -1);
        if (d < 0 || v > 0xFFFFFFFFLL) fail("bad number \"" + digits + "\"");
        v = v * (hex ? 16 : 10) + d;
      }
      if (v > 0xFFFFFFFFLL) fail("number \"" + digits + "\" too large");
      t.value = negative ? -v : v;
      t.text = (negative ? "-" : "") + digits;
      tokens_.push_back(std::move(t));
    } else if (IsWordChar(c)) {
      Token t{Token::Type::Word, "", 0, line};
      std::size_t start = i;
      while (i < n && (IsWordChar(text[i]) || text[i] == '.')) ++i;
      t.text = text.substr(start, i - start);
      tokens_.push_back(std::move(t));
    } else if (c == ',' || c == '|' || c == '{' || c == '}') {
      tokens_.push_back(Token{Token::Type::Punct, std::string(1, c), 0, line});
      ++i;
    } else {
      fail(std::string("unexpected character '") + c + "'");
    }
  }
  tokens_.push_back(Token{Token::Type::End, "", 0, line});
}

void Tokenizer::Fail(const Token& at, const std::string& message) const { throw RcError(file_, at.line, message); }

Token Tokenizer::Expect(Token::Type type, const char* what) {
  const Token& t = Peek();
  if (t.type != type) Fail(t, std::string("expected ") + what + (t.type == Token::Type::End ? " before the end of the file" : ", found \"" + t.text + "\""));
  return Next();
}

void Tokenizer::ExpectPunct(char c) {
  const Token& t = Peek();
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
  if (t.type != Token::Type::Word || ::strcasecmp(t.text.c_str(), word) != 0) return false;
  Next();
  return true;
}

} // namespace rc
