/*
 * Works out where the application keeps its data and prepares that folder. The base folder comes
 * from environment variables, the application identifier is appended to it, and resolve_data_root
 * then creates the subfolders and restricts access to the root.
 */
#include "data/app_dirs.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace pm::data {

namespace stdfs = std::filesystem;

namespace {

// An empty variable counts as unset, so the search moves on to the next candidate.
std::optional<stdfs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v && *v) return stdfs::path(v);
  return std::nullopt;
}

}  // namespace

// The first variable set wins: APPDATA, then XDG_DATA_HOME, then HOME with .local/share added.
std::optional<stdfs::path> roaming_data_folder() {
  if (auto a = env_path("APPDATA")) return a;
  if (auto x = env_path("XDG_DATA_HOME")) return x;
  if (auto h = env_path("HOME")) return *h / ".local" / "share";
  return std::nullopt;
}

// Only computes the path; nothing is created on disk.
std::optional<stdfs::path> default_data_root(std::string_view identifier) {
  auto roaming = roaming_data_folder();
  if (!roaming) return std::nullopt;
  return *roaming / std::string(identifier);
}

Result<stdfs::path> resolve_data_root(const std::optional<stdfs::path>& roaming, std::string_view identifier) {
  if (!roaming) return fail("❌ app_data_dir non résolu : unknown path");
  return ensure_data_subfolders(strip_verbatim_prefix(*roaming / std::string(identifier)));
}

Result<stdfs::path> ensure_data_subfolders(const stdfs::path& root) {
  for (std::string_view name : kDataSubfolders) {
    std::error_code ec;
    const stdfs::path folder = root / stdfs::path(std::string(name));
    // Missing parents are created too, so the first subfolder also brings the root into being.
    stdfs::create_directories(folder, ec);
    // create_directories reports success for an existing file of that name on some versions.
    if (!ec && !stdfs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      // The first failure ends the call; subfolders made before it stay in place.
      return fail("❌ Création sous-dossier " + std::string(name) + " dans " + root.string() + " : " + ec.message());
    }
  }
  // The data root holds the user's settings, logs and credentials' companions: theirs alone.
  std::error_code ec;
  stdfs::permissions(root, stdfs::perms::owner_all, stdfs::perm_options::replace, ec);
  return root;
}

stdfs::path strip_verbatim_prefix(const stdfs::path& path) {
  const std::string text = path.string();
  // The prefix is four characters long: \\?\C:\Data becomes C:\Data.
  if (text.starts_with(R"(\\?\)")) return stdfs::path(text.substr(4));
  return path;
}

}  // namespace pm::data
