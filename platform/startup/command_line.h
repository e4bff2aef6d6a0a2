#pragma once

#include <string>

namespace plat {

// The command line as the platform hands it to WinMain: the words after the program's name,
// joined by single blanks; "" with none. Inside another program's window (`embedded`), the words by
// which xscreensaver's settings dialog names its preview window once more ("--window-id 0x...",
// after the program's own) are the backend's business and stay out of it.
std::string JoinCommandLine(int argc, char** argv, bool embedded = false);

} // namespace plat
