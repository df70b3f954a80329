# The list of host examples, bindings/examples.json (its "about" says what
# each field means), as the install rules and the tests take it: the
# packages install each file, and each host's page, where the list says,
# the tests find each file by its test and role, the tests of each host
# are made from its commands, and configuring fails where a test the list
# names is not defined.
include_guard(GLOBAL)
set(VELMORAX_EXAMPLES_FILE ${PROJECT_SOURCE_DIR}/bindings/examples.json)
file(READ ${VELMORAX_EXAMPLES_FILE} VELMORAX_EXAMPLES_JSON)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${VELMORAX_EXAMPLES_FILE})
string(JSON count LENGTH "${VELMORAX_EXAMPLES_JSON}" examples)
math(EXPR VELMORAX_EXAMPLE_LAST "${count} - 1")

# velmorax_example_field(OUT INDEX KEY): the field KEY of the entry INDEX
# (from 0); empty where the entry has no such field.
function(velmorax_example_field out index key)
  velmorax_json_field(value "${VELMORAX_EXAMPLES_JSON}" examples ${index} ${key})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# velmorax_example_files(OUT TEST name [ROLE program|library]): the files of
# the test, or of its one role, as absolute paths in the list's order. The
# program of a test is one file: asking for it fails the configure where
# the list has none, or more than one.
function(velmorax_example_files out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST;ROLE" "")
  set(files "")
  foreach(index RANGE ${VELMORAX_EXAMPLE_LAST})
    velmorax_example_field(test ${index} test)
    velmorax_example_field(role ${index} role)
    if(test STREQUAL arg_TEST AND (NOT arg_ROLE OR role STREQUAL arg_ROLE))
      velmorax_example_field(file ${index} file)
      list(APPEND files ${PROJECT_SOURCE_DIR}/bindings/${file})
    endif()
  endforeach()
  list(LENGTH files found)
  if(arg_ROLE STREQUAL "program" AND NOT found EQUAL 1)
    message(FATAL_ERROR "bindings/examples.json: the test ${arg_TEST} has ${found} programs, "
                        "not one")
  endif()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# velmorax_install_examples([VARIANT file path]...): install rules for every
# file of the list that the packages carry, in the folder it gives (share/
# and include/ there are the data and include folders of GNUInstallDirs).
# A VARIANT installs the file at path, which the build made for this
# platform, in place of the list's file (relative to bindings/).
function(velmorax_install_examples)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "VARIANT")
  foreach(index RANGE ${VELMORAX_EXAMPLE_LAST})
    velmorax_example_field(file ${index} file)
    velmorax_example_field(folder ${index} install)
    set(source ${PROJECT_SOURCE_DIR}/bindings/${file})
    list(FIND arg_VARIANT "${file}" at)
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET arg_VARIANT ${at} source)
    endif()
    if(NOT folder)
      continue()
    elseif(folder MATCHES "^share(/.*)?$")
      set(destination ${CMAKE_INSTALL_DATADIR}${CMAKE_MATCH_1})
    elseif(folder MATCHES "^include(/.*)?$")
      set(destination ${CMAKE_INSTALL_INCLUDEDIR}${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "bindings/examples.json: ${file} is installed in '${folder}', "
                          "not under share/ or include/")
    endif()
    install(FILES ${source} DESTINATION ${destination})
  endforeach()
endfunction()

# velmorax_check_example_tests(DIRECTORY...): fails the configure where a
# test the list names is not defined in one of the directories.
function(velmorax_check_example_tests)
  set(defined "")
  foreach(directory IN LISTS ARGN)
    get_property(tests DIRECTORY ${directory} PROPERTY TESTS)
    list(APPEND defined ${tests})
  endforeach()
  foreach(index RANGE ${VELMORAX_EXAMPLE_LAST})
    velmorax_example_field(test ${index} test)
    if(NOT test IN_LIST defined)
      velmorax_example_field(file ${index} file)
      message(FATAL_ERROR "bindings/examples.json: the test ${test} of ${file} is not defined")
    endif()
  endforeach()
endfunction()

# The hosts of the list, one per language: its page, the Debian packages its
# tests need ("debian"; "hide" and "for" as tests/tools.tsv's columns) and
# the tests that build and run its examples ("tests"). Each test finds its
# programs ("find": names on PATH, or absolute paths of files), runs its
# "check" where it has one, and is reported as skipped, saying its "skip",
# where one is missing or the check fails. A check runs "run" (with "input"
# on standard input where given), which must exit with status 0; where it
# has a "version" (a regular expression whose group is the version in the
# command's output), a version below "least" skips the test with the
# check's own "skip", in which @version@ is the version found. Otherwise check_output.py runs
# the "build" commands in the host's scratch folder, then "run", whose
# output it checks against the case table as "expect" says: "cases" (every
# case on standard input), "air" (the lines every example prints) or a list
# of --expect arguments, "air" among them standing for those lines; with no
# "expect" the test is the command itself. In the commands and the
# environment:
#   @module@, @module_dir@   the module, its folder
#   @include@, @bindings@     the header's folder, bindings/
#   @tests@                   tests/bindings/ (the hosts of the tests)
#   @ffi_declarations@        the FFI declarations file of this build
#   @dir@                     the host's scratch folder in this build
#   @program@, @library@      the test's program, the host's library files
#                             (an argument of its own: one per file)
#   @cmake@                   CMake
#   @NAME@                    the program (or file) NAME that "find" found
# and in "skip" @debian@ is the host's packages. A "setup" test makes what
# the host's other tests use (a fixture). "sanitizer": "preload" runs the
# test in sanitizer builds with the runtime preloaded; other tests are
# skipped there, as their hosts are not instrumented.
string(JSON VELMORAX_HOST_COUNT LENGTH "${VELMORAX_EXAMPLES_JSON}" hosts)
math(EXPR VELMORAX_HOST_LAST "${VELMORAX_HOST_COUNT} - 1")

# velmorax_json_list(OUT JSON): a JSON array of strings as a list (empty
# where JSON is).
function(velmorax_json_list out json)
  set(items "")
  set(length 0)
  if(json)
    string(JSON length LENGTH "${json}")
  endif()
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(item RANGE ${last})
      string(JSON element GET "${json}" ${item})
      list(APPEND items "${element}")
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# velmorax_json_field(OUT JSON KEY...): the field at the path of keys (and
# indices) in JSON, as text (an object or an array as JSON); empty where
# there is none.
function(velmorax_json_field out json)
  string(JSON value ERROR_VARIABLE missing GET "${json}" ${ARGN})
  if(missing)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# velmorax_host_tests(NO_HOSTS reason NO_OWN_TOOLS reason CHECK_OUTPUT
# command... AIR_LINES arguments... PLACEHOLDERS name value...
# [PRELOAD environment...]): the tests of every host of the list, as the
# comment above says.
function(velmorax_host_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NO_HOSTS;NO_OWN_TOOLS"
                        "CHECK_OUTPUT;AIR_LINES;PLACEHOLDERS;PRELOAD")
  foreach(host RANGE ${VELMORAX_HOST_LAST})
    string(JSON entry GET "${VELMORAX_EXAMPLES_JSON}" hosts ${host})
    velmorax_json_field(tests "${entry}" tests)
    if(NOT tests)
      continue()
    endif()
    string(JSON name GET "${entry}" name)
    velmorax_json_field(debian "${entry}" debian)
    velmorax_json_list(debian "${debian}")
    string(REPLACE ";" " " debian "${debian}")
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set(placeholders ${arg_PLACEHOLDERS} dir ${dir} cmake ${CMAKE_COMMAND})
    # The host's library files: those of its tests' files that are one.
    set(test_names "")
    string(JSON count LENGTH "${tests}")
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON test GET "${tests}" ${index} test)
      list(APPEND test_names ${test})
    endforeach()
    set(library "")
    foreach(test IN LISTS test_names)
      velmorax_example_files(files TEST ${test} ROLE library)
      list(APPEND library ${files})
    endforeach()
    list(REMOVE_DUPLICATES library)
    set(setup "")
    foreach(index RANGE ${last})
      string(JSON entry GET "${tests}" ${index})
      string(JSON test GET "${entry}" test)
      _velmorax_host_test()
    endforeach()
  endforeach()
endfunction()

# The test made from `entry`, one of a host's tests, in velmorax_host_tests'
# scope. (A macro's arguments would lose the backslashes of the entry's
# JSON text: it reads the variable instead.)
macro(_velmorax_host_test)
  velmorax_json_field(preload "${entry}" sanitizer)
  if(preload STREQUAL "preload")
    set(skip "${arg_NO_HOSTS}")
  else()
    set(skip "${arg_NO_OWN_TOOLS}")
  endif()
  velmorax_json_field(missing "${entry}" skip)
  string(REPLACE "@debian@" "${debian}" missing "${missing}")
  set(values ${placeholders})
  # What it needs: programs on PATH, or files by their path.
  velmorax_json_field(find "${entry}" find)
  velmorax_json_list(find "${find}")
  foreach(program IN LISTS find)
    get_filename_component(key ${program} NAME)
    string(MAKE_C_IDENTIFIER "VELMORAX_${key}" variable)
    string(TOUPPER ${variable} variable)
    if(IS_ABSOLUTE ${program})
      set(${variable} ${key}-NOTFOUND)
      if(EXISTS ${program})
        set(${variable} ${program})
      endif()
    else()
      find_program(${variable} ${program})
    endif()
    if(NOT skip AND NOT ${variable})
      set(skip "${missing}")
    endif()
    list(APPEND values ${key} "${${variable}}")
  endforeach()
  velmorax_example_files(files TEST ${test})
  velmorax_example_files(program TEST ${test} ROLE library)
  if(NOT files STREQUAL program)  # a test whose program is a file of the list
    velmorax_example_files(program TEST ${test} ROLE program)
    list(APPEND values program ${program})
  endif()
  # A check that the program runs with what the example needs.
  velmorax_json_field(check "${entry}" check)
  if(NOT skip AND check)
    velmorax_json_field(command "${check}" run)
    _velmorax_expand(command)
    velmorax_json_field(input "${check}" input)
    set(input_file /dev/null)
    if(input)
      set(input_file ${CMAKE_CURRENT_BINARY_DIR}/${test}.check)
      file(WRITE ${input_file} "${input}\n")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output
                    ERROR_VARIABLE output INPUT_FILE ${input_file})
    velmorax_json_field(version "${check}" version)
    if(NOT status STREQUAL "0")
      set(skip "${missing}")
    elseif(version)
      string(JSON least GET "${check}" least)
      string(JSON too_old GET "${check}" skip)
      if(NOT output MATCHES "${version}")
        set(CMAKE_MATCH_1 "unknown")
      endif()
      if(NOT CMAKE_MATCH_1 VERSION_GREATER_EQUAL least)
        string(REPLACE "@version@" "${CMAKE_MATCH_1}" skip "${too_old}")
      endif()
    endif()
  endif()
  # What it runs and what it expects.
  velmorax_json_field(run "${entry}" run)
  _velmorax_expand(run)
  velmorax_json_field(expect "${entry}" expect)
  set(command ${run})
  if(expect)
    if(expect STREQUAL "cases")
      set(expected --cases)
    elseif(expect STREQUAL "air")
      set(expected ${arg_AIR_LINES})
    else()
      velmorax_json_list(expect "${expect}")
      set(expected "")
      foreach(line IN LISTS expect)
        if(line STREQUAL "air")
          list(APPEND expected ${arg_AIR_LINES})
        else()
          list(APPEND expected --expect "${line}")
        endif()
      endforeach()
    endif()
    velmorax_json_field(build "${entry}" build)
    set(steps "")
    if(build)
      string(JSON count LENGTH "${build}")
      math(EXPR step_last "${count} - 1")
      foreach(index RANGE ${step_last})
        string(JSON step GET "${build}" ${index})
        _velmorax_expand(step)
        list(JOIN step "\",\"" step)
        list(APPEND steps --step "[\"${step}\"]")
      endforeach()
    endif()
    set(command ${arg_CHECK_OUTPUT} --in ${dir} ${steps} ${expected} -- ${run})
  endif()
  velmorax_test(${test} LABELS bindings SKIP "${skip}" COMMAND ${command})
  velmorax_json_field(setup_test "${entry}" setup)
  if(NOT skip)
    file(MAKE_DIRECTORY ${dir})
    velmorax_json_field(environment "${entry}" environment)
    if(environment)
      _velmorax_expand(environment)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${environment})
    endif()
    if(preload STREQUAL "preload" AND arg_PRELOAD)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${arg_PRELOAD})
    endif()
    if(setup_test)
      set_tests_properties(${test} PROPERTIES FIXTURES_SETUP ${name})
      set(setup ${name})
    elseif(setup)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${setup})
    endif()
  endif()
endmacro()

# _velmorax_expand(VARIABLE): the JSON array of strings in VARIABLE as a
# list, with the placeholders of `values` and @library@ (one element per
# file) replaced.
macro(_velmorax_expand out)
  velmorax_json_list(_items "${${out}}")
  set(${out} "")
  foreach(_item IN LISTS _items)
    if(_item STREQUAL "@library@")
      list(APPEND ${out} ${library})
      continue()
    endif()
    set(_pairs "${values}")
    list(LENGTH _pairs _left)
    while(_left GREATER 0)  # (a value may end in -NOTFOUND, which if() takes as false)
      list(POP_FRONT _pairs _key _value)
      string(REPLACE "@${_key}@" "${_value}" _item "${_item}")
      list(LENGTH _pairs _left)
    endwhile()
    if(_item MATCHES "@[A-Za-z0-9_.-]+@")
      message(FATAL_ERROR "bindings/examples.json: ${test}: no value for ${CMAKE_MATCH_0}")
    elseif(_item MATCHES "[\"\\\\]")
      message(FATAL_ERROR "bindings/examples.json: ${test}: a quote or backslash in '${_item}'")
    endif()
    list(APPEND ${out} "${_item}")
  endforeach()
endmacro()

# velmorax_host_packages(OUT NAME): the Debian packages of the host NAME,
# separated by spaces (for a message).
function(velmorax_host_packages out name)
  foreach(host RANGE ${VELMORAX_HOST_LAST})
    string(JSON entry GET "${VELMORAX_EXAMPLES_JSON}" hosts ${host})
    string(JSON found GET "${entry}" name)
    if(found STREQUAL name)
      velmorax_json_field(debian "${entry}" debian)
      velmorax_json_list(debian "${debian}")
      string(REPLACE ";" " " debian "${debian}")
      set(${out} "${debian}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "bindings/examples.json: no host ${name}")
endfunction()

# velmorax_host_pages(OUT): the page of every host, relative to the source
# folder.
function(velmorax_host_pages out)
  set(pages "")
  foreach(host RANGE ${VELMORAX_HOST_LAST})
    string(JSON page GET "${VELMORAX_EXAMPLES_JSON}" hosts ${host} page)
    list(APPEND pages ${page})
  endforeach()
  set(${out} "${pages}" PARENT_SCOPE)
endfunction()
