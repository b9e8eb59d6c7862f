// The kovra-service program: reads the command line and runs the service until it is stopped.
#include <csignal>
#include <filesystem>
#include <iostream>

#include "cli.hpp"
#include "server.hpp"

namespace {

// Set before the signal handlers are installed, so a signal reaching stop_on_signal finds the
// bound server.
kovra::service::Server* running = nullptr;

void stop_on_signal(int) {
  if (running) running->stop();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    kovra::service::ServiceConfig config = kovra::service::parse_command_line(argc, argv);
    // Creates the database file's folders first, so a fresh path on the command line works.
    if (config.database.has_parent_path()) std::filesystem::create_directories(config.database.parent_path());
    kovra::service::Server server(config);
    int port = server.bind();
    running = &server;
    std::signal(SIGINT, stop_on_signal);
    std::signal(SIGTERM, stop_on_signal);
    std::cout << "kovra-service listening on http://127.0.0.1:" << port << " (" << server.base_url() << "), database "
              << config.database.string() << std::endl;
    // Exit codes are 0 when run() returns true, 1 when it returns false, and 2 for any exception,
    // such as a bad command line or a failed bind.
    return server.run() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 2;
  }
}
