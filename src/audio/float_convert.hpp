#pragma once
// Float to integer the way the sound arithmetic wants it: truncate toward
// zero, clamp to the target range, NaN gives 0. A plain cast is undefined
// outside the range, and the sweep and noise clocks do leave it.

#include <cmath>
#include <limits>
#include <type_traits>

namespace audio {

template <class T>
inline T to_integer(float x) {
  static_assert(std::is_integral_v<T>);
  if (std::isnan(x)) return 0;
  // The float images of the bounds may round outward (2^64 for u64), so the
  // comparisons are done at or beyond them before the cast.
  if (x <= static_cast<float>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (x >= static_cast<float>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(x);
}

}  // namespace audio
