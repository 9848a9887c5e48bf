#include "FakeAutomation.h"

#include <algorithm>
#include <charconv>
#include <cwctype>

namespace ztv::test {

namespace {

// The lowercased form is the lookup key for member names, which is what makes GetIDsOfNames ignore
// case. The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A null name gives an empty string. Any non-ASCII character becomes '?', so a name containing one
// matches none of the ASCII member names added in this file.
std::string Ascii(const wchar_t* name) {
  std::string s;
  for (; name && *name; ++name) s += *name < 0x80 ? static_cast<char>(*name) : '?';
  return s;
}

std::string Shown(const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_I4:
      return std::to_string(V_I4(&v));
    case VT_BOOL:
      return V_BOOL(&v) == VARIANT_TRUE ? "true" : V_BOOL(&v) == VARIANT_FALSE ? "false" : "bool?";
    case VT_BSTR:
      return Quoted(Utf8(std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v)))));
    case VT_R8:
      return "<R8 " + ShortestText(V_R8(&v)) + ">";
    case VT_DATE:
      return "<DATE " + ShortestText(V_DATE(&v)) + ">";
    case VT_DISPATCH:
      // Every object in this world is one of the fake's: shown by its name.
      if (const auto* object = dynamic_cast<const FakeDispatch*>(V_DISPATCH(&v))) {
        return "<object " + object->Name() + ">";
      }
      return "<vt 9>";
    default:
      return "<vt " + std::to_string(V_VT(&v)) + ">";
  }
}

// Adds a reference on behalf of the receiver, who must release it. This is the count that Leaks()
// compares against.
HRESULT Hand(FakeDispatch& object, VARIANT* result) {
  object.AddRef();
  V_VT(result) = VT_DISPATCH;
  V_DISPATCH(result) = &object;
  return S_OK;
}

// Requires exactly `count` arguments, all of type VT_I4, with no coercion. The Cells, Item and
// Axes handlers therefore reject a row given as VT_R8 with DISP_E_TYPEMISMATCH.
bool IntArgs(const std::vector<VARIANT>& args, std::size_t count) {
  if (args.size() != count) return false;
  for (const VARIANT& a : args) {
    if (V_VT(&a) != VT_I4) return false;
  }
  return true;
}

}  // namespace

// std::to_chars with no format gives the shortest text that reads back as the same double, e.g.
// 38425 gives "38425" and 0.1 gives "0.1". That text fits within the 32-byte buffer.
std::string ShortestText(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Escapes quotes, backslashes and control characters the way C does. A byte 0x01 becomes "\x01".
// Bytes of 0x80 and above pass through unchanged, so UTF-8 text such as Cyrillic stays readable in
// the log.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Converts in two passes: the first call asks for the size, the second fills the buffer. An empty
// input returns early because a size of 0 would also be what a failed conversion reports.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// ------------------------------------------------------------ FakeDispatch

void FakeDispatch::AddMember(const std::string& name, Kind kind, Handler handler) {
  // Stores the lowercase key next to the spelling given here. GetIDsOfNames later overwrites the
  // spelling with the caller's own, so a member added as "Visible" shows up in the log as
  // "app.visible=true" when the client asks for "visible".
  members_.push_back({Lower(name), kind, std::move(handler), name});
}

HRESULT FakeDispatch::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // Both interfaces are answered with the same IDispatch pointer. The reference added here is one
  // the caller must release.
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeDispatch::AddRef() {
  return static_cast<ULONG>(++references_);
}

// The fake Excel owns every object: a count that falls to zero is an
// over-release, kept for Leaks() to report, never a deletion.
ULONG FakeDispatch::Release() {
  return static_cast<ULONG>(--references_);
}

HRESULT FakeDispatch::GetTypeInfoCount(UINT* count) {
  // A count of zero, together with GetTypeInfo returning E_NOTIMPL, leaves a client only
  // GetIDsOfNames for finding members.
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT FakeDispatch::GetTypeInfo(UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Takes exactly one name, so named-argument names are refused. A member's DISPID is its position
  // plus one, e.g. the third member added gets 3, which means 0 and DISPID_UNKNOWN are never given
  // out. If two members share a name, the first one wins.
  if (!names || !ids || count != 1) return E_INVALIDARG;
  const std::string asked = Ascii(names[0]);
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].name == Lower(asked)) {
      members_[i].spelling = asked;
      ids[0] = static_cast<DISPID>(i + 1);
      return S_OK;
    }
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT FakeDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* error, UINT*) {
  // Only DISPIDs handed out by GetIDsOfNames are accepted, and a call with no DISPPARAMS is
  // refused.
  if (id < 1 || static_cast<std::size_t>(id) > members_.size() || !params) {
    return DISP_E_MEMBERNOTFOUND;
  }
  Member& member = members_[static_cast<std::size_t>(id - 1)];
  std::vector<VARIANT> args;
  // rgvarg holds arguments last first, so they are copied in reverse. For Cells(4,1), rgvarg
  // arrives as {1,4} and args becomes {4,1}.
  for (UINT i = params->cArgs; i > 0; --i) args.push_back(params->rgvarg[i - 1]);

  // A put takes its value as the one argument named DISPID_PROPERTYPUT; a get
  // has no named arguments and somewhere to put its result.
  bool wellFormed;
  std::string call = name_ + "." + member.spelling;
  if (member.kind == Kind::Put) {
    wellFormed = flags == DISPATCH_PROPERTYPUT && params->cArgs == 1 && params->cNamedArgs == 1 &&
                 params->rgdispidNamedArgs && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    call += "=" + (args.empty() ? std::string() : Shown(args[0]));
  } else {
    // A Get member accepts either the method flag or the property-get flag. A Method member
    // accepts only the method flag, and it alone may be called without a result pointer.
    const WORD asked =
        member.kind == Kind::Get ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD;
    wellFormed = (flags & asked) != 0 &&
                 (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) == 0 &&
                 params->cNamedArgs == 0 && (result || member.kind == Kind::Method);
    if (!args.empty()) {
      call += "(";
      for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + Shown(args[i]);
      call += ")";
    }
  }
  // A malformed call is still recorded, so failAt counts it and the log shows what was wrong with
  // it. An injected failure is checked before the form of the call is.
  if (!wellFormed) call += " <malformed>";
  if (excel_.Record(call)) {
    // The EXCEPINFO is filled only for DISP_E_EXCEPTION and only when the caller supplied one. The
    // BSTRs allocated here go to the caller.
    if (excel_.failure == DISP_E_EXCEPTION && error) {
      *error = EXCEPINFO{};
      error->scode = E_FAIL;
      error->bstrSource = SysAllocString(L"Fake Excel");
      error->bstrDescription = SysAllocString(excel_.failureText.c_str());
    }
    return excel_.failure;
  }
  // Because a malformed put never reaches its handler, put handlers can read a[0] without checking
  // the size: the put's single-argument form has already been verified here.
  if (!wellFormed) return DISP_E_PARAMNOTFOUND;
  // The result is cleared before the handler runs, so a handler that sets nothing, such as Add
  // with addReturnsNothing, hands back VT_EMPTY.
  if (result) VariantInit(result);
  return member.handler(args, result);
}

// --------------------------------------------------------------- FakeExcel

FakeExcel::FakeExcel() {
  // "app" has to be made first, because Make records the first object it makes as the application.
  // Workbook(1) builds book1 and its three sheets, which exist before any Add.
  Make("app");
  FakeDispatch& books = Make("books");
  Workbook(1);
  using K = FakeDispatch::Kind;
  application_->AddMember("Visible", K::Put, [this](const std::vector<VARIANT>& a, VARIANT*) {
    if (V_VT(&a[0]) != VT_BOOL) return DISP_E_TYPEMISMATCH;
    visible = V_BOOL(&a[0]) == VARIANT_TRUE;
    return S_OK;
  });
  application_->AddMember("DisplayAlerts", K::Put, [this](const std::vector<VARIANT>& a, VARIANT*) {
    if (V_VT(&a[0]) != VT_BOOL) return DISP_E_TYPEMISMATCH;
    displayAlerts = V_BOOL(&a[0]) == VARIANT_TRUE;
    return S_OK;
  });
  // Capturing by reference stays valid because objects_ holds unique_ptrs, so an object's address
  // does not move when the vector grows.
  application_->AddMember("Workbooks", K::Get, [&books](const std::vector<VARIANT>& a, VARIANT* r) {
    return a.empty() ? Hand(books, r) : DISP_E_BADPARAMCOUNT;
  });
  // The application's own Cells and ActiveSheet follow whatever sheet is active.
  application_->AddMember("Cells", K::Get, [this](const std::vector<VARIANT>& a, VARIANT* r) {
    if (!IntArgs(a, 2)) return DISP_E_TYPEMISMATCH;
    return Hand(Range(activeSheet_, V_I4(&a[0]), V_I4(&a[1])), r);
  });
  application_->AddMember("ActiveSheet", K::Get, [this](const std::vector<VARIANT>&, VARIANT* r) {
    return Hand(Make(activeSheet_), r);
  });
  application_->AddMember("Quit", K::Method, [this](const std::vector<VARIANT>& a, VARIANT*) {
    if (!a.empty()) return DISP_E_BADPARAMCOUNT;
    quit = true;
    return S_OK;
  });
  // Each Add builds the next numbered book and then makes activeAfterAdd the active sheet, which
  // can belong to a different book. This lets tests show which sheet the client writes to
  // regardless of what is active. With addReturnsNothing set, Add succeeds but hands back no
  // object.
  books.AddMember("Add", K::Get, [this](const std::vector<VARIANT>& a, VARIANT* r) {
    if (!a.empty()) return DISP_E_BADPARAMCOUNT;
    FakeDispatch& book = Workbook(++workbooks_);
    activeSheet_ = activeAfterAdd;
    if (addReturnsNothing) return S_OK;
    return Hand(book, r);
  });
  books.AddMember("Count", K::Get, [this](const std::vector<VARIANT>&, VARIANT* r) {
    V_VT(r) = VT_I4;
    V_I4(r) = workbooks_;
    return S_OK;
  });
}

bool FakeExcel::Record(std::string call) {
  // Whether to fail is decided before the call is appended, so failAt is the index the call will
  // take in `calls`. For example, failAt 0 fails the very first call, the "attach". onCall sees
  // every call, including one that is made to fail.
  const bool fail = static_cast<int>(calls.size()) == failAt;
  if (onCall) onCall(call);
  calls.push_back(std::move(call));
  return fail;
}

HRESULT FakeExcel::Source(const char* call, bool available, HRESULT unavailable,
                          IDispatch** object) {
  *object = nullptr;
  if (Record(call)) return failure;
  if (!available) return unavailable;
  application_->AddRef();
  *object = application_;
  return S_OK;
}

HRESULT FakeExcel::Attach(IDispatch** object) {
  return Source("attach", running, MK_E_UNAVAILABLE, object);
}

HRESULT FakeExcel::Create(IDispatch** object) {
  return Source("create", creatable, REGDB_E_CLASSNOTREG, object);
}

// A count of 1 is taken to mean no outside holder. Anything above 1 is a reference a caller kept,
// and anything below 1 is a release too many.
std::vector<std::pair<std::string, LONG>> FakeExcel::Leaks() const {
  std::vector<std::pair<std::string, LONG>> leaks;
  for (const auto& o : objects_) {
    if (o->References() != 1) leaks.emplace_back(o->Name(), o->References());
  }
  return leaks;
}

FakeDispatch& FakeExcel::Make(const std::string& name) {
  // Looks objects up by name, so asking for the same name again returns the same object without
  // adding its members a second time. byName_ and the lambdas keep raw pointers and references
  // into objects_; these stay valid because each object lives in its own unique_ptr.
  if (FakeDispatch* known = Find(name)) return *known;
  objects_.push_back(std::make_unique<FakeDispatch>(*this, name));
  FakeDispatch& object = *objects_.back();
  byName_[name] = &object;
  // Every object of Excel's leads back to the application, the application
  // to itself (made first, so it is there for all the others).
  object.AddMember("Application", FakeDispatch::Kind::Get,
                   [this](const std::vector<VARIANT>& a, VARIANT* r) {
                     return a.empty() ? Hand(*application_, r) : DISP_E_BADPARAMCOUNT;
                   });
  if (!application_) application_ = &object;
  return object;
}

FakeDispatch* FakeExcel::Find(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

FakeDispatch& FakeExcel::Workbook(int number) {
  const std::string name = "book" + std::to_string(number);
  FakeDispatch& book = Make(name);
  FakeDispatch& sheets = Make(name + ".sheets");
  using K = FakeDispatch::Kind;
  book.AddMember("Worksheets", K::Get, [&sheets](const std::vector<VARIANT>& a, VARIANT* r) {
    return a.empty() ? Hand(sheets, r) : DISP_E_BADPARAMCOUNT;
  });
  book.AddMember("ActiveSheet", K::Get, [this, name](const std::vector<VARIANT>&, VARIANT* r) {
    // The prefix test includes the dot, so "book2." does not match "book21.sheet1". If the active
    // sheet is in another book, for example book1.sheet1 when asked of book2, the book's own
    // sheet1 is returned instead.
    const bool here = activeSheet_.rfind(name + ".", 0) == 0;
    return Hand(Make(here ? activeSheet_ : name + ".sheet1"), r);
  });
  sheets.AddMember("Item", K::Get, [this, name](const std::vector<VARIANT>& a, VARIANT* r) {
    if (!IntArgs(a, 1)) return DISP_E_TYPEMISMATCH;
    // Only sheets 1 to 3 exist; any other index gives DISP_E_BADINDEX.
    if (V_I4(&a[0]) < 1 || V_I4(&a[0]) > 3) return DISP_E_BADINDEX;
    return Hand(Sheet(name, V_I4(&a[0])), r);
  });
  sheets.AddMember("Count", K::Get, [](const std::vector<VARIANT>&, VARIANT* r) {
    V_VT(r) = VT_I4;
    V_I4(r) = 3;
    return S_OK;
  });
  for (int k = 1; k <= 3; ++k) Sheet(name, k);
  return book;
}

FakeDispatch& FakeExcel::Sheet(const std::string& book, int number) {
  const std::string name = book + ".sheet" + std::to_string(number);
  // Returns an existing sheet straight away, so its Cells, Range and ChartObjects members are
  // added once only.
  if (FakeDispatch* known = Find(name)) return *known;
  FakeDispatch& sheet = Make(name);
  sheet.AddMember("Cells", FakeDispatch::Kind::Get,
                  [this, name](const std::vector<VARIANT>& a, VARIANT* r) {
                    if (!IntArgs(a, 2)) return DISP_E_TYPEMISMATCH;
                    return Hand(Range(name, V_I4(&a[0]), V_I4(&a[1])), r);
                  });
  // Range("A1 address"): an object named after its address.
  sheet.AddMember("Range", FakeDispatch::Kind::Get,
                  [this, name](const std::vector<VARIANT>& a, VARIANT* r) {
                    if (a.size() != 1 || V_VT(&a[0]) != VT_BSTR) return DISP_E_TYPEMISMATCH;
                    const std::string address =
                        Utf8(std::wstring(V_BSTR(&a[0]), SysStringLen(V_BSTR(&a[0]))));
                    // The same address string always returns the same object, whose name includes
                    // the address, e.g. "book2.sheet1.Range($A$3:$A$290,$B$3:$B$290)".
                    return Hand(Make(name + ".Range(" + address + ")"), r);
                  });
  sheet.AddMember("ChartObjects", FakeDispatch::Kind::Get,
                  [this, name](const std::vector<VARIANT>& a, VARIANT* r) {
                    return a.empty() ? Hand(ChartObjects(name), r) : DISP_E_BADPARAMCOUNT;
                  });
  return sheet;
}

FakeDispatch& FakeExcel::ChartObjects(const std::string& sheet) {
  const std::string name = sheet + ".charts";
  if (FakeDispatch* known = Find(name)) return *known;
  FakeDispatch& objects = Make(name);
  using K = FakeDispatch::Kind;
  // Add(left, top, width, height): a chart object with its chart.
  objects.AddMember("Add", K::Get, [this, sheet](const std::vector<VARIANT>& a, VARIANT* r) {
    if (a.size() != 4) return DISP_E_BADPARAMCOUNT;
    for (const VARIANT& v : a) {
      if (V_VT(&v) != VT_R8 && V_VT(&v) != VT_I4) return DISP_E_TYPEMISMATCH;
    }
    // Charts are numbered per sheet through charts[sheet]. The first Add on book2.sheet1 gives
    // "book2.sheet1.chart1", and the next gives chart2.
    const std::string object = sheet + ".chart" + std::to_string(++charts[sheet]);
    FakeDispatch& holder = Make(object);
    FakeDispatch& chart = Chart(object + ".chart");
    holder.AddMember("Chart", K::Get, [&chart](const std::vector<VARIANT>& args, VARIANT* result) {
      return args.empty() ? Hand(chart, result) : DISP_E_BADPARAMCOUNT;
    });
    return Hand(holder, r);
  });
  return objects;
}

FakeDispatch& FakeExcel::Chart(const std::string& name) {
  FakeDispatch& chart = Make(name);
  using K = FakeDispatch::Kind;
  // These chart properties accept any value and store nothing, so the call log is the only record
  // of them.
  const auto accept = [](const std::vector<VARIANT>&, VARIANT*) { return S_OK; };
  for (const char* property : {"ChartType", "HasTitle", "HasLegend", "DisplayBlanksAs"}) {
    chart.AddMember(property, K::Put, accept);
  }
  chart.AddMember("SetSourceData", K::Method, [](const std::vector<VARIANT>& a, VARIANT*) {
    return a.size() == 1 && V_VT(&a[0]) == VT_DISPATCH ? S_OK : DISP_E_TYPEMISMATCH;
  });
  FakeDispatch& title = Make(name + ".title");
  title.AddMember("Text", K::Put, accept);
  chart.AddMember("ChartTitle", K::Get, [&title](const std::vector<VARIANT>& a, VARIANT* r) {
    return a.empty() ? Hand(title, r) : DISP_E_BADPARAMCOUNT;
  });
  chart.AddMember("Axes", K::Get, [this, name](const std::vector<VARIANT>& a, VARIANT* r) {
    if (!IntArgs(a, 1)) return DISP_E_TYPEMISMATCH;
    const std::string axisName = name + ".axis" + std::to_string(V_I4(&a[0]));
    const bool known = Find(axisName) != nullptr;
    FakeDispatch& axis = Make(axisName);
    // An axis's members are added only the first time that axis is asked for. Make would return
    // the known object, and adding its members again would create duplicates.
    if (!known) {
      const auto keep = [](const std::vector<VARIANT>&, VARIANT*) { return S_OK; };
      for (const char* property : {"MinimumScale", "MaximumScale", "ScaleType", "CrossesAt"}) {
        axis.AddMember(property, FakeDispatch::Kind::Put, keep);
      }
      FakeDispatch& labels = Make(axisName + ".labels");
      labels.AddMember("NumberFormat", FakeDispatch::Kind::Put, keep);
      axis.AddMember("TickLabels", FakeDispatch::Kind::Get,
                     [&labels](const std::vector<VARIANT>& args, VARIANT* result) {
                       return args.empty() ? Hand(labels, result) : DISP_E_BADPARAMCOUNT;
                     });
    }
    return Hand(axis, r);
  });
  return chart;
}

FakeDispatch& FakeExcel::Range(const std::string& sheet, int row, int column) {
  // Named like "book2.sheet1.R3C2". A repeated request returns the known object, with its font and
  // handlers already in place.
  const std::string name = sheet + ".R" + std::to_string(row) + "C" + std::to_string(column);
  if (FakeDispatch* known = Find(name)) return *known;
  FakeDispatch& range = Make(name);
  FakeDispatch& font = Make(name + ".font");
  const auto cell = std::make_pair(row, column);
  using K = FakeDispatch::Kind;
  // Excel takes a value of any simple type; the fake keeps its type.
  range.AddMember("Value", K::Put, [this, sheet, cell](const std::vector<VARIANT>& a, VARIANT*) {
    // The cell keeps only the latest type written to it. Writing a string zeroes the number, and
    // writing anything else clears the text, so Text "x" followed by Number 2.5 leaves VT_R8 2.5
    // with empty text.
    FakeCell& stored = cells[sheet][cell];
    switch (V_VT(&a[0])) {
      case VT_BSTR:
        stored.text = std::wstring(V_BSTR(&a[0]), SysStringLen(V_BSTR(&a[0])));
        stored.number = 0;
        break;
      case VT_R8:
        stored.number = V_R8(&a[0]);
        break;
      case VT_DATE:
        stored.number = V_DATE(&a[0]);
        break;
      case VT_I4:
        stored.number = V_I4(&a[0]);
        break;
      case VT_BOOL:
        stored.number = V_BOOL(&a[0]) ? 1 : 0;
        break;
      default:
        return DISP_E_TYPEMISMATCH;
    }
    if (V_VT(&a[0]) != VT_BSTR) stored.text.clear();
    stored.type = V_VT(&a[0]);
    return S_OK;
  });
  // Format codes in Excel's en-US syntax, always a string.
  range.AddMember(
      "NumberFormat", K::Put, [this, sheet, cell](const std::vector<VARIANT>& a, VARIANT*) {
        // The format is stored as given, without checking it, and is kept apart from the value, so
        // writing the value later does not change the format.
        if (V_VT(&a[0]) != VT_BSTR) return DISP_E_TYPEMISMATCH;
        cells[sheet][cell].numberFormat = std::wstring(V_BSTR(&a[0]), SysStringLen(V_BSTR(&a[0])));
        return S_OK;
      });
  range.AddMember("Font", K::Get, [&font](const std::vector<VARIANT>& a, VARIANT* r) {
    return a.empty() ? Hand(font, r) : DISP_E_BADPARAMCOUNT;
  });
  font.AddMember("Size", K::Put, [this, sheet, cell](const std::vector<VARIANT>& a, VARIANT*) {
    // Accepts only VT_I4, so a size sent as a double is refused. Sizes are recorded per sheet and
    // cell.
    if (V_VT(&a[0]) != VT_I4) return DISP_E_TYPEMISMATCH;
    fontSizes[sheet][cell] = V_I4(&a[0]);
    return S_OK;
  });
  return range;
}

}  // namespace ztv::test
