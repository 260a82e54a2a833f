/*
 * Pulls samples from the attached wave into a 16-sample block. Each full block is handed, with the
 * current time and the queue, to the latency control. A partly filled block carries over between
 * next and advance calls through fill.
 */
#include "desktop/audio/stream_feed.hpp"

#include <algorithm>
#include <utility>

namespace desktop {

float StreamWave::pull() {
  // The parity of index picks the channel: indices 0, 2 and 4 are left, and 1, 3 and 5 are right.
  // A sample the wave leaves empty plays as silence.
  const bool right = (index & 1u) != 0;
  ++index;
  return wave->next(right).value_or(0.0f);
}

void StreamWave::pull(std::span<float> out) {
  wave->next_samples(out, (index & 1u) != 0);
  index += out.size();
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

void StreamFeed::advance(std::uint64_t ticks, PlaybackQueue& queue) {
  if (!source) return;
  while (ticks > 0) {
    // Takes at most what fits in the block. With fill at 10 and 20 ticks, 6 samples complete the
    // block and it is handed over. The remaining 14 then start the next block.
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(ticks, buffer.size() - fill));
    source->pull(std::span(buffer).subspan(fill, count));
    fill += count;
    ticks -= count;
    if (fill < buffer.size()) return;
    fill = 0;
    control.hand_over(buffer, AudioClock::now(), queue);
    buffer.fill(0.0f);
  }
}

}  // namespace desktop
