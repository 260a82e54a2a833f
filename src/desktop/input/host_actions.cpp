/*
 * Passes host actions between threads under one lock. Presses queue in order and wake a waiter.
 * Holds are a bitmask per action, one bit per source, so an action stays held until every source
 * has let go.
 */
#include "desktop/input/host_actions.hpp"

namespace desktop {
namespace {

std::uint8_t bit(HoldSource source) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(source));
}

}  // namespace

void HostActions::post(HostPress press) {
  {
    std::lock_guard guard(actions_lock_);
    presses_.push_back(press);
  }
  // Notifies after the lock is released, so the woken waiter need not wait for it.
  pressed_.notify_one();
}

void HostActions::set_held(HostHold hold, HoldSource source, bool held) {
  std::lock_guard guard(actions_lock_);
  std::uint8_t& holders = holders_[static_cast<std::size_t>(hold)];
  // With bit(source) equal to 1 << source: holders 0b01, then source 1 holding, gives 0b11. Source
  // 0 then releasing gives 0b10, which is still held.
  holders = static_cast<std::uint8_t>(held ? holders | bit(source) : holders & ~bit(source));
}

void HostActions::release_all(HoldSource source) {
  std::lock_guard guard(actions_lock_);
  for (std::uint8_t& holders : holders_) holders = static_cast<std::uint8_t>(holders & ~bit(source));
}

std::optional<HostPress> HostActions::take() {
  std::lock_guard guard(actions_lock_);
  if (presses_.empty()) return std::nullopt;
  const HostPress press = presses_.front();
  presses_.pop_front();
  return press;
}

bool HostActions::held(HostHold hold) const {
  std::lock_guard guard(actions_lock_);
  return holders_[static_cast<std::size_t>(hold)] != 0;
}

void HostActions::wait_for_press(std::chrono::milliseconds timeout) {
  std::unique_lock guard(actions_lock_);
  pressed_.wait_for(guard, timeout, [this] { return !presses_.empty(); });
}

void HostActions::set_window_away(bool away) {
  std::lock_guard guard(actions_lock_);
  window_away_ = away;
}

bool HostActions::window_away() const {
  std::lock_guard guard(actions_lock_);
  return window_away_;
}

}  // namespace desktop
