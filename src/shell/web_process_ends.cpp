#include "shell/web_process_ends.hpp"

namespace kovra::shell {

bool WebProcessEnds::reload_after_end(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= window_) ends_.pop_front();
  ends_.push_back(now);
  return ends_.size() <= limit_;
}

}  // namespace kovra::shell
