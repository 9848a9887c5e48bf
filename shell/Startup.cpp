#include "Startup.h"

namespace ztv {

ApplicationWindows::ApplicationWindows(TFaceOptions options)
    : Face(std::move(options)), AboutBox(&Face), FProgressBar(&Face) {
  Face.SetWindows(&AboutBox, &FProgressBar);
}

}  // namespace ztv
