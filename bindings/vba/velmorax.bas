Attribute VB_Name = "Velmorax"
' velmorax from Excel VBA. Import this file into a workbook or an add-in: in
' the VBA editor, File, Import File (the file has Windows line endings,
' which the editor needs).
' NOT RUN BY THE PROJECT'S TESTS: Excel cannot run where the project is
' built. A test reads the module: the declarations of both branches against
' the header, the guards, every way to the DLL through the one routine that
' loads it and says what is wrong, and the line endings.
'
' Worksheet functions, for T in K and the mole fractions of N2 and O2:
'   =VelmoraxMolarMass(0.79, 0.21)        mean molar mass, g/mol
'   =VelmoraxEnthalpy(300, 0.79, 0.21)    molar enthalpy, kJ/mol, zero at 273.15 K
'   =VelmoraxViscosity(300, 0.79, 0.21)   viscosity, Pa s
'   =VelmoraxMessage(300, 0.79, 0.21)     what is wrong with these arguments, or ""
' Where something is wrong the first three give an error value, which every
' formula that uses them passes on (SUM and AVERAGE too): #N/A where
' velmorax.dll cannot be used, #VALUE! where an input is not a number, and
' an input's own error value where it is one. VelmoraxMessage, given the
' same arguments, says why in words, and "" where all is well; for the
' molar mass, which takes no temperature, give it any number for T.
'
' 64-bit and 32-bit Office (2010 or later): Office loads only a DLL of its
' own bitness, so each has its velmorax.dll in a folder of its own, x64\ for
' 64-bit Office (bin\velmorax.dll of the package velmorax-X.Y.Z-windows-x64.zip)
' and x86\ for 32-bit Office (the one of velmorax-X.Y.Z-windows-x86.zip); a
' workbook used in both keeps both folders beside it.
'
' Where the DLL is: in x64\ or x86\ in the folder of the workbook or add-in
' that holds this module, loaded by its full path the first time a function
' needs it. To load it from another folder, call VelmoraxLoad with the
' folder that holds x64\ and x86\ before the functions are calculated, best
' when the workbook opens (in its ThisWorkbook module):
'   Private Sub Workbook_Open()
'       VelmoraxLoad "C:\velmorax"
'   End Sub
' VelmoraxLoad returns the file it loaded, or what is wrong.
'
' The procedures: counts and positions are 64-bit integers. In 64-bit Office
' they are LongLong; 32-bit Office has no LongLong, and they are Currency
' there, which holds a 64-bit integer scaled by 10,000: the Currency k / 10000
' reaches the DLL as the integer k (Int64 makes it). A Long (32-bit) makes
' the module read four bytes past it. Arrays are passed by their first
' element, every argument ByRef except the reserved slots, which take 0.
Option Explicit

Private Const MODULE_FILE As String = "velmorax.dll"
' The bitness of this Office, and the folder of its DLL.
#If Win64 Then
Private Const BITNESS As String = "64-bit"
Private Const DLL_FOLDER As String = "x64"
#Else
Private Const BITNESS As String = "32-bit"
Private Const DLL_FOLDER As String = "x86"
#End If
' What a worksheet function computes.
Private Const MOLAR_MASS As Integer = 0
Private Const ENTHALPY As Integer = 1
Private Const VISCOSITY As Integer = 2
' What GetFileAttributesW returns for a file that is not there.
Private Const INVALID_FILE_ATTRIBUTES As Long = -1

#If VBA7 Then
#If Win64 Then
Private Declare PtrSafe Sub VX27QD_PUAVMOLW Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Sub VX27QD_PUGENTHM Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Sub VX27QD_PUGVISC Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As LongLong, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As LongLong, ByRef resultPos As LongLong, ByVal reserved7 As LongPtr)
#Else
' 32-bit VBA's Declare calls __stdcall, as the 32-bit DLL's procedures are.
Private Declare PtrSafe Sub VX27QD_PUAVMOLW Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As Currency, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As Currency, ByRef resultPos As Currency, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Sub VX27QD_PUGENTHM Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As Currency, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As Currency, ByRef resultPos As Currency, ByVal reserved7 As LongPtr)
Private Declare PtrSafe Sub VX27QD_PUGVISC Lib "velmorax.dll" (ByRef work As Double, _
    ByRef ncomp As Currency, ByRef result As Double, ByVal reserved4 As LongPtr, _
    ByRef pos As Currency, ByRef resultPos As Currency, ByVal reserved7 As LongPtr)
#End If
Private Declare PtrSafe Function LoadLibraryW Lib "kernel32" (ByVal fileName As LongPtr) As LongPtr
Private Declare PtrSafe Function GetModuleHandleW Lib "kernel32" (ByVal moduleName As LongPtr) _
    As LongPtr
Private Declare PtrSafe Function GetModuleFileNameW Lib "kernel32" (ByVal hModule As LongPtr, _
    ByVal fileName As LongPtr, ByVal size As Long) As Long
Private Declare PtrSafe Function GetProcAddress Lib "kernel32" (ByVal hModule As LongPtr, _
    ByVal procName As String) As LongPtr
Private Declare PtrSafe Function GetFileAttributesW Lib "kernel32" (ByVal fileName As LongPtr) _
    As Long
#End If

Public Function VelmoraxMolarMass(ByVal xN2 As Variant, ByVal xO2 As Variant) As Variant
    VelmoraxMolarMass = Compute(MOLAR_MASS, 0#, xN2, xO2)
End Function

Public Function VelmoraxEnthalpy(ByVal tK As Variant, ByVal xN2 As Variant, _
                                 ByVal xO2 As Variant) As Variant
    VelmoraxEnthalpy = Compute(ENTHALPY, tK, xN2, xO2)
End Function

Public Function VelmoraxViscosity(ByVal tK As Variant, ByVal xN2 As Variant, _
                                  ByVal xO2 As Variant) As Variant
    VelmoraxViscosity = Compute(VISCOSITY, tK, xN2, xO2)
End Function

' What is wrong with these arguments or with velmorax.dll, in words; "" where
' all is well. The arguments of VelmoraxEnthalpy and VelmoraxViscosity; for
' the molar mass, any number for T.
Public Function VelmoraxMessage(ByVal tK As Variant, ByVal xN2 As Variant, _
                                ByVal xO2 As Variant) As String
    Dim failure As Variant
    VelmoraxMessage = WhatIsWrong(ENTHALPY, tK, xN2, xO2, failure)
End Function

' Loads velmorax.dll from folder (where none is given, from the folder of the
' workbook or add-in that holds this module) for the functions above.
' Returns the file it loaded, or what is wrong.
Public Function VelmoraxLoad(Optional ByVal folder As String = "") As String
    Dim message As String, loadedFrom As String
    message = LoadModule(folder, loadedFrom)
    If message = "" Then message = MODULE_FILE & " loaded from " & loadedFrom
    VelmoraxLoad = message
End Function

' The molar mass, the enthalpy or the viscosity, or the error value that
' WhatIsWrong gives. The work array holds T at position 4, an unused second
' state value at 2 and the fractions at 7 and 8; the result goes to
' position 3. The molar mass takes one position, that of the first
' fraction; the others take three: T, the second state value, x1.
Private Function Compute(ByVal routine As Integer, ByVal tK As Variant, _
                         ByVal xN2 As Variant, ByVal xO2 As Variant) As Variant
    Dim failure As Variant
    If WhatIsWrong(routine, tK, xN2, xO2, failure) <> "" Then
        Compute = failure
        Exit Function
    End If
#If VBA7 Then
    Dim work(1 To 8) As Double, result(1 To 5) As Double
#If Win64 Then
    Dim ncomp As LongLong, pos(1 To 3) As LongLong, firstFraction As LongLong
    Dim resultPos As LongLong
#Else
    Dim ncomp As Currency, pos(1 To 3) As Currency, firstFraction As Currency
    Dim resultPos As Currency
#End If
    work(4) = CDbl(tK)
    work(7) = CDbl(xN2)
    work(8) = CDbl(xO2)
    ncomp = Int64(2)
    pos(1) = Int64(4): pos(2) = Int64(2): pos(3) = Int64(7)
    firstFraction = Int64(7)
    resultPos = Int64(3)
    Select Case routine
        Case MOLAR_MASS
            VX27QD_PUAVMOLW work(1), ncomp, result(1), 0, firstFraction, resultPos, 0
        Case ENTHALPY
            VX27QD_PUGENTHM work(1), ncomp, result(1), 0, pos(1), resultPos, 0
        Case Else
            VX27QD_PUGVISC work(1), ncomp, result(1), 0, pos(1), resultPos, 0
    End Select
    Compute = result(3)
#End If
End Function

' The one routine every function goes through before the DLL: "" where the
' inputs are numbers and velmorax.dll is loaded with its three procedures
' (it loads it where it is not), else what is wrong, with the error value
' for the cell in failure. It keeps nothing: each call finds out afresh, so
' the order in which Excel calculates cells changes no answer.
Private Function WhatIsWrong(ByVal routine As Integer, ByVal tK As Variant, _
                             ByVal xN2 As Variant, ByVal xO2 As Variant, _
                             ByRef failure As Variant) As String
    Dim message As String, loadedFrom As String
    message = NotANumber(xN2, "x(N2)", failure)
    If message = "" Then message = NotANumber(xO2, "x(O2)", failure)
    If message = "" And routine <> MOLAR_MASS Then message = NotANumber(tK, "T", failure)
    If message = "" Then
        message = LoadModule("", loadedFrom)
        failure = CVErr(xlErrNA)
    End If
    WhatIsWrong = message
End Function

' "" where v is a number (a cell holding one included), else what is wrong,
' with the error value for the cell in failure: v's own where v is one.
Private Function NotANumber(ByVal v As Variant, ByVal what As String, _
                            ByRef failure As Variant) As String
    Dim content As Variant, message As String
    content = v
    Select Case VarType(content)
        Case vbDouble, vbSingle, vbInteger, vbLong, vbCurrency, vbDecimal, vbByte
            message = ""
        Case vbError
            message = what & " is an error value"
            failure = content
        Case vbEmpty
            message = what & " is empty"
            failure = CVErr(xlErrValue)
        Case Else
            message = what & " is not a number"
            failure = CVErr(xlErrValue)
    End Select
    NotANumber = message
End Function

#If VBA7 Then
#If Win64 Then
' A count or a position as the DLL reads it: a 64-bit integer.
Private Function Int64(ByVal k As Long) As LongLong
    Int64 = k
End Function
#Else
' A count or a position as the DLL reads it, a 64-bit integer, in 32-bit
' VBA, which has no LongLong: a Currency holds a 64-bit integer scaled by
' 10,000, so the Currency k / 10000 is held as the integer k.
Private Function Int64(ByVal k As Long) As Currency
    Int64 = CCur(k) / 10000
End Function
#End If
#End If

' The one routine that loads velmorax.dll: "" where the DLL that the
' declarations above call is loaded and has the three procedures, with the
' file it was loaded from in loadedFrom; else what is wrong. Where no
' velmorax.dll is loaded yet, it loads the one of this Office's bitness in
' folder, or where folder is "" in the folder of the workbook or add-in that
' holds this module, by its full path: LoadLibraryW takes a folder named in
' any script. Once one is loaded, Windows gives it to every call by name
' until Excel closes.
Private Function LoadModule(ByVal folder As String, ByRef loadedFrom As String) As String
#If VBA7 Then
    Dim handle As LongPtr, loadedBefore As Boolean, file As String
    Dim message As String, procedure As Variant
    handle = GetModuleHandleW(StrPtr(MODULE_FILE))
    loadedBefore = handle <> 0
    If Not loadedBefore Then
        If folder = "" Then message = HomeFolder(folder)
        If message = "" Then
            file = ModuleFile(folder)
            If GetFileAttributesW(StrPtr(file)) = INVALID_FILE_ATTRIBUTES Then
                message = MODULE_FILE & " for " & BITNESS & " Office is not in " & folder & _
                          "\" & DLL_FOLDER & ": put the one of the " & BITNESS & " package " & _
                          "there (" & file & "), or name the folder that holds " & DLL_FOLDER & _
                          "\ with VelmoraxLoad"
            Else
                handle = LoadLibraryW(StrPtr(file))
                If handle = 0 Then message = CannotLoad(file, Err.LastDllError)
            End If
        End If
    End If
    If message = "" Then
        loadedFrom = ModulePath(handle)
        If loadedBefore And folder <> "" And _
           StrComp(loadedFrom, ModuleFile(folder), vbTextCompare) <> 0 Then
            message = MODULE_FILE & " is loaded already, from " & loadedFrom & _
                      ", and Windows keeps it until Excel closes: to load the one in " & _
                      folder & ", close Excel and call VelmoraxLoad before any function"
        End If
    End If
    If message = "" Then
        For Each procedure In Array("VX27QD_PUAVMOLW", "VX27QD_PUGENTHM", "VX27QD_PUGVISC")
            If message = "" And GetProcAddress(handle, CStr(procedure)) = 0 Then
                message = loadedFrom & " has no procedure " & procedure & _
                          ": it is not velmorax's module, or not of this version"
            End If
        Next
    End If
    LoadModule = message
#Else
    LoadModule = "velmorax needs Office 2010 or later: its declarations are written for " & _
                 "VBA 7 (PtrSafe, LongPtr), which older Office lacks"
#End If
End Function

' Where in a folder velmorax.dll is: in the folder of this Office's
' bitness, x64\ or x86\; the one place to change for another layout.
Private Function ModuleFile(ByVal folder As String) As String
    If Right$(folder, 1) = "\" Then folder = Left$(folder, Len(folder) - 1)
    ModuleFile = folder & "\" & DLL_FOLDER & "\" & MODULE_FILE
End Function

' The folder of the workbook or add-in that holds this module (ThisWorkbook
' is that one, whichever workbook is active) in folder, and "" where it is a
' folder of this computer; else why the DLL cannot be found beside it.
Private Function HomeFolder(ByRef folder As String) As String
    Dim message As String
    folder = ThisWorkbook.Path
    If folder = "" Then
        message = ThisWorkbook.Name & ", which holds the velmorax module, has not been " & _
                  "saved, so it has no folder to load " & MODULE_FILE & " from: save it " & _
                  "beside the folder " & DLL_FOLDER & " that holds " & MODULE_FILE & _
                  ", or name the folder that holds " & DLL_FOLDER & "\ with VelmoraxLoad"
    ElseIf LCase$(Left$(folder, 8)) = "https://" Or LCase$(Left$(folder, 7)) = "http://" Then
        message = ThisWorkbook.Name & " is in OneDrive or SharePoint, and Excel gives its " & _
                  "folder as a web address (" & folder & "), not a folder of this " & _
                  "computer: keep the folder " & DLL_FOLDER & " that holds " & MODULE_FILE & _
                  " in a folder outside the synced ones and name that one with VelmoraxLoad"
    End If
    HomeFolder = message
End Function

' Why LoadLibraryW could not load file, from the Windows error code.
Private Function CannotLoad(ByVal file As String, ByVal code As Long) As String
    Dim message As String
    Select Case code
        Case 193 ' ERROR_BAD_EXE_FORMAT
            message = file & " is not a " & BITNESS & " DLL (Windows error 193): " & BITNESS & _
                      " Office needs the one of the " & BITNESS & " (" & DLL_FOLDER & ") package"
        Case 126 ' ERROR_MOD_NOT_FOUND, for a file that is there: a DLL it needs is not
            message = file & " cannot be loaded: a DLL it needs is missing (Windows error 126)"
        Case Else
            message = file & " cannot be loaded (Windows error " & code & ")"
    End Select
    CannotLoad = message
End Function

#If VBA7 Then
' The file a loaded module was loaded from.
Private Function ModulePath(ByVal handle As LongPtr) As String
    Dim buffer As String, length As Long
    buffer = String$(32768, vbNullChar)
    length = GetModuleFileNameW(handle, StrPtr(buffer), Len(buffer))
    ModulePath = Left$(buffer, length)
End Function
#End If
