# velmorax_header_version(OUT HEADER): the version the public header HEADER
# carries, "MAJOR.MINOR.PATCH", from its lines
#   #define VELMORAX_VERSION_MAJOR 1
# and _MINOR and _PATCH, the one place the project writes it. For the build
# (CMakeLists.txt, before project()) and the release command.
function(velmorax_header_version out header)
  file(STRINGS ${header} lines REGEX "^#define VELMORAX_VERSION_(MAJOR|MINOR|PATCH) ")
  set(version "")
  foreach(part IN ITEMS MAJOR MINOR PATCH)
    if(NOT lines MATCHES "#define VELMORAX_VERSION_${part} ([0-9]+)(;|$)")
      message(FATAL_ERROR "${header}: no line '#define VELMORAX_VERSION_${part} N'")
    endif()
    list(APPEND version ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN version . version)
  set(${out} ${version} PARENT_SCOPE)
endfunction()
