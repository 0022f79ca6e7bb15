#pragma once
// Runs the built executables as real child processes.
#include <string>
#include <vector>

#include "core/proc/proc.hpp"

namespace pm::test {

inline std::string bin(const std::string& name) { return std::string(PELLMORA_BIN_DIR) + "/" + name; }

inline proc::Output run_binary(const std::string& name, std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> env = {}) {
  proc::Command cmd(bin(name));
  cmd.args(std::move(args));
  for (auto& [k, v] : env) cmd.env(k, v);
  return proc::run_capture(std::move(cmd), std::chrono::seconds(30));
}

}  // namespace pm::test
