// The transport connections of a circuit's legs, streamed to the page as they are computed:
// one request to the warm transport worker, or, when it cannot take it or dies during it, a
// fresh bot process streaming the same pair lines.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/command_table.hpp"
#include "bot/computation.hpp"
#include "bot/helper_process.hpp"
#include "bot/launch.hpp"
#include "bot/process.hpp"
#include "bot/run_state.hpp"
#include "bot/streams.hpp"
#include "bot/transport_worker.hpp"
#include "bot/unreadable_pair.hpp"
#include "commands/families.hpp"
#include "commands/ligne_calcul.hpp"
#include "commands/transport_batch.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/text/utf8.hpp"
#include "data/data_paths.hpp"
#include "records/transport_batch.hpp"
#include "shell/bridge_contract.hpp"

namespace pm::commands {

namespace {

// Measured on the steady clock, so a change of the system time during a batch does not distort the
// figure.
long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

void print(const std::string& line) { bot::print_helper_line("[transport-batch] " + line); }

// Goes through the record's own serializer and parses its text back, so the key names are written
// in one place and not repeated here.
json::Value result_json(const records::TransportBatchResult& r) {
  return json::parse(records::serialize_transport_batch_result(r));
}

// The final reply's verdict, its error or replacement printed.
records::TransportBatchResult finished(const bot::TransportWorkerReply& reply, std::uint64_t count) {
  if (reply.error) print("ouvrier : " + *reply.error);
  if (reply.cancelled) print(std::string(bot::kRequestReplaced));
  // `count` is the caller's own tally of the pairs it passed on. The reply alone cannot tell
  // whether a leg was lost on the way, so the caller still has to lower `complete` for that.
  return {count, reply.positions, !reply.error && !reply.cancelled};
}

}  // namespace

std::string normalise_transport_strategy(std::string_view strategy) {
  if (strategy == "balanced" || strategy == "economic" || strategy == "fast") return std::string(strategy);
  // The length is tested first, so an empty string never reaches strategy[0]. "6" is kept; "7" and
  // "12" both become "0".
  if (strategy.size() == 1 && strategy[0] >= '0' && strategy[0] <= '6') return std::string(strategy);
  return "0";
}

json::Value transport_batch_worker_object(const records::ComputeTransportBatchRequest& request) {
  json::Value object = json::Value::object();
  object["chains"] = records::serialize_transport_legs(request.chains);
  object["strategy"] = normalise_transport_strategy(request.transportStrategy);
  // An absent list and an empty one are treated alike: the key is left out. The process arguments
  // below follow the same rule, so both routes receive the same request.
  if (request.scaleChains && !request.scaleChains->empty())
    object["scale_chains"] = records::serialize_transport_legs(*request.scaleChains);
  return object;
}

std::vector<std::string> transport_batch_process_args(const records::ComputeTransportBatchRequest& request) {
  std::vector<std::string> args{"--compute-transport=" + json::to_compact(request.chains),
                                "--stream-pairs", "--transport-strategy",
                                normalise_transport_strategy(request.transportStrategy)};
  if (request.scaleChains && !request.scaleChains->empty())
    args.push_back("--transport-scale-chains=" + json::to_compact(*request.scaleChains));
  return args;
}

// Starts the process, reads its pair lines on this thread while a second thread drains stderr,
// then closes, waits and joins in that order. A failure to start is an error; once lines are being
// read, trouble ends in a partial result with the pairs received so far.
Result<records::TransportBatchResult> run_transport_batch_process(const records::ComputeTransportBatchRequest& request,
                                                                  const PairSink& on_pair, const bot::BotChild& child) {
  const auto start = std::chrono::steady_clock::now();
  auto command = bot::computation_command(child, transport_batch_process_args(request));
  if (!command) return fail(command.error());
  command->std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Pipe);
  std::optional<proc::Child> process;
  try {
    process.emplace(proc::spawn(*command));
  } catch (const std::exception& e) {
    return fail(std::string("Failed to run transport pathfinder: ") + e.what());
  }
  // Checked before the drain thread exists: returning with a joinable std::thread would end the
  // program.
  if (!process->stdout_pipe()) return fail(std::string("no stdout"));
  std::string stderr_text;
  // Stderr is emptied alongside stdout. Without this a talkative child would fill the stderr pipe,
  // block on it and stop sending pairs. The tail is bounded, and 16 KiB leaves ample room for 800
  // characters of at most 4 bytes each.
  std::thread drain([&stderr_text, fd = std::move(process->stderr_pipe())]() mutable {
    stderr_text = bot::read_stream_tail_to_text(std::move(fd), 16 * 1024);  // 800 characters are shown
  });
  records::TransportBatchResult result;
  bool lost_legs = false;  // a leg whose connection did not read: the batch is not complete
  const auto report = bot::unreadable_pair_report();
  try {
    bot::read_bounded_lines(
        process->stdout_pipe(), bot::kMaxWorkerReplyLine,
        [&](std::string_view line) {
          // Invalid text ends the reading, not the function: the pairs already passed on stay
          // counted, and `complete` is not set because no final line was taken.
          if (!text::is_valid_utf8(line)) {
            print("lecture stdout interrompue: stream did not contain valid UTF-8");
            return bot::LineVerdict::Stop;
          }
          auto reply = bot::parse_worker_reply(line, report);
          if (reply.kind == bot::TransportWorkerReply::Kind::Pair) {
            // A leg that cannot be read is neither counted nor sent, but the rest go on. With 5
            // legs and one unreadable, the count is 4 and the result is not complete even if the
            // final line reports no error.
            if (reply.unreadable) {
              lost_legs = true;
              return bot::LineVerdict::Continue;
            }
            ++result.count;
            on_pair(reply.pair, reply.connection);
          } else if (reply.kind == bot::TransportWorkerReply::Kind::Final) {
            result.positions = reply.positions;
            result.complete = !reply.error && !reply.cancelled && !lost_legs;
            // Stops at the final line without waiting for the end of the stream, which comes only
            // when the child closes its output.
            return bot::LineVerdict::Stop;
          }
          return bot::LineVerdict::Continue;
        },
        [] { return bot::LineVerdict::Continue; });
  } catch (const std::exception& e) {
    print(std::string("lecture stdout interrompue: ") + e.what());
  }
  // Our end of the pipe is closed before the wait. After an early stop the child may still be
  // writing; with the pipe open and unread it could block for good, and the wait with it.
  process->stdout_pipe().reset();
  try {
    process->wait();
  } catch (const std::exception&) {
  }
  // Must run on every path from here: it makes stderr_text complete before it is read below, and a
  // joinable thread may not be destroyed. That is why a failed wait is swallowed above.
  drain.join();
  if (result.count == 0 && !stderr_text.empty()) {
    // The last 800 characters (code points).
    std::size_t begin = stderr_text.size(), chars = 0;
    // Walks back byte by byte and counts those that are not UTF-8 continuation bytes (10xxxxxx).
    // In "é", bytes C3 A9, A9 is passed uncounted and C3 counts, so the loop never stops inside a
    // character.
    while (begin > 0 && chars < 800) {
      --begin;
      if ((static_cast<unsigned char>(stderr_text[begin]) & 0xC0) != 0x80) ++chars;
    }
    print("0 paire recue — fin de stderr Python: " + stderr_text.substr(begin));
  }
  print(std::to_string(result.count) + "/" + std::to_string(request.chains.size()) + " paires en " +
        std::to_string(elapsed_ms(start)) + " ms");
  return result;
}

void register_transport_batch_commands(app::CommandTable& table) {
  // Set before the command is registered, so that the fallback finds it when it asks for
  // unreadable_pair_report.
  bot::set_unreadable_pair_report(report_unreadable_pair);
  // Works in two stages: this part reads the arguments and states and hands the request to the
  // warm worker; the job it returns waits for the replies. The job captures values and shared
  // pointers, never the Call.
  table.worker("compute_circuit_transport_batch", [](app::Call& c) -> app::Staged {
    auto request = c.arg<records::ComputeTransportBatchRequest>("request");
    const auto channel_id = c.channel("onPair").id;
    const auto& app = c.app();
    auto process = c.state<bot::BotProcess>("bot");
    auto paths = c.state<data::DataPaths>("dataPaths");
    auto manager = c.state<bot::TransportWorkerManager>("manager");
    bot::BotChild child{bot::cached_bot_path(*process), process->core()->interpreter(), paths->root};
    // A bot folder without its main script is answered at once, before the worker is asked for
    // anything.
    if (auto ok = bot::resolve_main_py(child.folder); !ok) return shell::Answer::error(ok.error());
    auto receiver = bot::transport_worker_request(*manager, app, "transport", transport_batch_worker_object(request));
    std::optional<std::string> refused;
    std::shared_ptr<bot::WorkerReceiver> waiting;
    // The receiver is moved behind a shared pointer, so the job's closure stays copyable and its
    // copies share one event queue.
    if (receiver) waiting = std::make_shared<bot::WorkerReceiver>(std::move(*receiver));
    else refused = receiver.error();
    return app::job([app, manager, child, request, channel_id, refused, waiting]() -> Result<json::Value> {
      auto sender = std::make_shared<shell::contract::ChannelSender>(app, channel_id);
      // Sends the channel's end from a destructor, so each way out of the job does it: result,
      // error, fallback or exception. It comes after the last pair and before the job's caller has
      // the answer.
      struct EndMark {
        std::shared_ptr<shell::contract::ChannelSender> sender;
        ~EndMark() { sender->end(); }
      } end_mark{sender};
      PairSink on_pair = [sender](std::uint64_t pair, const records::TransportConnection& connection) {
        sender->send(json::parse(records::serialize_transport_pair_event(pair, connection)));
      };
      // The fresh process is given the whole request and counts from zero. After a worker that
      // died midway, pairs already sent can therefore be sent again, under the same pair numbers.
      auto fallback = [&]() -> Result<json::Value> {
        auto r = run_transport_batch_process(request, on_pair, child);
        if (!r) return fail(r.error());
        return result_json(*r);
      };
      if (refused) {
        print(*refused + " — repli sur un processus neuf");
        return fallback();
      }
      const auto start = std::chrono::steady_clock::now();
      const auto timeout = manager->timings().transport_batch_deadline;
      // Empty until the worker reports the request as written, so time spent waiting behind other
      // work does not use up the deadline.
      std::optional<std::chrono::steady_clock::time_point> deadline;
      std::uint64_t count = 0;
      bool lost_legs = false;  // a leg whose connection did not read: the batch is not complete
      for (;;) {
        auto event = deadline ? waiting->events.recv_until(*deadline) : waiting->events.recv();
        if (auto* status = std::get_if<runtime::RecvStatus>(&event)) {
          if (*status == runtime::RecvStatus::TimedOut) {
            // A worker past its deadline is killed and no fallback is tried. The pairs already
            // sent stand, and the answer carries their count, no positions and an incomplete mark.
            bot::kill_worker_after_deadline(
                *manager, waiting->id,
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
            return result_json({count, std::nullopt, false});
          }
          // The remaining status means that the event queue closed before a final reply: the
          // worker is gone, and the batch starts again in a process of its own.
          print("ouvrier sorti — repli sur un processus neuf");
          return fallback();
        }
        auto& e = std::get<bot::WorkerEvent>(event);
        if (auto* written = std::get_if<bot::RequestWritten>(&e)) {
          // Counted from the moment of writing recorded in the event, not from when this thread
          // got round to reading it.
          deadline = written->at + timeout;
          continue;
        }
        auto& reply = std::get<bot::TransportWorkerReply>(e);
        if (reply.kind == bot::TransportWorkerReply::Kind::Pair) {
          if (reply.unreadable) {
            lost_legs = true;
            continue;
          }
          ++count;
          on_pair(reply.pair, reply.connection);
        } else if (reply.kind == bot::TransportWorkerReply::Kind::Final) {
          auto r = finished(reply, count);
          // Lowers the verdict and never raises it: a final reply without error still gives an
          // incomplete batch if a leg was lost.
          r.complete = r.complete && !lost_legs;
          print(std::to_string(count) + " paires par l'ouvrier en " + std::to_string(elapsed_ms(start)) + " ms");
          return result_json(r);
        }
      }
    });
  });
}

}  // namespace pm::commands
