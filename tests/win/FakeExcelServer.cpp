// fake_excel.dll: the fake object model of FakeAutomation behind a class
// factory, registered as "Excel.Application", logging every call to a file.
// What it registers and the log's format: FakeExcelServer.h.
#include "FakeExcelServer.h"

#include <windows.h>

#include <objbase.h>
#include <olectl.h>

#include <mutex>
#include <string>

#include "FakeAutomation.h"

namespace ztv::test {
namespace {

// The DLL's own handle, set in DllMain; ModulePath passes it so the path found is this DLL's,
// because a null handle would give the host executable's path instead.
HMODULE module = nullptr;

constexpr const wchar_t* kProgId = L"Excel.Application";
constexpr const wchar_t* kDescription = L"ZTV fake Excel.Application";

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  // A result equal to the buffer size means the path was cut short, so the buffer doubles and the
  // call is retried; a 300-character path fails at 260 and fits at 520. A result of 0 is a failure
  // and yields an empty path.
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring Environment(const wchar_t* name) {
  // The first call, with no buffer, returns the size including the terminating null. The second
  // returns the length without it, so the resize trims the null. An unset or empty variable yields
  // an empty string.
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

// The log file: opened at every new instance (again when the path has
// changed), appended to one line per call.
class CallLog {
 public:
  HRESULT Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::wstring path = Environment(kFakeExcelLogVariable);
    if (path.empty()) {
      path = ModulePath();
      // Keeps everything up to and including the last separator. With no separator, npos + 1 wraps
      // to 0, leaving the bare file name.
      path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"fake_excel.log";
    }
    // An unchanged path keeps the open handle. The old handle is closed only once the new file has
    // opened, so a failed open leaves the previous log in place while still returning the error.
    if (file_ != INVALID_HANDLE_VALUE && path == path_) return S_OK;
    // FILE_APPEND_DATA puts every write at the current end, so several processes can share the
    // file without overwriting each other's lines.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = file;
    path_ = std::move(path);
    return S_OK;
  }

  // The whole line goes out in one WriteFile under the mutex, so lines from different threads
  // never interleave. Before a successful Open, lines are dropped.
  void Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == INVALID_HANDLE_VALUE) return;
    const std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  std::mutex mutex_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
};

CallLog& Log() {
  static CallLog log;
  return log;
}

// Makes a new fake application for every CreateInstance. The fake's objects
// live as long as the process: a reference may outlast anything we could
// count, and DllCanUnloadNow keeps the DLL loaded.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a single static object, so its counts are constants and releasing it never
  // frees anything.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The log is opened before the fake exists, so a log that cannot be opened fails the creation.
    const HRESULT opened = Log().Open();
    if (FAILED(opened)) return opened;
    auto* excel = new FakeExcel;
    // Set before Create, so the "create" record that Create makes already reaches the log.
    excel->onCall = [](const std::string& call) { Log().Line(call); };
    IDispatch* application = nullptr;
    HRESULT hr = excel->Create(&application);
    if (FAILED(hr)) return hr;
    hr = application->QueryInterface(iid, object);
    // Drops the reference Create handed out; the caller keeps the one QueryInterface gave it.
    application->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

LSTATUS SetValue(HKEY root, const std::wstring& key, const wchar_t* name,
                 const std::wstring& value) {
  HKEY opened = nullptr;
  LSTATUS status =
      RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  return status;
}

std::wstring GetValue(HKEY root, const std::wstring& key) {
  wchar_t value[256] = {};
  // The size is one character short of the buffer, so the zeroed last character always remains a
  // terminator. A missing key or a longer value returns an empty string.
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return value;
}

}  // namespace
}  // namespace ztv::test

using namespace ztv::test;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID id, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only the fake's class is served, always through the one static factory.
  if (id != kFakeExcelClassId) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}

STDAPI DllCanUnloadNow() {
  return S_FALSE;
}

STDAPI DllRegisterServer() {
  const std::wstring path = ModulePath();
  if (path.empty()) return SELFREG_E_CLASS;
  const std::wstring classKey = std::wstring(L"CLSID\\") + kFakeExcelClassIdText;
  const std::wstring progIdKey = std::wstring(kProgId);
  const struct {
    std::wstring key;
    const wchar_t* name;
    std::wstring value;
  } values[] = {
      {classKey, nullptr, kDescription},
      {classKey + L"\\InprocServer32", nullptr, path},
      {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {classKey + L"\\ProgID", nullptr, kProgId},
      {progIdKey, nullptr, kDescription},
      {progIdKey + L"\\CLSID", nullptr, kFakeExcelClassIdText},
  };
  for (const auto& v : values) {
    // Stops at the first value that fails and leaves any values already written in place.
    if (SetValue(HKEY_CLASSES_ROOT, v.key, v.name, v.value) != ERROR_SUCCESS) {
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

STDAPI DllUnregisterServer() {
  const std::wstring classKey = std::wstring(L"CLSID\\") + kFakeExcelClassIdText;
  const std::wstring progIdKey = std::wstring(kProgId);
  // The ProgID only while it is ours: never a registration of anyone else's.
  if (GetValue(HKEY_CLASSES_ROOT, progIdKey + L"\\CLSID") == kFakeExcelClassIdText) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, progIdKey.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
  }
  const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey.c_str());
  // A key that is already gone counts as success, so unregistering twice still returns S_OK.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
