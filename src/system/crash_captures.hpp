#pragma once
// Attaches the bot's last pictures of the game window to a new crash report: at most four JPEGs
// listed in crash-captures/index.json, checked, packed into one JSON payload, encrypted like a
// bug report and stored as captures.json in the report folder. Best effort: anything missing,
// stale, oversized or malformed attaches nothing. Nothing is ever read through a link.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/result.hpp"
#include "system/report_crypto.hpp"

namespace pm::system {

struct IndexEntry {
  std::string name;
  std::string takenAt;
  double secondsBeforeFailure = 0;
};
struct Index {
  std::vector<IndexEntry> images;
};

}  // namespace pm::system

template <>
struct pm::json::RecordOf<pm::system::IndexEntry> {
  static const auto& table() {
    using E = pm::system::IndexEntry;
    static const auto t = pm::json::Record<E>("IndexEntry")
                              .required("name", &E::name)
                              .required("takenAt", &E::takenAt)
                              .required("secondsBeforeFailure", &E::secondsBeforeFailure);
    return t;
  }
};
template <>
struct pm::json::RecordOf<pm::system::Index> {
  static const auto& table() {
    static const auto t = pm::json::Record<pm::system::Index>("Index").required("images", &pm::system::Index::images);
    return t;
  }
};

namespace pm::system {

inline constexpr std::uint64_t kMaxCaptureIndex = 16'000;
inline constexpr std::uint64_t kMaxCapturePicture = 400'000;
inline constexpr std::size_t kMaxCaptures = 4;

// "capture-<1..99>.jpg", no leading zero, lower case.
bool is_capture_name(std::string_view name);

// Reads `name` in the open folder `dir` without following a link: at most limit + 1 bytes, so
// that a file grown past the limit shows; none when it cannot be opened or read.
std::optional<std::string> read_file_capped(int dir, const std::string& name, std::uint64_t limit);

using CaptureEncryption = std::function<Result<EncryptedBugReport>(std::string_view)>;

struct CaptureRequest {
  std::filesystem::path report_folder;
  std::optional<std::string> session_id;
  std::optional<std::filesystem::path> session_folder;
  std::filesystem::path sessions_root;
  CaptureEncryption encrypt;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  // Tests only: runs just before each file or folder is opened, with its name.
  std::function<void(const std::string&)> before_open{};
};

// The number of pictures attached (0 when none), or the error of a failed attach after some were
// selected; the crash-captures folder is removed only after a successful attach.
Result<std::uint32_t> attach_game_captures(const CaptureRequest& request);

}  // namespace pm::system
