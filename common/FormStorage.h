#pragma once
// FormStorage: the main window's persisted settings ("FormStorage1").
//
// Thirteen string values under the per-user key Software\<executable base
// name>\TFace: the window's placement and the contents of four controls;
// and beside them "FastExchange" ("1" on, "0" off), "Archive" ("1" on, "0"
// off: every reading kept in the local archive) and, once the chart
// window has a place, "ChartWindowPos" (its frame's left and top, and its
// right and bottom from there by the window's inner size). The
// logic is plain standard C++; the window and the key are reached through the
// two interfaces below, so it builds without Qt and can be fed any input.
//
// Use from the main window (TFace implements IFormWindow, and owns a
// QtSettingsKey for the key):
//   - first show event:  storage.Load();          errors go to the error box
//   - close event:       storage.SaveOnClose();   errors go to the error box,
//                                                 the window closes anyway
//   - destructor:        storage.SaveOnDestroy(); must be wrapped in a
//                                                 try/catch there
// Load() that throws leaves the settings not loaded, and then no save writes
// anything in that run. SaveOnDestroy() writes only if no save has happened
// since the last load, so after a successful SaveOnClose() it does nothing.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "PlainText.h"

namespace ztv {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Show commands of the placement.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;

// The window's placement, laid out like Windows' WINDOWPLACEMENT. A window
// system without such a record keeps flags and the minimised and maximised
// positions as plain stored values.
struct WindowPlacement {
  int flags = 0;
  int showCmd = 0;
  Point ptMinPosition;
  Point ptMaxPosition;
  Rect rcNormalPosition;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The window's frame: left and top in screen coordinates, size in pixels.
struct WindowGeometry {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// The key the desktop tool keeps its settings under (Software\ZTV): the base
// name of its executable.
inline constexpr const char* kWindowSettingsName = "ZTV";

// The kept texts of the port box and the address field, and what the two
// hold before anything was kept. ztv-cli reads the first two as its defaults.
inline constexpr const char* kComPortSetting = "CB_ComPort_Text";
inline constexpr const char* kDeviceAddressSetting = "LE_DeviceAdr_Text";
inline constexpr const char* kDefaultComPort = "COM1";
inline constexpr const char* kDefaultDeviceAddress = "255.255.255";

// The three text controls whose contents are kept.
enum class FormText {
  DeviceAddress,  // LE_DeviceAdr, its text
  ComPort,        // CB_ComPort, its text
  TimeCaption,    // Edit_Time, its caption
};

// The interval field's range, in seconds (also that of ztv-cli log --interval).
inline constexpr int kIntervalMin = 1;
inline constexpr int kIntervalMax = 1000000000;

// One open settings key (the TFace group). Values are UTF-8 strings.
class ISettingsKey {
 public:
  virtual ~ISettingsKey() = default;
  // The named value, or nothing when it is missing. Throws ztv::Exception
  // when the value is stored as something other than a string.
  virtual std::optional<std::string> Read(const std::string& name) = 0;
  // Stores the value as a string. Throws ztv::Exception when it cannot be
  // written.
  virtual void Write(const std::string& name, const std::string& value) = 0;
};

// What the settings need of the main window.
class IFormWindow {
 public:
  virtual ~IFormWindow() = default;
  virtual WindowPlacement Placement() const = 0;
  // Moves the window to the placement's normal rectangle and keeps the rest.
  // The show command passed in is always the one Placement() returned.
  virtual void SetPlacement(const WindowPlacement& placement) = 0;
  virtual WindowGeometry Geometry() const = 0;
  // The screen's logical pixels per inch, rounded to a whole number.
  virtual int PixelsPerInch() const = 0;
  virtual ScreenSize PrimaryScreenSize() const = 0;
  virtual std::string Text(FormText control) const = 0;
  virtual void SetText(FormText control, const std::string& text) = 0;
  // The interval field (RxSpE_AutoTime). SetInterval gets a value already
  // clamped to kIntervalMin..kIntervalMax.
  virtual int Interval() const = 0;
  virtual void SetInterval(int value) = 0;
  // The "Быстрый обмен" switch of the Сервис menu.
  virtual bool FastExchange() const = 0;
  virtual void SetFastExchange(bool on) = 0;
  // The "Архив" switch (every reading kept in the local archive): nothing
  // when the window has no such switch, and then nothing is stored for it.
  virtual std::optional<bool> Archiving() const { return std::nullopt; }
  virtual void SetArchiving(bool /*on*/) {}
  // The chart window's place and size: nothing while it has none (never
  // opened, nothing stored).
  virtual std::optional<Rect> ChartWindowRect() const { return std::nullopt; }
  virtual void SetChartWindowRect(const Rect& /*rect*/) {}
};

class FormStorage {
 public:
  FormStorage(ISettingsKey& key, IFormWindow& window) : key_(key), window_(window) {}

  // Reads the stored settings into the window. An error while reading the
  // version or the position stops the load and propagates; what was applied
  // before it stays, and the settings count as not loaded. Errors while
  // reading the four control values are ignored. The fast exchange is loaded
  // with them: on for "1" only, off when missing, unreadable or anything else;
  // and the archive switch (see ArchivingOn).
  void Load();
  // Writes all thirteen values, "Visible" as "0", then "FastExchange", the
  // archive switch if the window has one, and the chart window's place, if it
  // has one. Does nothing unless loaded.
  // A failed write propagates and leaves the settings unsaved.
  void SaveOnClose();
  // As SaveOnClose with "Visible" as "1", but only if no save has happened
  // since the last load.
  void SaveOnDestroy();

  bool Loaded() const { return loaded_; }
  bool Saved() const { return saved_; }

 private:
  void LoadPlacement(const std::string& suffix);
  void LoadControls();
  void Save(const char* visible);
  std::optional<std::string> ReadPerScreen(const std::string& name, const std::string& suffix);

  ISettingsKey& key_;
  IFormWindow& window_;
  bool loaded_ = false;
  bool saved_ = false;
};

// The saved "Archive" switch, which the window and ztv-cli both follow: off
// for a stored "0" only; on when missing, unreadable or anything else (the
// archive is on until the user switches it off).
bool ArchivingOn(ISettingsKey& key);
inline constexpr const char* kArchiveSetting = "Archive";

// Helpers, each a pure function of its input.

// Blanks are trimmed with TrimBlanks and whole numbers read with
// ParseDecimalInt (PlainText.h).

// Splits the text into words at blanks and commas (runs of them count as one
// separator) and reads words 1 to 4 as decimal numbers; a missing or bad
// word gives the matching default.
std::array<int, 4> ParseFourNumbers(std::string_view text, const std::array<int, 4>& defaults);

// "%d,%d,%d,%d".
std::string FormatFourNumbers(int a, int b, int c, int d);

// The screen size suffix of the per-screen entries: "(1280x1024)".
std::string ScreenSuffix(ScreenSize screen);

// The interval field's value for a stored text: blanks trimmed, "." as the
// decimal point, an optional exponent; clamped to kIntervalMin..kIntervalMax
// and rounded to a whole number, halves to even. Nothing when the text is not
// a number.
std::optional<int> ParseIntervalText(std::string_view text);

// The interval as stored: a plain decimal integer.
std::string FormatInterval(int value);

}  // namespace ztv
