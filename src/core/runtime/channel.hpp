#pragma once
// An unbounded channel between threads: one sending end, one receiving end, both move-only.
// Sending never blocks; a send to a dropped receiver hands the value back. The receiver sees the
// channel as disconnected once the sender is gone and every queued value was taken.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace pm::runtime {

template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> items;
  bool sender_gone = false;
  bool receiver_gone = false;
};

enum class RecvStatus { TimedOut, Disconnected };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // The value comes back when the receiver is gone (or this end was closed).
  std::optional<T> send(T value) {
    if (!core_) return std::optional<T>(std::move(value));
    std::lock_guard lock(core_->mutex);
    if (core_->receiver_gone) return std::optional<T>(std::move(value));
    core_->items.push_back(std::move(value));
    core_->changed.notify_all();
    return std::nullopt;
  }
  void close() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      core_->sender_gone = true;
      core_->changed.notify_all();
    }
    core_.reset();
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // A value already waiting is taken even when the deadline has passed.
  std::variant<T, RecvStatus> recv_until(std::chrono::steady_clock::time_point deadline) {
    if (!core_) return RecvStatus::Disconnected;
    std::unique_lock lock(core_->mutex);
    core_->changed.wait_until(lock, deadline, [&] { return !core_->items.empty() || core_->sender_gone; });
    return take();
  }
  std::variant<T, RecvStatus> recv() {
    if (!core_) return RecvStatus::Disconnected;
    std::unique_lock lock(core_->mutex);
    core_->changed.wait(lock, [&] { return !core_->items.empty() || core_->sender_gone; });
    return take();
  }
  void close() {
    if (!core_) return;
    std::deque<T> dropped;  // released outside the lock
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_gone = true;
      dropped.swap(core_->items);
    }
    core_.reset();
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  std::variant<T, RecvStatus> take() {
    if (!core_->items.empty()) {
      T value = std::move(core_->items.front());
      core_->items.pop_front();
      return value;
    }
    return core_->sender_gone ? RecvStatus::Disconnected : RecvStatus::TimedOut;
  }
  std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace pm::runtime
