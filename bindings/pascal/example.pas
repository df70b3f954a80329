{ velmorax from Free Pascal or Delphi: T at position 4, an unused pressure
  at 2, the mole fractions at 7 and 8, each result at position 3. }
program example;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  Math, SysUtils, velmorax;

var
  Work: array[1..8] of Double;
  Results: array[1..5] of Double;
  NComp, FirstFraction, ResultPos: Int64;
  Pos: array[1..3] of Int64;
  Saved: TFPUExceptionMask;

begin
  Work[4] := 300.0;    { position 4: temperature, K }
  Work[2] := 101325.0; { position 2: second state value, never read }
  Work[7] := 0.79;     { position 7: mole fraction of N2 }
  Work[8] := 0.21;     { position 8: mole fraction of O2 }
  NComp := 2;
  Pos[1] := 4; Pos[2] := 2; Pos[3] := 7; { enthalpy, viscosity: T, state value, x1 }
  FirstFraction := 7;                    { molar mass: the position of x1 only }
  ResultPos := 3;

  VX27QD_PUAVMOLW(Work[1], NComp, Results[1], nil, FirstFraction, ResultPos, nil);
  WriteLn('molar mass of air: ', FloatToStrF(Results[3], ffGeneral, 17, 0), ' g/mol');
  VX27QD_PUGENTHM(Work[1], NComp, Results[1], nil, Pos[1], ResultPos, nil);
  WriteLn('enthalpy of air at 300 K: ', FloatToStrF(Results[3], ffGeneral, 17, 0), ' kJ/mol');
  VX27QD_PUGVISC(Work[1], NComp, Results[1], nil, Pos[1], ResultPos, nil);
  WriteLn('viscosity of air at 300 K: ', FloatToStrF(Results[3], ffGeneral, 17, 0), ' Pa s');

  { T = 0 is outside the range where the module raises nothing a Pascal
    program traps: 1/T divides by zero. Mask around the call, then restore. }
  Work[4] := 0.0;
  Saved := SetExceptionMask(GetExceptionMask + [exInvalidOp, exZeroDivide, exOverflow]);
  try
    VX27QD_PUGVISC(Work[1], NComp, Results[1], nil, Pos[1], ResultPos, nil);
  finally
    SetExceptionMask(Saved);
  end;
  WriteLn('viscosity at 0 K, exceptions masked: ', FloatToStr(Results[3]), ' Pa s');
end.
