# Run by cpack once it has staged each package's files by the install rules,
# before it packs them (CPACK_PRE_BUILD_SCRIPTS).
#
# The Windows package is refused without the import library for Visual
# Studio, which a build without llvm-dlltool lacks.
if(CPACK_VELMORAX_NEEDS_COFF_IMPORT_LIBRARY AND NOT CPACK_VELMORAX_COFF_IMPORT_LIBRARY)
  message(FATAL_ERROR "The Windows package needs lib/velmorax.lib: install llvm-dlltool "
                      "(apt-get install llvm-14) and configure the build again")
endif()

# The .tar.gz has a README at its top, for whoever unpacks it, which points
# to the package's README in share/doc/velmorax/.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(readme ${CPACK_TEMPORARY_DIRECTORY}/README.md)
  configure_file(${CPACK_VELMORAX_SOURCE_DIR}/package/linux/top-README.md ${readme} COPYONLY)
  file(CHMOD ${readme} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The Debian package makes the Python package importable by Debian's own
# Python: a path file in its dist-packages folder names the package's folder,
# where the package finds the module in /usr/lib as in any installed tree.
# (prerm removes the byte code an import leaves there.) The Debian
# package's documentation folder gets the two files Debian requires of
# every package, made from the project's own: copyright, in the
# machine-readable format, with the licence text of LICENSE, and
# changelog.gz, in Debian's format: one entry for this version, pointing to
# CHANGELOG.md beside it, dated SOURCE_DATE_EPOCH (cmake/package_config.cmake),
# compressed without a timestamp, as the manual page is. Its Depends field
# names the libraries the binaries need, as dpkg-shlibdeps finds them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(page ${usr}/share/man/man1/velmorax-probe.1)
if(EXISTS ${page})
  execute_process(COMMAND gzip -9n ${page} COMMAND_ERROR_IS_FATAL ANY)
endif()
if(CPACK_VELMORAX_DPKG_SHLIBDEPS)
  # dpkg-shlibdeps reads debian/control in the folder it runs in.
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
  file(WRITE ${work}/debian/control "")
  file(GLOB binaries ${usr}/bin/* ${usr}/lib/*.so)
  execute_process(COMMAND ${CPACK_VELMORAX_DPKG_SHLIBDEPS} -O ${binaries}
                  WORKING_DIRECTORY ${work} OUTPUT_VARIABLE substvars ERROR_VARIABLE errors
                  COMMAND_ERROR_IS_FATAL ANY)
  # It says so of every file outside a folder of Debian's build tools.
  string(CONCAT noise "dpkg-shlibdeps: warning: binaries to analyze should already be "
                      "installed in their package's directory\n")
  string(REPLACE "${noise}" "" errors "${errors}")
  if(errors)
    message(WARNING "${errors}")
  endif()
  if(NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps named no library: ${substvars}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
# The module's shlibs entry, which the packages of programs linked against
# it read (through dpkg-shlibdeps) to depend on this package: its name and
# major version, from the file's own name, libvelmorax.so.MAJOR.
file(GLOB module RELATIVE ${usr}/lib ${usr}/lib/libvelmorax.so.*)
if(NOT module MATCHES "^libvelmorax\\.so\\.([0-9]+)$")
  message(FATAL_ERROR "No one libvelmorax.so.MAJOR in ${usr}/lib: '${module}'")
endif()
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/shlibs
     "libvelmorax ${CMAKE_MATCH_1} velmorax (>= ${CPACK_PACKAGE_VERSION})\n")
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CPACK_TOPLEVEL_DIRECTORY}/shlibs)
# What lintian expects of a package that does not apply to this one, each
# with its reason (package/linux/lintian-overrides).
configure_file(${CPACK_VELMORAX_SOURCE_DIR}/package/linux/lintian-overrides
               ${usr}/share/lintian/overrides/velmorax COPYONLY)
file(CHMOD ${usr}/share/lintian/overrides/velmorax
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(WRITE ${usr}/lib/python3/dist-packages/velmorax.pth
     "${CPACK_PACKAGING_INSTALL_PREFIX}/share/velmorax/python\n")
set(doc_dir ${usr}/share/doc/velmorax)

# LICENSE: the title, a blank line, the copyright line, a blank line, the text.
file(READ ${CPACK_VELMORAX_SOURCE_DIR}/LICENSE text)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]*)\n" _ "${text}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" text "${text}")
string(REGEX REPLACE "\n+$" "" text "${text}")
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
file(WRITE ${doc_dir}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: velmorax\n\n"
  "Files: *\nCopyright: ${holder}\nLicense: Expat\n ${text}\n")

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/changelog
  "velmorax (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * velmorax ${CPACK_PACKAGE_VERSION}. What changed for users is in\n"
  "    /usr/share/doc/velmorax/CHANGELOG.md.\n\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
execute_process(COMMAND gzip -9n
  INPUT_FILE ${CPACK_TOPLEVEL_DIRECTORY}/changelog
  OUTPUT_FILE ${doc_dir}/changelog.gz
  COMMAND_ERROR_IS_FATAL ANY)
