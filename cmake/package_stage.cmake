# Run by cpack while it stages each package (CPACK_INSTALL_SCRIPTS), after
# the install rules.
#
# The Windows package is refused without the import library for Visual
# Studio, which a build without llvm-dlltool lacks.
if(CPACK_VELMORAX_NEEDS_COFF_IMPORT_LIBRARY AND NOT CPACK_VELMORAX_COFF_IMPORT_LIBRARY)
  message(FATAL_ERROR "The Windows package needs lib/velmorax.lib: install llvm-dlltool "
                      "(apt-get install llvm-14) and configure the build again")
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
# compressed without a timestamp.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}")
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
