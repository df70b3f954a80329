Attribute VB_Name = "Velmorax"
' velmorax from Excel VBA: 64-bit Office only (PtrSafe, LongLong).
' NOT RUN BY THE PROJECT'S TESTS: Excel cannot run where the project is built.
' Counts and positions are LongLong (64-bit): a Long (32-bit) makes the module
' read four bytes past it. Arrays are passed by their first element, every
' argument ByRef except the reserved slots, which take 0. Lib names the DLL:
' give its full path, or keep it in a folder on the DLL search path.
Option Explicit

Private Declare PtrSafe Sub VX27QD_PUAVMOLW Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Sub VX27QD_PUGENTHM Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Sub VX27QD_PUGVISC Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)

' Worksheet functions: =VelmoraxMolarMass(0.79, 0.21) in g/mol,
' =VelmoraxEnthalpy(300, 0.79, 0.21) in kJ/mol relative to 273.15 K and
' =VelmoraxViscosity(300, 0.79, 0.21) in Pa s, for T in K and the mole
' fractions of N2 and O2. The work array holds T at position 4, an unused
' second state value at 2 and the fractions at 7 and 8; the result goes to
' position 3. The molar mass takes one position, that of the first
' fraction; the others take three: T, the second state value, x1.
Public Function VelmoraxMolarMass(ByVal xN2 As Double, ByVal xO2 As Double) As Double
    Dim work(1 To 8) As Double, result(1 To 5) As Double
    Dim ncomp As LongLong, firstFraction As LongLong, resultPos As LongLong
    work(7) = xN2
    work(8) = xO2
    ncomp = 2
    firstFraction = 7
    resultPos = 3
    VX27QD_PUAVMOLW work(1), ncomp, result(1), 0, firstFraction, resultPos, 0
    VelmoraxMolarMass = result(3)
End Function

Public Function VelmoraxEnthalpy(ByVal tK As Double, ByVal xN2 As Double, _
                                 ByVal xO2 As Double) As Double
    VelmoraxEnthalpy = AtTemperature(True, tK, xN2, xO2)
End Function

Public Function VelmoraxViscosity(ByVal tK As Double, ByVal xN2 As Double, _
                                  ByVal xO2 As Double) As Double
    VelmoraxViscosity = AtTemperature(False, tK, xN2, xO2)
End Function

' The enthalpy (enthalpy True) or the viscosity (False) at T in K.
Private Function AtTemperature(ByVal enthalpy As Boolean, ByVal tK As Double, _
                               ByVal xN2 As Double, ByVal xO2 As Double) As Double
    Dim work(1 To 8) As Double, result(1 To 5) As Double
    Dim ncomp As LongLong, pos(1 To 3) As LongLong, resultPos As LongLong
    work(4) = tK
    work(7) = xN2
    work(8) = xO2
    ncomp = 2
    pos(1) = 4: pos(2) = 2: pos(3) = 7
    resultPos = 3
    If enthalpy Then
        VX27QD_PUGENTHM work(1), ncomp, result(1), 0, pos(1), resultPos, 0
    Else
        VX27QD_PUGVISC work(1), ncomp, result(1), 0, pos(1), resultPos, 0
    End If
    AtTemperature = result(3)
End Function
