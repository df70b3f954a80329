# Cross build of velmorax.dll for the MSVC ABI, through the CMakeLists' MSVC
# branches as Visual Studio takes them: clang-cl, lld-link and llvm-rc from
# LLVM 14 against Wine's Windows headers and import libraries (Debian:
# clang-tools-14, lld-14, llvm-14, libwine-dev). Test programs run under
# Wine (Debian: wine64).
#
# Visual Studio's C runtime libraries are not here: the options that stand in
# for them are in windows-msvc-x64-options.cmake, host programs start at the
# entry point in windows-msvc-x64-startup.c, and with no C++ standard library
# for this ABI the preset builds neither the probe nor the C++ test hosts
# (VELMORAX_CXX_LIBRARY OFF).
# The C runtime DLL is ucrtbase.dll, the Universal C Runtime that Visual
# Studio 2015 and later link against (through the api-ms-win-crt-*
# forwarders), not msvcrt.dll, the system's legacy runtime that MinGW uses.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

find_program(VELMORAX_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
find_program(VELMORAX_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(VELMORAX_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(VELMORAX_LLVM_LIB NAMES llvm-lib llvm-lib-14 REQUIRED)
set(CMAKE_C_COMPILER ${VELMORAX_CLANG_CL})
set(CMAKE_CXX_COMPILER ${VELMORAX_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER ${VELMORAX_LLD_LINK})
set(CMAKE_RC_COMPILER ${VELMORAX_LLVM_RC})
set(CMAKE_AR ${VELMORAX_LLVM_LIB})

set(VELMORAX_WINE_INCLUDE /usr/include/wine/wine CACHE PATH "Wine's Windows headers")
set(VELMORAX_WINE_LIB /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH
    "Wine's import libraries for 64-bit Windows")
# What this environment needs is given where a user's own CMAKE_<LANG>_FLAGS
# (say /arch:AVX2) cannot drop it: the headers as standard include folders,
# the runtime's import libraries as standard libraries, compile and link
# options in windows-msvc-x64-options.cmake, which every project() of the
# build includes.
set(wine_headers ${VELMORAX_WINE_INCLUDE}/msvcrt ${VELMORAX_WINE_INCLUDE}/windows)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${wine_headers})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${wine_headers})
set(runtime_libraries "${VELMORAX_WINE_LIB}/libucrtbase.a ${VELMORAX_WINE_LIB}/libkernel32.a")
set(CMAKE_C_STANDARD_LIBRARIES "${runtime_libraries}")
set(CMAKE_CXX_STANDARD_LIBRARIES "${runtime_libraries}")
set(CMAKE_RC_FLAGS_INIT "-I ${VELMORAX_WINE_INCLUDE}/windows -I ${VELMORAX_WINE_INCLUDE}/msvcrt")
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/windows-msvc-x64-options.cmake)
set(VELMORAX_STARTUP_SOURCE ${CMAKE_CURRENT_LIST_DIR}/windows-msvc-x64-startup.c)

include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)
