// pellmora-gen-sessions --profile P --seed N --out DIR [--fault failing-view|random-bytes] [--runs N] [--owner ID]
// Writes DIR/sessions/sessions.db and DIR/manifest.json (the expected answers).
#include <cstdio>
#include <exception>
#include <string>

#include "sessions_gen/generate.hpp"

namespace {

// Returns 2 so that main can leave with `return usage()`; a failure while generating leaves with 1
// instead, which lets a caller tell bad arguments from a failed run.
int usage() {
  std::fputs("usage: pellmora-gen-sessions --profile oldest|mid|latest|hostile|scale --seed N --out DIR "
             "[--fault failing-view|random-bytes] [--runs N --owner ID (scale)]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string profile, out;
  std::uint64_t seed = 1;
  pm::gen::Options options;
  // Arguments are read in flag and value pairs. A last flag without a value is not looked at here;
  // the parity test after the loop refuses it.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--profile") {
      profile = value;
    } else if (flag == "--seed") {
      seed = std::stoull(value);
    } else if (flag == "--out") {
      out = value;
    } else if (flag == "--runs") {
      options.runs = std::stoi(value);
      if (*options.runs < 1) return usage();
    } else if (flag == "--owner") {
      options.owner = value;
    } else if (flag == "--fault" && value == "failing-view") {
      options.fault = pm::gen::Fault::FailingView;
    } else if (flag == "--fault" && value == "random-bytes") {
      options.fault = pm::gen::Fault::RandomBytes;
    } else {
      return usage();
    }
  }
  // argc counts the program name, so complete pairs make it odd: three pairs give 7. An even count
  // means a flag has no value.
  if (profile.empty() || out.empty() || argc % 2 == 0) return usage();
  try {
    pm::gen::write_root(pm::gen::make_model(profile, seed, options), out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pellmora-gen-sessions: %s\n", e.what());
    return 1;
  }
  return 0;
}
