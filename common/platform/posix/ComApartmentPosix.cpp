/*
 * Where the system has no component-object model, the apartment does nothing and Initialised()
 * stays false.
 */
#include "ComApartment.h"

namespace ztv {

ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;

}  // namespace ztv
