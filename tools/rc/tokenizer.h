// Tokenizer: splits a resource script into numbers, strings, words and punctuation, dropping
// blanks and // or /* */ comments, and remembers the line of each token for messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct Token {
  enum class Type { Number, String, Word, Punct, End };
  Type type = Type::End;
  std::string text;     // the word, the punctuation, or the string's bytes after escapes
  std::int64_t value = 0; // numbers
  int line = 0;
};

class Tokenizer {
public:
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
