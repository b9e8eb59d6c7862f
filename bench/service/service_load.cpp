// The stand-in service under a mixed load: each client on its own keep-alive connection, a write is a
// PUT of the whole 500-item list, a read the list's GET (the requests the app makes), with WebKit's
// Accept-Encoding. See load_loop.hpp for the load and the output.
// Usage: kovra_bench_service_load BASE_URL TOKEN PROJECT_ID CLIENTS SECONDS WRITE_PERCENT
#include <httplib.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "load_loop.hpp"

namespace {

std::string g_base, g_token, g_path;

std::string body_of(const std::vector<kovra::bench::Item>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : items)
    list.push_back({{"id", item.id},
                    {"name", item.name},
                    {"value", item.value},
                    {"sensitive", item.sensitive},
                    {"position", item.position},
                    {"category", item.category}});
  return nlohmann::json{{"items", list}}.dump();
}

class Client {
 public:
  explicit Client(int number)
      : http_(g_base),
        bodies_{body_of(kovra::bench::item_list("C" + std::to_string(number) + "A")),
                body_of(kovra::bench::item_list("C" + std::to_string(number) + "B"))} {
    http_.set_keep_alive(true);
    http_.set_read_timeout(60);
    headers_ = {{"Authorization", "Bearer " + g_token}, {"Accept-Encoding", "gzip, deflate"}};
  }

  void write(int list) { check("PUT", http_.Put(g_path, headers_, bodies_[list], "application/json")); }
  void read() { check("GET", http_.Get(g_path, headers_)); }

 private:
  static void check(const char* method, const httplib::Result& result) {
    if (!result) throw std::runtime_error(std::string(method) + " failed: " + httplib::to_string(result.error()));
    if (result->status != 200)
      throw std::runtime_error(std::string(method) + " answered " + std::to_string(result->status));
  }

  httplib::Client http_;
  std::string bodies_[2];
  httplib::Headers headers_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: kovra_bench_service_load BASE_URL TOKEN PROJECT_ID CLIENTS SECONDS WRITE_PERCENT\n";
    return 2;
  }
  g_base = argv[1];
  g_token = argv[2];
  g_path = std::string("/projects/") + argv[3] + "/config";
  kovra::bench::run_load<Client>(kovra::bench::load_options(argv + 4));
}
