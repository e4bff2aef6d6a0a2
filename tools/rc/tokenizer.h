// Tokenizer: splits a resource script into numbers, strings, words and punctuation, dropping
// blanks and // or /* */ comments, and remembers the file and line of each token for messages.
//
// Lines starting with '#' are the preprocessor's, so that a script and the program's code can share
// one header of names:
//   #include "file"            the file's lines in its place; the name is relative to the including file
//   #define NAME value         NAME then stands for the number wherever the script takes one; the
//                              value is an integer, a defined name, or either negated or in parentheses
//   #define NAME               a name without a value, for #ifdef and #ifndef
//   #ifdef NAME / #ifndef NAME / #else / #endif
//   #pragma ...                ignored
// RC_INVOKED is defined (as 1), so that a header can hide its C++ from the compiler. Defining a name
// again with another value is a mistake; so are an include cycle and a name used but not defined.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct Token {
  enum class Type { Number, String, Word, Punct, End };
  Type type = Type::End;
  std::string text;       // the word, the punctuation, the string's bytes after escapes, or the defined name
  std::int64_t value = 0; // numbers
  std::string file;
  int line = 0;
};

class Tokenizer {
public:
  // The script `file` whose text is `text`; the files it includes are read from disk.
  Tokenizer(std::string file, const std::string& text);

  const Token& Peek() const { return tokens_[pos_]; }
  Token Next() { return pos_ + 1 < tokens_.size() ? tokens_[pos_++] : tokens_[pos_]; }
  bool AtEnd() const { return Peek().type == Token::Type::End; }

  // The next token, which must be of this kind; otherwise an error naming `what`.
  Token Expect(Token::Type type, const char* what);
  void ExpectPunct(char c);
  bool TakePunct(char c);
  bool TakeWord(const char* word); // case-insensitive
  [[noreturn]] void Fail(const Token& at, const std::string& message) const;
  const std::string& File() const { return file_; }

private:
  std::string file_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

} // namespace rc
