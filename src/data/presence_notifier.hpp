#pragma once
// What the settings store tells the Discord presence: that the application settings changed,
// so that it re-reads whether it is enabled. The presence itself implements this; until it is
// there, the recording notifier counts the notices.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "data/config.hpp"

namespace pm::data {

// One message to the presence thread: the page's texts, the bot's new state ("stopped",
// "starting", "running", "paused" or "stopping"), or a settings refresh.
struct PresenceMessage {
  enum class Kind { Texts, BotState, Refresh };
  Kind kind = Kind::Refresh;
  std::optional<PresenceTexts> texts{};
  std::string bot_state{};
};

class PresenceNotifier {
 public:
  virtual ~PresenceNotifier() = default;
  // None, or an error text (a presence not started, its thread ended) that callers may ignore.
  virtual std::optional<std::string> settings_changed() = 0;
};

class RecordingPresenceNotifier : public PresenceNotifier {
 public:
  std::optional<std::string> settings_changed() override {
    ++notices_;
    return std::nullopt;
  }
  std::size_t notices() const { return notices_.load(); }

 private:
  std::atomic<std::size_t> notices_{0};
};

}  // namespace pm::data
