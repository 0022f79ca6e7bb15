#pragma once
// The keyboard layout of the X server (XKB): the text a key types, named by its Windows set-1
// scan code, under the layout group in use, with no modifier and no lock held.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pm::platform {

class KeyboardLayout {
 public:
  // The layout in use on $DISPLAY; none without a display or an XKB keymap.
  static std::unique_ptr<KeyboardLayout> current();
  // A layout compiled from the XKB data by its names ("fr", "us"; evdev rules, first group):
  // what an X server loads for that layout. None when the data has no such layout.
  static std::unique_ptr<KeyboardLayout> from_names(const std::string& layout, const std::string& variant = "");
  ~KeyboardLayout();
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  struct Impl;

 private:
  explicit KeyboardLayout(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend std::optional<std::string> scan_code_text(std::uint32_t scan_code, const KeyboardLayout& layout);
};

// The X keycode of a Windows set-1 scan code (0xE0-prefixed keys as 0xE0xx); none when unknown.
std::optional<std::uint32_t> x_keycode_of_scan_code(std::uint32_t scan_code);

// What the key types (a dead key: its spacing character); none when it types nothing.
std::optional<std::string> scan_code_text(std::uint32_t scan_code, const KeyboardLayout& layout);

}  // namespace pm::platform
