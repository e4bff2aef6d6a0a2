# Run by cpack after it built the .deb (CPACK_POST_BUILD_SCRIPTS), to finish it as Debian's own
# tools would: the compilers' .comment sections go from the programs (as dh_strip drops them),
# the md5sums follow, Installed-Size is what dpkg-gencontrol counts (each file's KiB rounded up, 1
# for each folder and link; cpack counts the file behind bin/zub twice), and dpkg-deb builds the
# package again from that tree.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  execute_process(
    COMMAND sh -c [[
      set -e
      find . -path ./DEBIAN -prune -o -type f -print | while read -r f; do
        if [ "$(head -c 4 "$f")" = "$(printf '\177ELF')" ]; then objcopy --remove-section=.comment "$f"; fi
      done
      find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort | xargs -r md5sum >DEBIAN/md5sums
      find . -path ./DEBIAN -prune -o ! -path . -printf '%y %s\n' |
        awk '$1 == "f" { k += int(($2 + 1023) / 1024); next } { k += 1 } END { print k + 0 }'
    ]]
    WORKING_DIRECTORY ${tree} OUTPUT_VARIABLE size OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT size MATCHES "^[0-9]+$")
    message(FATAL_ERROR "cannot finish the package's tree (${rc}): ${size}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${size}" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${deb} OUTPUT_QUIET RESULT_VARIABLE rc)
  file(REMOVE_RECURSE ${tree})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${deb} failed")
  endif()
  message(STATUS "Installed-Size: ${size} KiB")
endforeach()
