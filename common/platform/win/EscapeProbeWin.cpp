// The Escape key on Windows: down at the moment of the call.
#include <windows.h>

#include "EscapeProbe.h"

namespace ztv {

namespace {
class WinEscapeProbe final : public IEscapeProbe {
 public:
  bool EscapeDown() override { return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }
};
}  // namespace

std::unique_ptr<IEscapeProbe> MakeEscapeProbe() {
  return std::make_unique<WinEscapeProbe>();
}

}  // namespace ztv
