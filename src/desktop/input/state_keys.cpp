/*
 * Turns F8 and R, which are fixed scan codes, into edges by comparing each snapshot with the
 * levels the previous poll kept.
 */
#include "desktop/input/state_keys.hpp"

#include <SDL2/SDL_scancode.h>

namespace desktop {

StateKeys::Poll StateKeys::poll() {
  const HeldKeys held = keys->snapshot();
  Poll poll;
  const bool load = held.test(SDL_SCANCODE_F8);
  const bool rewind = held.test(SDL_SCANCODE_R);
  poll.load_pressed = load && !load_held;
  poll.rewind_pressed = rewind && !rewind_held;
  poll.rewind_held = rewind;
  load_held = load;
  rewind_held = rewind;
  return poll;
}

}  // namespace desktop
