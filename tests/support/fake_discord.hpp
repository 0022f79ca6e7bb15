#pragma once
// A Discord client stand-in on <dir>/discord-ipc-0: answers the handshake with READY (or stays
// silent), answers every SET_ACTIVITY (with ERROR while errors are scripted), serves clients one
// after the other, and records every frame with the time it came.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/proc/fd.hpp"

namespace pm::test {

// One frame of Discord's local protocol: opcode and length (little-endian u32), then the JSON.
inline std::string discord_frame(std::uint32_t op, const std::string& body) {
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((op >> (8 * i)) & 0xFF);
    out[4 + i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  }
  return out + body;
}

class FakeDiscord {
 public:
  struct Frame {
    int connection;
    std::uint32_t opcode;
    json::Value body;
    std::chrono::steady_clock::time_point at;
  };

  explicit FakeDiscord(const std::filesystem::path& dir, bool silent_handshake = false) : silent_(silent_handshake) {
    listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = (dir / "discord-ipc-0").string();
    path_ = p;
    ::unlink(p.c_str());  // an earlier server's socket
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    EXPECT_EQ(::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_.get(), 8), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDiscord() {
    stop_ = true;
    ::shutdown(listen_.get(), SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
  }

  void fail_next_activities(int n, std::string message = "activité invalide") {
    std::lock_guard lock(mutex_);
    error_message_ = std::move(message);
    errors_ = n;
  }
  std::vector<Frame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int connections() const { return connections_.load(); }
  // The SET_ACTIVITY activities received, in order (null for a clear).
  std::vector<json::Value> activities() const {
    std::vector<json::Value> out;
    for (const auto& f : frames())
      if (f.opcode == 1 && f.body.value("cmd", json::Value()) == "SET_ACTIVITY") out.push_back(f.body["args"]["activity"]);
    return out;
  }
  std::vector<std::chrono::steady_clock::time_point> activity_times() const {
    std::vector<std::chrono::steady_clock::time_point> out;
    for (const auto& f : frames())
      if (f.opcode == 1 && f.body.value("cmd", json::Value()) == "SET_ACTIVITY") out.push_back(f.at);
    return out;
  }

 private:
  static std::string frame(std::uint32_t op, const std::string& body) { return discord_frame(op, body); }
  // Waits for readable data on `fd` while the server runs.
  bool readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (r > 0) return true;
      if (r < 0) return false;
    }
    return false;
  }
  bool read_exact(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      if (!readable(fd)) return false;
      const ssize_t r = ::recv(fd, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  void serve() {
    while (!stop_) {
      proc::Fd client(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) return;
      const int id = ++connections_;
      for (;;) {
        char header[8];
        if (!read_exact(client.get(), header, 8)) break;
        std::uint32_t op = 0, len = 0;
        for (int i = 0; i < 4; ++i) {
          op |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
          len |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[4 + i])) << (8 * i);
        }
        std::string body(len, '\0');
        if (len && !read_exact(client.get(), body.data(), len)) break;
        json::Value v = json::try_parse(body).value_or(json::Value(body));
        {
          std::lock_guard lock(mutex_);
          frames_.push_back({id, op, v, std::chrono::steady_clock::now()});
        }
        std::string answer;
        if (op == 0) {
          if (silent_) continue;
          answer = frame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})");
        } else if (op == 1) {
          const std::string nonce = v.value("nonce", json::Value("")).get<std::string>();
          if (errors_ > 0) {
            --errors_;
            std::string message;
            {
              std::lock_guard lock(mutex_);
              message = error_message_;
            }
            answer = frame(1, json::to_compact(json::Value{{"cmd", "SET_ACTIVITY"}, {"evt", "ERROR"},
                                                           {"data", json::Value{{"code", 4000}, {"message", message}}},
                                                           {"nonce", nonce}}));
          } else {
            answer = frame(1, json::to_compact(json::Value{{"cmd", "SET_ACTIVITY"}, {"evt", nullptr}, {"data", nullptr}, {"nonce", nonce}}));
          }
        } else if (op == 2) {
          break;
        }
        if (!answer.empty()) (void)::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
  }

  bool silent_;
  std::string path_;
  proc::Fd listen_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> errors_{0};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<Frame> frames_;
  std::string error_message_;
};

}  // namespace pm::test
