// The kovra program: reads its flags and runs the app.
#include <gtk/gtk.h>

#include <cstring>

#include "app/run_app.hpp"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  kovra::app::RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  kovra::app::run_app(options);
}
