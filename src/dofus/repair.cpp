/*
 * Replaces game files whose JSON is invalid with a healthy copy, keeping the damaged bytes beside
 * them under kCorruptCopySuffix. repair_if_unreadable is the full path: it classifies the file,
 * holds off while the game runs, then restores a copy or sets the file aside. quiet_repair does
 * the restoring part only. Both choose the copy with find_healthy_copy and write it with
 * restore_from_copy. corrupt_copy_pending later recognises a file that is missing while its
 * damaged copy remains.
 */
#include "dofus/repair.hpp"

#include "core/log/log.hpp"
#include "dofus/profile_store.hpp"

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "app_lib::dofus::repair";

stdfs::path with_suffix(const stdfs::path& file, std::string_view suffix) {
  stdfs::path p = file;
  // Path += adds no separator, so the suffix extends the file name: "dofus.json" becomes
  // "dofus.json.pellmora-previous".
  p += std::string(suffix);
  return p;
}

RepairOutcome blocked(std::string message, RepairBlocked reason) {
  return RepairOutcome{RepairOutcome::Kind::Blocked, {}, std::move(message), reason};
}

}  // namespace

const char* repair_blocked_text(RepairBlocked reason) {
  switch (reason) {
    case RepairBlocked::DofusRunning: return "dofusRunning";
    case RepairBlocked::Inaccessible: return "inaccessible";
    case RepairBlocked::MustRecreate: return "mustRecreate";
  }
  return "inaccessible";
}

std::string game_file_label(const stdfs::path& root, const stdfs::path& file) {
  auto key = game_file_key(root, file);
  if (!key) return "fichier hors de Dofus";
  if (key->starts_with("Accounts/")) return "Accounts/*/" + key->substr(key->rfind('/') + 1);
  return *key;
}

// An empty object is valid JSON but is not accepted as a copy, because restoring it would bring no
// settings back.
bool is_nonempty_json_object_file(const stdfs::path& path, const GameFileOps& ops) {
  auto file = ops.read_object(path);
  return file.kind == fs::JsonObjectFile::Kind::Object && !file.object.empty();
}

// The ".pellmora-previous" copy and the game's backups compete on write time alone: with times
// 100, 300 and 200 the second wins. A file outside the root has no key, so only its previous copy
// is considered.
std::optional<stdfs::path> find_healthy_copy(const stdfs::path& root, const stdfs::path& file, const GameFileOps& ops) {
  std::vector<stdfs::path> candidates{with_suffix(file, ".pellmora-previous")};
  if (auto key = game_file_key(root, file))
    for (auto& c : game_backup_copies(root, *key)) candidates.push_back(std::move(c));
  std::optional<std::pair<std::int64_t, stdfs::path>> best;
  for (const auto& c : candidates) {
    if (!is_nonempty_json_object_file(c, ops)) continue;
    auto at = file_write_time(c);
    if (!at) continue;
    if (!best || *at >= best->first) best.emplace(*at, c);  // a later candidate wins a tie
  }
  if (!best) return std::nullopt;
  return best->second;
}

// Both reads come before the first write, so an unreadable file or copy leaves the disk unchanged.
// The damaged bytes are saved before the file is overwritten. None means success; otherwise the
// text is the error.
std::optional<std::string> restore_from_copy(const stdfs::path& file, const stdfs::path& copy, const GameFileOps& ops) {
  fs::IoError io;
  auto healthy = ops.read_bytes(copy, io);
  if (!healthy) return io.message;
  auto damaged = ops.read_bytes(file, io);
  if (!damaged) return io.message;
  const auto corrupt = with_suffix(file, kCorruptCopySuffix);
  // Has to precede the write below, which would replace a damaged copy kept from an earlier
  // repair.
  if (auto failed = keep_earlier_copy(corrupt, ops)) return failed;
  if (auto failed = ops.write_bytes(corrupt, *damaged)) return failed->message;
  if (auto failed = ops.write_bytes(file, *healthy)) return failed->message;
  return std::nullopt;
}

RepairOutcome repair_if_unreadable(const DofusPaths& paths, const stdfs::path& file, bool dofus_running,
                                   const GameFileOps& ops) {
  auto read = ops.read_object(file);
  using K = fs::JsonObjectFile::Kind;
  if (read.kind == K::Object || read.kind == K::Missing) return {};
  // A file that cannot be read may still hold good content, so it is neither replaced nor set
  // aside.
  if (read.kind == K::Unreadable)
    return blocked(file.string() + " inaccessible : " + (read.io ? read.io->message : std::string()),
                   RepairBlocked::Inaccessible);
  const std::string label = game_file_label(paths.root, file);
  log::warn(kLogTarget, "⚠️ {} illisible ({})", label, read.invalid);
  // Tested before anything is written, so a damaged file stays as it is while the game runs.
  if (dofus_running) return blocked(label + " illisible, réparation à la fermeture de Dofus", RepairBlocked::DofusRunning);
  if (auto copy = find_healthy_copy(paths.root, file, ops)) {
    if (auto failed = restore_from_copy(file, *copy, ops))
      return blocked(label + " illisible, réparation impossible : " + *failed, RepairBlocked::Inaccessible);
    report_repair(label, "restauré");
    return RepairOutcome{RepairOutcome::Kind::Repaired, label, {}, RepairBlocked::Inaccessible};
  }
  if (auto failed = set_aside_damaged(file, kCorruptCopySuffix, ops))
    return blocked(label + " illisible, réparation impossible : " + *failed, RepairBlocked::Inaccessible);
  report_repair(label, "mis de côté, sans copie saine");
  // Setting the file aside succeeded, yet the outcome is still Blocked, because no usable file is
  // left for the caller.
  return blocked(label + " illisible et sans copie saine, Dofus doit le recréer", RepairBlocked::MustRecreate);
}

// A damaged file without a healthy copy is left in place and nothing is reported. Whether the game
// is running is not checked here, so that is for the caller to settle.
void quiet_repair(const DofusPaths& paths, const stdfs::path& file, const GameFileOps& ops) {
  if (ops.read_object(file).kind != fs::JsonObjectFile::Kind::Invalid) return;
  auto copy = find_healthy_copy(paths.root, file, ops);
  if (!copy) return;
  const std::string label = game_file_label(paths.root, file);
  if (auto failed = restore_from_copy(file, *copy, ops))
    log::warn(kLogTarget, "⚠️ {} illisible, réparation impossible : {}", label, *failed);
  else
    report_repair(label, "restauré");
}

bool corrupt_copy_pending(const stdfs::path& file, const GameFileOps& ops) {
  if (ops.metadata(file) != std::errc::no_such_file_or_directory) return false;  // there, or not known to be missing
  // Here too, an error other than "no such file" counts as present, so a damaged copy that cannot
  // be examined is still pending.
  return ops.metadata(with_suffix(file, kCorruptCopySuffix)) != std::errc::no_such_file_or_directory;
}

}  // namespace pm::dofus
