// What the maker's web service answers over HTTP, read through the real client from a loopback
// server of this process that sends the fuzzer's bytes as they are: the crash-report upload
// (start, parts, captures, complete), an item icon, and the remote-control farewell.
//
// Input: one byte choosing the reader, then the answers separated by the bytes "\0|\0", one per
// request in order (a request past the last answer gets its connection closed unanswered). For
// the upload, a second byte shapes the pending report (one to three parts, an id already noted,
// captures to send); for the farewell, the first part is the address asked, where "{origin}"
// stands for the server's own. Beyond not crashing:
// - upload: every request goes to the report's own addresses, under an id that is one path
//   component; a report sent or refused for good is removed, any other is kept with an envelope
//   that still reads, its parts unchanged and its id either cleared or one path component;
// - icon: an icon is kept only as its own name in the cache, with bytes that match the digest in
//   that name and no larger than the limit, and nothing else is left in the cache;
// - farewell: nothing is sent to an address that is not the service's origin; otherwise exactly
//   one POST to the farewell address with the token, and a status read is an HTTP status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cloud/remote_farewell.hpp"
#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/net/service_origin.hpp"
#include "fuzz_support.hpp"
#include "refdata/digest.hpp"
#include "refdata/item_icons.hpp"
#include "system/pending_reports.hpp"
#include "system/report_upload.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::fuzz::require;
using namespace std::chrono_literals;

constexpr std::string_view kIconBytes = "RIFF icon WEBP";
constexpr std::string_view kOriginMark = "{origin}";

using pm::fuzz::parts_of;

std::string icon_name() { return "1234-" + pm::refdata::sha256_hex(kIconBytes).substr(0, 12) + ".webp"; }

// The loopback server: one connection per request, answered with the next scripted bytes and
// closed. It records each request's head (request line and headers).
class Server {
 public:
  Server() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      pm::fuzz::broken("the service cannot listen");
    origin_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    std::thread([this] { loop(); }).detach();
  }

  const std::string& origin() const { return origin_; }

  void script(std::vector<std::string> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    next_ = 0;
    heads_.clear();
  }

  // The heads of the requests served since the script was set, once every connection is done.
  std::vector<std::string> heads() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !busy_; });
    return heads_;
  }

 private:
  void loop() {
    for (;;) {
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      {
        std::lock_guard lock(mutex_);
        busy_ = true;
      }
      serve(peer);
      ::close(peer);
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      idle_.notify_all();
    }
  }

  void serve(int peer) {
    timeval limit{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string got;
    char buffer[16384];
    std::size_t head_end = std::string::npos;
    while (head_end == std::string::npos && got.size() < (1u << 20)) {
      const auto n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      got.append(buffer, static_cast<std::size_t>(n));
      head_end = got.find("\r\n\r\n");
    }
    if (head_end == std::string::npos) return;
    const std::string head = got.substr(0, head_end + 2);
    std::size_t body = 0;
    for (const std::string_view name : {"\r\nContent-Length: ", "\r\ncontent-length: "})
      if (const auto at = head.find(name); at != std::string::npos) body = std::stoul(head.substr(at + name.size()));
    if (head.find("\r\nExpect: 100-continue") != std::string::npos) send_all(peer, "HTTP/1.1 100 Continue\r\n\r\n");
    std::size_t have = got.size() - head_end - 4;
    while (have < body) {
      const auto n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      have += static_cast<std::size_t>(n);
    }
    std::string answer;
    bool answered = false;
    {
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
      if (next_ < answers_.size()) {
        answer = answers_[next_++];
        answered = true;
      }
    }
    if (answered) send_all(peer, answer);
    ::shutdown(peer, SHUT_WR);
  }

  static void send_all(int peer, std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int listener_ = -1;
  std::string origin_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool busy_ = false;
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
  std::vector<std::string> heads_;
};

Server& server() {
  static Server* const s = [] {
    auto* made = new Server;  // serves for the whole run
    pm::net::use_service_origin(made->origin());
    return made;
  }();
  return *s;
}

std::string request_line(const std::string& head) { return head.substr(0, head.find("\r\n")); }

void put(const stdfs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool is_report_address(std::string_view line, std::uint32_t parts) {
  if (line == "POST /api/crash-report HTTP/1.1") return true;
  constexpr std::string_view kAt = " /api/crash-report/";
  const auto at = line.find(kAt);
  if (at == std::string_view::npos || !line.ends_with(" HTTP/1.1")) return false;
  const auto method = line.substr(0, at);
  auto rest = line.substr(at + kAt.size(), line.size() - at - kAt.size() - 9);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || !pm::fs::is_safe_path_component(rest.substr(0, slash))) return false;
  rest.remove_prefix(slash);
  if (rest == "/captures") return method == "PUT";
  if (rest == "/complete") return method == "POST";
  for (std::uint32_t n = 1; n <= parts; ++n)
    if (rest == "/part/" + std::to_string(n)) return method == "PUT";
  return false;
}

void upload(std::uint8_t shape, std::string_view bytes) {
  const std::uint32_t parts = 1 + shape % 3;
  const auto folder = pm::fuzz::scratch() / "pending-reports" / "acc-1" / "20260301-120000-abcd";
  stdfs::remove_all(folder);
  stdfs::create_directories(folder);
  std::string envelope = R"({"version":1,"parts":)" + std::to_string(parts);
  if (shape & 4) envelope += R"(,"reportId":"r-1")";
  put(folder / "envelope.json", envelope + "}");
  put(folder / "meta.json", R"({"message":"plantage"})");
  for (std::uint32_t n = 1; n <= parts; ++n) put(folder / ("part-" + std::to_string(n) + ".bin"), "part " + std::to_string(n));
  if (shape & 8) put(folder / "captures.json", R"([{"name":"capture-1.jpg"}])");

  server().script(parts_of(bytes));
  pm::system::UploadRequest request;
  request.folder = folder;
  request.api_base_url = server().origin();
  request.token = "tok";
  request.local_id = "20260301-120000-abcd";
  request.timings.report_request = 500ms;
  request.timings.report_part_upload = 500ms;
  request.timings.report_captures_upload = 500ms;
  const auto result = pm::system::upload_pending_report(request);
  for (const auto& head : server().heads()) {
    require(is_report_address(request_line(head), parts), "every upload request goes to the report's own addresses");
    require(head.find("\r\nAuthorization: Bearer tok\r\n") != std::string::npos, "every upload request carries the token");
  }
  if (!result) {
    require(!result.error().empty(), "a failed upload has a text");
    return;
  }
  if (result->sent || result->refused) {
    require(!stdfs::exists(folder), "a report sent or refused for good is removed");
    if (result->refused) require(!result->refused->empty(), "a refusal has a text");
    return;
  }
  require(stdfs::is_directory(folder), "a report kept for later keeps its folder");
  const auto kept = pm::json::try_parse(pm::fuzz::file_bytes(folder / "envelope.json"));
  require(kept && kept->is_object() && kept->value("parts", 0u) == parts, "a kept report's envelope reads, its parts unchanged");
  if (kept->contains("reportId") && !(*kept)["reportId"].is_null())
    require((*kept)["reportId"].is_string() && pm::fs::is_safe_path_component((*kept)["reportId"].get<std::string>()),
            "a kept report's id is one path component");
}

void icon(std::string_view bytes) {
  const auto folder = pm::fuzz::scratch() / "item-icons";
  stdfs::remove_all(folder);
  const auto name = icon_name();
  server().script(parts_of(bytes));
  pm::refdata::IconFetchOptions options;
  options.timeout = 500ms;
  const auto result = pm::refdata::fetch_item_icon_blocking(server().origin(), folder, name, options);
  const auto heads = server().heads();
  require(heads.size() <= 1, "an icon is asked for once");
  for (const auto& head : heads)
    require(request_line(head) == "GET /api/desktop/item-icons/" + name + " HTTP/1.1", "an icon is asked at its own address");
  if (!result) {
    require(!result.error().empty(), "a failed icon has a text");
    return;
  }
  std::size_t entries = 0;
  if (stdfs::exists(folder))
    for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(folder)) ++entries;
  if (!*result) {
    require(entries == 0, "an icon refused leaves nothing in the cache");
    return;
  }
  require(**result == folder / name, "an icon is kept under its own name");
  const auto kept = pm::fuzz::file_bytes(**result);
  require(kept.size() <= pm::refdata::kMaxItemIconBytes, "a kept icon is no larger than the limit");
  require(pm::refdata::sha256_hex(kept).substr(0, 12) == name.substr(5, 12), "a kept icon matches the digest in its name");
  require(entries == 1, "nothing but the icon is left in the cache");
}

void farewell(std::string_view bytes) {
  auto parts = parts_of(bytes);
  std::string base = parts.front();
  parts.erase(parts.begin());
  if (const auto at = base.find(kOriginMark); at != std::string::npos) base.replace(at, kOriginMark.size(), server().origin());
  server().script(std::move(parts));
  const auto outcome = pm::cloud::post_remote_leaving(base, std::string("tok"), std::string("dev-1"), 500ms);
  const auto heads = server().heads();
  if (std::holds_alternative<pm::cloud::FarewellRefused>(outcome)) {
    require(heads.empty(), "a refused farewell sends nothing");
    return;
  }
  require(pm::net::cleaned_service_url(base) == server().origin(), "a farewell goes only to the service's origin");
  require(heads.size() <= 1, "a farewell is sent at most once");
  for (const auto& head : heads) {
    require(request_line(head) == "POST /api/user/remote-leaving HTTP/1.1", "a farewell goes to its own address");
    require(head.find("\r\nAuthorization: Bearer tok\r\n") != std::string::npos &&
                head.find("\r\nx-device-id: dev-1\r\n") != std::string::npos,
            "a farewell carries the token and the device id");
  }
  if (const auto* sent = std::get_if<pm::cloud::FarewellSent>(&outcome)) {
    require(heads.size() == 1, "a farewell answered was sent");
    require(sent->status >= 100 && sent->status <= 999, "a farewell's status is an HTTP status");
  }
}

void seeds(const pm::fuzz::SeedSink& seed) {
  using pm::fuzz::joined;
  const auto with = [&](char kind, std::string_view name, std::string_view bytes) {
    seed(name, std::string(1, kind) + std::string(bytes));
  };
  const auto answer = [](std::string_view status, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  };
  const auto ok = answer("200 OK", "{}");
  const auto started = answer("201 Created", R"({"reportId":"r-42"})");
  const auto done = answer("200 OK", R"({"issueUrl":"https://github.com/x/y/issues/1"})");
  // Upload, shape byte: parts - 1 in the low bits, 4 = id already noted, 8 = captures.
  const auto upload_seed = [&](std::string_view name, std::uint8_t shape, const std::vector<std::string_view>& answers) {
    with(0, name, std::string(1, static_cast<char>(shape)) + joined(answers));
  };
  upload_seed("upload", 0, {started, ok, done});
  upload_seed("upload-two-parts-captures", 1 | 8, {started, ok, ok, answer("502 Bad Gateway", ""), ok, done});
  upload_seed("upload-noted-id", 4, {ok, done});
  upload_seed("upload-escaping-id", 0, {answer("200 OK", R"({"reportId":"../../x"})")});
  upload_seed("upload-no-id", 0, {answer("200 OK", R"({"reportId":""})")});
  upload_seed("upload-not-json", 0, {answer("200 OK", "<html>")});
  upload_seed("upload-forgotten", 4, {answer("404 Not Found", "")});
  upload_seed("upload-conflict", 2 | 4, {ok, ok, ok, answer("409 Conflict", ""), ok, ok, ok, answer("409 Conflict", "")});
  upload_seed("upload-refused", 0, {answer("413 Payload Too Large", "")});
  upload_seed("upload-later", 0, {answer("503 Service Unavailable", ""), ok});
  upload_seed("upload-chunked", 0,
              {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n{\"reportId\":\"r-7\"}\r\n0\r\n\r\n", ok, done});
  upload_seed("upload-cut", 0, {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"reportId\""});
  const std::string icon_answer = "HTTP/1.1 200 OK\r\nContent-Type: image/webp\r\nContent-Length: " +
                                  std::to_string(kIconBytes.size()) + "\r\n\r\n" + std::string(kIconBytes);
  with(1, "icon", icon_answer);
  with(1, "icon-other-bytes", answer("200 OK", "RIFF other WEBP"));
  with(1, "icon-missing", answer("404 Not Found", ""));
  with(1, "icon-large", "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + std::string(300'000, 'x'));
  with(1, "icon-redirect", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2/x\r\nContent-Length: 0\r\n\r\n");
  with(1, "icon-http10", "HTTP/1.0 200 OK\r\n\r\n" + std::string(kIconBytes));
  with(2, "farewell", joined({kOriginMark, answer("204 No Content", "")}));
  with(2, "farewell-slashes", joined({"  {origin}//  ", answer("200 OK", "{}")}));
  with(2, "farewell-other", joined({"{origin}/api", answer("200 OK", "")}));
  with(2, "farewell-userinfo", joined({"http://u@127.0.0.1", answer("200 OK", "")}));
  with(2, "farewell-unanswered", std::string(kOriginMark));
  with(2, "farewell-garbage", joined({kOriginMark, "HTTP/1.1 2x0 ?\r\n\r\n"}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 512 * 1024) return -1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (bytes.empty()) return -1;
      upload(static_cast<std::uint8_t>(bytes[0]), bytes.substr(1));
      break;
    case 1: icon(bytes); break;
    case 2: farewell(bytes); break;
  }
  return 0;
}
