# The developer-only parts of the build, included by the top-level
# CMakeLists.txt after the module, the probe and the install rules: sanitizer
# builds, the tests, the benchmark and the fuzz target.
option(VELMORAX_BUILD_TESTS "Build the tests" ON)
option(VELMORAX_BUILD_BENCHMARKS "Build the benchmark (needs Google Benchmark)" OFF)
option(VELMORAX_BUILD_FUZZER "Build the libFuzzer target (Clang, with VELMORAX_SANITIZE)" OFF)
set(VELMORAX_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as for -fsanitize= (e.g. address,undefined)")

# Sanitizer builds (presets asan, tsan, fuzz): every target is instrumented,
# the module included, so that the module's memory accesses are checked
# inside the hosts that load it; the targets defined so far here, those
# defined below through the directory's options. The module then leaves its
# sanitizer runtime's symbols to the host program (-z undefs).
set(VELMORAX_ASAN_RUNTIME "")
if(VELMORAX_SANITIZE)
  set(sanitize -fsanitize=${VELMORAX_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${sanitize})
      target_link_options(${target} PRIVATE -fsanitize=${VELMORAX_SANITIZE})
    endif()
  endforeach()
  target_link_options(velmorax PRIVATE "LINKER:-z,undefs")
  add_compile_options(${sanitize})
  add_link_options(-fsanitize=${VELMORAX_SANITIZE})
  # Hosts that are not instrumented themselves (Python, Mono, the consumer
  # projects) load the runtime first, as the module needs it.
  if(VELMORAX_SANITIZE MATCHES "address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE VELMORAX_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

# A program that loads the built module as a host does (the test hosts, the
# benchmark, the fuzz target): it finds the module at VELMORAX_MODULE_PATH,
# uses the probe's helpers, and takes the module's floating-point rule, as
# it repeats the module's arithmetic. Where the toolchain has no C runtime
# start-up code, it names a stand-in (VELMORAX_STARTUP_SOURCE).
function(velmorax_host_program name)
  add_executable(${name} ${ARGN} ${VELMORAX_STARTUP_SOURCE})
  target_compile_features(${name} PRIVATE cxx_std_17)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                             ${PROJECT_SOURCE_DIR}/probe)
  target_compile_definitions(${name} PRIVATE VELMORAX_MODULE_PATH="${VELMORAX_MODULE_FILE}")
  target_link_libraries(${name} PRIVATE velmorax_warnings velmorax_strict_fp ${CMAKE_DL_LIBS})
  if(MINGW)
    # One file to run under Wine or copy: no toolchain runtime DLLs.
    target_link_options(${name} PRIVATE -static)
  endif()
  add_dependencies(${name} velmorax)
endfunction()

if(VELMORAX_BUILD_TESTS)
  enable_testing()
  # The verification's fault hook, which its tests use to make a group's
  # process fail outside any call (probe/runner.cpp): in test builds only.
  target_compile_definitions(velmorax_verifier PRIVATE VELMORAX_PROBE_TEST_HOOKS)
  add_subdirectory(tests)
endif()
if(VELMORAX_BUILD_BENCHMARKS)
  add_subdirectory(bench)
endif()
if(VELMORAX_BUILD_FUZZER)
  add_subdirectory(fuzz)
endif()
