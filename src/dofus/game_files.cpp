/*
 * Reads, copies, patches and rewrites a game settings file, passing failures back as values.
 * apply_patch_to_file drives the sequence: examine, read, keep a copy, merge in memory, write.
 * Each step before the write returns on failure, so the settings file is replaced only once its
 * old content has been copied. The merge functions touch no file and leave their inputs unchanged.
 */
#include "dofus/game_files.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <set>

#include "core/fs/fs.hpp"

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

GameFileError error_of(GameFileError::Kind kind, const stdfs::path& path, std::string detail = {}) {
  return GameFileError{kind, path, std::move(detail)};
}

// Answers a shared null instead of failing when the value is not an object or lacks the key, so
// callers can go straight to a type test. The static outlives the call, which keeps the returned
// reference valid.
const json::Value& member(const json::Value& v, const char* key) {
  static const json::Value kNull;
  if (!v.is_object()) return kNull;
  auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

const json::Value& value_array(const json::Value& setting) {
  static const json::Value kEmpty = json::Value::array();
  const auto& v = member(setting, "value");
  return v.is_array() ? v : kEmpty;
}

std::optional<std::int64_t> signed_integer(const json::Value& v) {
  // Unsigned values are tested first so that one above INT64_MAX is refused rather than converted
  // to a wrong number. Fractions and non-numbers give no result either.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// Copies every member of `from` into `into` (a member set later replaces an earlier one in place).
void copy_members(json::Value& into, const json::Value& from) {
  if (!from.is_object()) return;
  // Only the top level is merged: a nested object or array is replaced whole.
  for (auto it = from.begin(); it != from.end(); ++it) into[it.key()] = it.value();
}

}  // namespace

std::string GameFileError::text() const {
  const std::string p = path.string();
  switch (kind) {
    case Kind::NotFound: return "Fichier introuvable : " + p;
    case Kind::Read: return fmt::format("Erreur lecture {}: {}", p, detail);
    case Kind::Unreadable: return fmt::format("Fichier illisible {}: {}", p, detail);
    case Kind::Write: return fmt::format("Erreur écriture {}: {}", p, detail);
    case Kind::Backup: return fmt::format("Backup échoué pour {}: {}", p, detail);
  }
  return p;
}

bool folder_stays_inside(const stdfs::path& root, const stdfs::path& path) {
  std::error_code ec;
  // weakly_canonical follows links in the part that exists and normalises the rest, so a folder
  // not yet created can still be judged.
  const auto folder = stdfs::weakly_canonical(path.parent_path(), ec);
  if (ec) return true;
  return fs::resolve_inside(root, folder).has_value();
}

std::string outside_settings_problem(std::string_view label) {
  return std::string(label) + " : chemin hors du dossier des réglages de Dofus";
}

GameFileResult<json::Value> read_game_object(const stdfs::path& path, const GameFileOps& ops) {
  auto file = ops.read_object(path);
  using K = fs::JsonObjectFile::Kind;
  switch (file.kind) {
    case K::Object: return {std::move(file.object), std::nullopt};
    case K::Missing: return {std::nullopt, error_of(GameFileError::Kind::NotFound, path)};
    case K::Invalid: return {std::nullopt, error_of(GameFileError::Kind::Unreadable, path, file.invalid)};
    case K::Unreadable:
      return {std::nullopt, error_of(GameFileError::Kind::Read, path, file.io ? file.io->message : std::string())};
  }
  // Reached only when the kind matches none of the cases above.
  return {std::nullopt, error_of(GameFileError::Kind::Read, path)};
}

GameFileResult<stdfs::path> write_previous_copy(const stdfs::path& path, const GameFileOps& ops) {
  const auto meta = ops.metadata(path);
  // Other metadata errors are not handled here; if the read below fails too, its own message is
  // reported.
  if (meta == std::errc::no_such_file_or_directory) return {std::nullopt, error_of(GameFileError::Kind::NotFound, path)};
  if (!path.has_filename()) return {std::nullopt, error_of(GameFileError::Kind::Backup, path, "path sans nom de fichier")};
  if (!path.has_parent_path()) return {std::nullopt, error_of(GameFileError::Kind::Backup, path, "path sans parent")};
  stdfs::path copy = path;
  // Appends to the file name: "a.json" gives "a.json.pellmora-previous". The name is the same each
  // time, so a new copy takes the place of the last one.
  copy += std::string(kPreviousCopySuffix);
  fs::IoError io;
  // Raw bytes are copied rather than the parsed document, which keeps the original layout and
  // spacing.
  auto bytes = ops.read_bytes(path, io);
  if (!bytes) {
    // The file can disappear between the metadata check and this read; the answer is then the same
    // as if it had been absent from the start.
    if (io.code == std::errc::no_such_file_or_directory) return {std::nullopt, error_of(GameFileError::Kind::NotFound, path)};
    return {std::nullopt, error_of(GameFileError::Kind::Backup, path, io.message)};
  }
  if (auto failed = ops.write_bytes(copy, *bytes)) return {std::nullopt, error_of(GameFileError::Kind::Backup, path, failed->message)};
  return {copy, std::nullopt};
}

// The patch's presets come first, unchanged, followed by the current ones whose names the patch
// does not use. Example: the patch has A with uid 0; the current list has A 0, B 0 and C 1. The
// old A is dropped, B finds 0 taken and gets 1, then C finds 1 taken and gets 2.
json::Value merge_saved_presets(const json::Value& current, const json::Value& patch) {
  const json::Value& fresh = value_array(patch);
  std::set<std::string> names;
  std::set<std::int64_t> used;
  json::Value result = json::Value::array();
  for (const auto& p : fresh) {
    if (const auto& n = member(p, "presetName"); n.is_string()) names.insert(n.get<std::string>());
    if (auto uid = signed_integer(member(p, "uid"))) used.insert(*uid);
    result.push_back(p);
  }
  // Each preset is taken by value, so it can be renumbered and moved without changing the current
  // document.
  for (json::Value old : value_array(current)) {
    const auto& n = member(old, "presetName");
    if (names.contains(n.is_string() ? n.get<std::string>() : std::string())) continue;
    auto uid = signed_integer(member(old, "uid"));
    // A uid is kept only if it is a non-negative integer that no preset placed so far holds.
    if (uid && *uid >= 0 && !used.contains(*uid)) {
      used.insert(*uid);
    } else {
      // The search restarts at 0 for each preset, so gaps are filled before higher numbers are
      // used.
      std::int64_t next = 0;
      while (used.contains(next)) ++next;
      used.insert(next);
      if (old.is_object()) old["uid"] = next;
    }
    result.push_back(std::move(old));
  }
  // The result holds "value" alone; other members of the current setting are not carried over.
  json::Value out(json::Value::value_t::object);
  out["value"] = std::move(result);
  return out;
}

// Layers three sources, later ones winning: template, current, patch. With template values
// {favoriteX: [1], a: 1}, current {a: 2} and patch {b: 3}, the result is {favoriteX: [], a: 2, b:
// 3}. The favourites are emptied before the other layers are applied, so those the user or the
// patch holds survive.
json::Value merge_zaap_selection(const json::Value& current, const json::Value& patch, const json::Value& zaap_template) {
  json::Value base = zaap_template.is_object() ? zaap_template : json::Value(json::Value::value_t::object);
  json::Value value(json::Value::value_t::object);
  if (auto& t = member(base, "value"); t.is_object()) {
    value = t;
    for (auto it = value.begin(); it != value.end(); ++it)
      if (it.key().starts_with("favorite")) it.value() = json::Value::array();
  }
  copy_members(value, member(current, "value"));
  copy_members(value, member(patch, "value"));
  copy_members(base, current);
  // Must come last: copying the current members into base also brings in their unmerged "value".
  base["value"] = std::move(value);
  return base;
}

std::optional<GameFileError> apply_patch_to_file(const stdfs::path& path, const json::Value& patch,
                                                 const json::Value& zaap_template, const GameFileOps& ops) {
  // An absent file starts from this empty object and skips the read and the copy.
  json::Value doc(json::Value::value_t::object);
  const auto meta = ops.metadata(path);
  if (meta && meta != std::errc::no_such_file_or_directory)  // only "not found" means absent
    return error_of(GameFileError::Kind::Read, path, meta.message());
  if (!meta) {
    auto read = read_game_object(path, ops);
    if (read.error) return read.error;
    doc = std::move(*read.value);
    auto copy = write_previous_copy(path, ops);
    if (copy.error) return copy.error;
  }
  if (patch.is_object()) {
    for (auto it = patch.begin(); it != patch.end(); ++it) {
      const std::string& key = it.key();
      // This is a copy, not a view into doc, so assigning doc[key] below cannot disturb it. A
      // missing key gives null, which both merges treat as having no values.
      const json::Value& current = doc.contains(key) ? doc[key] : json::Value();
      if (key == "savedPresets") doc[key] = merge_saved_presets(current, it.value());
      else if (key == "zaapSelectionData") doc[key] = merge_zaap_selection(current, it.value(), zaap_template);
      else doc[key] = it.value();
    }
  }
  if (auto failed = ops.write_json(path, doc)) return error_of(GameFileError::Kind::Write, path, failed->message);
  return std::nullopt;
}

}  // namespace pm::dofus
