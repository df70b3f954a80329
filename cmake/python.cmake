# velmorax_python_having(OUT MODULES): a Python interpreter that has the
# given modules (e.g. "numpy" or "setuptools, wheel, pip"): the one
# find_package finds, else the system's own /usr/bin/python3, to which a
# distribution's packages belong (Debian's python3-numpy, python3-cffi,
# python3-wheel). OUT is empty if neither has them.
include_guard(GLOBAL)
find_package(Python3 COMPONENTS Interpreter QUIET)

function(velmorax_python_having out modules)
  foreach(candidate IN ITEMS ${Python3_EXECUTABLE} /usr/bin/python3)
    if(EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import ${modules}" RESULT_VARIABLE status
                      OUTPUT_QUIET ERROR_QUIET)
      if(status EQUAL 0)
        set(${out} ${candidate} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
