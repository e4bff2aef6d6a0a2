# The Windows build: zub.scr and kesabout.dll from the saver's own sources, compiled against
# mingw-w64's windows.h through platform/port.h; the resources through windres. Included by the
# top-level CMakeLists.txt instead of the Linux build when cross-compiling for Windows.
enable_language(RC)

# -Wall -Wextra and ZUB_WERROR: the top-level file.
# Win32's FARPROC is INT_PTR (*)(), not void (*)(): the platform's own idiom of handing procedures
# around as FARPROC (MakeProcInstance, GetProcAddress) warns on every such cast.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-cast-function-type>)
# No DLLs of the compiler's own beside the saver: the C++ runtime is linked in.
add_link_options(-static -mwindows)

set(saver_srcs "")
foreach(d shell sprite bird lifecycle password config)
  file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp)
  list(APPEND saver_srcs ${s})
endforeach()

add_executable(zub_scr ${saver_srcs} ${CMAKE_SOURCE_DIR}/windows/winentry.cpp
               ${CMAKE_SOURCE_DIR}/windows/preview.cpp ${CMAKE_SOURCE_DIR}/windows/win16calls.cpp
               ${CMAKE_SOURCE_DIR}/windows/helpwindow.cpp ${CMAKE_SOURCE_DIR}/windows/zub.rc)
target_include_directories(zub_scr PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
set_target_properties(zub_scr PROPERTIES OUTPUT_NAME zub SUFFIX ".scr" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(zub_scr PRIVATE shell32)
file(GLOB res_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
set_source_files_properties(${CMAKE_SOURCE_DIR}/windows/zub.rc PROPERTIES OBJECT_DEPENDS
  "${res_files};${CMAKE_SOURCE_DIR}/windows/help.hlp")

add_library(kesabout SHARED ${CMAKE_SOURCE_DIR}/about/kesabout.cpp ${CMAKE_SOURCE_DIR}/windows/kesabout_entry.cpp
            ${CMAKE_SOURCE_DIR}/about/kesabout.rc ${CMAKE_SOURCE_DIR}/windows/kesabout.def)
target_include_directories(kesabout PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/about)
set_target_properties(kesabout PROPERTIES PREFIX "" OUTPUT_NAME kesabout RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# 32-bit: the exported entry is __stdcall, decorated with its arguments' size; the .def names it
# plainly.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(kesabout PRIVATE -Wl,--enable-stdcall-fixup)
endif()

# `cmake --build build-win --target zip`: zub-windows.zip (zub-windows32.zip) with the saver, its About library and
# the read-me.
# The read-me with Windows' line ends, for Notepad.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZUB_WINDOWS_KIND "32-bit Windows")
  set(ZUB_ZIP ${CMAKE_BINARY_DIR}/zub-windows32.zip)
else()
  set(ZUB_WINDOWS_KIND "64-bit Windows")
  set(ZUB_ZIP ${CMAKE_BINARY_DIR}/zub-windows.zip)
endif()
configure_file(${CMAKE_SOURCE_DIR}/windows/README.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${ZUB_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ZUB_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZUB_ZIP} --format=zip zub.scr kesabout.dll README.txt
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS zub_scr kesabout ${CMAKE_BINARY_DIR}/README.txt
  COMMENT "Packing the zip")
add_custom_target(zip ALL DEPENDS ${ZUB_ZIP})

# Test programs run under Wine by tools/test.sh: the frame check and the preview's host window.
file(GLOB wine_tools CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*.cpp)
foreach(t ${wine_tools})
  get_filename_component(n ${t} NAME_WE)
  if(n STREQUAL "framecheck")
    add_executable(framecheck ${t} ${CMAKE_SOURCE_DIR}/bird/bird.cpp ${CMAKE_SOURCE_DIR}/sprite/dib.cpp
                   ${CMAKE_SOURCE_DIR}/sprite/sprite.cpp ${CMAKE_SOURCE_DIR}/sprite/movesprite.cpp
                   ${CMAKE_SOURCE_DIR}/windows/win16calls.cpp ${CMAKE_SOURCE_DIR}/windows/helpwindow.cpp
                   ${CMAKE_SOURCE_DIR}/windows/zub.rc)
    target_include_directories(framecheck PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
    target_link_libraries(framecheck PRIVATE shell32)
  else()
    add_executable(${n} ${t})
  endif()
  set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()
