# Cross build for Linux on another architecture with Debian's cross
# compilers (g++-aarch64-linux-gnu, g++-s390x-linux-gnu,
# g++-powerpc64le-linux-gnu); test programs run under qemu-user (Debian:
# qemu-user). The target is named by its GNU triple, e.g.
#   -DVELMORAX_TARGET_TRIPLE=aarch64-linux-gnu
set(CMAKE_SYSTEM_NAME Linux)
if(NOT VELMORAX_TARGET_TRIPLE)
  message(FATAL_ERROR "Set VELMORAX_TARGET_TRIPLE, e.g. aarch64-linux-gnu or s390x-linux-gnu")
endif()
# try_compile projects see the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORAX_TARGET_TRIPLE)

string(REGEX MATCH "^[^-]+" VELMORAX_TARGET_ARCH "${VELMORAX_TARGET_TRIPLE}")
set(CMAKE_SYSTEM_PROCESSOR ${VELMORAX_TARGET_ARCH})
set(CMAKE_C_COMPILER ${VELMORAX_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELMORAX_TARGET_TRIPLE}-g++)

# The target's C library and headers; build tools (Python, readelf) are the
# build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORAX_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu names some architectures differently from GNU.
set(qemu_arch ${VELMORAX_TARGET_ARCH})
if(qemu_arch STREQUAL "powerpc64le")
  set(qemu_arch ppc64le)
endif()
find_program(VELMORAX_QEMU qemu-${qemu_arch})
if(VELMORAX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORAX_QEMU} -L /usr/${VELMORAX_TARGET_TRIPLE})
endif()
