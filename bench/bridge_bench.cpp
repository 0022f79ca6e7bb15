// The loopback bridge against a bare cpp-httplib server on the same machine: invocations over
// keep-alive connections from several clients at once, and server-sent events to one page.
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/context.hpp"
#include "pairs.hpp"
#include "shell/loopback_bridge.hpp"

namespace pm::bench {
namespace {

// Two benchmark pairs time the loopback bridge against BareServer, a plain httplib server giving
// the same answers. For invocations, invoke_batch runs several clients at once and compares every
// body with kAnswer, so both servers must return the same bytes. For events, the benchmark thread
// emits a batch while a Page thread reads /events, then waits until the page's count has caught
// up. The end event must go out before the page is joined, because it is what makes the page stop
// reading.
constexpr int kConnections = 4;
// Together with kConnections this makes 4 x 250 = 1000 requests per iteration. The benchmark's
// name spells out 4x250, so it has to change with these numbers.
constexpr int kPerConnection = 250;
constexpr int kEventsPerIteration = 1000;
const char* const kToken = "0123456789abcdef0123456789abcdef";
// The quotes belong to the value: the body is a JSON string of 14 characters. The check compares
// the whole body, so any other answer aborts the run.
const char* const kAnswer = R"("linux-x86_64")";

shell::AppHandle bench_app() {
  return app::build_headless_app({.data_root = std::filesystem::temp_directory_path() / "pellmora-bench-root"});
}

shell::LoopbackBridgeOptions bridge_options() {
  shell::LoopbackBridgeOptions options;
  options.token = kToken;
  return options;
}

// kConnections clients, each on its own keep-alive connection, kPerConnection POSTs each.
void invoke_batch(int port) {
  std::vector<std::thread> clients;
  for (int c = 0; c < kConnections; ++c)
    clients.emplace_back([port] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      // Without this, Nagle's algorithm may hold back small writes, and the figure would show that
      // delay rather than the server's work.
      client.set_tcp_nodelay(true);
      const httplib::Headers headers{{"X-Pellmora-Token", kToken}};
      for (int i = 0; i < kPerConnection; ++i) {
        auto res = client.Post("/ipc/components_target", headers, "{}", "application/json");
        if (!res || res->status != 200 || res->body != kAnswer) {
          std::fprintf(stderr, "invocation %d: %s\n", i,
                       res ? (std::to_string(res->status) + " " + res->body).c_str() : httplib::to_string(res.error()).c_str());
          // Ends the whole process, so that failed requests can't be counted as fast ones.
          std::abort();
        }
      }
    });
  for (auto& t : clients) t.join();
}

// The bare library doing the same job: one route, the same answer, no guards.
struct BareServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Guards queue and closed, which the emitting thread and the server's connection threads share.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;

  BareServer() {
    server.set_tcp_nodelay(true);
    server.Post("/ipc/(.+)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kAnswer, "application/json");
    });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
        std::deque<std::string> batch;
        {
          std::unique_lock lock(mutex);
          cv.wait(lock, [&] { return closed || !queue.empty(); });
          // Woken with nothing queued means closed is set. Because the queue is tested and not the
          // flag, messages still waiting at shutdown are sent before the stream ends.
          if (queue.empty()) {
            sink.done();
            return true;
          }
          // Takes everything queued in one step, so the socket writes below run without the lock
          // and a slow page doesn't hold up emit.
          batch.swap(queue);
        }
        for (const auto& chunk : batch)
          if (!sink.write(chunk.data(), chunk.size())) return false;
        return true;
      });
    });
    port = server.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections made before the loop starts wait in the backlog.
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  void emit(const std::string& name, const std::string& data) {
    std::lock_guard lock(mutex);
    // Neither part is escaped: name must be plain text and data must already be JSON. The blank
    // line ends the server-sent event.
    queue.push_back("data: {\"event\":\"" + name + "\",\"payload\":" + data + "}\n\n");
    cv.notify_one();
  }
  // closed is set before stop() because a provider waiting on cv would not notice the server
  // stopping, and the join could then wait for it forever.
  ~BareServer() {
    {
      std::lock_guard lock(mutex);
      closed = true;
      cv.notify_all();
    }
    server.stop();
    thread.join();
  }
};

// One page reading the event stream; counts the events it has received.
class Page {
 public:
  Page(int port, httplib::Headers headers) {
    // Started in the constructor's body because tail_ and received_ are declared after thread_ and
    // must exist before the thread uses them. The thread keeps this, so the page must stay in
    // place until join().
    thread_ = std::thread([this, port, headers] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(30, 0);
      client.Get("/events", headers, [this](const char* data, std::size_t size) {
        // Network chunks don't follow message borders, so an incomplete message stays in tail_
        // until its blank line arrives.
        tail_.append(data, size);
        std::size_t at;
        while ((at = tail_.find("\n\n")) != std::string::npos) {
          const std::string_view message(tail_.data(), at);
          // Returning false makes httplib drop the request, which ends the thread.
          if (message.find("\"bench:end\"") != std::string_view::npos) return false;
          if (message.find("\"bench:stats\"") != std::string_view::npos) received_.fetch_add(1);
          // message points into tail_, so it is no longer valid after this erase.
          tail_.erase(0, at + 2);
        }
        return true;
      });
    });
  }
  void wait_for(long count) const {
    while (received_.load() < count) std::this_thread::yield();
  }
  void join() { thread_.join(); }

 private:
  std::thread thread_;
  std::string tail_;
  std::atomic<long> received_{0};
};

const char* const kEventData = R"({"type":"stats","kamas":120450,"xp":99812,"fights":12,"maps":340})";

[[maybe_unused]] const bool registered = [] {
  register_pair(
      "bridge:invoke_keepalive_4x250",
      [](benchmark::State& state) {
        auto app = bench_app();
        shell::LoopbackBridge bridge(app, bridge_options());
        bridge.start();
        for (auto _ : state) invoke_batch(bridge.port());
        state.SetItemsProcessed(state.iterations() * kConnections * kPerConnection);
      },
      [](benchmark::State& state) {
        BareServer bare;
        for (auto _ : state) invoke_batch(bare.port);
        state.SetItemsProcessed(state.iterations() * kConnections * kPerConnection);
      },
      /*real_time=*/true);
  register_pair(
      "bridge:events_to_one_page",
      [](benchmark::State& state) {
        auto app = bench_app();
        shell::LoopbackBridge bridge(app, bridge_options());
        bridge.start();
        Page page(bridge.port(), {{"X-Pellmora-Token", kToken}});
        while (bridge.connected_pages() == 0) std::this_thread::yield();
        const json::Value payload = json::Value::parse(kEventData);
        long sent = 0;
        for (auto _ : state) {
          for (int i = 0; i < kEventsPerIteration; ++i) app->emit("bench:stats", payload);
          // A running total, since the page never resets its count: the second iteration waits for
          // 2000.
          sent += kEventsPerIteration;
          page.wait_for(sent);
        }
        app->emit("bench:end", nullptr);
        page.join();
        state.SetItemsProcessed(state.iterations() * kEventsPerIteration);
      },
      [](benchmark::State& state) {
        BareServer bare;
        // There is no wait for a connection here: BareServer queues events until the page reads
        // them.
        Page page(bare.port, {});
        long sent = 0;
        const json::Value payload = json::Value::parse(kEventData);
        for (auto _ : state) {
          for (int i = 0; i < kEventsPerIteration; ++i) bare.emit("bench:stats", payload.dump());
          sent += kEventsPerIteration;
          page.wait_for(sent);
        }
        bare.emit("bench:end", "null");
        page.join();
        state.SetItemsProcessed(state.iterations() * kEventsPerIteration);
      },
      /*real_time=*/true);
  return true;
}();

}  // namespace
}  // namespace pm::bench
