#include "ExcelAutomation.h"

#include <objbase.h>
#include <oleauto.h>

#include <cmath>
#include <utility>
#include <vector>

#include "ChartDescription.h"
#include "Errors.h"
#include "SpreadsheetValues.h"
#include "WinText.h"

namespace ztv {

using win::DispatchRef;

namespace {

constexpr const wchar_t* kProgId = L"Excel.Application";
// Excel's own numbers for what the charts ask for.
constexpr int kXlXYScatterLinesNoMarkers = 75;
constexpr int kXlCategory = 1;  // a scatter chart's horizontal axis
constexpr int kXlValue = 2;
constexpr int kXlScaleLogarithmic = -4133;
constexpr int kXlNotPlotted = 1;  // blank cells are gaps in the line
// The charts right of the table, in points: one per measurement, stacked.
constexpr double kChartLeft = 560;
constexpr double kChartTop = 10;
constexpr double kChartWidth = 540;
constexpr double kChartHeight = 195;
constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
// The interface argument that IDispatch calls reserve (always the null IID).
const IID kNoInterface{};

// A VARIANT cleared at the end of its scope.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  static Variant Int(int value) {
    Variant r;
    V_VT(&r.v) = VT_I4;
    V_I4(&r.v) = value;
    return r;
  }
  static Variant Real(double value) {
    Variant r;
    V_VT(&r.v) = VT_R8;
    V_R8(&r.v) = value;
    return r;
  }
  static Variant Date(double oleDate) {
    Variant r;
    V_VT(&r.v) = VT_DATE;
    V_DATE(&r.v) = oleDate;
    return r;
  }
  static Variant Bool(bool value) {
    Variant r;
    V_VT(&r.v) = VT_BOOL;
    V_BOOL(&r.v) = value ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
  }
  // Holds a reference of its own to `object`.
  static Variant Object(IDispatch* object) {
    Variant r;
    object->AddRef();
    V_VT(&r.v) = VT_DISPATCH;
    V_DISPATCH(&r.v) = object;
    return r;
  }
  static Variant Text(const std::string& utf8) {
    const std::wstring wide = win::Utf8ToWide(utf8);
    BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!text) throw Exception(win::SystemErrorText(static_cast<DWORD>(E_OUTOFMEMORY)));
    Variant r;
    V_VT(&r.v) = VT_BSTR;
    V_BSTR(&r.v) = text;
    return r;
  }

 private:
  Variant(Variant&& other) noexcept : v(other.v) { VariantInit(&other.v); }
};

std::string BstrToUtf8(BSTR text) {
  return win::WideToUtf8(text, SysStringLen(text));
}

// The message of a failed automation call: the object's own description of
// the exception when it gave one, otherwise the system's text for the code.
std::string AutomationError(HRESULT result, EXCEPINFO& info) {
  if (result == DISP_E_EXCEPTION && info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  std::string message;
  if (result == DISP_E_EXCEPTION && info.bstrDescription && SysStringLen(info.bstrDescription)) {
    message = BstrToUtf8(info.bstrDescription);
  } else if (result == DISP_E_EXCEPTION && FAILED(info.scode)) {
    message = win::SystemErrorText(static_cast<DWORD>(info.scode));
  } else {
    message = win::SystemErrorText(static_cast<DWORD>(result));
  }
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return message;
}

// Looks `member` up by name on `object` and invokes it as `kind` with the
// arguments in their natural order; a property put passes its value as the
// one argument. `result` may be null when nothing is returned.
void Invoke(IDispatch* object, const wchar_t* member, WORD kind,
            std::initializer_list<const Variant*> args, VARIANT* result) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  HRESULT hr = object->GetIDsOfNames(kNoInterface, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    EXCEPINFO none{};
    throw Exception(AutomationError(hr, none));
  }
  // Invoke takes the arguments last to first. The copies are shallow: the
  // Variants keep ownership of their values.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  for (auto it = args.end(); it != args.begin();) reversed.push_back((*--it)->v);
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (kind == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info{};
  UINT argError = 0;
  hr = object->Invoke(id, kNoInterface, LOCALE_USER_DEFAULT, kind, &params, result, &info,
                      &argError);
  if (FAILED(hr)) throw Exception(AutomationError(hr, info));
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
}

// A member whose result is an object: invoked as method or property get.
DispatchRef GetMember(IDispatch* object, const wchar_t* member,
                      std::initializer_list<const Variant*> args = {}) {
  Variant result;
  Invoke(object, member, kGet, args, &result.v);
  IDispatch* found = nullptr;
  if (V_VT(&result.v) == VT_DISPATCH && V_DISPATCH(&result.v)) {
    found = V_DISPATCH(&result.v);
    found->AddRef();  // the Variant's own reference goes with VariantClear
  } else if (V_VT(&result.v) == VT_UNKNOWN && V_UNKNOWN(&result.v)) {
    V_UNKNOWN(&result.v)->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(&found));
  }
  if (!found) {
    throw Exception("Excel не вернул объект для «" + win::WideToUtf8(member) + "»");
  }
  return DispatchRef(found);
}

void Put(IDispatch* object, const wchar_t* member, const Variant& value) {
  Invoke(object, member, DISPATCH_PROPERTYPUT, {&value}, nullptr);
}

HRESULT ExcelClassId(CLSID* id) {
  return CLSIDFromProgID(kProgId, id);
}

}  // namespace

HRESULT ExcelAutomation::AttachRunning(IDispatch** object) {
  *object = nullptr;
  CLSID id{};
  HRESULT hr = ExcelClassId(&id);
  if (FAILED(hr)) return hr;
  IUnknown* running = nullptr;
  hr = GetActiveObject(id, nullptr, &running);
  if (FAILED(hr)) return hr;
  if (!running) return E_POINTER;
  hr = running->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(object));
  running->Release();
  return hr;
}

HRESULT ExcelAutomation::CreateNew(IDispatch** object) {
  *object = nullptr;
  CLSID id{};
  const HRESULT hr = ExcelClassId(&id);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                          __uuidof(IDispatch), reinterpret_cast<void**>(object));
}

ExcelAutomation::ExcelAutomation(RegionalFormats formats)
    : ExcelAutomation(std::move(formats), &AttachRunning, &CreateNew) {}

ExcelAutomation::ExcelAutomation(RegionalFormats formats, ObjectSource attach, ObjectSource create)
    : formats_(std::move(formats)), attach_(std::move(attach)), create_(std::move(create)) {}

ExcelAutomation::~ExcelAutomation() {
  Finish();
}

void ExcelAutomation::AttachOrCreate() {
  Finish();
  IDispatch* object = nullptr;
  const HRESULT attached = attach_ ? attach_(&object) : E_NOTIMPL;
  if (SUCCEEDED(attached) && object) {
    application_ = DispatchRef(object);
    return;
  }
  if (object) object->Release();  // a failed source should hand out nothing
  object = nullptr;

  HRESULT created = create_ ? create_(&object) : E_NOTIMPL;
  if (SUCCEEDED(created) && !object) created = E_POINTER;
  if (FAILED(created)) {
    if (object) object->Release();
    throw Exception(win::SystemErrorText(static_cast<DWORD>(created)));
  }
  application_ = DispatchRef(object);
  Put(application_.Get(), L"visible", Variant::Bool(true));
  Put(application_.Get(), L"DisplayAlerts", Variant::Bool(false));
}

void ExcelAutomation::AddWorkbook() {
  if (!application_) throw Exception("Excel не запущен");
  DispatchRef books = GetMember(application_.Get(), L"WorkBooks");
  DispatchRef book = GetMember(books.Get(), L"Add");
  DispatchRef sheets = GetMember(book.Get(), L"Worksheets");
  const Variant first = Variant::Int(1);
  DispatchRef sheet = GetMember(sheets.Get(), L"Item", {&first});
  workbook_ = std::move(book);
  worksheet_ = std::move(sheet);
}

DispatchRef ExcelAutomation::Cell(int row, int column) {
  if (!worksheet_) throw Exception("В Excel не добавлена рабочая книга");
  const Variant r = Variant::Int(row);
  const Variant c = Variant::Int(column);
  Variant result;
  Invoke(worksheet_.Get(), L"Cells", DISPATCH_PROPERTYGET, {&r, &c}, &result.v);
  if (V_VT(&result.v) != VT_DISPATCH || !V_DISPATCH(&result.v)) {
    throw Exception("Excel не вернул объект для «Cells»");
  }
  IDispatch* cell = V_DISPATCH(&result.v);
  cell->AddRef();
  return DispatchRef(cell);
}

void ExcelAutomation::SetCell(int row, int column, const CellValue& value) {
  DispatchRef cell = Cell(row, column);
  switch (value.kind) {
    case CellValue::Kind::Text:
      // Excel takes a leading apostrophe as its mark for "text as typed" and
      // drops it: one more keeps the text's own.
      Put(cell.Get(), L"value",
          Variant::Text(value.text.starts_with('\'') ? "'" + value.text : value.text));
      break;
    case CellValue::Kind::Number:
      Put(cell.Get(), L"value", Variant::Real(value.number));
      break;
    case CellValue::Kind::DateTime: {
      // To the second, as its text shows it: a record's stamp carries 100 ms
      // that no text of the tool shows.
      DateTime stamp = value.dateTime;
      stamp.millisecond = 0;
      Put(cell.Get(), L"value", Variant::Date(OleAutomationDate(stamp)));
      Put(cell.Get(), L"NumberFormat", Variant::Text(SpreadsheetStampFormat(stamp, formats_)));
      break;
    }
  }
}

void ExcelAutomation::SetFontSize(int row, int column, int size) {
  DispatchRef cell = Cell(row, column);
  DispatchRef font = GetMember(cell.Get(), L"font");
  Put(font.Get(), L"size", Variant::Int(size));
}

void ExcelAutomation::AddChart(const ChartDescription& chart) {
  if (!worksheet_) throw Exception("В Excel не добавлена рабочая книга");
  // The time axis: the stamps' span (to the second, as the cells hold them)
  // in the time column's format.
  DateTime earliest = chart.earliest;
  DateTime latest = chart.latest;
  earliest.millisecond = latest.millisecond = 0;
  double from = OleAutomationDate(earliest);
  double to = OleAutomationDate(latest);
  if (to <= from) {
    from -= 1.0 / 24;
    to += 1.0 / 24;
  }
  const std::string timeFormat = SpreadsheetStampFormat(latest, formats_);

  DispatchRef objects = GetMember(worksheet_.Get(), L"ChartObjects");
  double top = kChartTop;
  for (const ChartedMeasurement& measurement : chart.series) {
    const Variant left = Variant::Real(kChartLeft);
    const Variant at = Variant::Real(top);
    const Variant width = Variant::Real(kChartWidth);
    const Variant height = Variant::Real(kChartHeight);
    DispatchRef object = GetMember(objects.Get(), L"Add", {&left, &at, &width, &height});
    top += kChartHeight;
    DispatchRef plot = GetMember(object.Get(), L"Chart");
    Put(plot.Get(), L"ChartType", Variant::Int(kXlXYScatterLinesNoMarkers));
    // The time column, then the measurement's: its X and Y values.
    std::string address;
    for (const int column : {chart.timeColumn, measurement.column}) {
      for (const RowRange& rows : chart.ranges) {
        if (!address.empty()) address += ",";
        address += CellRangeAddress(column, rows);
      }
    }
    const Variant where = Variant::Text(address);
    DispatchRef source = GetMember(worksheet_.Get(), L"Range", {&where});
    const Variant data = Variant::Object(source.Get());
    Invoke(plot.Get(), L"SetSourceData", DISPATCH_METHOD, {&data}, nullptr);
    Put(plot.Get(), L"HasTitle", Variant::Bool(true));
    DispatchRef title = GetMember(plot.Get(), L"ChartTitle");
    Put(title.Get(), L"Text", Variant::Text(measurement.Label()));
    Put(plot.Get(), L"HasLegend", Variant::Bool(false));
    Put(plot.Get(), L"DisplayBlanksAs", Variant::Int(kXlNotPlotted));

    const Variant category = Variant::Int(kXlCategory);
    DispatchRef time = GetMember(plot.Get(), L"Axes", {&category});
    Put(time.Get(), L"MinimumScale", Variant::Real(from));
    Put(time.Get(), L"MaximumScale", Variant::Real(to));
    DispatchRef labels = GetMember(time.Get(), L"TickLabels");
    Put(labels.Get(), L"NumberFormat", Variant::Text(timeFormat));
    if (measurement.scale == AxisScale::Logarithmic) {
      const Variant value = Variant::Int(kXlValue);
      DispatchRef axis = GetMember(plot.Get(), L"Axes", {&value});
      const double low = PowerOfTen(chart.doseDecades.lowest);
      Put(axis.Get(), L"ScaleType", Variant::Int(kXlScaleLogarithmic));
      Put(axis.Get(), L"MinimumScale", Variant::Real(low));
      Put(axis.Get(), L"MaximumScale", Variant::Real(PowerOfTen(chart.doseDecades.highest)));
      // The time axis at the bottom, not at 1 Sv/h.
      Put(axis.Get(), L"CrossesAt", Variant::Real(low));
    }
  }
}

void ExcelAutomation::Finish() noexcept {
  worksheet_.Reset();
  workbook_.Reset();
  application_.Reset();
}

}  // namespace ztv
