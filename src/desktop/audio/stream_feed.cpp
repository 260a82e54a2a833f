#include "desktop/audio/stream_feed.hpp"

#include <utility>

namespace desktop {

float StreamWave::pull() {
  const bool right = (index & 1u) != 0;
  ++index;
  return wave->next(right).value_or(0.0f);
}

void StreamFeed::attach(std::unique_ptr<io::Wave> wave) {
  source.reset();
  source.emplace(StreamWave{std::move(wave), 0});
}

void StreamFeed::next(PlaybackQueue& queue) {
  if (!source) return;
  buffer[fill] = source->pull();
  ++fill;
  if (fill < buffer.size()) return;
  fill = 0;
  control.hand_over(buffer, AudioClock::now(), queue);
  buffer.fill(0.0f);
}

}  // namespace desktop
