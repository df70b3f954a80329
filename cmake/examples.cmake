# The list of host examples, bindings/examples.json (its "about" says what
# each field means), as the install rules and the tests take it: the
# packages install each file where the list says, the tests find each file
# by its test and role, and configuring fails where a test the list names
# is not defined.
include_guard(GLOBAL)
set(VELMORAX_EXAMPLES_FILE ${PROJECT_SOURCE_DIR}/bindings/examples.json)
file(READ ${VELMORAX_EXAMPLES_FILE} VELMORAX_EXAMPLES_JSON)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${VELMORAX_EXAMPLES_FILE})
string(JSON count LENGTH "${VELMORAX_EXAMPLES_JSON}" examples)
math(EXPR VELMORAX_EXAMPLE_LAST "${count} - 1")

# velmorax_example_field(OUT INDEX KEY): the field KEY of the entry INDEX
# (from 0); an array as a list; empty where the entry has no such field.
function(velmorax_example_field out index key)
  string(JSON value ERROR_VARIABLE missing GET "${VELMORAX_EXAMPLES_JSON}" examples ${index} ${key})
  if(missing)
    set(value "")
  else()
    string(JSON type TYPE "${VELMORAX_EXAMPLES_JSON}" examples ${index} ${key})
    if(type STREQUAL "ARRAY")
      string(JSON length LENGTH "${value}")
      set(items "")
      if(length GREATER 0)
        math(EXPR last "${length} - 1")
        foreach(item RANGE ${last})
          string(JSON element GET "${value}" ${item})
          list(APPEND items "${element}")
        endforeach()
      endif()
      set(value "${items}")
    endif()
  endif()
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

# velmorax_example_packages(OUT TEST name): the Debian packages the test's
# files need, each once, separated by spaces (for a message).
function(velmorax_example_packages out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST" "")
  set(packages "")
  foreach(index RANGE ${VELMORAX_EXAMPLE_LAST})
    velmorax_example_field(test ${index} test)
    if(test STREQUAL arg_TEST)
      velmorax_example_field(debian ${index} debian)
      list(APPEND packages ${debian})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  string(REPLACE ";" " " packages "${packages}")
  set(${out} "${packages}" PARENT_SCOPE)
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
