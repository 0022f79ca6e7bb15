#pragma once
// Where the application keeps its files: the per-user roaming folder joined with the
// application identifier, and the fixed sub-folders every start-up step may rely on.
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace pm::data {

// Created in this order by ensure_data_subfolders.
inline constexpr std::array<std::string_view, 5> kDataSubfolders{
    "settings", "map_thumbnails", "topology", "sessions", "sessions/logs"};

// The Linux stand-in for the roaming application-data folder: $APPDATA when set and not empty,
// else $XDG_DATA_HOME, else $HOME/.local/share; none when not even HOME is known.
std::optional<std::filesystem::path> roaming_data_folder();

// roaming_data_folder() joined with `identifier`, without creating anything.
std::optional<std::filesystem::path> default_data_root(std::string_view identifier);

// The data root under `roaming` (none: "❌ app_data_dir non résolu : unknown path"), verbatim
// prefix removed, sub-folders created.
Result<std::filesystem::path> resolve_data_root(const std::optional<std::filesystem::path>& roaming,
                                                std::string_view identifier);

// Creates the fixed sub-folders (and the root with the first); answers the root unchanged, or
// "❌ Création sous-dossier <name> dans <root> : <system error>" at the first failure.
Result<std::filesystem::path> ensure_data_subfolders(const std::filesystem::path& root);

// "\\?\C:\x" → "C:\x"; any other path comes back unchanged.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

}  // namespace pm::data
