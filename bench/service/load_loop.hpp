#pragma once
// The mixed load both sides of the load comparison run (service_load.cpp over HTTP, sqlite_load.cpp on
// bare SQLite): CLIENTS threads for SECONDS, each op a write with WRITE_PERCENT % chance and a read
// otherwise; every write replaces all 500 values, each client alternating two lists of its own.
// Prints one JSON line: ops, seconds, ops per second, and the writes' and reads' p50 and p99 in ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kovra::bench {

struct Item {
  std::string id, name, value, category;
  bool sensitive;
  long long position;
};

constexpr int kItems = 500;

// As compare.py's make_body: values shaped like EncryptedValue (59 characters).
inline std::vector<Item> item_list(const std::string& salt) {
  std::vector<Item> items;
  char text[96];
  for (int i = 0; i < kItems; ++i) {
    Item item;
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
    item.id = text;
    std::snprintf(text, sizeof text, "VARIABLE_%03d", i);
    item.name = text;
    std::snprintf(text, sizeof text, "%s%0*d", salt.c_str(), static_cast<int>(59 - salt.size()), i);
    item.value = text;
    item.category = "Group " + std::to_string(i % 10);
    item.sensitive = i % 3 == 0;
    item.position = i;
    items.push_back(std::move(item));
  }
  return items;
}

struct LoadOptions {
  int clients;
  double seconds;
  int write_percent;
};

inline LoadOptions load_options(char** argv) { return {std::atoi(argv[0]), std::atof(argv[1]), std::atoi(argv[2])}; }

// Worker: constructible from its client number; `write(list)` with list 0 or 1, and `read()`.
template <class Worker>
void run_load(const LoadOptions& options) {
  std::vector<double> writes, reads;
  std::mutex results;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  using clock = std::chrono::steady_clock;
  clock::time_point start, deadline;
  std::vector<std::thread> threads;
  for (int number = 0; number < options.clients; ++number) {
    threads.emplace_back([&, number] {
      Worker worker(number);
      worker.write(0);  // warm-up: the connection, its statements, this client's rows
      worker.read();
      ++ready;
      while (!go) std::this_thread::yield();
      std::mt19937 random(static_cast<unsigned>(number) + 1);
      std::uniform_int_distribution<int> percent(0, 99);
      std::vector<double> own_writes, own_reads;
      int list = 0;
      while (clock::now() < deadline) {
        const bool write = percent(random) < options.write_percent;
        const auto begun = clock::now();
        if (write)
          worker.write(list ^= 1);
        else
          worker.read();
        const double ms = std::chrono::duration<double, std::milli>(clock::now() - begun).count();
        (write ? own_writes : own_reads).push_back(ms);
      }
      std::lock_guard lock(results);
      writes.insert(writes.end(), own_writes.begin(), own_writes.end());
      reads.insert(reads.end(), own_reads.begin(), own_reads.end());
    });
  }
  while (ready < options.clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  start = clock::now();
  deadline = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(options.seconds));
  go = true;
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
  const auto quantile = [](std::vector<double>& values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
  };
  const std::size_t ops = writes.size() + reads.size();
  std::printf(
      "{\"ops\":%zu,\"seconds\":%.3f,\"perSecond\":%.1f,\"writeP50\":%.2f,\"writeP99\":%.2f,\"readP50\":%.2f,"
      "\"readP99\":%.2f}\n",
      ops, elapsed, static_cast<double>(ops) / elapsed, quantile(writes, 0.5), quantile(writes, 0.99),
      quantile(reads, 0.5), quantile(reads, 0.99));
}

}  // namespace kovra::bench
