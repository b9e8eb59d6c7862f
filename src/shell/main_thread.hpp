#pragma once
// Hops from a worker to the GTK main thread: fire-and-forget, or run and wait for the result.
#include <glib.h>

#include <functional>
#include <future>

namespace kovra::shell {

void post_to_main(std::function<void()> task);

// Blocks the calling worker until `task` has run on the main thread. Never call it from the main thread.
template <typename T>
T run_on_main(std::function<T()> task) {
  std::promise<T> done;
  auto result = done.get_future();
  post_to_main([&] {
    try {
      if constexpr (std::is_void_v<T>) {
        task();
        done.set_value();
      } else {
        done.set_value(task());
      }
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  return result.get();
}

// For work that finishes later on the main thread (a dialog's response): `start` receives the promise.
template <typename T>
T await_on_main(std::function<void(std::shared_ptr<std::promise<T>>)> start) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  post_to_main([start = std::move(start), done] {
    try {
      start(done);
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return result.get();
}

}  // namespace kovra::shell
