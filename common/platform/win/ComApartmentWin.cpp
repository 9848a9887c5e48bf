/*
 * Initialises the thread's apartment on construction and releases it on destruction, but only when
 * initialisation succeeded.
 */
#include <objbase.h>

#include "ComApartment.h"

namespace ztv {

ComApartment::ComApartment() {
  initialised_ = SUCCEEDED(CoInitialize(nullptr));
}

ComApartment::~ComApartment() {
  if (initialised_) CoUninitialize();
}

}  // namespace ztv
