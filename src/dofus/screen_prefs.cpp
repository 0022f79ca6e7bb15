/*
 * Reads and writes the game's screen preferences in the registry, and records them in the profile
 * marker before the bot's period begins. The capture reads the marker, then each preference, and
 * saves only after all reads succeed. Errors travel back as text, and none means success or
 * nothing to do.
 */
#include "dofus/screen_prefs.hpp"

#include "dofus/capture.hpp"
#include "dofus/profile_store.hpp"

namespace pm::dofus {

namespace {
// The system's texts of ERROR_BAD_FILE_TYPE and ERROR_INVALID_DATA.
constexpr const char* kBadType = "The file type being saved or retrieved has been blocked.";
constexpr const char* kBadSize = "The data is invalid.";
}  // namespace

// Unsigned arithmetic supplies the wrap at 2^32. For "a", 5381 × 33 = 177573, XOR 97 gives 177604,
// hence "a_h177604". Bytes are taken as unsigned so that those above 127 are not sign-extended.
std::string unity_pref_value_name(std::string_view name) {
  std::uint32_t hash = 5381;
  for (unsigned char b : name) hash = (hash * 33u) ^ b;
  return std::string(name) + "_h" + std::to_string(hash);
}

// An absent key or value is a success holding none; a wrong type or a length other than four bytes
// is an error.
Result<std::optional<std::uint32_t>> RegistryScreenPrefs::read_screen_pref(std::string_view name) const {
  if (!store_.key_exists(kGameRegistryKey)) return std::optional<std::uint32_t>();  // cannot be opened: absent
  auto value = store_.query(kGameRegistryKey, unity_pref_value_name(name));
  if (!value.ok()) return fail(value.error());
  if (!value.value()) return std::optional<std::uint32_t>();
  const auto& v = *value.value();
  const bool little = v.type == platform::kRegDword, big = v.type == platform::kRegDwordBigEndian;
  if (!little && !big) return fail(kBadType);
  if (v.bytes.size() != 4) return fail(kBadSize);
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    // Bytes are taken from the most significant down: 80 07 00 00 in little-endian and 00 00 07 80
    // in big-endian both give 1920.
    const auto b = static_cast<unsigned char>(v.bytes[little ? 3 - i : i]);
    out = (out << 8) | b;
  }
  return std::optional<std::uint32_t>(out);
}

Result<void> RegistryScreenPrefs::write_screen_pref(std::string_view name, std::optional<std::int64_t> value) const {
  if (auto created = store_.create_key(kGameRegistryKey); !created.ok()) return created;
  if (!value) return store_.remove(kGameRegistryKey, unity_pref_value_name(name));
  // The cast through unsigned keeps the low 32 bits of a negative number too: -1 is stored as
  // FFFFFFFF.
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value) & 0xFFFFFFFFu);
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((low >> (8 * i)) & 0xFF));
  return store_.set(kGameRegistryKey, unity_pref_value_name(name), platform::RegistryValue{std::string(platform::kRegDword), bytes});
}

std::optional<std::string> capture_opening_preferences(const DofusPaths& paths, const ScreenPrefsRegistry& registry,
                                                       bool closing) {
  if (closing) return "écriture refusée : Pellmora se ferme";
  const auto marker = paths.root / kProfileMarkerName;
  auto store = read_profile_store(marker);
  if (!store.ok()) return store.error();
  // A second capture in the same period would record the bot's values over the player's.
  if (store.value().screenPrefs && store.value().onDisk == OnDisk::Bot) return std::nullopt;  // this period's are kept
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> pairs;
  for (auto name : kScreenPrefNames) {
    auto v = registry.read_screen_pref(name);
    if (!v.ok()) return v.error();
    // A preference that does not exist is recorded as none, which makes the restore delete it.
    pairs.emplace_back(std::string(name), v.value() ? std::optional<std::int64_t>(*v.value()) : std::nullopt);
  }
  capture_screen_prefs(store.value(), paths.root, pairs);
  if (auto saved = save_profile_store(store.value(), marker); !saved.ok()) return saved.error();
  return std::nullopt;
}

std::optional<std::string> locked_capture_opening_preferences(DofusWriterState& state,
                                                              const ScreenPrefsRegistry& registry) {
  return with_writer_lock(state, [&](bool closing) -> std::optional<std::string> {
    auto paths = locate_dofus_files();
    if (!paths) return std::nullopt;
    auto folder = lock_game_folder(paths->root);
    if (!folder.ok()) return folder.error();
    return capture_opening_preferences(*paths, registry, closing);
  });
}

}  // namespace pm::dofus
