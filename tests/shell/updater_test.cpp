/*
 * Tests the updater in two layers: first its parsing, version, signature and install functions
 * called directly, then the plug-in driven by named commands through an App. The fixture points
 * the plug-in at an HTTP server on a loopback port and at a throwaway program file, and signs
 * packages with a key pair generated for the test. A typical case offers a package, starts the
 * plug-in, runs `check` to get a resource id, and passes that id on to the download and install
 * commands. Server threads and test code share state under mutexes, and progress messages are
 * collected through an event sink.
 */
#include "shell/plugins/updater.hpp"
#include "shell/plugins/resources.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/fs/fs.hpp"
#include "core/json/write.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"
#include "support/temp_dir.hpp"

namespace pm::shell {
namespace {

using namespace std::chrono_literals;
namespace up = updater;

// ---- a minisign key pair of the test's own ----

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
  // NUL, so the buffer needs that one extra byte. For 32 bytes it is 4 * 11 + 1 = 45.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL, so this trims it: 45 becomes 44, and empty input gives
  // an empty string.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Makes an Ed25519 key pair and writes public keys and signatures in the minisign text format. Key
// id and key are independent: two default-constructed objects share an id but hold different keys,
// which lets a test get past the id check and fail on the signature itself.
class MinisignKey {
 public:
  explicit MinisignKey(std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08") : key_id_(std::move(key_id)) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    unsigned char raw[32];
    std::size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &len);
    // The raw public key is kept as bytes because public_key() must put it directly after the
    // algorithm tag and key id.
    public_raw_.assign(reinterpret_cast<const char*>(raw), len);
  }
  ~MinisignKey() { EVP_PKEY_free(key_); }
  // The object owns key_ and frees it in the destructor, so a copy would free the same key twice.
  MinisignKey(const MinisignKey&) = delete;
  MinisignKey& operator=(const MinisignKey&) = delete;

  // Base64 of the two-line public-key file, as the configuration carries it.
  std::string public_key() const {
    // The inner blob is 2 tag bytes, 8 id bytes and 32 key bytes, 42 in all, which encode to 56
    // characters. The whole file text is then encoded a second time. The id in the comment line is
    // fixed text and does not follow key_id_.
    return base64("untrusted comment: minisign public key: 0807060504030201\n" + base64("Ed" + key_id_ + public_raw_) +
                  "\n");
  }

  // Base64 of the four-line signature file; `prehashed` signs BLAKE2b-512 of the data.
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string trusted_comment = "timestamp:1760000000\tfile:pellmora.AppImage") const {
    std::string message(data);
    // The tag must agree with what was signed: "ED" goes with the 64-byte digest, "Ed" with the
    // data itself. A verifier picks its method from that tag.
    if (prehashed) {
      unsigned char digest[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<const char*>(digest), n);
    }
    const std::string signature = raw_sign(message);
    // The second signature covers the 64 raw signature bytes followed by the trusted comment,
    // which ties the comment to this signature. The untrusted comment is covered by neither.
    const std::string global = raw_sign(signature + trusted_comment);
    return base64("untrusted comment: signature from the test key\n" +
                  base64(std::string(prehashed ? "ED" : "Ed") + key_id_ + signature) + "\ntrusted comment: " +
                  trusted_comment + "\n" + base64(global) + "\n");
  }

  // Signs the bytes as given, with no hashing or framing. It is public so that a test can assemble
  // a signature file whose parts do not belong together.
  std::string raw_sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the digest argument is null and the message goes
    // through the one-shot EVP_DigestSign instead of update calls.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char sig[64];
    // On input the length is the buffer's capacity; on return it is the number of bytes written,
    // which is what the string is built from.
    std::size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(sig), len);
  }
  const std::string& key_id() const { return key_id_; }

 private:
  std::string key_id_;
  EVP_PKEY* key_ = nullptr;
  std::string public_raw_;
};

// Builds a repeatable fake package: the four ELF magic bytes, then a filler pattern. Sizes below 4
// still give the 4 magic bytes. It is no runnable program, so tests may install it but not execute
// it.
std::string elf_package(std::size_t size) {
  // The literal is split because E is a hex digit: written as one piece, the escape would swallow
  // it and read \x7fE.
  std::string bytes = "\x7f" "ELF";
  bytes.reserve(size);
  // The byte depends on its position: at index 4 it is 524 & 0xFF = 12. Since 131 is odd, the
  // pattern runs through 256 different values before it repeats.
  for (std::size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>((i * 131) & 0xFF));
  return bytes;
}

// ---- pieces ----

TEST(UpdaterEndpoint, ReplacesPlaceholders) {
  UpdaterConfig config;
  config.target = "linux";
  config.arch = "x86_64";
  config.current_version = "1.70.0";
  // Placeholders are expected to work both with plain braces and with percent-encoded ones, and in
  // the query as well as in the path. An address without placeholders must come back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"https://api.example/api/desktop/update/{{target}}-{{arch}}/{{current_version}}",
       "https://api.example/api/desktop/update/linux-x86_64/1.70.0"},
      {"https://api.example/u/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://api.example/u/linux/x86_64/1.70.0"},
      {"https://api.example/{{bundle_type}}?v={{current_version}}", "https://api.example/appimage?v=1.70.0"},
      {"https://api.example/fixed", "https://api.example/fixed"},
  };
  for (const auto& [endpoint, expected] : cases) EXPECT_EQ(up::expand_endpoint(endpoint, config), expected);
}

TEST(UpdaterEndpoint, DefaultsOfThisBuild) {
  const UpdaterConfig config = default_updater_config();
  // An ASSERT rather than an EXPECT, because endpoints[0] is read below and must exist.
  ASSERT_EQ(config.endpoints.size(), 1u);
  EXPECT_EQ(config.target, "linux");
  // This equals the length MinisignKey::public_key() produces: a 57-byte comment line, 56
  // characters of key and a newline make 114 bytes, which encode to 152 characters.
  EXPECT_EQ(config.pubkey.size(), 152u);
  const std::string url = up::expand_endpoint(config.endpoints[0], config);
  // the maker's HTTPS origin, or the local web service of a development build
  EXPECT_TRUE(url.starts_with("https://") || url.starts_with("http://localhost:")) << url;
  EXPECT_TRUE(url.ends_with("/api/desktop/update/linux-" + config.arch + "/" + PELLMORA_VERSION)) << url;
}

TEST(UpdaterVersion, OrdersSemanticVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // The less obvious rules: numbers compare as numbers, so beta.2 is below beta.11; a pre-release
  // is below its release; a numeric identifier is below an alphabetic one; build metadata does not
  // count; a leading v is accepted.
  const Case cases[] = {
      {"1.70.0", "1.70.0", 0},     {"1.71.0", "1.70.0", 1},        {"1.70.0", "1.70.1", -1},
      {"2.0.0", "1.99.99", 1},     {"1.10.0", "1.9.0", 1},         {"1.70.0-beta.1", "1.70.0", -1},
      {"1.70.0-alpha", "1.70.0-beta", -1}, {"1.70.0-beta.2", "1.70.0-beta.11", -1},
      {"1.70.0-1", "1.70.0-alpha", -1},    {"1.70.0+build.5", "1.70.0", 0}, {"v1.71.0", "1.70.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = up::Version::parse(c.a), b = up::Version::parse(c.b);
    // Both parses must succeed before the values are dereferenced in the next line.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare(*a, *b), c.order);
  }
  // Rejected are too few or too many parts, a leading zero, a non-number, and empty identifiers
  // after the hyphen, between dots or after the plus sign.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3+"})
    EXPECT_FALSE(up::Version::parse(bad)) << bad;
}

TEST(UpdaterRelease, ReadsTheUpdateAnswer) {
  UpdaterConfig config;
  // Target and arch together form the key looked up in `platforms`, here linux-x86_64.
  config.target = "linux";
  config.arch = "x86_64";
  config.current_version = "1.70.0";
  struct Case {
    const char* name;
    const char* answer;
    std::string error;  // empty: success
    bool offered;
  };
  // There are three outcomes: an error, success with a release, and success without one. A version
  // that is not newer is the third kind even when its platform entry is absent, so 1.69.0 with
  // empty `platforms` must not be reported as an error.
  const Case cases[] = {
      {"platforms", R"({"version":"1.71.0","notes":"n","pub_date":"2026-03-01T12:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://x/p","signature":"s"}}})", "", true},
      {"top-level", R"({"version":"1.71.0","url":"https://x/p","signature":"s"})", "", true},
      {"not newer", R"({"version":"1.70.0","url":"https://x/p","signature":"s"})", "", false},
      {"older, platform absent", R"({"version":"1.69.0","platforms":{}})", "", false},
      {"no url", R"({"version":"1.71.0","signature":"s"})", "the `url` field was not set on the updater response", false},
      {"no signature", R"({"version":"1.71.0","url":"https://x/p"})",
       "the `signature` field was not set on the updater response", false},
      {"platform absent", R"({"version":"1.71.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the platform `linux-x86_64` was not found in the response `platforms` object", false},
      {"platform without signature", R"({"version":"1.71.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the `signature` field was not set on the updater response", false},
      // found by the fuzzer: an update whose signature (or address) is empty could never install
      {"platform with an empty signature",
       R"({"version":"v2.0.0-bSeta.1","pub_date":"2026-03-01T12:00:00.5+01:00","platforms":{"linux-x86_64":{"url":"https://x/y","signature":""}}})",
       "the `signature` field was not set on the updater response", false},
      {"empty url", R"({"version":"1.71.0","url":"","signature":"s"})", "the `url` field was not set on the updater response", false},
      {"bad date", R"({"version":"1.71.0","pub_date":"yesterday","url":"u","signature":"s"})",
       "invalid value for `pub_date`: yesterday", false},
      {"bad version", R"({"version":"one","url":"u","signature":"s"})", "invalid value for `version`: one", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto release = up::read_release(json::Value::parse(c.answer), config);
    if (!c.error.empty()) {
      ASSERT_FALSE(release.ok());
      EXPECT_EQ(release.error(), c.error);
      continue;
    }
    ASSERT_TRUE(release.ok()) << release.error();
    // The outer result says whether the answer could be read, the inner optional whether it holds
    // an update. Both have to be checked before the release is used.
    ASSERT_EQ(release->has_value(), c.offered);
    if (c.offered) {
      EXPECT_EQ((*release)->url, "https://x/p");
      EXPECT_EQ((*release)->signature, "s");
      EXPECT_EQ((*release)->version, "1.71.0");
    }
  }
}

TEST(UpdaterRelease, AcceptsRfc3339Dates) {
  // Fractions, numeric offsets and a space in place of the T are accepted. The rejected list
  // covers a missing time, a missing offset, month 13, hour 25, a one-digit offset hour and a dot
  // without digits.
  for (const char* ok : {"2026-03-01T12:00:00Z", "2026-03-01T12:00:00.123+02:00", "2026-03-01 12:00:00-05:30"})
    EXPECT_TRUE(up::is_rfc3339(ok)) << ok;
  for (const char* bad : {"2026-03-01", "2026-13-01T12:00:00Z", "2026-03-01T25:00:00Z", "2026-03-01T12:00:00",
                          "2026-03-01T12:00:00+2:00", "2026-03-01T12:00:00.Z"})
    EXPECT_FALSE(up::is_rfc3339(bad)) << bad;
}

TEST(UpdaterSignature, VerifiesMinisignSignatures) {
  const MinisignKey key;
  const MinisignKey other_key_same_id;  // same key id, different key
  const MinisignKey other_id("\x11\x12\x13\x14\x15\x16\x17\x18");
  const std::string data = elf_package(5000);
  std::string altered = data;
  // Flips one bit in the filler, beyond the ELF magic, so the data differs in nothing but content.
  altered[100] ^= 1;

  struct Case {
    const char* name;
    std::string pubkey;
    std::string signature;
    std::string data;
    std::string error;  // empty: verifies
  };
  // The key id is compared separately from the signature, which gives different messages: a
  // foreign id is reported as another key, while a foreign key under the same id looks just like
  // altered data.
  const Case cases[] = {
      {"prehashed", key.public_key(), key.sign(data), data, ""},
      {"legacy", key.public_key(), key.sign(data, false), data, ""},
      {"altered data", key.public_key(), key.sign(data), altered,
       "the update signature does not match the downloaded package"},
      {"other key, same id", key.public_key(), other_key_same_id.sign(data), data,
       "the update signature does not match the downloaded package"},
      {"other key id", key.public_key(), other_id.sign(data), data,
       "the update was signed with another key than the configured public key"},
      {"not base64", key.public_key(), "%%%", data, "the update signature is not a valid minisign signature"},
      {"three lines", key.public_key(), base64("untrusted comment: x\nAAAA\ntrusted comment: y\n"), data,
       "the update signature is not a valid minisign signature"},
      {"bad public key", base64("untrusted comment: k\nAAAA\n"), key.sign(data), data,
       "the updater public key is not a valid minisign public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified = up::verify_signature(c.pubkey, c.signature, c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(verified.ok()) << verified.error();
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error(), c.error);
    }
  }
}

TEST(UpdaterSignature, TrustedCommentIsCovered) {
  const MinisignKey key;
  const std::string data = elf_package(100);
  // Re-sign the data with one comment, then put another comment in the file.
  const std::string message = [&] {
    unsigned char digest[64];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), n);
  }();
  const std::string signature = key.raw_sign(message);
  // Signed over timestamp:1 while the file below says timestamp:2, so the second signature cannot
  // match.
  const std::string global = key.raw_sign(signature + "timestamp:1");
  const std::string file = "untrusted comment: c\n" + base64("ED" + key.key_id() + signature) +
                           "\ntrusted comment: timestamp:2\n" + base64(global) + "\n";
  const auto verified = up::verify_signature(key.public_key(), base64(file), data);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), "the trusted comment of the update signature does not verify");
}

// ---- the plug-in against a loopback update service ----

class UpdateService {
 public:
  UpdateService() {
    server_.Get(R"(/update/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Logged before the reply is chosen, so a test can see the expanded path and also prove that
      // no request came in.
      requested_.push_back(req.path);
      res.status = manifest_status_;
      if (manifest_status_ == 200) res.set_content(manifest_, "application/json");
    });
    server_.Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(package_, "application/octet-stream");
    });
    server_.Get("/redirected-pkg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base() + "/pkg");
    });
    // /hop/<n>: n more redirects before the package.
    server_.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      // The count falls by one per redirect and the last one leads to the package: /hop/5 goes
      // through 4, 3, 2 and 1 and then to /pkg, five redirects in all.
      const int left = std::stoi(req.matches[1]);
      res.set_redirect(left <= 1 ? base() + "/pkg" : base() + "/hop/" + std::to_string(left - 1));
    });
    // Announces a petabyte, sends a few bytes.
    server_.Get("/absurd", [](const httplib::Request&, httplib::Response& res) {
      // The announced length is 2 to the 50th bytes. Returning false after four bytes aborts the
      // transfer, so a client that trusted the header would neither get that much nor see a normal
      // end.
      res.set_content_provider(std::size_t{1} << 50, "application/octet-stream",
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write("\x7f" "ELF", 4);
                                 return false;
                               });
    });
    // Never ends, and announces no length.
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        // One block is exactly 64 KiB, 4 magic bytes plus 65532 fillers. It is static so that it
        // is built once and reused for every chunk.
        static const std::string block = "\x7f" "ELF" + std::string(64 * 1024 - 4, 'e');
        // A failed write, as when the client hangs up, returns false and ends the stream;
        // otherwise it would go on.
        return sink.write(block.data(), block.size());
      });
    });
    // The port is bound before the thread starts, so base() is valid as soon as the constructor
    // returns and needs no lock.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() reaches only a running server
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateService() {
    // Must come before the join: the thread sits in listen_after_bind() until the server is
    // stopped, and joining first would wait forever.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Replaces package and manifest under one lock, so no handler sees a half-made offer. The
  // signature is passed on unchecked, which lets tests offer mismatched pairs; `path` selects the
  // route that delivers the package.
  void offer(std::string version, std::string package, std::string signature, std::string path = "/pkg") {
    std::lock_guard lock(mutex_);
    package_ = std::move(package);
    json::Value manifest = {{"version", version},
                            {"notes", "Corrections"},
                            {"pub_date", "2026-03-01T12:00:00Z"},
                            {"platforms", {{"linux-x86_64", {{"url", base() + path}, {"signature", signature}}}}}};
    manifest_ = json::to_compact(manifest);
    // Undoes an earlier answer_status(), and the initial 204, so that the manifest is sent again.
    manifest_status_ = 200;
  }
  void answer_status(int status) {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
  }
  std::vector<std::string> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::string manifest_, package_;
  int manifest_status_ = 204;
  std::vector<std::string> requested_;
};

// Gives each test a fresh App, key, server and temporary program file. The plug-in is not
// registered until start(), so tests can set limits or endpoints first.
class UpdaterPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_.write("Pellmora.AppImage", "old program");
    ::chmod(target_.c_str(), 0755);
    app_ = std::make_shared<App>();
    // Grants every permission request, so a refused command in these tests comes from the updater
    // and not from access rules.
    app_->plugins().set_permission([](std::string_view, std::string_view) { return true; });
    app_->add_event_sink([this](const Event& e) {
      // The same mutex is taken in channel(), because events may arrive on a thread other than the
      // test's.
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    });
  }

  // Registers the plug-ins, once per test. With no endpoints given it uses the local service.
  // Version and architecture are pinned so that the request path and the platform key in the
  // manifest do not depend on the build.
  void start(std::vector<std::string> endpoints = {}) {
    UpdaterConfig config = default_updater_config();
    config.endpoints = endpoints.empty() ? std::vector<std::string>{service_.base() + "/update/{{target}}-{{arch}}/{{current_version}}"}
                                         : std::move(endpoints);
    config.arch = "x86_64";
    config.current_version = "1.70.0";
    config.pubkey = key_.public_key();
    config.install_path = target_;
    // Read here and not later, so a test that wants a smaller limit has to set max_package_ before
    // calling start().
    if (max_package_) config.max_package_bytes = *max_package_;
    register_updater_plugin(app_->plugins(), *app_, config);
    register_resources_plugin(app_->plugins(), *app_);
  }

  // Turns the asynchronous invoke into a blocking call by waiting on a promise that the responder
  // fulfils.
  Answer call(const std::string& command, json::Value args = json::Value::object()) {
    // Shared with the responder, so an answer that comes after the timeout still finds a live
    // promise although this function has returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    app_->invoke(Invocation{"plugin:updater|" + command, std::move(args),
                            Responder([promise](Answer a) { promise->set_value(std::move(a)); }), app_});
    if (future.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << command << " was never answered";
      return Answer::error("no answer");
    }
    return future.get();
  }

  // Reports a failed answer without stopping the test and then returns null. Since null is also a
  // valid answer, callers that need an object assert that themselves.
  json::Value ok(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.error_text();
    return answer.ok ? json::Value::parse(answer.json) : json::Value();
  }

  // Returns copies of the payloads sent to one channel, in order of arrival. Commands name the
  // channel in capitals, as in __CHANNEL__:7, while its events carry the lower-case name.
  std::vector<json::Value> channel(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    std::vector<json::Value> out;
    for (const auto& e : events_)
      if (e.name == "__channel__:" + std::to_string(id)) out.push_back(e.payload);
    return out;
  }

  test::TempDir dir_;
  std::filesystem::path target_;
  std::optional<std::uint64_t> max_package_;
  MinisignKey key_;
  UpdateService service_;
  AppHandle app_;
  std::mutex mutex_;
  std::vector<Event> events_;
};

TEST_F(UpdaterPlugin, ChecksDownloadsVerifiesAndInstalls) {
  const std::string package = elf_package(300 * 1024);
  service_.offer("1.71.0", package, key_.sign(package));
  start();

  const json::Value update = ok(call("check"));
  ASSERT_TRUE(update.is_object()) << update;
  EXPECT_EQ(service_.requested(), std::vector<std::string>{"/update/linux-x86_64/1.70.0"});
  EXPECT_EQ(update["currentVersion"], "1.70.0");
  EXPECT_EQ(update["version"], "1.71.0");
  EXPECT_EQ(update["date"], "2026-03-01T12:00:00Z");
  EXPECT_EQ(update["body"], "Corrections");
  EXPECT_EQ(update["rawJson"]["notes"], "Corrections");

  const json::Value bytes_rid = ok(call("download", {{"onEvent", "__CHANNEL__:7"}, {"rid", update["rid"]}}));
  ASSERT_TRUE(bytes_rid.is_number_unsigned());

  const auto messages = channel(7);
  // With n messages, index 0 is Started, n - 2 is Finished and n - 1 is the end mark; what lies
  // between is Progress. In the shortest run, n = 4, that leaves index 1.
  ASSERT_GE(messages.size(), 4u);  // Started, at least one Progress, Finished, end
  std::uint64_t progressed = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["index"], i);
    if (i + 1 == messages.size()) {
      EXPECT_EQ(messages[i]["end"], true);
      continue;
    }
    const json::Value& m = messages[i]["message"];
    if (i == 0) {
      EXPECT_EQ(m, (json::Value{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    } else if (i + 2 == messages.size()) {
      EXPECT_EQ(m, (json::Value{{"event", "Finished"}}));
    } else {
      EXPECT_EQ(m["event"], "Progress");
      progressed += m["data"]["chunkLength"].get<std::uint64_t>();
    }
  }
  // The chunk lengths must add up to the full 307200 bytes, however the transfer was split.
  EXPECT_EQ(progressed, package.size());

  // Downloading alone must leave the program untouched; the file changes with the install command.
  EXPECT_EQ(dir_.read("Pellmora.AppImage"), "old program");
  EXPECT_EQ(ok(call("install", {{"updateRid", update["rid"]}, {"bytesRid", bytes_rid}})), nullptr);
  EXPECT_EQ(dir_.read("Pellmora.AppImage"), package);
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  // The new file has to take over the mode set in SetUp(), or the installed program could not be
  // started.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 1u);  // nothing staged is left behind
}

TEST_F(UpdaterPlugin, DownloadAndInstallInOneStep) {
  const std::string package = elf_package(10 * 1024);
  // Uses the legacy signature form, so the whole path is covered for it as well as for the
  // prehashed one.
  service_.offer("2.0.0", package, key_.sign(package, false));
  start();
  const json::Value update = ok(call("check"));
  ASSERT_TRUE(update.is_object());
  EXPECT_EQ(ok(call("download_and_install", {{"onEvent", "__CHANNEL__:3"}, {"rid", update["rid"]}})), nullptr);
  EXPECT_EQ(dir_.read("Pellmora.AppImage"), package);
  ASSERT_FALSE(channel(3).empty());
  EXPECT_EQ(channel(3).back()["end"], true);
}

TEST_F(UpdaterPlugin, NoUpdateIsNull) {
  struct Case {
    const char* name;
    std::function<void(UpdateService&)> setup;
  };
  const std::string package = elf_package(100);
  const Case cases[] = {
      {"no content", [](UpdateService& s) { s.answer_status(204); }},
      {"same version", [&](UpdateService& s) { s.offer("1.70.0", package, "unused"); }},
      {"older version", [&](UpdateService& s) { s.offer("1.2.0", package, "unused"); }},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(service_);
    EXPECT_EQ(ok(call("check")), nullptr);
  }
}

TEST_F(UpdaterPlugin, RefusesAnInsecureEndpointBeforeAnyRequest) {
  // The second endpoint would be reachable, so an empty request log shows that the whole list is
  // checked before the first one is tried.
  start({"http://updates.example.org/{{target}}/{{current_version}}", service_.base() + "/update/a/b"});
  const Answer answer = call("check");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error_text(), "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_TRUE(service_.requested().empty());
}

TEST_F(UpdaterPlugin, ABadSignatureInstallsNothing) {
  const std::string package = elf_package(20 * 1024);
  std::string tampered = package;
  // The changed byte lies far behind the ELF magic, so the refusal has to come from the signature.
  tampered[5000] ^= 0x20;
  service_.offer("1.71.0", tampered, key_.sign(package));
  start();
  const json::Value update = ok(call("check"));
  ASSERT_TRUE(update.is_object());
  // Both commands use the same update id, so a failed download must leave the update resource
  // usable.
  for (const char* command : {"download", "download_and_install"}) {
    SCOPED_TRACE(command);
    const Answer answer = call(command, {{"onEvent", "__CHANNEL__:1"}, {"rid", update["rid"]}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error_text(), "the update signature does not match the downloaded package");
    EXPECT_EQ(dir_.read("Pellmora.AppImage"), "old program");
  }
}

TEST_F(UpdaterPlugin, RefusesWhatCannotBeInstalled) {
  start();
  // Correctly signed but not ELF: check and download succeed, and it is the install step that
  // refuses it.
  const std::string not_elf = "#!/bin/sh\necho hi\n";
  service_.offer("1.71.0", not_elf, key_.sign(not_elf));
  const json::Value update = ok(call("check"));
  ASSERT_TRUE(update.is_object());

  Answer answer = call("install", {{"updateRid", update["rid"]}});
  EXPECT_EQ(answer.error_text(), "Update.install called before Update.download");
  // An unknown bytes id is answered like a missing one.
  answer = call("install", {{"updateRid", update["rid"]}, {"bytesRid", 999}});
  EXPECT_EQ(answer.error_text(), "Update.install called before Update.download");

  const json::Value bytes_rid = ok(call("download", {{"onEvent", "__CHANNEL__:2"}, {"rid", update["rid"]}}));
  answer = call("install", {{"updateRid", update["rid"]}, {"bytesRid", bytes_rid}});
  EXPECT_EQ(answer.error_text(), "the update package is not a Linux executable");
  EXPECT_EQ(dir_.read("Pellmora.AppImage"), "old program");

  answer = call("download", {{"onEvent", "__CHANNEL__:2"}, {"rid", 4242}});
  EXPECT_EQ(answer.error_text(), "resource id 4242 is invalid");
  answer = call("download", {{"onEvent", "not a channel"}, {"rid", update["rid"]}});
  EXPECT_EQ(answer.error_text(), "invalid channel value `not a channel`, expected a string in the `__CHANNEL__:ID` format");
}

TEST_F(UpdaterPlugin, FollowsUpToFiveRedirectsOfThePackageAddress) {
  const std::string package = elf_package(1000);
  struct Case {
    std::string path;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{{"/redirected-pkg", true}, {"/hop/5", true}, {"/hop/6", false}}) {
    service_.offer("1.71.0", package, key_.sign(package), c.path);
    // The plug-in is registered in the first round and kept for the others; later rounds change
    // the offer and check again to get an update with the new address.
    if (c.path == "/redirected-pkg") start();
    const json::Value update = ok(call("check"));
    ASSERT_TRUE(update.is_object());
    const Answer answer = call("download", {{"onEvent", "__CHANNEL__:4"}, {"rid", update["rid"]}});
    EXPECT_EQ(answer.ok, c.ok) << c.path << ": " << (answer.ok ? "" : answer.error_text());
    if (!c.ok) {
      EXPECT_EQ(answer.error_text(), "more than 5 redirects");
    }
  }
}

TEST_F(UpdaterPlugin, AnAbsurdPackageLengthFailsClearlyAndStillEndsTheChannel) {
  const std::string package = elf_package(1000);
  service_.offer("1.71.0", package, key_.sign(package), "/absurd");
  start();
  const json::Value update = ok(call("check"));
  ASSERT_TRUE(update.is_object());
  const Answer answer = call("download", {{"onEvent", "__CHANNEL__:9"}, {"rid", update["rid"]}});
  ASSERT_FALSE(answer.ok);
  // max_package_ is unset here, so the limit is the one from default_updater_config(), far below
  // the announced 2 to the 50th bytes.
  EXPECT_EQ(answer.error_text(), "The update package is larger than the limit of 2147483648 bytes");
  const auto messages = channel(9);
  ASSERT_FALSE(messages.empty());
  // Falls back to false when the key is missing, so an ordinary last message fails the comparison.
  // A listener relies on the end mark even when the download fails.
  EXPECT_EQ(messages.back().value("end", false), true);
}

// A package that never ends is cut at the limit (it is received into a file, so memory does
// not grow with it), and nothing of it is left beside the program.
TEST_F(UpdaterPlugin, AnEndlessPackageIsCutAtTheLimit) {
  // 8 << 20 is 8388608 bytes, the number in the expected message; 128 blocks of 64 KiB reach it
  // exactly.
  max_package_ = 8u << 20;
  const std::string package = elf_package(1000);
  service_.offer("1.71.0", package, key_.sign(package), "/endless");
  start();
  const json::Value update = ok(call("check"));
  ASSERT_TRUE(update.is_object());
  const Answer answer = call("download", {{"onEvent", "__CHANNEL__:11"}, {"rid", update["rid"]}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error_text(), "The update package is larger than the limit of 8388608 bytes");
  std::uint64_t received = 0;
  for (const auto& m : channel(11))
    if (m.contains("message") && m["message"].value("event", "") == "Progress") received += m["message"]["data"]["chunkLength"].get<std::uint64_t>();
  // Progress may not report more than the limit, so the chunk that would cross it is not counted.
  EXPECT_LE(received, 8u << 20);
  EXPECT_EQ(channel(11).back().value("end", false), true);
  std::size_t files = 0;
  // Adds one for each entry that is not the program itself, so a leftover partial file would show
  // up.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) files += entry.path() != target_;
  EXPECT_EQ(files, 0u);
  EXPECT_EQ(fs::read_file(target_), "old program");
}

TEST_F(UpdaterPlugin, ClosingAResourceFreesTheDownloadedPackage) {
  const std::string package = elf_package(1000);
  service_.offer("1.71.0", package, key_.sign(package));
  start();
  const json::Value update = ok(call("check"));
  const json::Value bytes = ok(call("download", {{"onEvent", "__CHANNEL__:5"}, {"rid", update["rid"]}}));
  // Invokes the plug-in directly because call() puts the updater prefix before the command name.
  auto close = [&](const json::Value& rid) {
    auto promise = std::make_shared<std::promise<Answer>>();
    app_->invoke(Invocation{"plugin:resources|close", json::Value{{"rid", rid}},
                            Responder([promise](Answer a) { promise->set_value(std::move(a)); }), app_});
    return promise->get_future().get();
  };
  EXPECT_EQ(close(bytes).json, "null");
  // The second close fails because the first removed the id, and the install below then behaves as
  // if nothing had been downloaded.
  EXPECT_EQ(close(bytes).error_text(), "resource id " + bytes.dump() + " is invalid");
  const Answer install = call("install", {{"updateRid", update["rid"]}, {"bytesRid", bytes}});
  EXPECT_EQ(install.error_text(), "Update.install called before Update.download");
}

TEST(UpdaterInstall, ReplacesOnlyARegularFile) {
  test::TempDir dir;
  const std::string package = elf_package(64);
  EXPECT_EQ(up::install_executable(dir / "missing", package).error(),
            "this installation cannot be updated in place: " + (dir / "missing").string() + " is not a regular file");
  std::filesystem::create_directory(dir / "folder");
  // A directory exists but is no regular file, so it must be refused as well.
  EXPECT_FALSE(up::install_executable(dir / "folder", package).ok());
  const auto target = dir.write("app", "old");
  ::chmod(target.c_str(), 0700);
  ASSERT_TRUE(up::install_executable(target, package).ok());
  EXPECT_EQ(dir.read("app"), package);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // 0700 differs from the 0755 used by the fixture, which shows that the mode is taken from the
  // old file and is not a fixed value.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace pm::shell
