#pragma once
// JSON files that must never be found half written (the characters store, the game's settings
// and preset files, the player-profile marker, the registry's key store): one reader that tells its four cases apart and
// writers that replace a file only with content written completely, flushed and read back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json/value.hpp"

namespace pm::fs {

struct IoError {
  std::error_code code;
  std::string message;
};

// What read_json_object_file found.
struct JsonObjectFile {
  enum class Kind { Missing, Object, Invalid, Unreadable };
  Kind kind = Kind::Missing;
  json::Value object;         // Object: the root object
  std::string invalid;        // Invalid: the reader's message, or "la racine n'est pas un objet JSON"
  std::optional<IoError> io;  // Unreadable: why
};

// The longest file read_json_object_file reads (the game's largest settings file is a few MiB).
inline constexpr std::uint64_t kMaxJsonObjectFileBytes = 64ull << 20;

// A leading UTF-8 byte-order mark is dropped before parsing. Never changes the file. A FIFO, a
// device or a folder in the file's place, or a file over the size above, is Unreadable, at once.
JsonObjectFile read_json_object_file(const std::filesystem::path& path);

// None on success. "chemin sans dossier" for a path without a folder; "le contenu relu diffère
// du contenu écrit" when the read-back differs; otherwise the system's message. The target keeps
// its previous content on every failure and no temporary file is left behind.
[[nodiscard]] std::optional<IoError> try_write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The value in the indented form (two blanks per level, no final line break), written as above.
[[nodiscard]] std::optional<IoError> write_json_pretty_atomically(const std::filesystem::path& path,
                                                                  const json::Value& object);
[[nodiscard]] std::optional<IoError> write_json_atomically(const std::filesystem::path& path, const json::Value& value);

// Which step of an atomic write failed, the file it worked on (the temporary file, or the
// target for the rename) and the system's message.
struct AtomicWriteFailure {
  enum class Step { Create, Write, Rename } step;
  std::string path;
  std::string message;
};
AtomicWriteFailure classify_atomic_write_failure(const std::system_error& error);

// A copy without the object's "uid" member (other values are copied unchanged).
json::Value json_without_uid(const json::Value& value);

}  // namespace pm::fs
