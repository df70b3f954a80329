# The part the Windows toolchain files share: libraries and headers from the
# target's folders, build tools from the build machine, and test programs
# run under the Wine loader of their own bitness. Debian installs the 64-bit
# loader as /usr/lib/wine/wine64 (package wine64) and the 32-bit one as
# /usr/lib/wine/wine (package wine32:i386); the `wine` command of the larger
# wine package picks the loader itself. A 64-bit program handed to the
# 32-bit loader fails to start, so the 64-bit builds look for wine64 before
# wine, and the 32-bit builds only for wine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(wine_names wine64 wine)
else()
  set(wine_names wine)
endif()
# Each name is looked for everywhere before the next one (unless the
# toolchain file named a loader of its own).
find_program(VELMORAX_WINE NAMES ${wine_names} HINTS /usr/lib/wine)
if(VELMORAX_WINE)
  # A loader that cannot start is no emulator either: the 32-bit one on a
  # kernel built or booted without support for 32-bit programs
  # (ia32_emulation off) fails with "Exec format error".
  execute_process(COMMAND ${VELMORAX_WINE} --version RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_VARIABLE error)
  if(status EQUAL 0)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${VELMORAX_WINE})
  elseif(VELMORAX_WINE32_UNDER_QEMU)
    message(WARNING "VELMORAX_WINE32_UNDER_QEMU is on, but ${VELMORAX_WINE} cannot start Wine "
                    "(${status}): ${error}")
  endif()
endif()
