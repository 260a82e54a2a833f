/*
 * Writes the attached wave's samples straight to a file as raw native-endian floats: one sample
 * per next, and ticks samples per advance. Nothing is written before a wave is attached. A failed
 * write sets failed_ and logs once, and from then on next and advance do nothing.
 */
#include "desktop/audio/sample_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {

SampleFile::SampleFile(const std::string& path) : file_(std::fopen(path.c_str(), "wbe")) {
  if (!file_) {
    logs::stop(fmt::format("Couldn't create the sample file \"{}\": {}", path,
                           std::strerror(errno)));
  }
}

SampleFile::~SampleFile() { std::fclose(file_); }

void SampleFile::attach_wave(std::unique_ptr<io::Wave> wave) {
  source_.emplace(StreamWave{std::move(wave), 0});
}

void SampleFile::next() {
  if (!source_ || failed_) return;
  const float sample = source_->pull();
  write(std::span(&sample, 1));
}

void SampleFile::advance(std::uint64_t ticks) {
  std::array<float, 64> samples;
  // Works in chunks of at most 64 samples, so 150 ticks pull and write 64, 64, then 22. A failed
  // write ends the loop before the next chunk is pulled.
  while (source_ && !failed_ && ticks > 0) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(ticks, samples.size()));
    source_->pull(std::span(samples).first(count));
    write(std::span(samples).first(count));
    ticks -= count;
  }
}

void SampleFile::write(std::span<const float> samples) {
  if (std::fwrite(samples.data(), sizeof(float), samples.size(), file_) == samples.size()) return;
  // One line, not one a sample; the run goes on without its sound file.
  failed_ = true;
  logs::elog(logs::LogLevel::Error, "Failed to write to the sample file: {}", std::strerror(errno));
}

}  // namespace desktop
