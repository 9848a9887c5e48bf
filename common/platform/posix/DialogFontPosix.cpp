#include "DialogFont.h"

namespace ztv {

// The desktop's settings reach Qt through its platform theme.
std::string SystemDialogFontFamily() {
  return {};
}

}  // namespace ztv
