# The part the Windows toolchain files share: libraries and headers from the
# target's folders, build tools from the build machine, and test programs
# run under Wine (Debian's wine64 package installs the loader as
# /usr/lib/wine/wine64; the `wine` command comes with the larger wine
# package).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VELMORAX_WINE NAMES wine wine64 HINTS /usr/lib/wine)
if(VELMORAX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${VELMORAX_WINE})
endif()
