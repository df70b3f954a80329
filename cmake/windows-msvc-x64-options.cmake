# Compile and link options of the MSVC-ABI build against Wine's headers and
# import libraries, for every target of every project of the build: those
# of cmake/windows-msvc-x64.json (which says why each is needed), as the
# toolchain file read them, and /noentry for DLLs: there is no C runtime
# start-up code, and the module has no initialisation of its own.
add_compile_options(${VELMORAX_MSVC_COMPILE_OPTIONS})
add_link_options(${VELMORAX_MSVC_LINK_OPTIONS}
                 "$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>:/noentry>")
