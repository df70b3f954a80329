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

' Viscosity of a nitrogen/oxygen mixture in Pa s, at T in K (a worksheet
' function: =VelmoraxViscosity(300, 0.79, 0.21)).
Public Function VelmoraxViscosity(ByVal tK As Double, ByVal xN2 As Double, _
                                  ByVal xO2 As Double) As Double
    Dim work(1 To 8) As Double, result(1 To 5) As Double
    Dim ncomp As LongLong, pos(1 To 3) As LongLong, resultPos As LongLong
    work(4) = tK          ' position 4: temperature
    work(7) = xN2         ' positions 7 and 8: mole fractions
    work(8) = xO2
    ncomp = 2
    pos(1) = 4: pos(2) = 2: pos(3) = 7
    resultPos = 3
    VX27QD_PUGVISC work(1), ncomp, result(1), 0, pos(1), resultPos, 0
    VelmoraxViscosity = result(3)
End Function
