/* Entry point of console programs built by cmake/windows-msvc-x64.cmake,
   where Visual Studio's C runtime start-up code is not available: takes the
   command line from the C runtime DLL, calls main and leaves through the
   runtime's exit, which flushes its streams. Programs built with it have no
   static initialisers to run. */
#include <corecrt_startup.h> /* _configure_narrow_argv */
#include <stdlib.h>          /* exit, __p___argc, __p___argv */

int main(int argc, char **argv);

/* The default entry point of the console subsystem. */
void __cdecl mainCRTStartup(void) {
  _configure_narrow_argv(_crt_argv_unexpanded_arguments);
  exit(main(*__p___argc(), *__p___argv()));
}
