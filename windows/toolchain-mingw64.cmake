# Cross-building Zub for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=windows/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZUB_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZUB_MINGW}-gcc)
set(CMAKE_CXX_COMPILER ${ZUB_MINGW}-g++)
set(CMAKE_RC_COMPILER ${ZUB_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZUB_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
