// The small Windows platform pieces: the Escape key, the component-object
// apartment and the serial line's settings.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "ComApartment.h"
#include "EscapeProbe.h"
#include "SerialLineWin.h"

namespace ztv {
namespace {

TEST(EscapeProbeWinTest, NoKeyIsDownOnAHeadlessDesktop) {
  auto probe = MakeEscapeProbe();
  ASSERT_NE(probe, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(probe->EscapeDown()) << i;
}

// Runs `body` on a thread of its own, so each case starts without an apartment.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

TEST(ComApartmentTest, AnApartmentItOpenedIsClosedAtTheEnd) {
  HRESULT afterwards = E_FAIL;
  bool initialised = false;
  OnFreshThread([&] {
    {
      ComApartment apartment;
      initialised = apartment.Initialised();
    }
    // S_OK only when nothing is left open on this thread.
    afterwards = CoInitialize(nullptr);
    if (SUCCEEDED(afterwards)) CoUninitialize();
  });
  EXPECT_TRUE(initialised);
  EXPECT_EQ(afterwards, S_OK);
}

TEST(ComApartmentTest, AnApartmentThatFailedIsNotClosed) {
  // A thread already in the multithreaded apartment cannot enter a
  // single-threaded one; the object must then leave the thread's one alone.
  bool initialised = true;
  HRESULT stillThere = E_FAIL;
  OnFreshThread([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    {
      ComApartment apartment;
      initialised = apartment.Initialised();
    }
    stillThere = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE: already in it
    if (SUCCEEDED(stillThere)) CoUninitialize();
    CoUninitialize();
  });
  EXPECT_FALSE(initialised);
  EXPECT_EQ(stillThere, S_FALSE);
}

TEST(SerialLineWinTest, DsrIsNeitherFlowControlNorSensitivityAnyMore) {
  // As another program may have left the port: DSR watched both ways.
  DCB before{};
  before.DCBlength = sizeof(before);
  before.BaudRate = CBR_9600;
  before.ByteSize = 8;
  before.fBinary = TRUE;
  before.fOutxDsrFlow = TRUE;
  before.fDsrSensitivity = TRUE;
  before.fOutxCtsFlow = FALSE;
  before.fDtrControl = DTR_CONTROL_ENABLE;
  before.fRtsControl = RTS_CONTROL_DISABLE;
  const DCB after = win::WithoutDsrWatching(before);
  EXPECT_FALSE(after.fOutxDsrFlow);
  EXPECT_FALSE(after.fDsrSensitivity);
  // The rest is the Qt port's and stays as it was.
  EXPECT_EQ(after.BaudRate, DWORD(CBR_9600));
  EXPECT_EQ(after.ByteSize, 8);
  EXPECT_TRUE(after.fBinary);
  EXPECT_FALSE(after.fOutxCtsFlow);
  EXPECT_EQ(after.fDtrControl, DWORD(DTR_CONTROL_ENABLE));
  EXPECT_EQ(after.fRtsControl, DWORD(RTS_CONTROL_DISABLE));
}

TEST(SerialLineWinTest, APortThatIsNotOpenRefusesTheChange) {
  EXPECT_FALSE(win::TurnOffDsrWatching(INVALID_HANDLE_VALUE));
}

}  // namespace
}  // namespace ztv
