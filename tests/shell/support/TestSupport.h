#pragma once
// Helpers shared by the GUI tests.

#include <QString>
#include <functional>

namespace ztv::test {

// Arms a watcher that closes the next application-modal box that opens
// (polling every few ms until `timeoutMs`) and hands its text to `seen`.
// Keeps tests from hanging on a modal box.
void CloseNextModalBox(std::function<void(const QString& text)> seen, int timeoutMs = 20000);

}  // namespace ztv::test
