#pragma once
// The job object of a bot-side child: on Linux its process group, owned by a proc::Job taken
// out of the child. Closing the job kills the whole group; the containment watchdog kills it
// when the application dies.
#include <optional>

#include "core/proc/proc.hpp"

namespace pm::bot {

inline constexpr std::string_view kJobLogTarget = "app_lib::bot::job_object";

// The child's job, now owned by the caller; none (with the warning "⚠️ Job Object:
// assignation échouée: ...") when its group is already gone.
std::optional<proc::Job> attach_job_object(proc::Child& child);

}  // namespace pm::bot
