#pragma once
// Rewriting one game settings file with a patch: the document read as a JSON object, a byte copy
// of the old content kept beside it (".pellmora-previous"), the patch applied key by key (saved
// presets and the zaap selection merged, every other key replaced), the result written atomically.
#include <filesystem>
#include <string>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "dofus/file_ops.hpp"

namespace pm::dofus {

struct GameFileError {
  enum class Kind { NotFound, Read, Unreadable, Write, Backup } kind;
  std::filesystem::path path;
  std::string detail;  // the system error or the reason
  // "Fichier introuvable : <path>", "Erreur lecture <path>: <detail>", "Fichier illisible <path>:
  // <detail>", "Erreur écriture <path>: <detail>", "Backup échoué pour <path>: <detail>".
  std::string text() const;
};

template <class T>
struct GameFileResult {
  std::optional<T> value;
  std::optional<GameFileError> error;
};

inline constexpr std::string_view kPreviousCopySuffix = ".pellmora-previous";

// Whether the folder of `path` resolves inside `root`: a linked Shared, Accounts or account folder
// leads elsewhere, where the restore will not go, so nothing is ever written there. A folder that
// cannot be resolved at all counts as inside: the reads answer its own error.
bool folder_stays_inside(const std::filesystem::path& root, const std::filesystem::path& path);
// "<label> : chemin hors du dossier des réglages de Dofus".
std::string outside_settings_problem(std::string_view label);

GameFileResult<json::Value> read_game_object(const std::filesystem::path& path,
                                             const GameFileOps& ops = system_game_file_ops());
GameFileResult<std::filesystem::path> write_previous_copy(const std::filesystem::path& path,
                                                          const GameFileOps& ops = system_game_file_ops());

// The merges of the two keys with rules of their own.
json::Value merge_saved_presets(const json::Value& current, const json::Value& patch);
// `zaap_template` is the zaap selection of the embedded account settings (its favourites are
// emptied here); null when there is none.
json::Value merge_zaap_selection(const json::Value& current, const json::Value& patch, const json::Value& zaap_template);

// Only a file that does not exist is built from the patch alone (and gets no previous copy); any
// other failure to examine, read or copy the file is answered and the file is left untouched.
std::optional<GameFileError> apply_patch_to_file(const std::filesystem::path& path, const json::Value& patch,
                                                 const json::Value& zaap_template = nullptr,
                                                 const GameFileOps& ops = system_game_file_ops());

}  // namespace pm::dofus
