# Cross build of velmorax.dll for the MSVC ABI, through the CMakeLists' MSVC
# branches as Visual Studio takes them: clang-cl, lld-link and llvm-rc from
# LLVM 14 against Wine's Windows headers and import libraries (Debian:
# clang-tools-14, lld-14, llvm-14, libwine-dev). Test programs run under
# Wine (Debian: wine64).
#
# What stands in for a Visual Studio prompt (the headers and the C runtime's
# import libraries, the options that stand in for Visual Studio's C runtime
# libraries, which are not here, and the start-up file of host programs) is
# in windows-msvc-x64.json, which the test packages uses too;
# windows-msvc-x64-options.cmake applies the options. With no C++ standard
# library for this ABI the preset builds neither the probe nor the C++ test
# hosts (VELMORAX_CXX_LIBRARY OFF).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

find_program(VELMORAX_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
find_program(VELMORAX_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(VELMORAX_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(VELMORAX_LLVM_LIB NAMES llvm-lib llvm-lib-14 REQUIRED)
set(CMAKE_C_COMPILER ${VELMORAX_CLANG_CL})
set(CMAKE_CXX_COMPILER ${VELMORAX_CLANG_CL})
set(CMAKE_LINKER ${VELMORAX_LLD_LINK})
set(CMAKE_RC_COMPILER ${VELMORAX_LLVM_RC})
set(CMAKE_AR ${VELMORAX_LLVM_LIB})

file(READ ${CMAKE_CURRENT_LIST_DIR}/windows-msvc-x64.json settings)
# velmorax_msvc_setting(OUT KEY [MEMBER]): the array KEY of the settings as
# a list, of each element's MEMBER where given.
function(velmorax_msvc_setting out key)
  string(JSON last LENGTH "${settings}" ${key})
  math(EXPR last "${last} - 1")
  set(items "")
  foreach(index RANGE ${last})
    string(JSON item GET "${settings}" ${key} ${index} ${ARGN})
    list(APPEND items "${item}")
  endforeach()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()
string(JSON target GET "${settings}" target)
string(JSON wine_include GET "${settings}" wine_include)
string(JSON wine_lib GET "${settings}" wine_lib)
set(CMAKE_C_COMPILER_TARGET ${target})
set(CMAKE_CXX_COMPILER_TARGET ${target})

set(VELMORAX_WINE_INCLUDE ${wine_include} CACHE PATH "Wine's Windows headers")
set(VELMORAX_WINE_LIB ${wine_lib} CACHE PATH "Wine's import libraries for 64-bit Windows")
# What this environment needs is given where a user's own CMAKE_<LANG>_FLAGS
# (say /arch:AVX2) cannot drop it: the headers as standard include folders,
# the runtime's import libraries as standard libraries, compile and link
# options in windows-msvc-x64-options.cmake, which every project() of the
# build includes.
velmorax_msvc_setting(folders include)
list(TRANSFORM folders PREPEND ${VELMORAX_WINE_INCLUDE}/)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${folders})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${folders})
list(TRANSFORM folders PREPEND "-I ")
list(JOIN folders " " CMAKE_RC_FLAGS_INIT)
velmorax_msvc_setting(libraries libraries)
list(TRANSFORM libraries PREPEND ${VELMORAX_WINE_LIB}/)
list(JOIN libraries " " libraries)
set(CMAKE_C_STANDARD_LIBRARIES "${libraries}")
set(CMAKE_CXX_STANDARD_LIBRARIES "${libraries}")
velmorax_msvc_setting(VELMORAX_MSVC_COMPILE_OPTIONS compile option)
velmorax_msvc_setting(VELMORAX_MSVC_LINK_OPTIONS link option)
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/windows-msvc-x64-options.cmake)
string(JSON startup GET "${settings}" startup)
set(VELMORAX_STARTUP_SOURCE ${CMAKE_CURRENT_LIST_DIR}/${startup})

include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)
