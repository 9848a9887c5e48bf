#pragma once
// The component-object apartment of the user-interface thread: initialised
// for the life of the object where the system has one (Windows), released at
// the end only if the initialisation succeeded. Elsewhere it does nothing.

namespace ztv {

class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool Initialised() const { return initialised_; }

 private:
  bool initialised_ = false;
};

}  // namespace ztv
