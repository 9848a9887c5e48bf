#pragma once
// A fake Excel behind IDispatch, in process: member names are matched
// regardless of letter case, every Invoke is recorded with its arguments,
// child objects are handed out with a reference each, and every object counts
// its references so a test can tell that everything handed out came back.
//
// Objects are named after their place: "app", "books", "book2",
// "book2.sheets", "book2.sheet1", "book2.sheet1.R3C1" (a cell range),
// "book2.sheet1.R1C2.font", "book2.sheet1.Range($A$3:$A$5)" (a range by its
// address), "book2.sheet1.charts" (ChartObjects), "book2.sheet1.chart1" (a
// chart object), "book2.sheet1.chart1.chart" with its ".title", ".axis1"
// (Axes(1)) and ".axis1.labels" (TickLabels). Calls are recorded as
//   app.visible=true                    a property put
//   book2.sheets.Item(1)                a get or method call with arguments
//   app.WorkBooks                       one without arguments
// with the member spelled as the caller spelled it, and "attach" / "create"
// for the two sources of the application object. A call that Excel would
// refuse for its form (a put that is no property put, a get with named
// arguments) ends in " <malformed>". Values and arguments show their type:
//   true / false                        VT_BOOL
//   14                                  VT_I4
//   <R8 12.3>                           VT_R8
//   <DATE 38127.4375>                   VT_DATE (the OLE automation date)
//   <object book2.sheet1.Range(...)>    VT_DISPATCH, one of the fake's objects
//   "Индекс записи"                     VT_BSTR, UTF-8, with \" \\ \n \r \t \xNN
//   <vt 9>                              any other type, by its number
// Numbers are the shortest decimal text that reads back as the same double
// ("." as the decimal point; 1e-07 for small and large ones).

#include <oaidl.h>
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ztv::test {

class FakeExcel;

class FakeDispatch final : public IDispatch {
 public:
  // Handles one call: the arguments in their natural order, the result to fill.
  using Handler = std::function<HRESULT(const std::vector<VARIANT>& args, VARIANT* result)>;
  // A property get (or a method whose result is used), a property put, a
  // method whose result the caller may leave out.
  enum class Kind { Get, Put, Method };

  FakeDispatch(FakeExcel& excel, std::string name) : excel_(excel), name_(std::move(name)) {}
  virtual ~FakeDispatch() = default;

  void AddMember(const std::string& name, Kind kind, Handler handler);
  const std::string& Name() const { return name_; }
  LONG References() const { return references_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* error, UINT* argError) override;

 private:
  struct Member {
    std::string name;  // lower case
    Kind kind;
    Handler handler;
    std::string spelling;  // as the caller last asked for it
  };

  FakeExcel& excel_;
  std::string name_;
  LONG references_ = 1;  // the fake Excel's own
  std::vector<Member> members_;
};

// A cell as the puts left it.
struct FakeCell {
  VARTYPE type = VT_EMPTY;    // of the last value put
  std::wstring text;          // a VT_BSTR value
  double number = 0;          // a VT_R8, VT_DATE, VT_I4 or VT_BOOL value
  std::wstring numberFormat;  // empty: Excel's General
};

class FakeExcel {
 public:
  FakeExcel();
  FakeExcel(const FakeExcel&) = delete;
  FakeExcel& operator=(const FakeExcel&) = delete;

  // The two sources of the application object, as ExcelAutomation takes them.
  HRESULT Attach(IDispatch** object);
  HRESULT Create(IDispatch** object);

  // --- set-up
  bool running = false;   // Attach finds an instance
  bool creatable = true;  // Create starts one
  // The sheet that Excel's "Cells" and "ActiveSheet" reach after Add: the new
  // workbook's first sheet as Excel leaves it, or another one when the user
  // has switched meanwhile.
  std::string activeAfterAdd = "book2.sheet1";
  // The call (index into `calls`) that fails, and how.
  int failAt = -1;
  HRESULT failure = DISP_E_EXCEPTION;
  std::wstring failureText = L"Сбой Excel: нет доступа";  // EXCEPINFO description
  // Makes Add return nothing.
  bool addReturnsNothing = false;

  // Told of every call as it is recorded (the text that `calls` keeps).
  std::function<void(const std::string& call)> onCall;

  // --- what happened
  std::vector<std::string> calls;
  // Sheet name -> (row, column) -> the cell's value and format.
  std::map<std::string, std::map<std::pair<int, int>, FakeCell>> cells;
  std::map<std::string, std::map<std::pair<int, int>, int>> fontSizes;
  // Sheet name -> the charts added to it (ChartObjects().Add).
  std::map<std::string, int> charts;
  bool visible = false;
  bool displayAlerts = true;
  bool quit = false;

  // Objects whose reference count is not back at its start (the fake's own
  // one), with their count.
  std::vector<std::pair<std::string, LONG>> Leaks() const;
  std::size_t ObjectCount() const { return objects_.size(); }

  // For FakeDispatch: records a call and says whether it is the one to fail.
  bool Record(std::string call);

 private:
  FakeDispatch& Make(const std::string& name);
  FakeDispatch* Find(const std::string& name) const;
  FakeDispatch& Workbook(int number);
  FakeDispatch& Sheet(const std::string& book, int number);
  FakeDispatch& Range(const std::string& sheet, int row, int column);
  FakeDispatch& ChartObjects(const std::string& sheet);
  FakeDispatch& Chart(const std::string& name);
  HRESULT Source(const char* call, bool available, HRESULT unavailable, IDispatch** object);

  std::vector<std::unique_ptr<FakeDispatch>> objects_;
  std::map<std::string, FakeDispatch*> byName_;
  FakeDispatch* application_ = nullptr;
  std::string activeSheet_ = "book1.sheet1";
  int workbooks_ = 1;
};

// UTF-8 form of a fake's cell text, for comparisons.
std::string Utf8(const std::wstring& text);
// A text as the call records show it: in double quotes, escaped.
std::string Quoted(const std::string& utf8);
// The shortest decimal text that reads back as `value`.
std::string ShortestText(double value);

}  // namespace ztv::test
