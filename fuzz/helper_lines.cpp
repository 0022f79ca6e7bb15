// The lines of the bot's helper children: the transport worker's replies, the position
// watcher's reports read through the helpers' bounded line reader, a one-shot computation's
// output (its answer line and the reachable transports), the input reset's answer, and the cut
// of a child's standard error or output shown in an error.
//
// Input: one byte choosing the reader, then the bytes. Beyond not crashing: a final worker reply
// keeps its whole object and only a pair reports an unreadable connection, once; a watcher report is relayed under one of its two events
// with an object payload, and no line handed over is longer than the bound; an answer line is
// a trimmed part of the output that starts as its form says; an input reset's answer is at
// most one bounded line and names only texts; a cut stays within its bound (plus its mark) and
// is whole UTF-8 when the text was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bot/computation.hpp"
#include "bot/helper_process.hpp"
#include "bot/input_reset.hpp"
#include "bot/json_lines.hpp"
#include "bot/position_watcher.hpp"
#include "bot/transport_worker.hpp"
#include "core/json/write.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using pm::fuzz::require;

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void worker_reply(std::string_view line) {
  using Kind = pm::bot::TransportWorkerReply::Kind;
  std::size_t unreadable = 0;
  const auto reply = pm::bot::parse_worker_reply(line, [&](std::uint64_t, std::string_view error) {
    require(!error.empty(), "an unreadable pair is reported with its reason");
    ++unreadable;
  });
  switch (reply.kind) {
    case Kind::Final:
      require(reply.answer.is_object(), "a final reply keeps its whole object");
      (void)pm::json::to_compact(reply.answer);
      break;
    case Kind::Pair:
      require(reply.unreadable == (unreadable == 1), "an unreadable pair is reported once, a readable one never");
      break;
    case Kind::Ready:
    case Kind::Ignored:
      require(unreadable == 0, "only a pair reports an unreadable connection");
      break;
  }
}

void watcher_output(std::string_view bytes) {
  // a small bound here, so that lines past it are reached; the watcher's own is 1 MiB
  constexpr std::size_t kBound = 4096;
  const auto fd = pm::fuzz::memory_stream(bytes);
  std::size_t total = 0;
  pm::bot::read_bounded_lines(
      fd, kBound,
      [&](std::string_view line) {
        require(line.size() <= kBound, "no line past the bound is handed over");
        require(line.find('\n') == std::string_view::npos, "a line comes without its line break");
        total += line.size();
        if (!pm::text::is_valid_utf8(line)) return pm::bot::LineVerdict::Stop;
        if (const auto report = pm::bot::watcher_report(line)) {
          require(report->event == "bot:position" || report->event == "bot:game_route", "a report goes out as one of its two events");
          require(report->payload.is_object(), "a report's payload is an object");
          (void)pm::json::to_compact(report->payload);
        }
        return pm::bot::LineVerdict::Continue;
      },
      [] { return pm::bot::LineVerdict::Continue; });
  require(total <= bytes.size(), "the lines handed over come from the output");
}

void computation_output(std::string_view output) {
  if (const auto line = pm::bot::last_json_line(output)) {
    require(inside(*line, output), "the answer line is a part of the output");
    require(!line->empty() && line->front() == '{', "the answer line starts with {");
    require(pm::text::trim_white_space(*line) == *line, "the answer line comes back trimmed");
  }
  if (const auto line = pm::bot::last_json_line_or_null(output)) {
    require(inside(*line, output), "the answer line is a part of the output");
    require(*line == "null" || (!line->empty() && (line->front() == '{' || line->front() == '[')), "the answer line is an object, an array or null");
  }
  const auto transports = pm::bot::parse_reachable_transports(output);
  if (!transports) require(!transports.error().empty(), "a refused answer says why");
}

void input_reset_answer(std::string_view output) {
  const auto fd = pm::fuzz::memory_stream(output);
  const auto line = pm::bot::read_answer_line(fd);
  require(line.size() <= pm::bot::kMaxInputResetLine, "the answer is one bounded line");
  const auto trimmed = pm::text::trim_white_space(line);
  require(line.empty() || (!trimmed.empty() && trimmed.front() == '{'), "the answer is a line that starts with {");
  require(line.find('\n') == std::string::npos, "the answer is one line");
  for (const auto& name : pm::bot::released_inputs(line)) require(pm::text::is_valid_utf8(name), "a released input is named by text");
  (void)pm::bot::released_inputs(output);
}

void output_cuts(std::string_view text) {
  if (text.empty()) return;
  const std::size_t cap = static_cast<unsigned char>(text[0]) * 4u;
  text.remove_prefix(1);
  const bool utf8 = pm::text::is_valid_utf8(text);
  for (const auto& cut : {pm::bot::output_head(text, cap), pm::bot::output_tail(text, cap)}) {
    // the user folders are masked first, which may make the text longer than it was
    if (utf8) require(pm::text::is_valid_utf8(cut), "a cut of UTF-8 text is UTF-8");
    if (cut.size() > cap) require(cut.size() <= cap + std::string_view("…").size(), "a cut stays within its bound and its mark");
  }
}

void seeds(const pm::fuzz::SeedSink& seed) {
  const auto with = [&](char kind, std::string_view name, std::string_view text) { seed(name, std::string(1, kind) + std::string(text)); };
  with(0, "worker-ready", R"({"ready":true,"empreinte":"abc123"})");
  with(0, "worker-final", R"({"id":7,"done":true,"positions":12,"route":[[1,2],[3,4]]})");
  with(0, "worker-error", R"({"id":8,"done":true,"error":"pas de chemin"})");
  with(0, "worker-cancelled", R"({"id":9,"done":true,"cancelled":true})");
  with(0, "worker-pair",
       R"({"id":7,"pair":2,"connection":{"from":{"x":1,"y":2},"to":{"x":3,"y":4},"steps":[],"total_kamas":20,"total_time_s":1.5}})");
  with(0, "worker-pair-bad", R"({"id":7,"pair":3,"connection":{"from":5}})");
  with(0, "worker-odd", R"({"id":-1,"done":"yes","id":2})");
  with(1, "watcher", "@@IPC@@{\"type\":\"position\",\"mapId\":5}\nnoise\r\n@@IPC@@{\"type\":\"game_route\",\"steps\":[1]}\n");
  with(1, "watcher-other", "@@IPC@@{\"type\":\"heartbeat\"}\n@@IPC@@[1]\n@@IPC@@{\"type\":7}\n");
  with(1, "watcher-long", std::string(5000, 'x') + "\n@@IPC@@{\"type\":\"position\"}");
  with(1, "watcher-bad-utf8", "\xC3\x28\n@@IPC@@{\"type\":\"position\"}\n");
  with(2, "computation", "log line\n  {\"route\":[1,2]}  \nBye\n");
  with(2, "computation-array", "starting\n[[1,2],[3,4]]\n");
  with(2, "computation-null", "null\n");
  with(2, "computation-transports", R"({"reachable":[[1,2],[-3,4]]})");
  with(3, "reset", "released some\n{\"released\":[\"ctrl\",\"shift\",3]}\n");
  with(3, "reset-several", "{\"released\":[\"a\"]}\n{\"released\":[\"alt\"]}");
  with(3, "reset-long", "{" + std::string(70 * 1024, ' ') + "}\n");
  with(4, "cut", "\x08" "Traceback: /home/eni/.local/share/x.py \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC tail");
  with(4, "cut-zero", std::string(1, '\0') + "abc");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 256 * 1024) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: worker_reply(text); break;
    case 1: watcher_output(text); break;
    case 2: computation_output(text); break;
    case 3: input_reset_answer(text); break;
    case 4: output_cuts(text); break;
  }
  return 0;
}
