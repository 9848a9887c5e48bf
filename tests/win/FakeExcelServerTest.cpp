// Whole bank exports through the real "Excel.Application" lookup, against our
// own registered fake_excel.dll: a new instance created in process, and a
// running instance in another process attached to. Every row is read back
// from the DLL's log file.
#include <gtest/gtest.h>
#include <windows.h>

#include <oleauto.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BankExport.h"
#include "ComApartment.h"
#include "ExcelAutomation.h"
#include "FakeAutomation.h"
#include "FakeExcelServer.h"
#include "FakeInstrument.h"
#include "Records.h"
#include "Spreadsheet.h"
#include "WinText.h"

namespace ztv {
namespace {

using namespace test;

const FixedRegionalSettings kRussian{RegionalFormats::Russian()};
constexpr const char* kChooser = "3: 14.03.2005";
constexpr int kBank = 3;

std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// Runs a program to its end; its exit code, or -1 when it did not start or end.
int Run(const std::wstring& commandLine) {
  std::wstring line = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// fake_excel.dll registered as "Excel.Application" with regsvr32, as a
// script would, for the life of the scope.
class Registration {
 public:
  Registration() { registered_ = Run(L"regsvr32.exe /s \"" + dll_ + L"\"") == 0; }
  ~Registration() { Run(L"regsvr32.exe /u /s \"" + dll_ + L"\""); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  bool Registered() const { return registered_; }

 private:
  std::wstring dll_ = BesideThisProgram(L"fake_excel.dll");
  bool registered_ = false;
};

// A log file of this test's own, named to the DLL through the environment
// (of this process and the ones it starts), removed at the end.
class LogFile {
 public:
  LogFile() {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    path_ = std::wstring(dir) + L"fake_excel_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(path_.c_str());
    SetEnvironmentVariableW(kFakeExcelLogVariable, path_.c_str());
  }
  ~LogFile() {
    SetEnvironmentVariableW(kFakeExcelLogVariable, nullptr);
    DeleteFileW(path_.c_str());
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
      text.append(buffer, read);
    CloseHandle(file);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start) + " <no line end>");
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

 private:
  std::wstring path_;
};

// --------------------------------------------------------- reading the log

// One value as the log shows it: its type and what it holds.
struct LoggedValue {
  std::string type;  // "R8", "DATE", "BSTR", "I4", "BOOL"; empty when unreadable
  double number = 0;
  std::string text;
};

LoggedValue ParseValue(const std::string& shown) {
  LoggedValue v;
  auto numberIn = [&](const char* prefix, const char* type) {
    const std::string p = prefix;
    if (shown.rfind(p, 0) != 0 || shown.back() != '>') return false;
    const char* first = shown.data() + p.size();
    const char* last = shown.data() + shown.size() - 1;
    const auto [end, error] = std::from_chars(first, last, v.number);
    if (error == std::errc() && end == last) v.type = type;
    return true;
  };
  if (shown.empty() || numberIn("<R8 ", "R8") || numberIn("<DATE ", "DATE")) return v;
  if (shown == "true" || shown == "false") {
    v.type = "BOOL";
    v.number = shown == "true";
  } else if (shown.size() >= 2 && shown.front() == '"' && shown.back() == '"') {
    for (std::size_t i = 1; i + 1 < shown.size(); ++i) {
      char c = shown[i];
      if (c == '\\' && i + 2 < shown.size()) {
        c = shown[++i];
        if (c == 'n') c = '\n';
        if (c == 'r') c = '\r';
        if (c == 't') c = '\t';
      }
      v.text += c;
    }
    v.type = "BSTR";
  } else {
    const auto [end, error] = std::from_chars(shown.data(), shown.data() + shown.size(), v.number);
    if (error == std::errc() && end == shown.data() + shown.size()) v.type = "I4";
  }
  return v;
}

// The cells that the log's puts left: (row, column) -> value put last, and
// the number formats put, for the sheet `sheet`.
struct LoggedSheet {
  std::map<std::pair<int, int>, LoggedValue> values;
  std::map<std::pair<int, int>, std::string> formats;
  int valuePuts = 0;
};

LoggedSheet CellsOf(const std::vector<std::string>& lines, const std::string& sheet) {
  LoggedSheet cells;
  const std::string prefix = sheet + ".R";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) != 0) continue;
    int row = 0, column = 0;
    const char* p = line.data() + prefix.size();
    const char* end = line.data() + line.size();
    auto r = std::from_chars(p, end, row);
    if (r.ptr == end || *r.ptr != 'C') continue;
    auto c = std::from_chars(r.ptr + 1, end, column);
    if (c.ptr == end || *c.ptr != '.') continue;
    const std::string rest(c.ptr + 1, end);
    const std::size_t equals = rest.find('=');
    if (equals == std::string::npos) continue;
    std::string member = rest.substr(0, equals);
    for (char& ch : member) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const LoggedValue value = ParseValue(rest.substr(equals + 1));
    if (member == "value") {
      cells.values[{row, column}] = value;
      ++cells.valuePuts;
    } else if (member == "numberformat") {
      cells.formats[{row, column}] = value.text;
    }
  }
  return cells;
}

// ---------------------------------------------------------- the bank's data

// Record n of the bank: its time fields, flow speed, temperature, dose word.
// Record 2 is stamped at midnight; the dose words run through every exponent.
struct BankRecord {
  int minute, hour, day;
  std::uint16_t flow, temperature, dose;
};
BankRecord RecordAt(int n) {
  const int minutes = n == 2 ? 0 : n * 5;
  return {minutes % 60,
          minutes / 60 % 24,
          14 + minutes / 1440,
          static_cast<std::uint16_t>(1230 + 7 * n),
          static_cast<std::uint16_t>(250 + n),
          static_cast<std::uint16_t>((n % 64) << 10 | (n * 37) % 1024)};
}

void FillBank(FakeInstrument& instrument) {
  for (int n = 1; n <= kRecordsPerBank; ++n) {
    const BankRecord r = RecordAt(n);
    instrument.SetRecord(
        kBank * kRecordsPerBank + n,
        {ToBcd(static_cast<std::uint16_t>(r.minute)), ToBcd(static_cast<std::uint16_t>(r.hour)),
         ToBcd(static_cast<std::uint16_t>(r.day)), 0x03, 0x05},
        r.flow, r.temperature, r.dose);
  }
}

// The OLE date of a record's stamp as the system computes it.
double SystemDate(const BankRecord& r) {
  SYSTEMTIME t{};
  t.wYear = 2005;
  t.wMonth = 3;
  t.wDay = static_cast<WORD>(r.day);
  t.wHour = static_cast<WORD>(r.hour);
  t.wMinute = static_cast<WORD>(r.minute);
  double date = 0;
  SystemTimeToVariantTime(&t, &date);
  return date;
}

// All 288 rows of the bank, and the title and headers, as the log shows them.
void ExpectTheWholeBank(const std::vector<std::string>& lines) {
  const LoggedSheet sheet = CellsOf(lines, "book2.sheet1");
  EXPECT_EQ(sheet.valuePuts, 1 + 5 + kRecordsPerBank * 5);
  EXPECT_EQ(sheet.values.size(), 1u + 5 + kRecordsPerBank * 5);
  EXPECT_EQ(sheet.formats.size(), static_cast<std::size_t>(kRecordsPerBank));
  auto at = [&](int row, int column) {
    const auto it = sheet.values.find({row, column});
    return it == sheet.values.end() ? LoggedValue{} : it->second;
  };
  EXPECT_EQ(at(1, 2).type, "BSTR");
  EXPECT_EQ(at(1, 2).text, "Отчёт по ZTV на  14.03.2005");
  EXPECT_EQ(at(2, 5).type, "BSTR");
  EXPECT_EQ(at(2, 5).text, "Индекс записи");
  int rowsRight = 0;
  for (int n = 1; n <= kRecordsPerBank; ++n) {
    SCOPED_TRACE("record " + std::to_string(n));
    const BankRecord r = RecordAt(n);
    const int row = n + 2;
    const LoggedValue stamp = at(row, 1);
    EXPECT_EQ(stamp.type, "DATE");
    EXPECT_NEAR(stamp.number, SystemDate(r), 1e-8);
    const auto format = sheet.formats.find({row, 1});
    ASSERT_NE(format, sheet.formats.end());
    EXPECT_EQ(format->second, r.hour || r.minute ? "dd.mm.yyyy h:mm:ss" : "dd.mm.yyyy");
    // The record index is the instrument's own: here its record number.
    const double numbers[] = {FlowSpeedValue(r.flow), static_cast<double>(r.temperature),
                              DoseRateValue(r.dose),
                              static_cast<double>(kBank * kRecordsPerBank + n)};
    bool right = stamp.type == "DATE";
    for (int column = 2; column <= 5; ++column) {
      const LoggedValue cell = at(row, column);
      EXPECT_EQ(cell.type, "R8") << "column " << column;
      EXPECT_EQ(cell.number, numbers[column - 2]) << "column " << column;
      right = right && cell.type == "R8" && cell.number == numbers[column - 2];
    }
    rowsRight += right;
  }
  EXPECT_EQ(rowsRight, kRecordsPerBank);
}

struct ExportOutcome {
  std::string status;
  int shows = 0;
  std::size_t requests = 0;
};

// A whole export of the bank through the default Excel automation (the real
// lookup), on a thread with the apartment that start-up sets up.
ExportOutcome ExportThroughTheRealLookup() {
  ExportOutcome outcome;
  std::thread([&] {
    ComApartment com;
    FakeSession face;
    FillBank(face.instrument);
    FakeProgress progress;
    FakeDialogs dialogs;
    auto excel = MakeSystemSpreadsheet(RegionalFormats::Russian());
    ExportBank(face, kChooser, progress, *excel, dialogs, kRussian);
    outcome.status = face.status.text;
    outcome.shows = progress.shows;
    outcome.requests = face.instrument.RequestedRecords().size();
  }).join();
  return outcome;
}

std::vector<std::string> Head(const std::vector<std::string>& lines, std::size_t n) {
  return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size()))};
}

// fake_excel.dll loaded straight from its file, without registration.
class LoadedServer {
 public:
  LoadedServer() : module_(LoadLibraryW(BesideThisProgram(L"fake_excel.dll").c_str())) {}
  ~LoadedServer() {
    if (module_) FreeLibrary(module_);
  }
  LoadedServer(const LoadedServer&) = delete;
  LoadedServer& operator=(const LoadedServer&) = delete;

  // A new application from the DLL's class factory.
  HRESULT Create(IDispatch** application) {
    *application = nullptr;
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    const auto get = module_ ? reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(
                                   GetProcAddress(module_, "DllGetClassObject")))
                             : nullptr;
    if (!get) return E_FAIL;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        get(kFakeExcelClassId, __uuidof(IClassFactory), reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, __uuidof(IDispatch),
                                 reinterpret_cast<void**>(application));
    factory->Release();
    return hr;
  }

 private:
  HMODULE module_;
};

// One late-bound call; the result (cleared by the caller) or the failure.
HRESULT CallMember(IDispatch* object, const wchar_t* name, WORD kind, std::vector<VARIANT> args,
                   VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names = const_cast<LPOLESTR>(name);
  const IID none{};
  HRESULT hr = object->GetIDsOfNames(none, &names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (kind == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  return object->Invoke(id, none, LOCALE_USER_DEFAULT, kind, &params, result, nullptr, nullptr);
}

IDispatch* GetObject(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args = {}) {
  VARIANT result;
  VariantInit(&result);
  if (FAILED(CallMember(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args),
                        &result)) ||
      V_VT(&result) != VT_DISPATCH) {
    VariantClear(&result);
    return nullptr;
  }
  return V_DISPATCH(&result);  // the result's reference goes to the caller
}

VARIANT IntArg(int value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// ------------------------------------------------------------------- tests

TEST(FakeExcelServerTest, MembersMatchRegardlessOfCaseAndEveryCallIsLoggedOnALineOfItsOwn) {
  LogFile log;
  LoadedServer server;
  IDispatch* app = nullptr;
  ASSERT_EQ(server.Create(&app), S_OK);
  IDispatch* books = GetObject(app, L"WORKBOOKS");
  ASSERT_NE(books, nullptr);
  IDispatch* book = GetObject(books, L"add");
  ASSERT_NE(book, nullptr);
  IDispatch* sheets = GetObject(book, L"worksheets");
  ASSERT_NE(sheets, nullptr);
  IDispatch* sheet = GetObject(sheets, L"ITEM", {IntArg(1)});
  ASSERT_NE(sheet, nullptr);
  IDispatch* cell = GetObject(sheet, L"cells", {IntArg(7), IntArg(3)});
  ASSERT_NE(cell, nullptr);
  // A text that needs escaping stays on one line.
  VARIANT text;
  VariantInit(&text);
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"a \"b\"\nc\\");
  EXPECT_EQ(CallMember(cell, L"Value", DISPATCH_PROPERTYPUT, {text}, nullptr), S_OK);
  VariantClear(&text);
  // Every object leads back to the application.
  IDispatch* back = GetObject(cell, L"Application");
  EXPECT_EQ(back, app);
  if (back) back->Release();
  // A member Excel has not: refused, and nothing logged for it.
  EXPECT_EQ(CallMember(cell, L"Formula", DISPATCH_PROPERTYPUT, {IntArg(1)}, nullptr),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(CallMember(app, L"Quit", DISPATCH_METHOD, {}, nullptr), S_OK);
  for (IDispatch* object : {cell, sheet, sheets, book, books, app}) object->Release();

  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "create",
                             "app.WORKBOOKS",
                             "books.add",
                             "book2.worksheets",
                             "book2.sheets.ITEM(1)",
                             "book2.sheet1.cells(7,3)",
                             "book2.sheet1.R7C3.Value=\"a \\\"b\\\"\\nc\\\\\"",
                             "book2.sheet1.R7C3.Application",
                             "app.Quit",
                         }));
  const LoggedSheet cells = CellsOf(log.Lines(), "book2.sheet1");
  EXPECT_EQ(cells.values.at({7, 3}).text, "a \"b\"\nc\\");
}

TEST(FakeExcelServerTest, ALogThatCannotBeOpenedKeepsTheInstanceFromStarting) {
  LogFile log;
  SetEnvironmentVariableW(kFakeExcelLogVariable, L"C:\\no such folder\\fake_excel.log");
  LoadedServer server;
  IDispatch* app = nullptr;
  EXPECT_EQ(server.Create(&app), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(app, nullptr);
}

// The charts of a bank: ChartObjects, fifteen calls per measurement's chart
// and five more for the dose rate's logarithmic axis.
constexpr std::size_t kChartCalls = 1 + 3 * 15 + 5;

TEST(FakeExcelServerTest, AWholeBankGoesToANewInstanceFoundThroughTheRealLookup) {
  LogFile log;
  Registration registration;
  ASSERT_TRUE(registration.Registered());
  CLSID id{};
  ASSERT_EQ(CLSIDFromProgID(L"Excel.Application", &id), S_OK);
  EXPECT_TRUE(id == kFakeExcelClassId);

  const ExportOutcome outcome = ExportThroughTheRealLookup();
  EXPECT_EQ(outcome.status, "");  // every record written
  EXPECT_EQ(outcome.shows, 1);
  EXPECT_EQ(outcome.requests, static_cast<std::size_t>(kRecordsPerBank));

  const std::vector<std::string> lines = log.Lines();
  // No instance was running: a new one, made visible, alerts off.
  EXPECT_EQ(Head(lines, 7),
            (std::vector<std::string>{"create", "app.visible=true", "app.DisplayAlerts=false",
                                      "app.WorkBooks", "books.Add", "book2.Worksheets",
                                      "book2.sheets.Item(1)"}));
  // Two calls per cell, one more per time stamp, three for the title's font,
  // then the charts.
  EXPECT_EQ(lines.size(),
            7u + 2 * (1 + 5 + 5 * kRecordsPerBank) + kRecordsPerBank + 3 + kChartCalls);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("<malformed>"), std::string::npos) << line;
  }
  ExpectTheWholeBank(lines);
}

// A fake Excel kept running by fake_excel_running.exe, talked to through
// pipes: "ready" on its output once it is in the running-object table; the
// end of its input stops it.
class RunningFakeExcel {
 public:
  RunningFakeExcel() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!CreatePipe(&childInput, &input_, &inherit, 0) ||
        !CreatePipe(&output_, &childOutput, &inherit, 0)) {
      return;
    }
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childOutput;
    std::wstring line = L"\"" + BesideThisProgram(L"fake_excel_running.exe") + L"\" --stdin 60";
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process_);
    CloseHandle(childInput);
    CloseHandle(childOutput);
  }
  ~RunningFakeExcel() { Stop(); }
  RunningFakeExcel(const RunningFakeExcel&) = delete;
  RunningFakeExcel& operator=(const RunningFakeExcel&) = delete;

  // Its first line of output, waited for up to `milliseconds`.
  std::string FirstLine(DWORD milliseconds) {
    std::string text;
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (started_ && text.find('\n') == std::string::npos && GetTickCount64() < deadline) {
      DWORD available = 0;
      if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) break;
      if (available == 0) {
        Sleep(20);
        continue;
      }
      char buffer[256];
      DWORD read = 0;
      if (!ReadFile(output_, buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr)) {
        break;
      }
      text.append(buffer, read);
    }
    text = text.substr(0, text.find_first_of("\r\n"));
    return text;
  }

  // Ends its input and waits for it to end; its exit code (-1: killed).
  int Stop() {
    if (input_) CloseHandle(input_);
    input_ = nullptr;
    if (!started_) return -1;
    started_ = false;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process_.hProcess, 20000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process_.hProcess, &code);
    } else {
      TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    CloseHandle(output_);
    return static_cast<int>(code);
  }

 private:
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(FakeExcelServerTest, AWholeBankGoesToTheRunningInstanceOfAnotherProcess) {
  LogFile log;
  Registration registration;
  ASSERT_TRUE(registration.Registered());
  RunningFakeExcel running;
  ASSERT_EQ(running.FirstLine(30000), "ready");

  // The running-object table hands out the instance of the other process.
  std::thread([] {
    ComApartment com;
    IDispatch* found = nullptr;
    EXPECT_EQ(ExcelAutomation::AttachRunning(&found), S_OK);
    if (found) found->Release();
  }).join();

  const ExportOutcome outcome = ExportThroughTheRealLookup();
  EXPECT_EQ(outcome.status, "");
  EXPECT_EQ(outcome.requests, static_cast<std::size_t>(kRecordsPerBank));
  EXPECT_EQ(running.Stop(), 0);

  const std::vector<std::string> lines = log.Lines();
  // Made by the other process; attached to, it keeps its own visibility and
  // alerts, and gets no second instance.
  EXPECT_EQ(Head(lines, 5), (std::vector<std::string>{"create", "app.WorkBooks", "books.Add",
                                                      "book2.Worksheets", "book2.sheets.Item(1)"}));
  EXPECT_EQ(lines.size(),
            5u + 2 * (1 + 5 + 5 * kRecordsPerBank) + kRecordsPerBank + 3 + kChartCalls);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("<malformed>"), std::string::npos) << line;
  }
  ExpectTheWholeBank(lines);
}

}  // namespace
}  // namespace ztv
