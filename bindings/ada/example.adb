--  velmorax from Ada (GNAT): the three procedures imported with Convention
--  C. A host that keeps T at position 4, an unused pressure at position 2,
--  the mole fractions at positions 7 and 8, and wants each result at
--  position 3 of its result array.
--
--  Every argument is an address. Arrays of Convention C are passed by
--  address whatever their mode; a scalar of mode in is passed by value, so
--  the count, the molar mass's position and the result position are
--  access constant Integer_64 here, given as 'Access of aliased constants.
--  A parameter "Ncomp : in Integer_64" compiles without a word, even with
--  -gnatwae, and passes the number 2 where the module reads an address:
--  the program stops with STORAGE_ERROR.
with Ada.Long_Float_Text_IO;
with Ada.Text_IO;
with Interfaces;
with System;

procedure Example is
   use Interfaces;

   type Work_Array is array (1 .. 8) of Long_Float with Convention => C;
   type Result_Array is array (1 .. 5) of Long_Float with Convention => C;
   type Position_Vector is array (1 .. 3) of Integer_64 with Convention => C;
   type Integer_64_Access is access constant Integer_64 with Convention => C;

   --  The molar mass takes one position, that of x1.
   procedure Molar_Mass
     (Work : Work_Array; Ncomp : Integer_64_Access; Result : in out Result_Array;
      Reserved_4 : System.Address; First_Fraction : Integer_64_Access;
      Result_Pos : Integer_64_Access; Reserved_7 : System.Address)
   with Import, Convention => C, External_Name => "VX27QD_PUAVMOLW";

   --  The enthalpy and the viscosity take three: T, the second state value,
   --  x1.
   procedure Enthalpy
     (Work : Work_Array; Ncomp : Integer_64_Access; Result : in out Result_Array;
      Reserved_4 : System.Address; Pos : Position_Vector;
      Result_Pos : Integer_64_Access; Reserved_7 : System.Address)
   with Import, Convention => C, External_Name => "VX27QD_PUGENTHM";

   procedure Viscosity
     (Work : Work_Array; Ncomp : Integer_64_Access; Result : in out Result_Array;
      Reserved_4 : System.Address; Pos : Position_Vector;
      Result_Pos : Integer_64_Access; Reserved_7 : System.Address)
   with Import, Convention => C, External_Name => "VX27QD_PUGVISC";

   Work : constant Work_Array :=
     (4 => 300.0, 2 => 101_325.0, 7 => 0.79, 8 => 0.21, others => 0.0);
   Ncomp : aliased constant Integer_64 := 2;
   Pos : constant Position_Vector := (4, 2, 7);
   First_Fraction : aliased constant Integer_64 := 7;
   Result_Pos : aliased constant Integer_64 := 3;
   Result : Result_Array := (others => 0.0);

   --  17 significant digits: the double, exactly.
   procedure Show (What : String; Value : Long_Float; Unit : String) is
   begin
      Ada.Text_IO.Put (What & ": ");
      Ada.Long_Float_Text_IO.Put (Value, Fore => 1, Aft => 16, Exp => 3);
      Ada.Text_IO.Put_Line (" " & Unit);
   end Show;
begin
   Molar_Mass (Work, Ncomp'Access, Result, System.Null_Address, First_Fraction'Access,
               Result_Pos'Access, System.Null_Address);
   Show ("molar mass of air", Result (3), "g/mol");
   Enthalpy (Work, Ncomp'Access, Result, System.Null_Address, Pos, Result_Pos'Access,
             System.Null_Address);
   Show ("enthalpy of air at 300 K", Result (3), "kJ/mol");
   Viscosity (Work, Ncomp'Access, Result, System.Null_Address, Pos, Result_Pos'Access,
              System.Null_Address);
   Show ("viscosity of air at 300 K", Result (3), "Pa s");
end Example;
