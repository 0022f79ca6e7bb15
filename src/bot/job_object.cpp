/*
 * Moves a child's process group into the caller's ownership, once a probe has shown that the group
 * still exists.
 */
#include "bot/job_object.hpp"

#include <cerrno>
#include <csignal>
#include <system_error>

#include "core/log/log.hpp"

namespace pm::bot {

std::optional<proc::Job> attach_job_object(proc::Child& child) {
  proc::Job job = std::move(child.job());
  if (!job.is_open()) {
    log::warn(kJobLogTarget, "⚠️ Job Object: assignation échouée: {}", std::system_category().message(ESRCH));
    return std::nullopt;
  }
  // Signal 0 delivers nothing and only tests for existence; the negative number addresses the
  // whole group.
  if (::kill(-job.pgid(), 0) != 0) {
    // Saved at once, since logging may change errno.
    const int error = errno;
    log::warn(kJobLogTarget, "⚠️ Job Object: assignation échouée: {}", std::system_category().message(error));
    job.close();
    return std::nullopt;
  }
  return job;
}

}  // namespace pm::bot
