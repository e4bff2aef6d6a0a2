#pragma once

#include <string>

namespace plat {

// The command line as the platform hands it to WinMain: the words after the program's name,
// joined by single blanks; "" with none. Inside another program's window (`embedded`), the words by
// which xscreensaver's settings dialog names its preview window once more ("--window-id 0x...",
// after the program's own) are the backend's business and stay out of it.
std::string JoinCommandLine(int argc, char** argv, bool embedded = false);

// Whether the command line asks for saver mode ("/s", "-s" or "s", in either case): what the
// platform's desktop starts a screen saver with. The start-up needs it only to end a run that
// cannot start with the exit code of its mode.
bool IsSaverCommandLine(const std::string& line);

// "--help" or "-h" (the usage on stdout) and "--version" (the version), each the whole command line:
// answered here, before the platform starts, with the exit code in `exitCode` (0, or 1 when stdout
// cannot be written). False for every other command line, which goes to the program as it is.
bool AnswerInformationWords(const std::string& line, int* exitCode);
std::string UsageText();

} // namespace plat
