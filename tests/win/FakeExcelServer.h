#pragma once
// fake_excel.dll: an in-process automation server of our own that registers
// itself as "Excel.Application", so the bank export can be run end to end
// through the real lookup (CLSIDFromProgID, GetActiveObject, CoCreateInstance)
// on a system without Excel, Wine included. Behind it is the fake object
// model of FakeAutomation.h: Workbooks.Add, the workbook's Worksheets and
// their Item(1), Cells, Value, NumberFormat, Font.Size, Visible, DisplayAlerts,
// Quit and Application, member names matched regardless of case as Excel
// does. Every new instance (CoCreateInstance) is an application with one
// workbook open ("book1"), so the export's workbook is "book2".
//
// Registration:
//   wine regsvr32 /s fake_excel.dll      registers (a Unix path will do)
//   wine regsvr32 /u /s fake_excel.dll   unregisters
// writes, under HKEY_CLASSES_ROOT (in Wine: HKLM\Software\Classes),
//   Excel.Application\CLSID = kFakeExcelClassId
//   CLSID\{kFakeExcelClassId}\InprocServer32 = the DLL's full path,
//                             ThreadingModel = Apartment
//   CLSID\{kFakeExcelClassId}\ProgID = Excel.Application
// Unregistering removes the class, and the ProgID only while it still names
// this class. Not per user: Wine 8 looks classes up in HKLM\Software\Classes
// alone (a ProgID under HKCU\Software\Classes gives CLSIDFromProgID
// 0x800401F3, a class there CoCreateInstance 0x80040154). Never register it
// on a machine with a real Excel.
//
// The log. Every call on any object of the fake, and every new application,
// is appended to a log file as one line, written with one WriteFile as it
// happens (no buffering in the process, so a reader sees each line as soon
// as the call has returned). Where: the Windows path in the environment
// variable ZTV_FAKE_EXCEL_LOG (read again at every new instance; Wine passes
// it on from the Unix environment; `winepath -w` turns a Unix path into one),
// otherwise fake_excel.log beside the DLL. An
// existing file is appended to; several processes may share one. When the
// file cannot be opened, creating the instance fails with the system's error
// (the export then reports "Не удалось запустить Excel").
//
// Log lines are UTF-8, each ending in LF:
//   create                               a new application (CoCreateInstance)
//   OBJECT.MEMBER=VALUE                  a property put
//   OBJECT.MEMBER(ARG,ARG,...)           a get or method call with arguments
//   OBJECT.MEMBER                        one without arguments
// with " <malformed>" appended to a call in a form Excel would refuse.
// OBJECT names the object by its place: app, books, bookN, bookN.sheets,
// bookN.sheetK, bookN.sheetK.RrowCcolumn (the range of one cell; row and
// column count from 1), bookN.sheetK.RrowCcolumn.font. MEMBER is spelled as
// the caller spelled it (the export writes "value", "NumberFormat", "font",
// "size", "visible"); compare it without regard to case. VALUE and ARG show
// their variant type:
//   true | false                         VT_BOOL
//   -12                                  VT_I4
//   <R8 12.3>                            VT_R8
//   <DATE 38127.4375>                    VT_DATE, the OLE automation date
//                                        (days since 1899-12-30, part of day)
//   "text"                               VT_BSTR; \" \\ \n \r \t and \xNN
//                                        (other control characters) escaped
//   <vt N>                               any other type, by its number
// Numbers in <R8 ...> and <DATE ...> are the shortest decimal that reads back
// as the same double (Python's float() and strtod read them): 12.3, 1e-07,
// 1.023e+32. The cells of a bank export are the lines
//   book2.sheet1.R<row>C<column>.value=VALUE
// (rows 3 to 290 for records 1 to 288, columns 1 to 5), each time stamp
// followed by book2.sheet1.R<row>C1.NumberFormat="dd.mm.yyyy h:mm:ss".
//
// fake_excel_running.exe (FakeExcelRunning.cpp) keeps one instance running
// in the running-object table for other processes to attach to.

#include <guiddef.h>

namespace ztv::test {

// {3ED5EA4B-1706-4882-9FA8-98226EA039E5}
inline constexpr GUID kFakeExcelClassId = {
    0x3ed5ea4b, 0x1706, 0x4882, {0x9f, 0xa8, 0x98, 0x22, 0x6e, 0xa0, 0x39, 0xe5}};
inline constexpr const wchar_t* kFakeExcelClassIdText = L"{3ED5EA4B-1706-4882-9FA8-98226EA039E5}";
inline constexpr const wchar_t* kFakeExcelLogVariable = L"ZTV_FAKE_EXCEL_LOG";

}  // namespace ztv::test
