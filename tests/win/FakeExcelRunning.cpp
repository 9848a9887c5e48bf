// fake_excel_running: keeps a fake Excel running for other processes to
// attach to. Creates "Excel.Application" (fake_excel.dll, registered), puts
// it into the running-object table as the active object of its class, and
// serves calls on it until it is told to stop.
//
//   fake_excel_running [--stdin] [SECONDS]
//
// Prints "ready" on a line of its own (LF) once the instance is registered,
// or "failed: STEP 0xHRESULT" and ends with exit code 1. Stops after SECONDS
// (default 120), with --stdin also when its standard input ends, and then
// revokes the registration. Calls from other processes arrive as window
// messages of this single-threaded apartment, so it keeps pumping them.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>

namespace {

int Failed(const char* step, HRESULT hr) {
  std::printf("failed: %s 0x%08lX\n", step, static_cast<unsigned long>(hr));
  std::fflush(stdout);
  return 1;
}

// Sets the event once standard input has ended.
DWORD WINAPI WatchInput(LPVOID stop) {
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
         read > 0) {
  }
  SetEvent(static_cast<HANDLE>(stop));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in LF alone, for a script to read
  bool untilInputEnds = false;
  unsigned long seconds = 120;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--stdin") == 0) {
      untilInputEnds = true;
    } else {
      seconds = std::wcstoul(argv[i], nullptr, 10);
    }
  }

  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return Failed("CoInitializeEx", hr);
  CLSID id{};
  hr = CLSIDFromProgID(L"Excel.Application", &id);
  if (FAILED(hr)) return Failed("CLSIDFromProgID", hr);
  IUnknown* application = nullptr;
  hr = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUnknown),
                        reinterpret_cast<void**>(&application));
  if (FAILED(hr)) return Failed("CoCreateInstance", hr);
  DWORD registration = 0;
  hr = RegisterActiveObject(application, id, ACTIVEOBJECT_STRONG, &registration);
  if (FAILED(hr)) return Failed("RegisterActiveObject", hr);
  std::printf("ready\n");
  std::fflush(stdout);

  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (untilInputEnds) CloseHandle(CreateThread(nullptr, 0, WatchInput, stop, 0, nullptr));
  const ULONGLONG deadline = GetTickCount64() + seconds * 1000ULL;
  for (bool running = true; running;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    const DWORD woke =
        MsgWaitForMultipleObjects(1, &stop, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) running = false;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  RevokeActiveObject(registration, nullptr);
  application->Release();
  CoUninitialize();
  return 0;
}
