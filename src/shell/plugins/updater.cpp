/*
 * Checks for a newer release, downloads its package, verifies the signature and puts the package
 * in place of the installed program. A page drives it through plug-in commands that read their
 * arguments at once and then do the slow work on the blocking pool, sharing one state object.
 * Checked releases and downloaded packages wait in the resource table, and the page passes their
 * ids from one command to the next: a check comes first, then a download, then an install, or both
 * of the last two in one command. The `updater` functions further down hold the rules for
 * versions, answers, signatures and file replacement.
 */
#include "shell/plugins/updater.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/net/service_origin.hpp"
#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "core/proc/fd.hpp"
#include "core/runtime/runtime.hpp"
#include "core/text/base64.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/plugins/resources.hpp"
#include "core/net/http_client.hpp"

// Build settings: the update endpoint and the public half of the maker's update-signing key.
#ifndef PELLMORA_UPDATER_ENDPOINT
#define PELLMORA_UPDATER_ENDPOINT "https://api.pellmora.app/api/desktop/update/{{target}}-{{arch}}/{{current_version}}"
#endif
#ifndef PELLMORA_UPDATER_PUBKEY
// This is base64 of a whole two-line key file, not of the bare key: verify_signature decodes it
// once to get the lines and then decodes the second line again. A replacement has to keep both
// layers.
#define PELLMORA_UPDATER_PUBKEY                                                                      \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEM1NjhBNDRBNEE3MkZEM0EKUldRNi9YSktTcVJveGM3" \
  "KytXS3RvU3Z4a2pXRGhPRzF6czdUZnd4N3FRYkhIMnRSNllucys1NDQK"
#endif
#ifndef PELLMORA_VERSION
// Used when the build sets no version. As 0.0.0 sorts below every other plain x.y.z, such a build
// is offered whatever release the endpoint names.
#define PELLMORA_VERSION "0.0.0"
#endif

namespace pm::shell {

using text::base64_decode;

namespace {

constexpr std::string_view kLogTarget = "app_lib::updater";

// The name fills `{{arch}}` in the endpoint and is the second half of the key that read_release
// looks up under `platforms`, so the spelling has to match what the update service uses.
constexpr std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

// The search resumes after the inserted text, so a value that itself contains `from` is not
// expanded again. `from` must not be empty, since an empty pattern matches at every position and
// the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The lines are views into `text`, which must outlive them. Trailing blanks and carriage returns
// are cut and blank lines dropped, so "a\r\n\nb\n" gives just "a" and "b". verify_signature relies
// on this when it asks for exactly two or four lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Without a newline `nl` is npos, and substr then takes the whole rest as the last line.
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Takes the raw key, signature and message bytes. Every failure, from a key of the wrong length to
// a wrong signature, gives plain false, so callers supply the explanation.
bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(public_key.data()),
                                              public_key.size());
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // No digest is named because Ed25519 does its own hashing and OpenSSL requires null here.
  // EVP_DigestVerify also has negative error results, hence the comparison with 1 instead of a
  // truth test.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // Both free functions accept null, so this also covers a context that could not be created.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// Gives the 64 raw digest bytes, not hex text, or none when OpenSSL fails. verify_signature needs
// them raw because they become the signed message.
std::optional<std::string> blake2b512(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// ---- a downloaded package: a file, never the process's memory ----

// An unnamed file (nobody else can open it; it is gone with its descriptor) holding the bytes
// received so far.
struct PackageFile {
  proc::Fd fd;
  // Grows with each successful write and is later used as the mapping length, so it has to equal
  // the bytes really in the file.
  std::uint64_t size = 0;

  // Loops because write may take only part of the data; `size` counts what was really written.
  // False means a failed write, and the bytes written before it stay in the file, so the caller
  // must then give the package up.
  bool append(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
      size += static_cast<std::uint64_t>(n);
    }
    return true;
  }
};

// In the folder of the program it will replace when possible (a disk, where /tmp may be
// memory), else in the temporary folder.
Result<std::shared_ptr<PackageFile>> open_package_file(const UpdaterConfig& config) {
  // Tried in order: the program's own folder, then the temporary folder. A folder that cannot take
  // the file, for instance one the user may not write to, is passed over; only when none works
  // does the call fail.
  std::vector<std::filesystem::path> folders;
  const auto target = config.install_path ? config.install_path : updater::default_install_path();
  if (target && target->has_parent_path()) folders.push_back(target->parent_path());
  std::error_code ec;
  if (auto tmp = std::filesystem::temp_directory_path(ec); !ec) folders.push_back(tmp);
  for (const auto& folder : folders) {
    // O_TMPFILE creates a file that never has a name, but not every file system supports it. The
    // fallback makes a named file and unlinks it at once, which ends in the same state: the data
    // lives as long as the descriptor.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::string name = (folder / ".pellmora-update-XXXXXX").string();
      // mkostemp writes the chosen name over the X characters, so it needs the string's own
      // writable buffer, and `name` then holds the path to unlink.
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd >= 0) {
      auto file = std::make_shared<PackageFile>();
      file->fd = proc::Fd(fd);
      return file;
    }
  }
  return fail("no folder to receive the update package in");
}

// A package file mapped for reading.
class PackageView {
 public:
  // Maps the file at the size reached so far, so build it only after the last append. Views from
  // bytes() end with this object. A failed mapping throws, which answer_later turns into an error
  // answer.
  explicit PackageView(const PackageFile& file) : size_(static_cast<std::size_t>(file.size)) {
    // mmap refuses a length of zero, so an empty file gets no mapping and bytes() gives an empty
    // view.
    if (size_ == 0) return;
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd.get(), 0);
    if (at == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "reading the update package");
    data_ = at;
  }
  ~PackageView() {
    if (data_) ::munmap(data_, size_);
  }
  PackageView(const PackageView&) = delete;
  PackageView& operator=(const PackageView&) = delete;
  std::string_view bytes() const { return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view(); }

 private:
  void* data_ = nullptr;
  std::size_t size_;
};

// ---- the plug-in's state: checked updates and downloaded packages, by resource id ----

struct UpdaterState {
  UpdaterConfig config;
  std::shared_ptr<ResourceTable> resources;

  // Stores the release and gives back the id that the page later sends as `rid` or `updateRid`.
  std::uint32_t add_update(updater::Release release) {
    return resources->add(std::make_shared<updater::Release>(std::move(release)));
  }
  std::uint32_t add_package(std::shared_ptr<const PackageFile> file) {
    return resources->add(std::make_shared<Package>(Package{std::move(file)}));
  }
  // Gives a copy, so a running download or install keeps its release even when the page closes the
  // resource meanwhile. None when the table has no release under the id.
  std::optional<updater::Release> update(std::uint32_t rid) {
    auto r = resources->get<updater::Release>(rid);
    if (!r) return std::nullopt;
    return *r;
  }
  // The shared pointer keeps the file's descriptor open while an install reads it, even if the id
  // is closed in between.
  std::shared_ptr<const PackageFile> package(std::uint32_t rid) {
    auto p = resources->get<Package>(rid);
    return p ? p->file : nullptr;
  }
  void drop_package(std::uint32_t rid) { resources->close(rid); }

  struct Package {
    std::shared_ptr<const PackageFile> file;
  };
};

// ---- arguments ----

class ArgsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Typed reading of one call's arguments. A missing or wrong value throws ArgsError with a text
// naming the key and the command; the command handlers catch it and answer with that text.
struct Args {
  std::string command;
  // Points into the invocation's payload and is not owned, so the handlers copy all values out
  // before the work moves to another thread. Null when the payload is not JSON.
  const json::Value* object = nullptr;

  // An explicit null counts as absent, so a page may send `timeout: null` to mean that none is
  // set.
  const json::Value* find(std::string_view key) const {
    if (!object || !object->is_object()) return nullptr;
    auto it = object->find(key);
    return it == object->end() || it->is_null() ? nullptr : &*it;
  }
  [[noreturn]] void bad(std::string_view key, std::string_view reason) const {
    throw ArgsError(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
  }
  std::uint32_t rid(std::string_view key) const {
    const auto* v = find(key);
    if (!v) bad(key, fmt::format("command {} missing required key {}", command, key));
    // The range is checked on a 64-bit value first, because reading straight into 32 bits would
    // turn 4294967297 into id 1.
    if (!v->is_number_integer() || v->get<std::int64_t>() < 0 || v->get<std::int64_t>() > UINT32_MAX)
      bad(key, fmt::format("invalid value: {}, expected u32", v->dump()));
    return v->get<std::uint32_t>();
  }
  // Reads the id out of the channel text, so `__CHANNEL__:7` gives 7. A value that is not a string
  // is dumped to text, which lets the error below show what was sent.
  std::uint32_t channel(std::string_view key) const {
    const auto* v = find(key);
    if (!v) bad(key, fmt::format("command {} missing required key {}", command, key));
    const std::string text = v->is_string() ? v->get<std::string>() : v->dump();
    std::uint32_t id = 0;
    if (std::string_view(text).starts_with(contract::kChannelArgPrefix)) {
      const char* first = text.data() + contract::kChannelArgPrefix.size();
      const char* last = text.data() + text.size();
      // The whole rest must be a number: "7x" stops before `last`, an empty rest has no digits,
      // and an id beyond 32 bits sets `ec`. All three fall through to the error.
      auto [ptr, ec] = std::from_chars(first, last, id);
      if (ec == std::errc() && ptr == last && first != last) return id;
    }
    throw ArgsError(fmt::format("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format", text));
  }
  // Request headers given as [[name, value], …] or {name: value}.
  std::vector<http::Header> headers() const {
    // The list form keeps order and repeated names, which an object cannot express. One bad entry
    // refuses the whole call, so no request goes out with part of the headers.
    std::vector<http::Header> out;
    const auto* v = find("headers");
    if (!v) return out;
    auto add = [&](const json::Value& name, const json::Value& value) {
      if (!name.is_string() || !value.is_string()) bad("headers", "expected text header names and values");
      out.push_back({name.get<std::string>(), value.get<std::string>()});
    };
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) add(json::Value(it.key()), it.value());
    } else if (v->is_array()) {
      for (const auto& pair : *v) {
        if (!pair.is_array() || pair.size() != 2) bad("headers", "expected [name, value] pairs");
        add(pair[0], pair[1]);
      }
    } else {
      bad("headers", "expected a list of [name, value] pairs");
    }
    // Names and values come from the page, so they are checked here, before anything is sent, and
    // the error can name the offending header.
    for (const auto& h : out)
      if (!http::is_valid_header_name(h.name) || !http::is_valid_header_value(h.value))
        bad("headers", fmt::format("invalid header {}", h.name));
    return out;
  }
  // None leaves the choice to the command: a check falls back to the configured `check_timeout`, a
  // download to 0 ms next to its separate stall limit.
  std::optional<std::chrono::milliseconds> timeout() const {
    const auto* v = find("timeout");
    if (!v) return std::nullopt;
    if (!v->is_number_integer() || v->get<std::int64_t>() < 0) bad("timeout", "expected a number of milliseconds");
    return std::chrono::milliseconds(v->get<std::int64_t>());
  }
};

Args args_of(const Invocation& inv, std::string_view command) {
  Args args{std::string(command), nullptr};
  if (const auto* v = std::get_if<json::Value>(&inv.payload)) args.object = v;
  return args;
}

// ---- the steps ----

Result<std::optional<updater::Release>> check(const UpdaterConfig& config, const std::vector<http::Header>& headers,
                                              std::chrono::milliseconds timeout) {
  // All endpoints are expanded and checked before the first request, so a single refused address
  // fails the check without contacting any server.
  std::vector<std::string> urls;
  for (const auto& endpoint : config.endpoints) {
    std::string url = updater::expand_endpoint(endpoint, config);
    if (!http::check_url(url)) return fail(std::string(updater::kInsecureEndpoint));
    urls.push_back(std::move(url));
  }
  // Holds the most recent failure text for the final answer. A bad status is only logged and
  // leaves it alone, so if every endpoint merely answers, say, 500, the result is kNoValidRelease.
  std::optional<std::string> last_error;
  for (const auto& url : urls) {
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    // The page's headers follow the built-in Accept header and do not remove it.
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    request.timeout = timeout;
    // 4u << 20 is 4194304 bytes, or 4 MiB, ample for a JSON answer while bounding what is held in
    // memory.
    request.max_body_bytes = 4u << 20;
    auto response = http::perform(request);
    if (!response) {
      log::warn(kLogTarget, "⚠️ update check failed: {}", response.error());
      last_error = response.error();
      continue;
    }
    // 204 means that there is no update. It is a full answer, so the remaining endpoints are not
    // asked.
    if (response->status == 204) return std::optional<updater::Release>();
    if (response->status < 200 || response->status >= 300) {
      log::warn(kLogTarget, "⚠️ update endpoint {} answered status {}", http::loggable_url(url), response->status);
      continue;
    }
    std::string parse_error;
    auto answer = json::try_parse(response->body, &parse_error);
    if (!answer) {
      last_error = parse_error;
      continue;
    }
    auto release = updater::read_release(*answer, config);
    if (!release) {
      last_error = release.error();
      continue;
    }
    // The first readable answer decides, including one that read_release finds no newer than the
    // running version; that comes back as an empty optional.
    return release;
  }
  return fail(last_error.value_or(std::string(updater::kNoValidRelease)));
}

// Streams the package into a file: at most the announced length (or, without one, the largest
// package accepted), so a server that never stops sending costs a bounded file, not memory.
Result<std::shared_ptr<const PackageFile>> download(const UpdaterConfig& config, const updater::Release& release,
                                                    const std::vector<http::Header>& headers,
                                                    std::optional<std::chrono::milliseconds> timeout,
                                                    contract::ChannelSender* channel) {
  // Opened before the request, so a machine with nowhere to put the package fails without any
  // transfer.
  auto file = open_package_file(config);
  if (!file) return fail(file.error());
  std::shared_ptr<PackageFile> package = std::move(file.value());
  auto send = [&](json::Value message) {
    if (channel) channel->send(std::move(message));
  };
  long status = 0;
  // Starts at the configured limit and can only shrink, to the announced length, when that is
  // smaller.
  std::uint64_t cap = config.max_package_bytes;
  std::optional<std::uint64_t> announced;
  bool over = false, unwritable = false;
  http::Request request;
  request.url = release.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  request.timeout = timeout.value_or(std::chrono::milliseconds(0));
  request.stall_timeout = config.download_stall_timeout;
  request.max_body_bytes = config.max_package_bytes;
  request.follow_redirects = true;
  // The status is kept here because the chunk handler and the checks after the request both need
  // it. Outside 200 to 299 no Started event is sent, so the page does not see an error page as a
  // download.
  request.on_start = [&](long s, std::optional<std::uint64_t> length) {
    status = s;
    if (s < 200 || s >= 300) return;
    announced = length;
    if (length) cap = std::min(cap, *length);
    send({{"event", "Started"}, {"data", {{"contentLength", length ? json::Value(*length) : json::Value(nullptr)}}}});
  };
  request.on_chunk = [&](std::string_view chunk) {
    if (status < 200 || status >= 300) return false;
    // Compares with the room left instead of adding sizes. As only fitting chunks are appended,
    // `size` stays within `cap` and the subtraction cannot wrap. With a cap of 1000 and 900 bytes
    // stored, a chunk of 100 passes and one of 101 stops the transfer.
    if (chunk.size() > cap - package->size) {
      over = true;
      return false;
    }
    if (!package->append(chunk)) {
      unwritable = true;
      return false;
    }
    send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    return true;
  };
  auto response = http::perform(request);
  // Status and flags are looked at before `response`, because they hold the real reason for a
  // transfer that the chunk handler stopped itself; the client's error would say less.
  if (status != 0 && (status < 200 || status >= 300))
    return fail(fmt::format("Download request failed with status: {}", status));
  if (over) {
    log::warn(kLogTarget, "⚠️ update download cut: more bytes than {}", cap);
    // Tells a server that sent more than it announced from a package beyond the configured limit.
    // An announced length at or above the limit is reported as the latter.
    return fail(announced && *announced < config.max_package_bytes
                    ? fmt::format("The update package is longer than its announced {} bytes", *announced)
                    : fmt::format("The update package is larger than the limit of {} bytes", config.max_package_bytes));
  }
  if (unwritable) return fail("the update package could not be written to disk");
  if (!response) {
    log::warn(kLogTarget, "⚠️ update download failed: {}", response.error());
    // The client's size errors are recognised by their wording. If those texts change in the HTTP
    // client, change them here too, or the page gets the raw message instead of this one.
    return fail(response.error().find("more than the limit of") != std::string::npos ||
                        response.error().find("response body larger than") != std::string::npos
                    ? fmt::format("The update package is larger than the limit of {} bytes", config.max_package_bytes)
                    : response.error());
  }
  // Marks the end of the transfer, not a verified package: the signature check comes next and can
  // still make the command fail.
  send({{"event", "Finished"}});
  {
    // The package gets its resource id only after this check, so an altered or cut-short file is
    // dropped here. The block ends the mapping before the file is handed on.
    const PackageView view(*package);
    if (auto verified = updater::verify_signature(config.pubkey, release.signature, view.bytes()); !verified)
      return fail(verified.error());
  }
  return std::shared_ptr<const PackageFile>(std::move(package));
}

// Verifies again although download already did: the page sends the release id and the package id
// separately and could pair the package of one release with another. The bytes verified and the
// bytes written come from the same mapping.
Result<void> install(const UpdaterConfig& config, const updater::Release& release, const PackageFile& file) {
  const PackageView view(file);
  const std::string_view package = view.bytes();
  if (auto verified = updater::verify_signature(config.pubkey, release.signature, package); !verified)
    return fail(verified.error());
  const auto target = config.install_path ? config.install_path : updater::default_install_path();
  if (!target) return fail("this installation cannot be updated in place: the running program's file is unknown");
  auto installed = updater::install_executable(*target, package);
  if (installed) log::info(kLogTarget, "✅ update {} installed into {}", release.version, target->string());
  return installed;
}

// Runs `work` on the blocking pool and answers its result (or the text of what it threw).
template <class F>
void answer_later(const Invocation& inv, F work) {
  // A copy stays outside the task, so the call can still be answered when the pool refuses to take
  // the task.
  Responder responder = inv.responder;
  // `mutable` lets the task call a `work` whose call operator is not const.
  auto task = [responder, work = std::move(work)]() mutable {
    try {
      responder.respond(work());
    } catch (const std::exception& e) {
      responder.respond(Answer::error(e.what()));
    }
  };
  try {
    (void)runtime::runtime().spawn_blocking(std::move(task));
  } catch (const std::exception& e) {
    responder.respond(Answer::error(e.what()));
  }
}

// Prefers the app carried by the call, else asks the registered App for a handle to itself. The
// result is null when that App is no longer owned by any shared pointer.
AppHandle handle_of(const Invocation& inv, App& app) {
  if (inv.app) return inv.app;
  return app.weak_from_this().lock();
}

}  // namespace

// Takes the endpoint, key and version from the build settings. An origin override replaces the
// endpoint list instead of adding to it, so the two are never mixed in one check.
UpdaterConfig default_updater_config() {
  UpdaterConfig config;
  config.endpoints = {PELLMORA_UPDATER_ENDPOINT};
  // outside release, a development service given at start answers the updates too
  if (const auto origin = net::service_origin_override())
    config.endpoints = {*origin + "/api/desktop/update/{{target}}-{{arch}}/{{current_version}}"};
  config.pubkey = PELLMORA_UPDATER_PUBKEY;
  config.arch = std::string(build_arch());
  config.current_version = PELLMORA_VERSION;
  return config;
}

// Fills in only an empty architecture or version and keeps the other settings as given. The
// commands hold the state by shared pointer but the app by reference, so `app` must outlive the
// registered commands.
void register_updater_plugin(PluginRegistry& registry, App& app, UpdaterConfig config) {
  if (config.arch.empty()) config.arch = std::string(build_arch());
  if (config.current_version.empty()) config.current_version = PELLMORA_VERSION;
  auto state = std::make_shared<UpdaterState>();
  state->config = std::move(config);
  state->resources = resources_of(app);

  Plugin plugin;
  plugin.name = "updater";

  plugin.commands.emplace("check", [state](Invocation inv) {
    std::vector<http::Header> headers;
    std::chrono::milliseconds timeout = state->config.check_timeout;
    // Arguments are read before the work is queued, so a malformed call is answered at once and
    // `inv` is not needed on the other thread.
    try {
      const Args args = args_of(inv, "check");
      headers = args.headers();
      timeout = args.timeout().value_or(timeout);
    } catch (const ArgsError& e) {
      inv.responder.respond(Answer::error(e.what()));
      return;
    }
    answer_later(inv, [state, headers, timeout]() -> Answer {
      auto release = check(state->config, headers, timeout);
      if (!release) return Answer::error(release.error());
      // A null answer tells the page that it is up to date; failures go out as errors, so the two
      // cannot be confused.
      if (!release->has_value()) return Answer::success(nullptr);
      const updater::Release& r = **release;
      json::Value answer = json::Value::object();
      // Only the id ties later commands to this release. The address and the signature are taken
      // from the stored copy, not from what the page sends back.
      answer["rid"] = state->add_update(r);
      answer["currentVersion"] = state->config.current_version;
      answer["version"] = r.version;
      answer["date"] = r.pub_date ? json::Value(*r.pub_date) : json::Value(nullptr);
      answer["body"] = r.notes ? json::Value(*r.notes) : json::Value(nullptr);
      answer["rawJson"] = r.raw;
      return Answer::success(answer);
    });
  });

  // Builds both download commands, which differ in their name for error texts and in whether the
  // package is installed or stored at the end.
  auto download_command = [state, &app](std::string_view name, bool then_install) {
    return [state, &app, name = std::string(name), then_install](Invocation inv) {
      std::uint32_t rid = 0, channel_id = 0;
      std::vector<http::Header> headers;
      std::optional<std::chrono::milliseconds> timeout;
      try {
        const Args args = args_of(inv, name);
        channel_id = args.channel("onEvent");
        rid = args.rid("rid");
        headers = args.headers();
        timeout = args.timeout();
      } catch (const ArgsError& e) {
        inv.responder.respond(Answer::error(e.what()));
        return;
      }
      // Taken before queueing and held by the task, so the app behind the channel stays alive
      // until the download ends.
      AppHandle handle = handle_of(inv, app);
      answer_later(inv, [state, handle, rid, channel_id, headers, timeout, then_install]() -> Answer {
        auto release = state->update(rid);
        std::optional<contract::ChannelSender> channel;
        // Without an app there is no channel; the download still runs, only without progress
        // events.
        if (handle) channel.emplace(handle, channel_id);
        // The page releases the channel on its end mark: it is sent on every way out.
        struct EndMark {
          // Refers to the variable above and is destroyed before it, so the channel still exists
          // when the mark is sent. That happens while the work function is being left, on a return
          // or an exception, and so before the command itself is answered.
          std::optional<contract::ChannelSender>& channel;
          ~EndMark() {
            if (channel) channel->end();
          }
        } end_mark{channel};
        auto finish = [](Answer answer) { return answer; };
        if (!release) return finish(Answer::error(fmt::format("resource id {} is invalid", rid)));
        auto bytes = download(state->config, *release, headers, timeout, channel ? &*channel : nullptr);
        if (!bytes) return finish(Answer::error(bytes.error()));
        // The package stays in the table under the returned id until an install succeeds or the
        // resource is closed.
        if (!then_install) return finish(Answer::success(state->add_package(std::move(bytes.value()))));
        // Here the package never enters the table; its file goes away when the last pointer to it
        // does, whatever the outcome.
        auto installed = install(state->config, *release, *bytes.value());
        if (!installed) return finish(Answer::error(installed.error()));
        return finish(Answer::success(nullptr));
      });
    };
  };
  plugin.commands.emplace("download", download_command("download", false));
  plugin.commands.emplace("download_and_install", download_command("download_and_install", true));

  plugin.commands.emplace("install", [state](Invocation inv) {
    std::uint32_t update_rid = 0;
    std::optional<std::uint32_t> bytes_rid;
    try {
      const Args args = args_of(inv, "install");
      update_rid = args.rid("updateRid");
      // `bytesRid` is optional while parsing so that leaving it out gets the more telling
      // kInstallBeforeDownload message instead of a missing-key error.
      if (args.find("bytesRid")) bytes_rid = args.rid("bytesRid");
    } catch (const ArgsError& e) {
      inv.responder.respond(Answer::error(e.what()));
      return;
    }
    answer_later(inv, [state, update_rid, bytes_rid]() -> Answer {
      auto release = state->update(update_rid);
      if (!release) return Answer::error(fmt::format("resource id {} is invalid", update_rid));
      // An unknown package id also gives null and therefore the same answer as a missing one.
      auto package = bytes_rid ? state->package(*bytes_rid) : nullptr;
      if (!package) return Answer::error(std::string(updater::kInstallBeforeDownload));
      auto installed = install(state->config, *release, *package);
      if (!installed) return Answer::error(installed.error());
      // Dropped only after success, so a failed install can be tried again without another
      // download.
      state->drop_package(*bytes_rid);
      return Answer::success(nullptr);
    });
  });

  registry.add(std::move(plugin));
}

namespace updater {

// Turns `{{target}}-{{arch}}/{{current_version}}` with linux, x86_64 and 1.2.0 into
// `linux-x86_64/1.2.0`. Unknown placeholders stay as they are.
std::string expand_endpoint(std::string_view endpoint, const UpdaterConfig& config) {
  std::string url(endpoint);
  const std::pair<std::string_view, const std::string*> names[] = {
      {"target", &config.target},
      {"arch", &config.arch},
      {"current_version", &config.current_version},
      {"bundle_type", &config.bundle_type},
  };
  for (const auto& [name, value] : names) {
    // In a format string a doubled brace stands for one, so this pattern yields `{{target}}`. The
    // next two cover an endpoint whose braces were already percent-encoded, with upper or lower
    // case hex digits.
    replace_all(url, fmt::format("{{{{{}}}}}", name), *value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), *value);
    replace_all(url, fmt::format("%7b%7b{}%7d%7d", name), *value);
  }
  return url;
}

// Accepts x.y.z with an optional leading v, pre-release part and build part, and gives none for
// anything else. "v1.4.0-rc.2+77" becomes 1.4.0 with the identifiers "rc" and "2".
std::optional<Version> Version::parse(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // The build part is cut first because it may contain a dash, which would otherwise be taken for
  // the start of a pre-release. It is not stored, so 1.4.0+1 and 1.4.0+2 compare as equal.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    if (build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre_text;
  bool has_pre = false;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
    if (pre_text.empty()) return std::nullopt;
  }
  auto number = [](std::string_view part, unsigned long long& out) {
    // Refuses empty parts and leading zeros, so "1.02.0" is no version, while a lone "0" is fine.
    // A number too large for the type is refused through `ec`.
    if (part.empty() || (part.size() > 1 && part.front() == '0')) return false;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc() && ptr == part.data() + part.size();
  };
  Version v;
  unsigned long long* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    if (!number(text.substr(0, dot), *fields[i])) return std::nullopt;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  while (has_pre) {
    const auto dot = pre_text.find('.');
    const auto id = pre_text.substr(0, dot);
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char ch) {
          return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-';
        }))
      return std::nullopt;
    v.pre.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre_text.remove_prefix(dot + 1);
  }
  return v;
}

// Gives -1, 0 or 1 in semantic-version order; read_release offers a release only when this is
// above 0 against the running version.
int compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // With equal numbers a version without a pre-release part is the higher one, so 1.4.0-rc.2 is
  // followed by 1.4.0.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  auto numeric = [](const std::string& s) { return std::all_of(s.begin(), s.end(), ::isdigit); };
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    const bool nx = numeric(x), ny = numeric(y);
    if (nx && ny) {
      // Compares digit strings by length and then by text, so no conversion can overflow: "9"
      // sorts before "10" because it is shorter.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (nx != ny) {
      // A numeric identifier sorts below one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
      return nx ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the longer list wins: rc.1 comes after rc.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

// Checks the layout and the range of each field without building a date. "2024-05-01T10:20:30Z"
// passes, as does the same text ending in ".25+02:00"; without a zone it fails.
bool is_rfc3339(std::string_view t) {
  auto digits = [&](std::size_t at, std::size_t n, int lo, int hi) {
    if (at + n > t.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      v = v * 10 + (t[i] - '0');
    }
    return v >= lo && v <= hi;
  };
  // 20 characters is the shortest full form, with a one-letter zone. Testing this first lets the
  // fixed positions below be read without further length checks.
  if (t.size() < 20 || !digits(0, 4, 0, 9999) || t[4] != '-' || !digits(5, 2, 1, 12) || t[7] != '-' ||
      !digits(8, 2, 1, 31))
    return false;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  // Seconds go up to 60 because the format allows leap seconds.
  if (!digits(11, 2, 0, 23) || t[13] != ':' || !digits(14, 2, 0, 59) || t[16] != ':' || !digits(17, 2, 0, 60))
    return false;
  // Position 19 is the first after the seconds; a fraction, if there is one, moves it on to the
  // zone.
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    const std::size_t start = ++at;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at;
    if (at == start) return false;
  }
  if (at == t.size() - 1 && (t[at] == 'Z' || t[at] == 'z')) return true;
  return at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && digits(at + 1, 2, 0, 23) && t[at + 3] == ':' &&
         digits(at + 4, 2, 0, 59);
}

// Has three results: an error for an unusable answer, an empty optional when the release is not
// newer, and the filled release otherwise. It reads two layouts: `url` and `signature` at the top
// level, or one entry per platform under `platforms`.
Result<std::optional<Release>> read_release(const json::Value& answer, const UpdaterConfig& config) {
  if (!answer.is_object()) return fail("invalid type: the updater response is not a JSON object");
  auto text = [&](const json::Value& object, std::string_view key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // An empty address or signature is as good as none: an update offered with it could never be
  // installed.
  auto given = [&](const json::Value& object, std::string_view key) -> std::optional<std::string> {
    auto value = text(object, key);
    return value && !value->empty() ? value : std::nullopt;
  };
  Release release;
  release.raw = answer;
  const auto version_text = text(answer, "version");
  if (!version_text) return fail("missing field `version`");
  const auto version = Version::parse(*version_text);
  if (!version) return fail(fmt::format("invalid value for `version`: {}", *version_text));
  release.version = *version_text;
  // Only the leading letter goes, so "v1.4.0" is shown as "1.4.0"; a pre-release or build part
  // stays in the text.
  if (release.version.starts_with('v') || release.version.starts_with('V')) release.version.erase(0, 1);
  release.notes = text(answer, "notes");
  // A missing or null date is accepted, but one that is present and malformed fails the whole
  // answer.
  if (auto it = answer.find("pub_date"); it != answer.end() && !it->is_null()) {
    const std::string date = it->is_string() ? it->get<std::string>() : it->dump();
    if (!it->is_string() || !is_rfc3339(date)) return fail(fmt::format("invalid value for `pub_date`: {}", date));
    release.pub_date = date;
  }

  const json::Value* entry = &answer;
  const std::string platform = config.target + "-" + config.arch;
  const auto platforms = answer.find("platforms");
  const bool has_platforms = platforms != answer.end() && platforms->is_object();
  // The flat layout must be complete even when the release turns out not to be newer. For the
  // other layout the entry is looked up only after the version test, so an up-to-date installation
  // does not fail because its platform is not listed.
  if (!has_platforms) {
    if (!given(answer, "url")) return fail("the `url` field was not set on the updater response");
    if (!given(answer, "signature")) return fail("the `signature` field was not set on the updater response");
  }
  const auto current = Version::parse(config.current_version);
  // Equal and older versions both end here, which rules out a downgrade through this answer. If
  // the running version cannot be parsed there is nothing to compare with, and the release is
  // offered.
  if (current && compare(*version, *current) <= 0) return std::optional<Release>();
  if (has_platforms) {
    auto it = platforms->find(platform);
    if (it == platforms->end() || !it->is_object())
      return fail(fmt::format("the platform `{}` was not found in the response `platforms` object", platform));
    entry = &*it;
  }
  const auto url = given(*entry, "url");
  if (!url) return fail("the `url` field was not set on the updater response");
  const auto signature = given(*entry, "signature");
  if (!signature) return fail("the `signature` field was not set on the updater response");
  release.url = *url;
  release.signature = *signature;
  return std::optional<Release>(std::move(release));
}

// Checks a minisign signature over `data` with two Ed25519 verifications: one for the package, one
// binding the trusted comment to that signature. Both must pass. Key and signature arrive as
// base64 of the whole file, with further base64 in their lines.
Result<void> verify_signature(std::string_view pubkey_base64, std::string_view signature_base64,
                              std::string_view data) {
  constexpr std::string_view kUntrusted = "untrusted comment:";
  constexpr std::string_view kTrusted = "trusted comment: ";

  // Public key: comment line, then base64 of "Ed" + key id (8) + Ed25519 key (32).
  const auto key_file = base64_decode(pubkey_base64);
  // The lines are views into `key_file`, which therefore stays a named variable to the end of the
  // function; the same goes for `sig_file` below.
  const auto key_lines = key_file ? split_lines(*key_file) : std::vector<std::string_view>{};
  const auto key = key_lines.size() == 2 && key_lines[0].starts_with(kUntrusted) ? base64_decode(key_lines[1])
                                                                                  : std::nullopt;
  // 42 is 2 + 8 + 32, which makes the fixed offsets below valid. The signature's 74 is 2 + 8 + 64
  // in the same way.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed")
    return fail("the updater public key is not a valid minisign public key");
  const std::string_view key_id = std::string_view(*key).substr(2, 8);
  const std::string_view public_key = std::string_view(*key).substr(10, 32);

  // Signature: comment, base64 of algorithm (2) + key id (8) + signature (64), trusted comment,
  // base64 of the global signature (64) over signature + trusted comment.
  const auto sig_file = base64_decode(signature_base64);
  const auto lines = sig_file ? split_lines(*sig_file) : std::vector<std::string_view>{};
  const auto sig = lines.size() == 4 && lines[0].starts_with(kUntrusted) ? base64_decode(lines[1]) : std::nullopt;
  const auto global = lines.size() == 4 && lines[2].starts_with(kTrusted) ? base64_decode(lines[3]) : std::nullopt;
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return fail("the update signature is not a valid minisign signature");
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("the update signature uses an unsupported algorithm");
  // The key id is no proof by itself; comparing it first gives a clearer message than a failed
  // verification when the key does not belong to the signature.
  if (std::string_view(*sig).substr(2, 8) != key_id)
    return fail("the update was signed with another key than the configured public key");
  const std::string_view signature = std::string_view(*sig).substr(10, 64);

  std::optional<std::string> hashed;
  // "ED" signs the BLAKE2b-512 digest of the package and "Ed" the package bytes themselves, so the
  // message passed on depends on this tag.
  if (algorithm == "ED") {
    hashed = blake2b512(data);
    if (!hashed) return fail("the update signature could not be checked");
  }
  if (!ed25519_verify(public_key, signature, hashed ? std::string_view(*hashed) : data))
    return fail("the update signature does not match the downloaded package");
  // The second signature covers the 64 signature bytes followed by the comment text without its
  // prefix. Moving a trusted comment over from another signature therefore fails.
  const std::string trusted = std::string(signature) + std::string(lines[2].substr(kTrusted.size()));
  if (!ed25519_verify(public_key, *global, trusted))
    return fail("the trusted comment of the update signature does not verify");
  return {};
}

// Replaces `target` by renaming a finished file over it, so a start at any moment finds either the
// old program or the new one. The running process keeps its old file. It does not check the
// signature; install does that before calling.
Result<void> install_executable(const std::filesystem::path& target, std::string_view package) {
  if (!package.starts_with("\x7f" "ELF")) return fail("the update package is not a Linux executable");
  struct stat st {};
  // The old file must exist, as its permission bits are reused for the new one.
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(fmt::format("this installation cannot be updated in place: {} is not a regular file", target.string()));
  // Staged in the target's own folder because a rename cannot cross file systems. For a program
  // named `pellmora` the name is `.pellmora.pellmora-update`.
  const auto staged = target.parent_path() / ("." + target.filename().string() + ".pellmora-update");
  try {
    fs::write_file_atomically(staged, package);
    // The mode is set before the rename, so the program never appears under its real name without
    // its execute permission.
    if (::chmod(staged.c_str(), st.st_mode & 07777) != 0)
      throw std::system_error(errno, std::generic_category(), "chmod " + staged.string());
    std::filesystem::rename(staged, target);
  } catch (const std::exception& e) {
    std::error_code ignored;
    // Clears the staged file after a failure; the error from this clean-up is dropped so that the
    // first one is reported.
    std::filesystem::remove(staged, ignored);
    return fail(fmt::format("could not replace {}: {}", target.string(), e.what()));
  }
  // The rename itself reaches the disk with the folder.
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // A failure here is not reported, since the program has already been replaced by then.
  if (int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return {};
}

// Inside an AppImage the running executable lies in a temporary mount, so the image file named by
// APPIMAGE is what has to be replaced. Otherwise the link in /proc names the program. None when
// that link cannot be read, which makes install refuse.
std::optional<std::filesystem::path> default_install_path() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return std::filesystem::path(appimage);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // Once replaced, the running image is shown as "<path> (deleted)"; the path is still ours.
  std::string text = exe.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return std::filesystem::path(text);
}

}  // namespace updater

}  // namespace pm::shell
