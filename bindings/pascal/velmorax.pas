{ The three velmorax procedures for Delphi and Free Pascal, as the module
  exports them: procedures with seven arguments, every one by address, in
  the C calling convention (on Windows x64 the one x64 convention), stdcall
  in 32-bit Windows programs. Positions are 1-based: position p is
  Work[p - 1] of a zero-based array.

  - The DLL's bitness is the program's: velmorax.dll of the 64-bit package
    in a 64-bit program, of the 32-bit package in a 32-bit one.
  - Counts and positions are Int64. Integer and LongInt are 32-bit in
    Delphi and Free Pascal alike: the module would read four bytes past
    them, giving wrong results or an access violation.
  - Arrays are passed by their first element (var), as the module takes
    the address of element 1; the reserved arguments take nil.
  - Delphi and Free Pascal programs unmask the invalid, divide-by-zero and
    overflow exceptions. For T from 1 K to 1e50 K, mole fractions in [0, 1]
    and counts 0 to 2 the module raises none of them; around calls outside
    that range (T = 0, T below 0.3 K, infinities), mask them
    (SetExceptionMask, unit Math): see the header, velmorax.h. }
unit velmorax;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

{$IF DEFINED(MSWINDOWS) AND DEFINED(CPU386)}
  {$DEFINE VELMORAX_STDCALL}
{$IFEND}

const
{$IFDEF MSWINDOWS}
  VelmoraxLibrary = 'velmorax.dll';
{$ELSE}
  VelmoraxLibrary = 'velmorax'; { libvelmorax.so, linked with -lvelmorax }
{$ENDIF}

{ Mean molar mass, g/mol. Pos: the position of the first mole fraction. }
procedure VX27QD_PUAVMOLW(var Work: Double; var NComp: Int64; var Result: Double;
  Reserved4: Pointer; var Pos: Int64; var ResultPos: Int64; Reserved7: Pointer);
  {$IFDEF VELMORAX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VelmoraxLibrary name 'VX27QD_PUAVMOLW';

{ Molar enthalpy relative to 273.15 K, kJ/mol. Pos: the first of three
  positions: T, the second state value, the first mole fraction. }
procedure VX27QD_PUGENTHM(var Work: Double; var NComp: Int64; var Result: Double;
  Reserved4: Pointer; var Pos: Int64; var ResultPos: Int64; Reserved7: Pointer);
  {$IFDEF VELMORAX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VelmoraxLibrary name 'VX27QD_PUGENTHM';

{ Viscosity, Pa s. Pos: as for the enthalpy. }
procedure VX27QD_PUGVISC(var Work: Double; var NComp: Int64; var Result: Double;
  Reserved4: Pointer; var Pos: Int64; var ResultPos: Int64; Reserved7: Pointer);
  {$IFDEF VELMORAX_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external VelmoraxLibrary name 'VX27QD_PUGVISC';

implementation

end.
