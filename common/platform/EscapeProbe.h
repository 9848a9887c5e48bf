#pragma once
// The Escape key's physical state, sampled without handling window messages.

#include <memory>

#include "LinkInterfaces.h"

namespace ztv {

// GetAsyncKeyState on Windows; the X server's keyboard state on X11; a probe
// that never sees the key elsewhere (the offscreen platform, Wayland).
std::unique_ptr<IEscapeProbe> MakeEscapeProbe();

}  // namespace ztv
