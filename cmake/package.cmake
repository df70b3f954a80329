# The packages users receive, made by cpack from the installed tree with the
# binaries stripped (no debug information is shipped):
# - the MinGW-w64 builds, the released Windows DLLs:
#     velmorax-<version>-windows-x64.zip and, for 32-bit Windows,
#     velmorax-<version>-windows-x86.zip
# - a Windows build with an MSVC-ABI toolchain (not released; the name keeps
#   it apart): velmorax-<version>-windows-x64-msvc.zip
# - Linux: velmorax-<version>-linux-<processor>.tar.gz, and for this
#   machine's own architecture the Debian package velmorax_<version>_<arch>.deb
#   (installed under /usr).
# Each archive holds one folder named like the archive. Beside the .zip of
# the 64-bit MinGW-w64 build and the .tar.gz, the Python wheel of their
# platform, made from the package's files (cmake/package_wheel.cmake):
#   velmorax-<version>-py3-none-win_amd64.whl,
#   velmorax-<version>-py3-none-manylinux_<a>_<b>_<processor>.whl, where a.b
#   is the newest glibc version the files need (2.29 on x86-64, for pow).
if(MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86)
elseif(MINGW)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64-msvc)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_VENDOR "The velmorax developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

find_program(VELMORAX_DPKG_DEB dpkg-deb)
set(VELMORAX_DEBIAN_PACKAGE OFF)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND VELMORAX_DPKG_DEB)
  set(VELMORAX_DEBIAN_PACKAGE ON)
  list(APPEND CPACK_GENERATOR DEB)
  # Whoever makes a release names themselves here; the default says plainly
  # that it is no address to write to.
  set(VELMORAX_PACKAGE_MAINTAINER "velmorax developers <maintainer@velmorax.invalid>" CACHE STRING
      "Maintainer field of the Debian package: Name <address>")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMORAX_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  # The libraries the binaries need, and their versions, from dpkg-shlibdeps
  # (dpkg-dev), which cmake/package_stage.cmake runs on the staged files.
  # Not through cpack's own use of it, which also writes a postinst and a
  # postrm calling ldconfig for the libraries in /usr/lib: the trigger does
  # that (below).
  find_program(VELMORAX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  set(CPACK_VELMORAX_DPKG_SHLIBDEPS ${VELMORAX_DPKG_SHLIBDEPS})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  if(NOT VELMORAX_DPKG_SHLIBDEPS)
    velmorax_package_lacks("dpkg-shlibdeps not found (apt-get install dpkg-dev): the Debian "
                           "package will depend on libc6 alone, not on the C++ runtime the "
                           "probe needs")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
  endif()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_PACKAGE_DESCRIPTION
      "A plug-in module that a host program loads at run time to get the mean\n"
      "molar mass, molar enthalpy and viscosity of a nitrogen/oxygen mixture,\n"
      "with its header, bindings, CMake and pkg-config files, and\n"
      "velmorax-probe, which prints the module's results and verifies them.")
  string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # The libraries are in /usr/lib: the loader's cache is refreshed by the
  # trigger alone, with no maintainer script. The one script, prerm, removes
  # the byte code that Python leaves beside the Python package.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/package/linux/triggers
      ${PROJECT_SOURCE_DIR}/package/linux/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The Python package is for Debian's Python (cmake/package_stage.cmake),
  # which the module itself does not need.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, python3-numpy")
  # copyright and changelog.gz, which Debian requires in the package's
  # documentation folder, come from cmake/package_stage.cmake.
elseif(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND VELMORAX_RELEASE)
  message(FATAL_ERROR "dpkg-deb not found (apt-get install dpkg-dev): no Debian package")
endif()

# What cpack sets before each package (time stamps, older packages).
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_VELMORAX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_config.cmake)
# What cpack checks and adds once it has staged each package's files.
set(CPACK_VELMORAX_NEEDS_COFF_IMPORT_LIBRARY ${MINGW})
set(CPACK_VELMORAX_COFF_IMPORT_LIBRARY ${VELMORAX_DLLTOOL})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_stage.cmake)
# What cpack adds beside each package: the wheel, for Linux and for the
# 64-bit MinGW-w64 build (the MSVC-ABI build is not released, and there is
# no 32-bit Windows wheel), made with the Python that bindings/python found.
set(CPACK_VELMORAX_WHEEL ON)
if(WIN32 AND NOT (MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 8))
  set(CPACK_VELMORAX_WHEEL OFF)
endif()
set(CPACK_VELMORAX_WHEEL_PYTHON ${VELMORAX_WHEEL_PYTHON})
if(CPACK_VELMORAX_WHEEL AND NOT VELMORAX_WHEEL_PYTHON)
  velmorax_package_lacks("No Python 3.11 or later found: the packages will be made without "
                         "their Python wheels (apt-get install python3)")
endif()
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_wheel.cmake)
include(CPack)
