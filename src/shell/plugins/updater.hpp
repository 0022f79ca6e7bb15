#pragma once
// The "updater" plug-in: checks the configured endpoint for a newer version, downloads the
// package with progress over the page's channel, verifies its minisign signature (Ed25519)
// against the configured public key and installs it.
//
// Commands (arguments as the page sends them):
//   check                 {headers?, timeout?}    -> null, or {rid, currentVersion, version, date, body, rawJson}
//   download              {onEvent, rid}          -> rid of the downloaded bytes
//   install               {updateRid, bytesRid}   -> null
//   download_and_install  {onEvent, rid}          -> null
// Channel messages: {event: "Started", data: {contentLength}}, {event: "Progress", data:
// {chunkLength}} per received chunk, {event: "Finished"}; then the channel's end mark, which
// every download sends, failed or not. The package address may redirect (up to 5 times, each
// hop checked like the first address).
//   resources|close       {rid}                   -> null; frees a checked update or a package
//
// Installation on Linux replaces one file, the package being the new executable itself: the
// AppImage named by $APPIMAGE when set, else the running executable. The new file is written
// beside the old one (same folder, same permissions) and renamed over it, so a failure at any
// moment leaves the old or the new program.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

struct UpdaterConfig {
  // Tried in order; may hold {{target}}, {{arch}}, {{current_version}} and {{bundle_type}}
  // (also URL-encoded). Default: the build setting PELLMORA_UPDATER_ENDPOINT,
  // "https://api.pellmora.app/api/desktop/update/{{target}}-{{arch}}/{{current_version}}".
  std::vector<std::string> endpoints;
  // Base64 of a two-line minisign public-key file. Default: the build setting
  // PELLMORA_UPDATER_PUBKEY (the maker's key; only its public half exists in the sources).
  std::string pubkey;
  std::string target = "linux";
  std::string arch;             // this build's processor: "x86_64", "aarch64", "x86" or "arm"
  std::string current_version;  // this build's version
  std::string bundle_type = "appimage";
  // The file an update replaces; none: $APPIMAGE when set, else the running executable.
  std::optional<std::filesystem::path> install_path;
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds download_stall_timeout{60'000};
  // The largest package accepted, announced or received (2 GiB); a larger one fails the download.
  std::uint64_t max_package_bytes = 2ull << 30;
};

UpdaterConfig default_updater_config();

void register_updater_plugin(PluginRegistry& registry, App& app,
                             UpdaterConfig config = default_updater_config());

namespace updater {

// Error texts the page shows as they are.
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kInstallBeforeDownload = "Update.install called before Update.download";
inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";

// The endpoint with its placeholders replaced.
std::string expand_endpoint(std::string_view endpoint, const UpdaterConfig& config);

// A semantic version; pre-releases order below their release, build parts are ignored.
struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  static std::optional<Version> parse(std::string_view text);
  friend int compare(const Version& a, const Version& b);
};

// RFC 3339 date-time ("2026-03-01T12:00:00Z", fractions and offsets allowed).
bool is_rfc3339(std::string_view text);

// What an update answer offers for one target.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  json::Value raw;
};

// Reads an update answer. Answers none when its version is not newer than `current_version`;
// fails with the texts the page expects for a missing url, signature or platform.
Result<std::optional<Release>> read_release(const json::Value& answer, const UpdaterConfig& config);

// Verifies `data` against a minisign signature file (base64 of its four lines, as update answers
// carry it) with a public key (base64 of the two-line minisign public-key file). Both the
// signature of the data (plain or BLAKE2b-prehashed) and the global signature over the trusted
// comment must verify.
Result<void> verify_signature(std::string_view pubkey_base64, std::string_view signature_base64,
                              std::string_view data);

// Replaces `target` with `package` (an ELF executable), keeping the file's permissions.
Result<void> install_executable(const std::filesystem::path& target, std::string_view package);

// The file an update replaces when the configuration names none.
std::optional<std::filesystem::path> default_install_path();

}  // namespace updater

}  // namespace pm::shell
