#pragma once
// The core holds its serial and audio devices either by value (tests, benches)
// or through an owned handle (the desktop program); `device` reaches both alike.

#include <memory>

namespace io {

template <class T>
T& device(T& d) {
  return d;
}

template <class T>
T& device(std::unique_ptr<T>& d) {
  return *d;
}

template <class T>
const T& device(const std::unique_ptr<T>& d) {
  return *d;
}

}  // namespace io
