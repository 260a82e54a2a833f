#include "desktop/audio/sample_file.hpp"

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
  if (std::fwrite(&sample, sizeof sample, 1, file_) == 1) return;
  // One line, not one a sample; the run goes on without its sound file.
  failed_ = true;
  logs::elog(logs::LogLevel::Error, "Failed to write to the sample file: {}", std::strerror(errno));
}

}  // namespace desktop
