#pragma once

#include <string>

namespace plat {

// The command line as the platform hands it to WinMain: the words after the program's name,
// joined by single blanks; "" with none.
std::string JoinCommandLine(int argc, char** argv);

} // namespace plat
