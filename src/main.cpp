// Process entry: the pre-run flags first, then the application.
#include "app/entry.hpp"

int main(int argc, char** argv) {
  pm::app::check_pre_run_flags(argc, argv);
  return pm::app::run_app(argc, argv);
}
