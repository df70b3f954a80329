# Run by cpack after it has made each package (CPACK_POST_BUILD_SCRIPTS):
# beside the .tar.gz and the .zip, the Python wheel of their platform,
# velmorax-<version>-py3-none-<platform>.whl with its .sha256, made by
# bindings/python/make_wheel.py from the package's own files as cpack staged
# them: the Python package, the module and its loop, stripped, the same bytes
# as in the package. Where the build found no Python to make it, the package
# step says so.
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$" OR NOT CPACK_VELMORAX_WHEEL)
  return()
endif()
if(NOT CPACK_VELMORAX_WHEEL_PYTHON)
  message(WARNING "No Python wheel beside ${CPACK_PACKAGE_FILE_NAME}: the build found no Python "
                  "3.11 or later to make it (apt-get install python3, then configure again)")
  return()
endif()
set(staged ${CPACK_TEMPORARY_DIRECTORY})
set(files ${staged}/share/velmorax/python/velmorax/__init__.py
          ${staged}/share/velmorax/python/velmorax/_version.py)
if(EXISTS ${staged}/bin/velmorax.dll)
  list(APPEND files ${staged}/bin/velmorax.dll ${staged}/bin/velmorax_loop.dll)
else()
  list(APPEND files ${staged}/lib/libvelmorax.so ${staged}/lib/libvelmorax_loop.so)
endif()
execute_process(COMMAND ${CPACK_VELMORAX_WHEEL_PYTHON}
                        ${CPACK_VELMORAX_SOURCE_DIR}/bindings/python/make_wheel.py
                        ${CPACK_PACKAGE_DIRECTORY} ${files}
                OUTPUT_VARIABLE wheel OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "velmorax: - Python wheel: ${wheel} generated, with its .sha256.")
