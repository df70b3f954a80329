# Installs the build into a fresh prefix and builds and runs the consumer
# project against it, through find_package or through pkg-config.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DWORK_DIR=... -DMODE=find_package|pkg-config
#         -DC_COMPILER=... [-DGENERATOR=...] [-DPRELOAD=sanitizer runtime]
#         [-DEMULATOR="qemu-aarch64 -L ..."] -P check.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# Runs the consumer, under the cross build's emulator if there is one, with a
# sanitizer runtime loaded first where the module was built with one.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
set(run_consumer ${emulator} ${WORK_DIR}/consumer)
if(PRELOAD)
  set(run_consumer ${CMAKE_COMMAND} -E env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0
                   ${run_consumer})
endif()

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
file(MAKE_DIRECTORY ${WORK_DIR})
set(source_dir ${CMAKE_CURRENT_LIST_DIR})

if(MODE STREQUAL "find_package")
  run(${CMAKE_COMMAND} -S ${source_dir} -B ${WORK_DIR} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${PREFIX})
  run(${CMAKE_COMMAND} --build ${WORK_DIR})
  run(${run_consumer})
elseif(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
  execute_process(COMMAND pkg-config --cflags --libs velmorax
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know velmorax")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  message(STATUS "pkg-config: ${flags}")
  run(${C_COMPILER} ${source_dir}/consumer.c ${flags} -Wl,-rpath,${PREFIX}/lib
      -o ${WORK_DIR}/consumer)
  run(${run_consumer})
else()
  message(FATAL_ERROR "MODE must be find_package or pkg-config")
endif()
