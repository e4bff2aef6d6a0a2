// Mnemonics: the character after a single '&' in a control's text ("&&" is a literal ampersand),
// compared without regard to case in the ANSI code page.
#pragma once

#include <string_view>

namespace plat::dialogs {

// The mnemonic character of `text`, or 0 when it has none.
char MnemonicOf(std::string_view text);
// Upper case of one Windows-1252 character.
unsigned char UpperAnsi(unsigned char c);
bool SameMnemonic(char a, char b);

} // namespace plat::dialogs
