# Makes every release file, in one folder with their checksums:
#
#   cmake [-DOUT=FOLDER] [-DVELMORAX_PACKAGE_MAINTAINER="Name <address>"] -P cmake/release.cmake
#
# Each package preset of CMakePresets.json (a new one joins by itself) is
# configured with its configure preset, afresh, into
# build/release-builds/PRESET, without the tests and with VELMORAX_RELEASE
# on (a part of a package this machine cannot make stops it), built, and
# packed by cpack. FOLDER (build/release-files/ by default) then holds what
# they made, the packages and the Python wheels, and SHA256SUMS, the
# SHA-256 checksum of each in the format `sha256sum -c SHA256SUMS` reads,
# sorted by name. Every time stamp in them is the commit's
# (cmake/package_config.cmake), so a second run, from this clone or
# another of the same commit, gives the same bytes.
#
# It stops before building where CHANGELOG.md's newest released section is
# not the version the header carries (tests/check_changelog.py), and it
# warns where the source tree has changes not committed, whose files no
# commit would give again.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
if(NOT OUT)
  set(OUT ${source}/build/release-files)
endif()
get_filename_component(OUT ${OUT} ABSOLUTE BASE_DIR ${source})
set(builds ${source}/build/release-builds)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${source} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "release: failed (${status}): ${command}")
  endif()
endfunction()

# The version the header carries, and the changelog's word on it.
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
velmorax_header_version(version ${source}/include/velmorax.h)
find_program(python NAMES python3 python REQUIRED)
run(${python} ${source}/tests/check_changelog.py ${version})

execute_process(COMMAND git status --porcelain WORKING_DIRECTORY ${source}
                OUTPUT_VARIABLE changes ERROR_QUIET)
if(changes)
  message(WARNING "release: the source tree has changes not committed:\n${changes}")
endif()

# The package presets, each with its configure preset.
file(READ ${source}/CMakePresets.json presets_json)
string(JSON count LENGTH "${presets_json}" packagePresets)
math(EXPR last "${count} - 1")
set(presets "")
foreach(i RANGE ${last})
  string(JSON preset GET "${presets_json}" packagePresets ${i} name)
  string(JSON hidden ERROR_VARIABLE no_hidden GET "${presets_json}" packagePresets ${i} hidden)
  string(JSON configure GET "${presets_json}" packagePresets ${i} configurePreset)
  if(NOT hidden)
    list(APPEND presets ${preset}=${configure})
  endif()
endforeach()

# Every release file of the package presets' builds, fresh.
set(made "")
foreach(entry IN LISTS presets)
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 preset)
  list(GET entry 1 configure)
  set(build ${builds}/${preset})
  message(STATUS "release: ${preset}, in ${build}")
  file(REMOVE_RECURSE ${build})
  set(options -DVELMORAX_BUILD_TESTS=OFF -DVELMORAX_RELEASE=ON)
  if(VELMORAX_PACKAGE_MAINTAINER)
    list(APPEND options "-DVELMORAX_PACKAGE_MAINTAINER=${VELMORAX_PACKAGE_MAINTAINER}")
  endif()
  run(${CMAKE_COMMAND} --preset ${configure} -B ${build} ${options})
  run(${CMAKE_COMMAND} --build ${build})
  execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${build} cpack RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "release: cpack failed in ${build}")
  endif()
  file(GLOB files LIST_DIRECTORIES false ${build}/velmorax-*.tar.gz ${build}/velmorax_*.deb
                                         ${build}/velmorax-*.zip ${build}/velmorax-*.whl)
  if(NOT files)
    message(FATAL_ERROR "release: the preset ${preset} made no package")
  endif()
  list(APPEND made ${files})
endforeach()

# The folder of release files: this run's alone.
if(EXISTS ${OUT})
  file(GLOB held ${OUT}/*)
  if(held AND NOT EXISTS ${OUT}/SHA256SUMS)
    message(FATAL_ERROR "release: ${OUT} holds other files than release files")
  endif()
  file(REMOVE_RECURSE ${OUT})
endif()
file(MAKE_DIRECTORY ${OUT})
set(names "")
foreach(file IN LISTS made)
  get_filename_component(name ${file} NAME)
  if(name IN_LIST names)
    message(FATAL_ERROR "release: two presets made ${name}")
  endif()
  list(APPEND names ${name})
  file(COPY_FILE ${file} ${OUT}/${name})
endforeach()
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${OUT}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
message(STATUS "release: velmorax ${version}, in ${OUT} (check with: sha256sum -c SHA256SUMS)\n"
               "${sums}")
