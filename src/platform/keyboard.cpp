/*
 * Answers what text a key types under a keyboard layout, using xkbcommon. A layout is compiled
 * either from the X server's core keyboard or from XKB names, and holds a keymap plus the group to
 * read it in. A lookup then turns the scan code into an X keycode and asks a temporary state built
 * on that keymap, so lookups leave nothing behind in the layout.
 */
#include "platform/keyboard.hpp"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace pm::platform {

// Owns one reference to each handle. Either may still be null when construction stops half way,
// hence the tests in the destructor. The group stays 0, the first one, unless current() reads
// another from the server.
struct KeyboardLayout::Impl {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_layout_index_t group = 0;
  ~Impl() {
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
  }
};

KeyboardLayout::KeyboardLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyboardLayout::~KeyboardLayout() = default;

std::unique_ptr<KeyboardLayout> KeyboardLayout::current() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb reports a failed connection through an object in an error state, which still has to be
  // released with xcb_disconnect.
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return nullptr;
  }
  std::unique_ptr<KeyboardLayout> out;
  // The XKB extension has to be negotiated on this connection before the device and keymap
  // requests below can work.
  if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    auto impl = std::make_unique<Impl>();
    impl->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (impl->context && device >= 0) {
      impl->keymap = xkb_x11_keymap_new_from_device(impl->context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
      if (impl->keymap) {
        if (xkb_state* state = xkb_x11_state_new_from_device(impl->keymap, connection, device)) {
          // The group is copied once and the state dropped, so a later layout switch by the user
          // does not reach this object; call current() again to see it.
          impl->group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
          xkb_state_unref(state);
          out.reset(new KeyboardLayout(std::move(impl)));
        }
      }
    }
  }
  // The compiled keymap lives in client memory and needs no connection, so this runs on success
  // and failure alike.
  xcb_disconnect(connection);
  return out;
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::from_names(const std::string& layout, const std::string& variant) {
  auto impl = std::make_unique<Impl>();
  // Keeps the XKB_DEFAULT_ environment variables from standing in for missing names, so the
  // arguments alone decide the layout.
  impl->context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!impl->context) return nullptr;
  const xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.c_str(), nullptr};
  impl->keymap = xkb_keymap_new_from_names(impl->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!impl->keymap) return nullptr;
  return std::unique_ptr<KeyboardLayout>(new KeyboardLayout(std::move(impl)));
}

// Two ranges are known: 0x10 gives 0x10 + 8 = 24 directly, while 0xE01D goes through the table to
// 97 + 8 = 105. Zero and extended codes outside the table give none.
std::optional<std::uint32_t> x_keycode_of_scan_code(std::uint32_t scan) {
  // evdev numbers the keys of the basic set as the scan codes; X keycodes are evdev + 8.
  if (scan >= 1 && scan <= 0x7F) return scan + 8;
  static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 17> kExtended{{
      {0xE01C, 96},  {0xE01D, 97},  {0xE035, 98},  {0xE038, 100}, {0xE047, 102}, {0xE048, 103},
      {0xE049, 104}, {0xE04B, 105}, {0xE04D, 106}, {0xE04F, 107}, {0xE050, 108}, {0xE051, 109},
      {0xE052, 110}, {0xE053, 111}, {0xE05B, 125}, {0xE05C, 126}, {0xE05D, 127},
  }};
  for (const auto& [s, evdev] : kExtended)
    if (s == scan) return evdev + 8;
  return std::nullopt;
}

namespace {

// The spacing character a dead key stands for, as a layout shows it on its own.
std::optional<std::string> dead_key_text(xkb_keysym_t sym) {
  static constexpr std::pair<xkb_keysym_t, const char*> kDead[] = {
      {XKB_KEY_dead_grave, "`"},        {XKB_KEY_dead_acute, "´"},     {XKB_KEY_dead_circumflex, "^"},
      {XKB_KEY_dead_tilde, "~"},        {XKB_KEY_dead_macron, "¯"},    {XKB_KEY_dead_breve, "˘"},
      {XKB_KEY_dead_abovedot, "˙"},     {XKB_KEY_dead_diaeresis, "¨"}, {XKB_KEY_dead_abovering, "˚"},
      {XKB_KEY_dead_doubleacute, "˝"},  {XKB_KEY_dead_caron, "ˇ"},     {XKB_KEY_dead_cedilla, "¸"},
      {XKB_KEY_dead_ogonek, "˛"},       {XKB_KEY_dead_iota, "ͺ"},      {XKB_KEY_dead_belowdot, "̣"},
      {XKB_KEY_dead_hook, "̉"},         {XKB_KEY_dead_horn, "̛"},      {XKB_KEY_dead_stroke, "/"},
      {XKB_KEY_dead_currency, "¤"},     {XKB_KEY_dead_greek, "µ"},
  };
  for (const auto& [dead, text] : kDead)
    if (dead == sym) return std::string(text);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> scan_code_text(std::uint32_t scan_code, const KeyboardLayout& layout) {
  const auto keycode = x_keycode_of_scan_code(scan_code);
  // A keycode the keymap does not define has no name; it is ruled out here before any state is
  // made.
  if (!keycode || !xkb_keymap_key_get_name(layout.impl_->keymap, *keycode)) return std::nullopt;
  xkb_state* state = xkb_state_new(layout.impl_->keymap);
  if (!state) return std::nullopt;
  // A fresh state holding only the layout group in use: no modifier, no Caps Lock.
  xkb_state_update_mask(state, 0, 0, 0, 0, 0, layout.impl_->group);
  std::optional<std::string> out;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, *keycode);
  // Dead keys are looked up first because xkbcommon gives no text for them. A key with no symbol,
  // or with several at once, reads as NoSymbol and yields none.
  if (auto dead = dead_key_text(sym)) {
    out = std::move(dead);
  } else if (sym != XKB_KEY_NoSymbol) {
    char buffer[64];
    const int n = xkb_state_key_get_utf8(state, *keycode, buffer, sizeof buffer);
    // The returned length leaves out the NUL and is the full length needed even when the buffer
    // was too small, so 64 or more means cut text and is refused; 0 means the key types nothing.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) out = std::string(buffer, static_cast<std::size_t>(n));
  }
  xkb_state_unref(state);
  return out;
}

}  // namespace pm::platform
