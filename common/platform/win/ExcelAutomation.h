#pragma once
// Excel through its automation interface, late-bound: every member is looked
// up by name on the object's IDispatch (GetIDsOfNames) and then invoked.

#include <oaidl.h>

#include <functional>

#include "OperationInterfaces.h"

namespace ztv {

namespace win {

// Owns one reference to an automation object.
class DispatchRef {
 public:
  DispatchRef() = default;
  // Takes over the reference that `object` carries.
  explicit DispatchRef(IDispatch* object) noexcept : object_(object) {}
  ~DispatchRef() { Reset(); }
  DispatchRef(DispatchRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  DispatchRef& operator=(DispatchRef&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  DispatchRef(const DispatchRef&) = delete;
  DispatchRef& operator=(const DispatchRef&) = delete;

  IDispatch* Get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  void Reset() noexcept {
    if (IDispatch* object = object_) {
      object_ = nullptr;
      object->Release();
    }
  }

 private:
  IDispatch* object_ = nullptr;
};

}  // namespace win

// The bank workbook in Excel. Cells go into the first worksheet of the
// workbook that AddWorkbook() added, whichever workbook or sheet the user
// makes active in Excel meanwhile. Every failing call throws an Exception
// with the automation error's own message.
//
// Cells hold real values, never texts for Excel to interpret by the user's
// regional settings (where "12.3" may turn into a date): numbers go as VT_R8
// in the General format, time stamps as VT_DATE with a number format made
// from the user's date and time patterns (`formats`) that shows the stamp as
// the tool's text form does, and texts as VT_BSTR (a text that starts with an
// apostrophe gets one more, which Excel takes as its text mark).
class ExcelAutomation final : public ISpreadsheet {
 public:
  // A source of the application object: on success `*object` carries one
  // reference for the caller.
  using ObjectSource = std::function<HRESULT(IDispatch** object)>;

  // The running instance of "Excel.Application" (running-object table).
  static HRESULT AttachRunning(IDispatch** object);
  // A new instance of "Excel.Application" (in-process or local server).
  static HRESULT CreateNew(IDispatch** object);

  explicit ExcelAutomation(RegionalFormats formats);
  ExcelAutomation(RegionalFormats formats, ObjectSource attach, ObjectSource create);
  ~ExcelAutomation() override;
  ExcelAutomation(const ExcelAutomation&) = delete;
  ExcelAutomation& operator=(const ExcelAutomation&) = delete;

  // Attaches to a running instance, or creates one and only then makes it
  // visible and turns its alerts off. An attached instance keeps its own.
  void AttachOrCreate() override;
  void AddWorkbook() override;
  // Row and column count from 1. A time stamp takes two calls: its value,
  // then its NumberFormat (en-US format codes).
  void SetCell(int row, int column, const CellValue& value) override;
  void SetFontSize(int row, int column, int size) override;
  // One chart per measurement right of the table, stacked, as the .xlsx
  // workbook has them: ChartObjects().Add, the chart type (XY scatter with
  // lines), SetSourceData over the time column and the measurement's, the
  // title, blanks as gaps, the time axis' span and format, and for the dose
  // rate a logarithmic value axis.
  void AddChart(const ChartDescription& chart) override;
  void Finish() noexcept override;

 private:
  win::DispatchRef Cell(int row, int column);

  RegionalFormats formats_;
  ObjectSource attach_;
  ObjectSource create_;
  win::DispatchRef application_;
  win::DispatchRef workbook_;
  win::DispatchRef worksheet_;
};

}  // namespace ztv
