Attribute VB_Name = "Velmorax"
' velmorax from Excel VBA. Import this file into a workbook: in the VBA
' editor, File, Import File (the file has Windows line endings, which the
' editor needs).
' NOT RUN BY THE PROJECT'S TESTS: Excel cannot run where the project is
' built. A test checks the declarations against the header, the guard below
' and the line endings.
'
' 64-bit Office only: velmorax.dll is a 64-bit DLL, which 32-bit Office cannot
' load. In 32-bit Office the module still compiles, and every function below
' returns the text "velmorax needs 64-bit Office".
'
' Where the DLL is: the worksheet functions load velmorax.dll from the
' workbook's folder the first time they are used. To load it from another
' folder, call VelmoraxLoad with that folder first, in a macro
' (VelmoraxLoad "C:\velmorax\bin") or in a cell (=VelmoraxLoad("C:\velmorax\bin")).
'
' Worksheet functions, for T in K and the mole fractions of N2 and O2:
'   =VelmoraxMolarMass(0.79, 0.21)        mean molar mass, g/mol
'   =VelmoraxEnthalpy(300, 0.79, 0.21)    molar enthalpy, kJ/mol, zero at 273.15 K
'   =VelmoraxViscosity(300, 0.79, 0.21)   viscosity, Pa s
' Each gives a number, or a text that says what is wrong: the DLL cannot be
' loaded (and why), or an input is not a number.
'
' The procedures: counts and positions are LongLong (64-bit): a Long (32-bit)
' makes the module read four bytes past it. Arrays are passed by their first
' element, every argument ByRef except the reserved slots, which take 0.
Option Explicit

#If VBA7 And Win64 Then
Private Declare PtrSafe Sub VX27QD_PUAVMOLW Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Sub VX27QD_PUGENTHM Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Sub VX27QD_PUGVISC Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Function LoadLibraryW Lib "kernel32" (ByVal fileName As LongPtr) As LongPtr
Private Declare PtrSafe Function GetModuleHandleW Lib "kernel32" (ByVal moduleName As LongPtr) As LongPtr
#End If

' Loads velmorax.dll from folder (the workbook's folder when none is given),
' so that the procedures declared above find it. Returns where it was loaded
' from, or a text that says why it could not be.
Public Function VelmoraxLoad(Optional ByVal folder As String = "") As String
#If VBA7 And Win64 Then
    Dim file As String
    If folder = "" Then folder = ThisWorkbook.Path
    file = folder & "\velmorax.dll"
    If Dir(file) = "" Then
        VelmoraxLoad = "velmorax.dll is not in " & folder
    ElseIf LoadLibraryW(StrPtr(file)) = 0 Then
        VelmoraxLoad = "velmorax.dll cannot be loaded from " & folder & " (Windows error " & _
                       Err.LastDllError & ")"
    Else
        VelmoraxLoad = "velmorax.dll loaded from " & folder
    End If
#Else
    VelmoraxLoad = "velmorax needs 64-bit Office"
#End If
End Function

Public Function VelmoraxMolarMass(ByVal xN2 As Variant, ByVal xO2 As Variant) As Variant
    VelmoraxMolarMass = Compute(0, 0#, xN2, xO2)
End Function

Public Function VelmoraxEnthalpy(ByVal tK As Variant, ByVal xN2 As Variant, _
                                 ByVal xO2 As Variant) As Variant
    VelmoraxEnthalpy = Compute(1, tK, xN2, xO2)
End Function

Public Function VelmoraxViscosity(ByVal tK As Variant, ByVal xN2 As Variant, _
                                  ByVal xO2 As Variant) As Variant
    VelmoraxViscosity = Compute(2, tK, xN2, xO2)
End Function

' "" where v is a number (a cell holding one included), else what is wrong.
Private Function NotANumber(ByVal v As Variant, ByVal what As String) As String
    Select Case VarType(v)
        Case vbDouble, vbSingle, vbInteger, vbLong, vbCurrency, vbDecimal, vbByte
            NotANumber = ""
        Case Else
            NotANumber = what & " is not a number"
    End Select
End Function

' The molar mass (routine 0), the enthalpy (1) or the viscosity (2), or a
' text that says what is wrong. The work array holds T at position 4, an
' unused second state value at 2 and the fractions at 7 and 8; the result
' goes to position 3. The molar mass takes one position, that of the first
' fraction; the others take three: T, the second state value, x1.
Private Function Compute(ByVal routine As Integer, ByVal tK As Variant, _
                           ByVal xN2 As Variant, ByVal xO2 As Variant) As Variant
#If VBA7 And Win64 Then
    Dim problem As String
    problem = NotANumber(xN2, "x(N2)")
    If problem = "" Then problem = NotANumber(xO2, "x(O2)")
    If problem = "" And routine <> 0 Then problem = NotANumber(tK, "T")
    If problem = "" And GetModuleHandleW(StrPtr("velmorax.dll")) = 0 Then
        problem = VelmoraxLoad()
        If GetModuleHandleW(StrPtr("velmorax.dll")) <> 0 Then problem = ""
    End If
    If problem <> "" Then
        Compute = problem
        Exit Function
    End If
    Dim work(1 To 8) As Double, result(1 To 5) As Double
    Dim ncomp As LongLong, pos(1 To 3) As LongLong, firstFraction As LongLong
    Dim resultPos As LongLong
    work(4) = CDbl(tK)
    work(7) = CDbl(xN2)
    work(8) = CDbl(xO2)
    ncomp = 2
    pos(1) = 4: pos(2) = 2: pos(3) = 7
    firstFraction = 7
    resultPos = 3
    Select Case routine
        Case 0
            VX27QD_PUAVMOLW work(1), ncomp, result(1), 0, firstFraction, resultPos, 0
        Case 1
            VX27QD_PUGENTHM work(1), ncomp, result(1), 0, pos(1), resultPos, 0
        Case Else
            VX27QD_PUGVISC work(1), ncomp, result(1), 0, pos(1), resultPos, 0
    End Select
    Compute = result(3)
#Else
    Compute = "velmorax needs 64-bit Office"
#End If
End Function
