# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686).
# Test programs run under 32-bit Wine (Debian: wine32:i386) when it is
# installed and the kernel runs 32-bit programs; with
# VELMORAX_WINE32_UNDER_QEMU on, under 32-bit Wine run by qemu-i386 where
# the kernel does not (cmake/wine32-under-qemu.sh: about a minute for every
# program start).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VELMORAX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORAX_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VELMORAX_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${VELMORAX_MINGW_PREFIX}-windres)

option(VELMORAX_WINE32_UNDER_QEMU
       "Run the 32-bit test programs under Wine through qemu-i386 (slow; for kernels without 32-bit support)"
       OFF)
if(VELMORAX_WINE32_UNDER_QEMU)
  set(VELMORAX_WINE ${CMAKE_CURRENT_LIST_DIR}/wine32-under-qemu.sh)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VELMORAX_MINGW_PREFIX})
include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)
