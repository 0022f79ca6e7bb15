#pragma once
// The two reader threads of a run (standard output through the parser, standard error into
// "bot:log" and the ring of recent lines) and the emitters the supervision shares.
#include <string>
#include <string_view>

#include "bot/ipc.hpp"
#include "bot/run_state.hpp"
#include "core/proc/fd.hpp"

namespace pm::bot {

inline constexpr std::string_view kProcessLogTarget = "app_lib::bot::process";

// "bot:log" {"line", "stream"} with stream "stdout", "stderr" or "system".
void emit_bot_log(BotHost& host, std::string_view line, std::string_view stream);
// "bot:state-changed" with the state's text as a bare JSON string.
void emit_bot_state_changed(BotHost& host, BotState state);

// Keeps one standard-error line among the recent ones (cut to kRecentStderrLineBytes with a
// mark, the oldest dropped to stay within kRecentStderrLines and kRecentStderrBytes), unless
// the run's lines were already released.
void keep_stderr_line(LiveRun& live, SteadyTime at, std::string_view line);
// Frees the recent lines once the end of the run is recorded; later lines are not kept.
void release_recent_stderr(LiveRun& live);

// Thread bodies. Each marks its stream done in the live record of its own run at the end.
void run_stdout_reader(const OutputContext& ctx, proc::Fd fd);
void run_stderr_reader(std::shared_ptr<BotProcess::Core> core, std::shared_ptr<BotHost> host,
                       std::uint64_t generation, proc::Fd fd);

// The whole stream as text; empty without a pipe or when the bytes are not UTF-8.
std::string read_stream_to_text(proc::Fd fd);
// The stream read to its end, keeping only its last `keep` bytes (from a character's start):
// memory stays bounded whatever the child prints. Empty when those bytes are not UTF-8.
std::string read_stream_tail_to_text(proc::Fd fd, std::size_t keep);

}  // namespace pm::bot
