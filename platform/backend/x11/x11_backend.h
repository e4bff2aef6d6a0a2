// X11 backend (Xlib with MIT-SHM). Work in progress: the display is not opened yet.
#pragma once

#include <memory>
#include <string>

namespace plat {
class Backend;
std::unique_ptr<Backend> MakeX11Backend(std::string* why);
} // namespace plat
