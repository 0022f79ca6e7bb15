/*
 * Builds a snapshot of the game's settings by comparing the files on disk with the application's
 * recommended patches, and defines how the snapshot's types map to JSON. build_config_photo first
 * settles which account is meant, then reads the shared files and, if an account is known, that
 * account's two files. The parsed objects travel on as pointers that may be null, and the helpers
 * each fill their own part of the photo. Missing input shows up as an empty field or a state
 * label, not as an error. Apart from constant tables, the only state kept between calls is the
 * random salt behind account_pseudonym.
 */
#include "dofus/config_photo.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/json/equal.hpp"
#include "core/text/utf8.hpp"
#include "core/fs/json_files.hpp"
#include "dofus/bindings.hpp"
#include "dofus/managed_write.hpp"
#include "dofus/preset_checks.hpp"
#include "dofus/profile_store.hpp"
#include "dofus/recommended_status.hpp"
#include "dofus/snapshots.hpp"
#include "refdata/digest.hpp"

namespace pm::json {

using namespace pm::dofus;

// Like the tables below, this is a local static: it is built once, on first use, even with several
// threads, and the returned reference stays valid. The strings are the JSON member names, so
// changing one changes the output format. A member is declared optional exactly when its field is
// a std::optional.
const Record<PhotoAccount>& RecordOf<PhotoAccount>::table() {
  static const auto t = Record<PhotoAccount>("PhotoAccount")
                            .optional("identifiedBy", &PhotoAccount::identifiedBy)
                            .optional("reference", &PhotoAccount::reference)
                            .required("accountsOnPc", &PhotoAccount::accountsOnPc);
  return t;
}

const Record<PhotoFile>& RecordOf<PhotoFile>::table() {
  static const auto t = Record<PhotoFile>("PhotoFile")
                            .required("file", &PhotoFile::file)
                            .required("state", &PhotoFile::state)
                            .optional("modifiedAt", &PhotoFile::modifiedAt)
                            .optional("appliedAt", &PhotoFile::appliedAt)
                            .required("rewrittenAfterGameStart", &PhotoFile::rewrittenAfterGameStart);
  return t;
}

const Record<PhotoKey>& RecordOf<PhotoKey>::table() {
  static const auto t = Record<PhotoKey>("PhotoKey")
                            .required("action", &PhotoKey::action)
                            .required("source", &PhotoKey::source)
                            .optional("keys", &PhotoKey::keys);
  return t;
}

const Record<PhotoPreset>& RecordOf<PhotoPreset>::table() {
  static const auto t = Record<PhotoPreset>("PhotoPreset")
                            .optional("name", &PhotoPreset::name)
                            .optional("fightName", &PhotoPreset::fightName)
                            .optional("fightPresetId", &PhotoPreset::fightPresetId)
                            .required("fieldsOff", &PhotoPreset::fieldsOff)
                            .required("layoutOff", &PhotoPreset::layoutOff);
  return t;
}

const Record<PhotoFolders>& RecordOf<PhotoFolders>::table() {
  static const auto t = Record<PhotoFolders>("PhotoFolders")
                            .required("accountDirs", &PhotoFolders::accountDirs)
                            .required("otherSettingsDirs", &PhotoFolders::otherSettingsDirs)
                            .optional("otherWrittenAt", &PhotoFolders::otherWrittenAt);
  return t;
}

const Record<PhotoPlace>& RecordOf<PhotoPlace>::table() {
  static const auto t = Record<PhotoPlace>("PhotoPlace")
                            .required("x", &PhotoPlace::x)
                            .required("y", &PhotoPlace::y)
                            .required("anchors", &PhotoPlace::anchors);
  return t;
}

const Record<PhotoMenu>& RecordOf<PhotoMenu>::table() {
  static const auto t = Record<PhotoMenu>("PhotoMenu")
                            .optional("widgetsSettings", &PhotoMenu::widgetsSettings)
                            .optional("bigMenuButton", &PhotoMenu::bigMenuButton)
                            .optional("buttonsPlaced", &PhotoMenu::buttonsPlaced)
                            .optional("place", &PhotoMenu::place);
  return t;
}

const Record<PhotoFirstRun>& RecordOf<PhotoFirstRun>::table() {
  static const auto t = Record<PhotoFirstRun>("PhotoFirstRun")
                            .optional("firstConnection", &PhotoFirstRun::firstConnection)
                            .optional("experienceSteps", &PhotoFirstRun::experienceSteps);
  return t;
}

const Record<DofusConfigPhoto>& RecordOf<DofusConfigPhoto>::table() {
  using P = DofusConfigPhoto;
  static const auto t = Record<P>("DofusConfigPhoto")
                            .required("takenAt", &P::takenAt)
                            .required("pid", &P::pid)
                            .optional("gameStartedAt", &P::gameStartedAt)
                            .required("account", &P::account)
                            .required("files", &P::files)
                            .required("keys", &P::keys)
                            .required("keysOff", &P::keysOff)
                            .required("keysAtDefault", &P::keysAtDefault)
                            .required("interfaceOff", &P::interfaceOff)
                            .required("settingsOff", &P::settingsOff)
                            .required("settingsOffCount", &P::settingsOffCount)
                            .required("preset", &P::preset)
                            .optional("foldedChat", &P::foldedChat)
                            .optional("install", &P::install)
                            .required("profileOnDisk", &P::profileOnDisk)
                            .optional("gameSavedAt", &P::gameSavedAt)
                            .required("folders", &P::folders)
                            .required("menu", &P::menu)
                            .required("firstRun", &P::firstRun);
  return t;
}

}  // namespace pm::json

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

// Gives member() something with static lifetime to return by reference when a lookup finds
// nothing.
const json::Value& null_value() {
  static const json::Value null;
  return null;
}

// Accepts a null pointer and values that are not objects, so lookups can be chained without checks
// in between. The result refers into `v` or to the shared null, so the document must outlive it.
const json::Value& member(const json::Value* v, std::string_view key) {
  if (!v || !v->is_object()) return null_value();
  auto it = v->find(std::string(key));
  return it == v->end() ? null_value() : *it;
}

// The "value" member of setting `key` of a settings document.
const json::Value& setting(const json::Value* doc, std::string_view key) { return member(&member(doc, key), "value"); }

bool ascii_iequal(std::string_view a, std::string_view b) {
  // The size test has to come first, because std::equal reads as many characters from `b` as `a`
  // has. The casts are needed because std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_account_log_name(std::string_view name) {
  // The shortest match has 11 characters: 6 for "dofus.", one digit and 4 for ".log". The check
  // also rejects "dofus.log", where prefix and suffix would share a dot. For "dofus.123.log", 13
  // characters long, the digits are substr(6, 3), "123".
  if (name.size() < 11 || !name.starts_with("dofus.") || !name.ends_with(".log")) return false;
  const auto digits = name.substr(6, name.size() - 10);
  return std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Accepts 3 and 3.0 but not 3.5, and clamps values outside the signed 64-bit range to its ends.
std::optional<std::int64_t> whole_integer(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  // Unsigned numbers also pass is_number_integer, so they are handled first; otherwise a large one
  // would not be clamped.
  if (v.is_number_unsigned())
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
  if (v.is_number_integer()) return v.get<std::int64_t>();
  const double d = v.get<double>();
  if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
  // The limit is 2^63, one above the largest int64. Casting a double outside the range is
  // undefined, so both ends are handled before the cast.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();  // saturating
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::optional<std::string> text_of(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// The draw is tried once. If it fails, every later call returns null as well, and no pseudonym is
// made for the rest of the process.
const std::array<std::uint8_t, 32>* photo_account_salt() {
  static std::once_flag once;
  static std::array<std::uint8_t, 32> salt{};
  static bool drawn = false;
  std::call_once(once, [] { drawn = RAND_bytes(salt.data(), static_cast<int>(salt.size())) == 1; });
  return drawn ? &salt : nullptr;
}

// Appends the file's entry; the object when the file was read as one.
std::optional<json::Value> photo_file_entry(const stdfs::path& path, std::string label,
                                            std::optional<std::uint64_t> game_started_at, std::vector<PhotoFile>& files) {
  PhotoFile entry;
  entry.file = std::move(label);
  // Taken whatever the read gives, so an unreadable file can still show when it was modified.
  entry.modifiedAt = whole_seconds(file_write_time(path));
  std::optional<json::Value> object;
  const auto read = fs::read_json_object_file(path);
  switch (read.kind) {
    case fs::JsonObjectFile::Kind::Object:
      entry.state = "ok";
      object = read.object;
      break;
    case fs::JsonObjectFile::Kind::Missing: entry.state = "absent"; break;
    default: entry.state = "unreadable"; break;
  }
  entry.appliedAt = own_write_time(path);
  // Both times are whole seconds and the comparison is strict: with a start at 1000, a write at
  // 1000 gives false and one at 1001 gives true. False also covers the case where either time is
  // unknown.
  entry.rewrittenAfterGameStart = game_started_at && entry.modifiedAt && *game_started_at < *entry.modifiedAt;
  files.push_back(std::move(entry));
  return object;
}

// Without bindings the source stays "unread". Otherwise an action missing from the file is
// "default", one whose override gives a chord is "file", and one whose override gives none is
// "cleared".
PhotoKey photo_key_entry(std::string_view action, const std::optional<ActionPaths>& bindings) {
  PhotoKey key{std::string(action), "unread", std::nullopt};
  if (!bindings) return key;
  auto it = bindings->find(std::string(action));
  if (it == bindings->end()) {
    key.source = "default";
  } else if (auto chord = binding_paths_chord(it->second)) {
    key.source = "file";
    key.keys = std::move(chord);
  } else {
    key.source = "cleared";
  }
  return key;
}

bool is_nav_action(std::string_view action) {
  return std::find(kNavBindingActions.begin(), kNavBindingActions.end(), action) != kNavBindingActions.end();
}

// A missing time loses to a known one, so the result is empty only when both are.
std::optional<std::uint64_t> newest(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

// The newest write among a settings folder's account files (and the presets beside them) and
// its shared files.
std::optional<std::uint64_t> latest_settings_write(const DofusPaths& d) {
  std::optional<std::uint64_t> out;
  for (const auto& file : list_account_dofus_json(d.accountsDir)) {
    out = newest(out, whole_seconds(file_write_time(file)));
    out = newest(out, whole_seconds(file_write_time(file.parent_path() / "preset.json")));
  }
  out = newest(out, whole_seconds(file_write_time(d.sharedDofusJson)));
  out = newest(out, whole_seconds(file_write_time(d.sharedPresetJson)));
  return out;
}

// Compares canonical paths, so a link to the current root is not counted as another folder. If
// neither path resolves, they cannot be told apart and the answer is no. If only one resolves, the
// candidate still has to contain an "Accounts" directory.
bool is_other_settings_folder(const stdfs::path& candidate, const std::optional<stdfs::path>& canonical_root) {
  std::error_code ec;
  const auto canonical = stdfs::canonical(candidate, ec);
  if (ec) {
    if (!canonical_root) return false;
  } else if (canonical_root && canonical == *canonical_root) {
    return false;
  }
  return stdfs::is_directory(candidate / "Accounts", ec);
}

std::string lower_ascii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Looks two levels above the root. For /u/p/dofus/main, the entries of /u/p whose name contains
// "dofus" are opened, and each of their entries is tested as a settings folder.
void photo_folders(DofusConfigPhoto& photo, const DofusPaths& paths) {
  photo.folders.accountDirs = list_dir_entries(paths.accountsDir).size();
  std::error_code ec;
  std::optional<stdfs::path> canonical_root;
  if (auto c = stdfs::canonical(paths.root, ec); !ec) canonical_root = c;
  stdfs::path root = paths.root.lexically_normal();
  // A path ending in a separator has an empty file name. Dropping that first keeps the two parent
  // steps below from landing one level too low.
  if (!root.has_filename()) root = root.parent_path();
  // A root with too few levels above it ends the search here and at the next check. The account
  // count is already set; the figures for other folders keep their defaults.
  if (!root.has_parent_path() || root.parent_path() == root) return;
  const stdfs::path parent = root.parent_path();
  if (!parent.has_parent_path() || parent.parent_path() == parent) return;
  const stdfs::path publisher = parent.parent_path();
  for (const auto& game : list_dir_entries(publisher)) {
    if (lower_ascii(text::to_utf8_lossy(game.filename().string())).find("dofus") == std::string::npos) continue;
    for (const auto& candidate : list_dir_entries(game)) {
      if (!is_other_settings_folder(candidate, canonical_root)) continue;
      ++photo.folders.otherSettingsDirs;
      // One time covers all the other folders: the newest write found in any of them.
      photo.folders.otherWrittenAt = newest(photo.folders.otherWrittenAt, latest_settings_write(dofus_paths_from_root(candidate)));
    }
  }
}

// Lists only recommended fields that are missing or different; extra fields in the player's preset
// are ignored. The comparison runs only when both sides hold a "currentPreset" object.
void photo_preset(DofusConfigPhoto& photo, const json::Value* preset_file) {
  if (!preset_file) return;
  const json::Value reference = merged_patch_of_kind({{&fight_presets_patch, GameFileKind::AccountPreset}},
                                                     GameFileKind::AccountPreset);
  const auto& rv = setting(&reference, "currentPreset");
  const auto& cv = setting(preset_file, "currentPreset");
  if (rv.is_object() && cv.is_object()) {
    // The "uid" says nothing about the settings, and the layout members are left to
    // ui_positions_off, which fills layoutOff below.
    static const std::array<std::string_view, 5> kSkipped{"uid", "positions", "dimensions", "headerStates", "uiPositionData"};
    for (auto it = rv.begin(); it != rv.end(); ++it) {
      if (std::find(kSkipped.begin(), kSkipped.end(), it.key()) != kSkipped.end()) continue;
      auto have = cv.find(it.key());
      if (have == cv.end() || !json::deep_equal(*have, it.value())) photo.preset.fieldsOff.push_back(it.key());
    }
  }
  photo.preset.name = text_of(member(&cv, "presetName"));
  photo.preset.fightName = text_of(member(&setting(preset_file, "currentFightPreset"), "presetName"));
  if (const auto& id = setting(preset_file, "fightPresetId"); id.is_number_integer()) {
    // An unsigned id above the int64 maximum is left out, not clamped as whole_integer would do,
    // since a clamped id would name a different preset.
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      photo.preset.fightPresetId = id.get<std::int64_t>();
  }
  if (cv.is_object()) photo.preset.layoutOff = ui_positions_off(cv);
}

// The account part and the preset part are independent, so either file can be missing without
// emptying the other's fields.
void photo_menu(DofusConfigPhoto& photo, const json::Value* account, const json::Value* preset_file) {
  if (account) {
    photo.menu.widgetsSettings = whole_integer(setting(account, "widgetsSettings"));
    photo.menu.bigMenuButton = whole_integer(setting(account, "bigMenuButton"));
    if (const auto& placed = setting(account, "bannerMenuButtonPosition"); placed.is_array())
      photo.menu.buttonsPlaced = placed.size();
  }
  if (!preset_file) return;
  const auto& positions = member(&setting(preset_file, "currentPreset"), "uiPositionData");
  if (!positions.is_array()) return;
  // The first "BannerMenu" entry decides, even when it is incomplete; `place` then stays empty. An
  // entry with Item2 {x:10, y:20}, Item3 true and Item4 false gives 10, 20 and anchors {true,
  // false}.
  for (const auto& entry : positions) {
    if (member(&entry, "Item1") != "BannerMenu") continue;
    const auto& at = member(&entry, "Item2");
    const auto &x = member(&at, "x"), &y = member(&at, "y");
    const auto &a3 = member(&entry, "Item3"), &a4 = member(&entry, "Item4");
    if (x.is_number() && y.is_number() && a3.is_boolean() && a4.is_boolean())
      photo.menu.place = PhotoPlace{x, y, {a3.get<bool>(), a4.get<bool>()}};
    return;
  }
}

}  // namespace

std::optional<std::uint64_t> whole_seconds(std::optional<std::int64_t> nanoseconds) {
  // Division truncates toward zero, so without the sign test -1 ns would become second 0 instead
  // of none. 1,999,999,999 ns gives 1.
  if (!nanoseconds || *nanoseconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*nanoseconds / 1'000'000'000);
}

// The salt is fixed for the run, so snapshots from one process give an account the same pseudonym.
// With only 32 bits kept, two accounts could in principle share one.
std::optional<std::string> account_pseudonym(std::string_view reference) {
  const auto* salt = photo_account_salt();
  if (!salt) return std::nullopt;
  refdata::Sha256 digest;  // its first 4 bytes are the first 8 hexadecimal digits
  digest.update(std::string_view(reinterpret_cast<const char*>(salt->data()), salt->size()));
  digest.update(reference);
  std::string out = digest.hex().substr(0, 8);
  return out;
}

std::optional<std::string> log_file_account(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto eq = arg.find('=');
    // Without '=' `eq` is npos, and substr then returns the whole argument.
    std::string_view name = arg.substr(0, eq);
    // Arguments without a leading dash are passed over, so only an option can name the log file.
    if (!name.starts_with('-')) continue;
    while (name.starts_with('-')) name.remove_prefix(1);
    if (!ascii_iequal(name, "logfile")) continue;
    std::string_view path;
    // The path is either the text after '=' or the next argument. An option that ends the list
    // without a path gives none.
    if (eq != std::string_view::npos) {
      path = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      path = args[i + 1];
    } else {
      return std::nullopt;
    }
    const std::string_view file = last_path_part(path);
    if (!is_account_log_name(file)) return std::nullopt;  // the first such argument decides
    return std::string(file.substr(6, file.size() - 10));
  }
  return std::nullopt;
}

// Any load result other than absent or a readable store is reported as "unreadable", which keeps a
// store that failed to load apart from one that was never there.
std::string profile_on_disk_label(const stdfs::path& root) {
  const auto loaded = load_profile_store(root / kProfileMarkerName);
  switch (loaded.kind) {
    case LoadedProfile::Kind::Absent: return "none";
    case LoadedProfile::Kind::Store: return loaded.store.onDisk == OnDisk::Bot ? "bot" : "player";
    default: return "unreadable";
  }
}

DofusConfigPhoto build_config_photo(const DofusPaths& paths, std::uint32_t pid, const std::optional<std::string>& install,
                                    const GameProcessFacts& facts, std::uint64_t taken_at_ms) {
  DofusConfigPhoto photo;
  photo.takenAt = taken_at_ms;
  photo.pid = pid;
  photo.install = install;
  photo.gameStartedAt = facts.startedAt;

  // Taken from the accounts' dofus.json files, so accountsOnPc can differ from
  // folders.accountDirs, which counts the entries of the accounts directory.
  std::vector<std::string> account_names;
  for (const auto& file : list_account_dofus_json(paths.accountsDir))
    account_names.push_back(text::to_utf8_lossy(file.parent_path().filename().string()));
  photo.account.accountsOnPc = account_names.size();
  // The log file argument outranks the folders on disk. Without it a lone account is assumed; with
  // several, none is picked and the account's fields stay empty.
  std::optional<std::string> reference = log_file_account(facts.args);
  if (reference) {
    photo.account.identifiedBy = "logfile";
  } else if (account_names.size() == 1) {
    reference = account_names.front();
    photo.account.identifiedBy = "only_account";
  }

  // The shared entries are added in every case and the account entries only with a reference, so
  // `files` holds two or four items. The labels hide the account folder's name.
  const auto shared = photo_file_entry(paths.sharedDofusJson, "Shared/dofus.json", facts.startedAt, photo.files);
  (void)photo_file_entry(paths.sharedPresetJson, "Shared/preset.json", facts.startedAt, photo.files);
  std::optional<json::Value> account, preset_file;
  if (reference) {
    const auto folder = paths.accountsDir / *reference;
    account = photo_file_entry(folder / "dofus.json", "Accounts/*/dofus.json", facts.startedAt, photo.files);
    preset_file = photo_file_entry(folder / "preset.json", "Accounts/*/preset.json", facts.startedAt, photo.files);
  }
  // These point into the optionals above, which live until the function returns. Null means the
  // file was not read as an object.
  const json::Value* S = shared ? &*shared : nullptr;
  const json::Value* A = account ? &*account : nullptr;
  const json::Value* P = preset_file ? &*preset_file : nullptr;

  // An empty optional and an empty map differ: the first means the shared file was not read and
  // makes every key "unread", the second makes every key "default".
  std::optional<ActionPaths> bindings;
  if (S) bindings = decode_binding_overrides(member(S, "bindingOverrides"));
  for (auto action : kNavBindingActions) photo.keys.push_back(photo_key_entry(action, bindings));
  for (auto action : kWatchedBindingActions) photo.keys.push_back(photo_key_entry(action, bindings));

  const std::vector<RecommendedItem> settings_items{{&shared_settings_patch, GameFileKind::SharedDofus},
                                                    {&account_settings_patch, GameFileKind::AccountDofus}};
  const json::Value shared_reference = merged_patch_of_kind(settings_items, GameFileKind::SharedDofus);
  const json::Value account_reference = merged_patch_of_kind(settings_items, GameFileKind::AccountDofus);
  // Kept apart from account_reference so that widget keys can be reported in interfaceOff and left
  // out of settingsOff.
  const json::Value interface_reference =
      merged_patch_of_kind({{&account_widgets_patch, GameFileKind::AccountDofus}}, GameFileKind::AccountDofus);

  if (bindings) {
    const ActionPaths recommended = decode_binding_overrides(member(&shared_reference, "bindingOverrides"));
    for (const auto& [action, paths_of_action] : recommended) {
      // Navigation actions already have their own entries in `keys`.
      if (is_nav_action(action)) continue;
      auto it = bindings->find(action);
      // An action without an override is only counted. It does not enter keysOff, because the file
      // does not show which key the game uses for it.
      if (it == bindings->end()) {
        ++photo.keysAtDefault;
        continue;
      }
      // Compares chords, not raw paths, so two spellings of the same chord match. A cleared
      // binding has no chord and is listed when the recommendation has one.
      if (binding_paths_chord(it->second) != binding_paths_chord(paths_of_action)) photo.keysOff.push_back(action);
    }
    std::sort(photo.keysOff.begin(), photo.keysOff.end());
  }

  if (A) photo.interfaceOff = unsatisfied_recommended_keys(interface_reference, *A);
  // Shared keys go in first, then account keys that interface_reference does not contain.
  std::vector<std::string> settings_off;
  if (S) settings_off = unsatisfied_recommended_keys(shared_reference, *S);
  if (A)
    for (auto& key : unsatisfied_recommended_keys(account_reference, *A))
      if (!interface_reference.contains(key)) settings_off.push_back(std::move(key));
  // Counted before the cut: with 55 keys off, the count says 55 and the list keeps the first 40,
  // dropping account keys before shared ones.
  photo.settingsOffCount = settings_off.size();
  if (settings_off.size() > 40) settings_off.resize(40);
  photo.settingsOff = std::move(settings_off);

  // The raw reference was needed for the folder path above; only its pseudonym enters the photo.
  // If no salt could be drawn, this stays empty while identifiedBy remains set.
  if (reference) photo.account.reference = account_pseudonym(*reference);
  photo_preset(photo, P);
  if (const auto& folded = setting(A, "foldedChat"); folded.is_boolean()) photo.foldedChat = folded.get<bool>();
  photo.profileOnDisk = profile_on_disk_label(paths.root);
  // The newest backup entry gives the time; without entries the field stays empty.
  for (const auto& entry : list_backup_entries(paths.root))
    photo.gameSavedAt = newest(photo.gameSavedAt, whole_seconds(file_write_time(entry)));
  photo_folders(photo, paths);
  photo_menu(photo, A, P);
  // Read from the shared file, while the experience steps come from the account file. Either stays
  // empty when its value is missing or has another type, so an absent flag is not reported as
  // false.
  if (const auto& first = setting(S, "isFirstConnection"); first.is_boolean()) photo.firstRun.firstConnection = first.get<bool>();
  if (const auto& steps = setting(A, "firstTimeUserExperience"); steps.is_array()) photo.firstRun.experienceSteps = steps.size();
  return photo;
}

}  // namespace pm::dofus
