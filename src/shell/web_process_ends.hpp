#pragma once
// What the window does when its web process ends (a crash, the memory limit): load the interface again, unless
// it has ended this often within a short time, when reloading would only loop and the app closes instead.
#include <chrono>
#include <cstddef>
#include <deque>

namespace kovra::shell {

class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;

  // `limit` ends within `window` are taken up by reloading; the next one within that time is one too many.
  WebProcessEnds(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}

  // Records an end at `now`; true when the interface should load again, false when the app should give up.
  bool reload_after_end(Clock::time_point now);

 private:
  const std::size_t limit_;
  const Clock::duration window_;
  std::deque<Clock::time_point> ends_;
};

}  // namespace kovra::shell
