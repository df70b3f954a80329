# Compile and link options of the MSVC-ABI build against Wine's headers and
# import libraries (cmake/windows-msvc-x64.cmake), for every target:
# - _UCRT: the headers declare ucrtbase.dll's functions, not msvcrt.dll's;
# - Wine's winnt.h defines _InterlockedCompareExchange128 as an inline
#   function for compilers other than Microsoft's, which clang-cl has as a
#   built-in: the definition is renamed out of its way;
# - WINE_UNICODE_NATIVE: WCHAR is wchar_t, as in the Windows SDK (Wine's
#   headers otherwise make it char16_t in C++);
# - /GS-: there is no security-cookie runtime;
# - no default libraries (the C runtime and the system come from the
#   toolchain's standard libraries), no manifest (mt is not here), no link
#   timestamp (builds of one commit are identical), and _fltused, which the
#   compiler references once floating point is used and which the C
#   runtime's static library would define, aliased to a symbol every image
#   has;
# - /noentry for DLLs: there is no C runtime start-up code, and the module
#   has no initialisation of its own.
add_compile_options(/GS- -D_UCRT -DWINE_UNICODE_NATIVE -D_InterlockedCompareExchange128=wine_InterlockedCompareExchange128)
add_link_options(/nodefaultlib /manifest:no /timestamp:0 /alternatename:_fltused=__ImageBase
                 "$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>:/noentry>")
