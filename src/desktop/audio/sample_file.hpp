#pragma once
// The developer runner's sound output: every sample the machine makes, as
// 32-bit floats, left and right in turn (65,536 pairs per emulated second),
// written to a file as they come, with no resampling and no pacing. Two runs
// that compute the same sound write the same bytes.

#include <cstdio>
#include <memory>
#include <string>

#include "desktop/audio/stream_feed.hpp"
#include "io/interfaces.hpp"

namespace desktop {

class SampleFile final : public io::Audio {
 public:
  /// Creates or empties the file; stops the program when it cannot.
  explicit SampleFile(const std::string& path);
  ~SampleFile() override;
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;

  void attach_wave(std::unique_ptr<io::Wave> wave) override;
  void next() override;
  void advance(std::uint64_t ticks) override;

 private:
  void write(std::span<const float> samples);

  std::FILE* file_;
  std::optional<StreamWave> source_;
  bool failed_ = false;
};

}  // namespace desktop
