# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
#
# Time stamps: one commit makes the same packages, byte for byte, wherever
# and whenever it is built. Every time stamp cpack writes (archive entries,
# the .deb's members, the PE headers that strip rewrites, the Debian
# changelog's date) is SOURCE_DATE_EPOCH: as the caller sets it, else the
# time of the commit the source tree is at, else, in a source tree outside
# git, 1980-01-01, the earliest time a ZIP entry holds.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_VELMORAX_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch RESULT_VARIABLE failed ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch 315532800)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

# No package or wheel of another version stays beside this version's: a
# second release in the same build folder replaces the first one's.
file(GLOB packages
  ${CPACK_PACKAGE_DIRECTORY}/velmorax-*.whl ${CPACK_PACKAGE_DIRECTORY}/velmorax-*.whl.sha256
  ${CPACK_PACKAGE_DIRECTORY}/velmorax-*.zip ${CPACK_PACKAGE_DIRECTORY}/velmorax-*.zip.sha256
  ${CPACK_PACKAGE_DIRECTORY}/velmorax-*.tar.gz ${CPACK_PACKAGE_DIRECTORY}/velmorax-*.tar.gz.sha256
  ${CPACK_PACKAGE_DIRECTORY}/velmorax_*.deb ${CPACK_PACKAGE_DIRECTORY}/velmorax_*.deb.sha256)
foreach(package IN LISTS packages)
  get_filename_component(name ${package} NAME)
  string(FIND "${name}" "velmorax-${CPACK_PACKAGE_VERSION}-" this_archive)
  string(FIND "${name}" "velmorax_${CPACK_PACKAGE_VERSION}_" this_deb)
  if(NOT this_archive EQUAL 0 AND NOT this_deb EQUAL 0)
    file(REMOVE ${package})
  endif()
endforeach()
