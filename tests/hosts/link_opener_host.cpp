// link_opener_host LINK...: a stand-in for the desktop's link opener. Appends its arguments,
// one per line, to the file named by PM_TEST_OPENER_RECORD, then its parent's pid, then waits
// PM_TEST_OPENER_LINGER_MS milliseconds (0 by default) and appends "done": it can be seen
// outliving the program that started it.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  const char* record = std::getenv("PM_TEST_OPENER_RECORD");
  if (!record) return 2;
  {
    std::ofstream out(record, std::ios::app);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    out << "sid " << ::getsid(0) << " pid " << ::getpid() << "\n";
  }
  const char* linger = std::getenv("PM_TEST_OPENER_LINGER_MS");
  if (linger) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(linger)));
  std::ofstream(record, std::ios::app) << "done\n";
  return 0;
}
