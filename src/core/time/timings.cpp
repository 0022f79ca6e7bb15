/*
 * Maps the names of time limits to the fields of Timings and uses that table to apply JSON
 * overrides. The first call of Timings::defaults() builds the process-wide value: built-in
 * defaults, then, outside release builds, the overrides file if one is named. Overrides are
 * applied to a copy that replaces the caller's value only once every entry has passed, so a bad
 * file never leaves a mixture.
 */
#include "core/time/timings.hpp"

#include <cstdlib>
#include <exception>
#include <iterator>

#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"

namespace pm::time {

namespace {

// Ties a limit's name to a pointer to its member, so one loop can set whichever field the JSON
// names. The names view string literals and stay valid for the whole run.
struct Field {
  std::string_view name;
  milliseconds Timings::* member;
};

// Every limit by its name in an overrides file.
constexpr Field kFields[] = {
    {"connection_busy_timeout", &Timings::connection_busy_timeout},
    {"topology_busy_timeout", &Timings::topology_busy_timeout},
    {"sessions_busy_timeout", &Timings::sessions_busy_timeout},
    {"sessions_close_retry", &Timings::sessions_close_retry},
    {"bot_monitor_poll", &Timings::bot_monitor_poll},
    {"bot_heartbeat_silence", &Timings::bot_heartbeat_silence},
    {"bot_tick_gap", &Timings::bot_tick_gap},
    {"bot_stdout_closed_grace", &Timings::bot_stdout_closed_grace},
    {"bot_silence_log", &Timings::bot_silence_log},
    {"bot_activity_write", &Timings::bot_activity_write},
    {"bot_stop_grace", &Timings::bot_stop_grace},
    {"bot_kill_wait", &Timings::bot_kill_wait},
    {"bot_close_game_wait", &Timings::bot_close_game_wait},
    {"bot_close_game_poll", &Timings::bot_close_game_poll},
    {"bot_stream_drain", &Timings::bot_stream_drain},
    {"bot_stream_drain_poll", &Timings::bot_stream_drain_poll},
    {"leftover_bot_exit_wait", &Timings::leftover_bot_exit_wait},
    {"leftover_bot_exit_poll", &Timings::leftover_bot_exit_poll},
    {"leftover_bot_kill_wait", &Timings::leftover_bot_kill_wait},
    {"leftover_bot_kill_poll", &Timings::leftover_bot_kill_poll},
    {"transport_worker_stop", &Timings::transport_worker_stop},
    {"remote_farewell_wait", &Timings::remote_farewell_wait},
    {"position_watcher_reap", &Timings::position_watcher_reap},
    {"input_reset_life", &Timings::input_reset_life},
    {"game_process_poll", &Timings::game_process_poll},
    {"transport_worker_poll", &Timings::transport_worker_poll},
    {"transport_worker_ready", &Timings::transport_worker_ready},
    {"transport_worker_idle", &Timings::transport_worker_idle},
    {"transport_worker_stop_kill", &Timings::transport_worker_stop_kill},
    {"transport_worker_stop_poll", &Timings::transport_worker_stop_poll},
    {"transport_worker_stderr_drain", &Timings::transport_worker_stderr_drain},
    {"position_watcher_poll", &Timings::position_watcher_poll},
    {"position_watcher_grace", &Timings::position_watcher_grace},
    {"position_watcher_restart", &Timings::position_watcher_restart},
    {"game_status_poll", &Timings::game_status_poll},
    {"helper_kill_wait", &Timings::helper_kill_wait},
    {"session_lock_poll", &Timings::session_lock_poll},
    {"session_lock_pause_every", &Timings::session_lock_pause_every},
    {"session_bus_call", &Timings::session_bus_call},
    {"discord_handshake", &Timings::discord_handshake},
    {"proxy_probe_connect", &Timings::proxy_probe_connect},
    {"proxy_probe_write", &Timings::proxy_probe_write},
    {"proxy_probe_read", &Timings::proxy_probe_read},
    {"component_remove_pause", &Timings::component_remove_pause},
    {"component_extract_pause", &Timings::component_extract_pause},
    {"component_progress_interval", &Timings::component_progress_interval},
    {"component_download_timeout", &Timings::component_download_timeout},
    {"reference_download_timeout", &Timings::reference_download_timeout},
    {"item_icon_timeout", &Timings::item_icon_timeout},
    {"bot_computation_limit", &Timings::bot_computation_limit},
    {"transport_batch_deadline", &Timings::transport_batch_deadline},
    {"sequence_editor_deadline", &Timings::sequence_editor_deadline},
    {"remote_farewell_request", &Timings::remote_farewell_request},
    {"report_rename_retry", &Timings::report_rename_retry},
    {"report_request", &Timings::report_request},
    {"report_part_upload", &Timings::report_part_upload},
    {"report_captures_upload", &Timings::report_captures_upload},
    {"dofus_close_timeout", &Timings::dofus_close_timeout},
    {"dofus_kill_grace", &Timings::dofus_kill_grace},
    {"dofus_close_poll", &Timings::dofus_close_poll},
    {"system_bus_call", &Timings::system_bus_call},
    {"hdr_probe_wait", &Timings::hdr_probe_wait},
    {"presence_update_spacing", &Timings::presence_update_spacing},
    {"presence_idle_resend", &Timings::presence_idle_resend},
    {"presence_connect_wait", &Timings::presence_connect_wait},
    {"listener_write_stall", &Timings::listener_write_stall},
};
// Compares the table's row count, in units of one limit, with the size of the struct. A field
// added to Timings without a row stops the build; this also means Timings may hold nothing but
// milliseconds fields.
static_assert(std::size(kFields) * sizeof(milliseconds) == sizeof(Timings), "every limit of Timings has its name here");

// A day: far above every default, far below an overflow of the clocks.
constexpr std::uint64_t kLongestLimitMs = 86'400'000;

// Linear search with an exact, case-sensitive comparison; null when no row has the name. The
// pointer refers to the static table, so it stays valid.
const Field* field_named(std::string_view name) {
  for (const auto& f : kFields)
    if (f.name == name) return &f;
  return nullptr;
}

// Runs inside the initialisation of the static in Timings::defaults(). Nothing called from here
// may call defaults() in turn, because re-entering that initialisation is undefined behaviour.
Timings startup_defaults() {
  Timings t{};
#ifndef PELLMORA_RELEASE_BUILD
  const char* file = std::getenv("PELLMORA_TIMINGS_FILE");
  // A variable that is set but empty counts as unset: the built-in values are used and nothing is
  // logged.
  if (file == nullptr || *file == '\0') return t;
  std::string error;
  // Standard exceptions become an error text like the other failures. One that escaped would leave
  // the static in defaults() uninitialised, and the next caller would run all of this again.
  try {
    const auto text = fs::read_file(file);
    if (!text) error = "fichier introuvable";
    else if (auto e = apply_timing_overrides(t, *text)) error = *e;
  } catch (const std::exception& e) {
    error = e.what();
  }
  // An empty `error` is the sign of success, so each failure path above has to leave a message in
  // it.
  if (!error.empty()) {
    log::error("timings", "❌ Délais de {} ignorés : {}", file, error);
    // Start-up goes on with the built-in limits; an unusable overrides file is not fatal.
    return Timings{};
  }
  log::info("timings", "Délais remplacés depuis {}", file);
#endif
  return t;
}

}  // namespace

std::optional<std::string> apply_timing_overrides(Timings& timings, std::string_view json_text) {
  std::string error;
  const auto value = json::try_parse(json_text, &error);
  if (!value) return error;
  if (!value->is_object()) return std::string("expected an object of limits in milliseconds");
  // Work happens on a copy because an error may turn up after some entries were accepted. With
  // {"bot_tick_gap": 100, "nope": 1} the answer is the unknown limit `nope`, and the caller's
  // bot_tick_gap stays as it was.
  Timings out = timings;
  for (const auto& [name, ms] : value->items()) {
    const Field* f = field_named(name);
    if (f == nullptr) return "unknown limit `" + name + "`";
    // The type is tested first, so the conversion only runs on an unsigned integer; negative
    // numbers, fractions and strings are refused. 0 and 86400000 are accepted, 86400001 is not.
    if (!ms.is_number_unsigned() || ms.get<std::uint64_t>() > kLongestLimitMs)
      return "limit `" + name + "` must be a whole number of milliseconds from 0 to " + std::to_string(kLongestLimitMs);
    out.*(f->member) = milliseconds(ms.get<std::uint64_t>());
  }
  // Reached only when every entry was valid. An empty object also gets here and leaves the values
  // unchanged.
  timings = out;
  return std::nullopt;
}

const Timings& Timings::defaults() {
  // Initialised once, even when several threads make the first call together. Later changes to the
  // environment or the file have no effect, and the reference stays usable between calls.
  static const Timings t = startup_defaults();
  return t;
}

}  // namespace pm::time
