#pragma once
// Runs a builder on a thread of its own with a chosen stack size and hands back its result.
#include <pthread.h>

#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "app/fatal.hpp"

namespace kovra::app {

template <typename T>
T build_on_thread(std::function<T()> build, std::size_t stack_bytes, const char* thread_name) {
  struct Job {
    std::function<T()> build;
    const char* name;
    std::optional<T> result;
  } job{std::move(build), thread_name, std::nullopt};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  int failure = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), job->name);
        try {
          job->result.emplace(job->build());
        } catch (const std::exception& error) {
          fatal(error.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (failure != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failure));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace kovra::app
