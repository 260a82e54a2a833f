// Playback speed and queue length control, against a queue that only counts.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/audio/latency_control.hpp"
#include "desktop/audio/stream_feed.hpp"
#include "logs/logs.hpp"

namespace {

using desktop::AudioClock;
using desktop::LatencyControl;
using desktop::StreamBuffer;
using namespace std::chrono_literals;

// Stands in for the playback queue: it only counts blocks, so each test sets the length the
// latency control sees and reads back what it did (appends, skips, speeds).
struct FakeQueue : desktop::PlaybackQueue {
  std::size_t queued = 0;
  // Tests that keep this false hold the length fixed, so the queue correction stays at its value
  // for that length throughout.
  bool appends_count = true;  // false: the length stays where the test put it
  std::vector<StreamBuffer> appended;
  std::vector<float> speeds;
  int skips = 0;

  void append(const StreamBuffer& block) override {
    appended.push_back(block);
    if (appends_count) ++queued;
  }
  std::size_t length() override { return queued; }
  void skip_one() override {
    ++skips;
    // Skipping an empty queue is counted but leaves the length at zero.
    if (queued > 0) --queued;
  }
  void set_speed(float speed) override { speeds.push_back(speed); }
};

// Every control and hand-over is timed from this clock's epoch, so offsets in the tests are exact.
const AudioClock::time_point t0{};

class LatencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("audio_latency");
  }
  void TearDown() override { logs::reset_log_level_for_tests(); }
};

TEST_F(LatencyTest, FirstBlockOnlyAppendsSecondSetsSpeed) {
  FakeQueue queue;
  queue.queued = 256;
  LatencyControl control(t0);
  testing::internal::CaptureStdout();
  // One block gives no interval yet: it is appended, but no speed is set and nothing is logged.
  control.hand_over(StreamBuffer{}, t0 + 5ms, queue);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(queue.speeds.empty());
  EXPECT_EQ(queue.appended.size(), 1u);

  queue.queued = 256;
  // 1/8192 s later: production at exactly the nominal rate.
  testing::internal::CaptureStdout();
  control.hand_over(StreamBuffer{}, t0 + 5ms + 122070ns, queue);
  // 256 blocks of 8 frames at 65536 Hz are 2048 frames, 2048 / 65536 s = 31.25 ms.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[AudioLatency] audio sink latency: 31.25ms\n");
  ASSERT_EQ(queue.speeds.size(), 1u);
  EXPECT_NEAR(queue.speeds[0], 1.0f, 1e-5);
  EXPECT_EQ(queue.appended.size(), 2u);
}

struct CorrectionCase {
  std::size_t queued;
  // With a one-second interval the speed is the queue correction / 8192, so k is that correction:
  // 1 at 256 blocks, 1 - 1/256 at an empty queue.
  float k;             // speed x 8192 with one second between blocks
  int skips;
  // The hand-over appends one block after correcting, hence the check against left + 1 below.
  std::size_t left;    // queue length afterwards, before the append
  // The latency is the blocks left times 8 frames at 65536 Hz: 581 blocks give 581 / 8192 s =
  // 70.92285 ms.
  const char* logged;  // latency after the skips
};

TEST_F(LatencyTest, CorrectionFromQueueLength) {
  const CorrectionCase cases[] = {
      {256, 1.0f, 0, 256, "31.25"},
      {0, 0.99609375f, 0, 0, "0"},
      {128, 0.99951171875f, 0, 128, "15.625"},
      {581, 1.0079926f, 0, 581, "70.92285"},
      // From 582 on the loop skips until k rounds to 1.0f, which it does
      // from 262 blocks down, and skips once more.
      {582, 1.0f, 321, 261, "31.860352"},
      {2000, 1.0f, 1739, 261, "31.860352"},
  };
  for (const CorrectionCase& c : cases) {
    SCOPED_TRACE(c.queued);
    FakeQueue queue;
    LatencyControl control(t0);
    control.hand_over(StreamBuffer{}, t0, queue);
    queue.queued = c.queued;
    testing::internal::CaptureStdout();
    // The first hand-over, at t0, only sets the start; this one, a second later, gives the
    // interval that is measured.
    control.hand_over(StreamBuffer{}, t0 + 1s, queue);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("[AudioLatency] audio sink latency: ") + c.logged + "ms\n");
    ASSERT_EQ(queue.speeds.size(), 1u);
    EXPECT_FLOAT_EQ(queue.speeds[0] * 8192.0f, c.k);
    EXPECT_EQ(queue.skips, c.skips);
    EXPECT_EQ(queue.queued, c.left + 1);
  }
}

TEST(LatencyControl, CorrectionIsExactlyOneAt256) {
  EXPECT_EQ(desktop::queue_correction(256.0f), 1.0f);
  EXPECT_EQ(desktop::queue_correction(0.0f), 0.99609375f);
  // 1.008 is the threshold: the correction at 581 blocks stays at or under it, at 582 it goes
  // above, which is where the skipping starts.
  EXPECT_LE(desktop::queue_correction(581.0f), 1.008f);
  EXPECT_GT(desktop::queue_correction(582.0f), 1.008f);
}

TEST(LatencyControl, SpeedFollowsProductionRate) {
  FakeQueue queue;
  queue.queued = 256;
  queue.appends_count = false;
  LatencyControl control(t0);
  auto t = t0;
  for (int i = 0; i < 100; ++i) {
    control.hand_over(StreamBuffer{}, t, queue);
    // 61035 ns is about 1 / 16384 s; the queue length is held at 256, so the correction stays 1
    // and the speed is the production rate alone.
    t += 61035ns;  // twice the nominal block rate
  }
  EXPECT_NEAR(queue.speeds.back(), 2.0f, 1e-4);
}

TEST(LatencyControl, SlidingWindowAfter40960Blocks) {
  FakeQueue queue;
  queue.queued = 256;
  queue.appends_count = false;
  LatencyControl control(t0);
  // Blocks 1 to 40960 one second apart, then half a second apart.
  auto t = t0;
  // The last of these blocks is handed over at the same time as the one before it is timed,
  // leaving 40959 gaps of 1 s, a mean of 1 s.
  for (std::uint64_t n = 1; n <= LatencyControl::kWindow; ++n) {
    control.hand_over(StreamBuffer{}, t, queue);
    if (n < LatencyControl::kWindow) t += 1s;
  }
  EXPECT_EQ(queue.speeds.back(), 1.0f / 8192.0f);  // E = 40959 s / 40959
  // A window of kWindow blocks still holds only kWindow - 1 intervals, so it is not yet marked
  // full.
  EXPECT_FALSE(control.times_full);

  struct Expect {
    std::uint64_t m;  // blocks after the first 40960
    float interval;   // E = (40960 - m / 2) / 40960
  };
  // After 20480 half-second blocks, E = (40960 - 10240) / 40960 = 0.75; from 40960 on only
  // half-second intervals remain, so E stays at 0.5.
  const Expect expects[] = {{1, 40959.5f / 40960.0f}, {20480, 0.75f}, {40960, 0.5f}, {50000, 0.5f}};
  std::uint64_t m = 0;
  for (const Expect& e : expects) {
    while (m < e.m) {
      t += 500ms;
      control.hand_over(StreamBuffer{}, t, queue);
      ++m;
    }
    SCOPED_TRACE(m);
    EXPECT_TRUE(control.times_full);
    EXPECT_FLOAT_EQ(queue.speeds.back(), (1.0f / e.interval) / 8192.0f);
  }
}

TEST(LatencyControl, SameInstantGivesNoSpeed) {
  FakeQueue queue;
  LatencyControl control(t0);
  control.hand_over(StreamBuffer{}, t0, queue);
  // A zero interval gives no rate: both blocks are appended, but no speed is set.
  control.hand_over(StreamBuffer{}, t0, queue);
  EXPECT_TRUE(queue.speeds.empty());
  EXPECT_EQ(queue.appended.size(), 2u);
}

/// Gives 0, 1, 2, ... and remembers which side was asked for.
struct CountingWave : io::Wave {
  float value = 0.0f;
  std::vector<bool>* sides;
  explicit CountingWave(std::vector<bool>* s) : sides(s) {}
  std::optional<float> next(bool right) override {
    sides->push_back(right);
    // Each call returns the next whole number, so the block's values show the order in which
    // samples were taken.
    return value++;
  }
};

TEST(StreamFeed, NothingBeforeAttach) {
  FakeQueue queue;
  desktop::StreamFeed feed(t0);
  for (int i = 0; i < 100; ++i) feed.next(queue);
  EXPECT_TRUE(queue.appended.empty());
}

TEST(StreamFeed, SixteenSamplesLeftFirstMakeABlock) {
  FakeQueue queue;
  std::vector<bool> sides;
  desktop::StreamFeed feed(t0);
  feed.attach(std::make_unique<CountingWave>(&sides));
  for (int i = 0; i < 15; ++i) feed.next(queue);
  EXPECT_TRUE(queue.appended.empty());
  feed.next(queue);
  ASSERT_EQ(queue.appended.size(), 1u);
  for (std::size_t i = 0; i < 16; ++i) {
    // Samples are interleaved with left first: even places ask for the left side, odd places for
    // the right.
    EXPECT_EQ(queue.appended[0][i], static_cast<float>(i));
    EXPECT_EQ(sides[i], i % 2 == 1);
  }
}

TEST(StreamFeed, NewSourceStartsWithLeft) {
  FakeQueue queue;
  std::vector<bool> first;
  std::vector<bool> second;
  desktop::StreamFeed feed(t0);
  feed.attach(std::make_unique<CountingWave>(&first));
  for (int i = 0; i < 3; ++i) feed.next(queue);
  feed.attach(std::make_unique<CountingWave>(&second));
  feed.next(queue);
  // The old wave had taken left, right, left, so its next sample would have been right; the new
  // wave still starts on the left.
  EXPECT_EQ(second, std::vector<bool>{false});
}

}  // namespace
