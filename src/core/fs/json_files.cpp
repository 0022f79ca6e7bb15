#include "core/fs/json_files.hpp"

#include <array>
#include <utility>

#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"

namespace pm::fs {

JsonObjectFile read_json_object_file(const std::filesystem::path& path) {
  JsonObjectFile out;
  std::optional<std::string> bytes;
  try {
    bytes = read_regular_file(path, kMaxJsonObjectFileBytes);
  } catch (const std::system_error& e) {
    out.kind = JsonObjectFile::Kind::Unreadable;
    out.io = IoError{e.code(), e.what()};
    return out;
  }
  if (!bytes) return out;
  std::string_view text = *bytes;
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string error;
  auto value = json::try_parse(text, &error);
  if (!value) {
    out.kind = JsonObjectFile::Kind::Invalid;
    out.invalid = error;
  } else if (!value->is_object()) {
    out.kind = JsonObjectFile::Kind::Invalid;
    out.invalid = "la racine n'est pas un objet JSON";
  } else {
    out.kind = JsonObjectFile::Kind::Object;
    out.object = std::move(*value);
  }
  return out;
}

AtomicWriteFailure classify_atomic_write_failure(const std::system_error& e) {
  using Step = AtomicWriteFailure::Step;
  const std::string message = e.code().message();
  const auto* failure = dynamic_cast<const AtomicWriteError*>(&e);
  if (!failure) return {Step::Write, "", message};
  switch (failure->step()) {
    case AtomicWriteError::Step::Create: return {Step::Create, failure->path().string(), message};
    case AtomicWriteError::Step::Rename: return {Step::Rename, failure->path().string(), message};
    case AtomicWriteError::Step::Write:
    case AtomicWriteError::Step::ReadBack: return {Step::Write, failure->path().string(), message};
  }
  return {Step::Write, failure->path().string(), message};
}

std::optional<IoError> try_write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  if (path.parent_path().empty()) {
    return IoError{std::make_error_code(std::errc::invalid_argument), "chemin sans dossier"};
  }
  try {
    write_file_atomically(path, bytes);
    return std::nullopt;
  } catch (const std::system_error& e) {
    if (const auto* f = dynamic_cast<const AtomicWriteError*>(&e); f && f->step() == AtomicWriteError::Step::ReadBack)
      return IoError{e.code(), "le contenu relu diffère du contenu écrit"};
    const AtomicWriteFailure f = classify_atomic_write_failure(e);
    if (f.step == AtomicWriteFailure::Step::Rename) return IoError{e.code(), f.message};
    return IoError{e.code(), f.message + " at path \"" + f.path + "\""};
  }
}

std::optional<IoError> write_json_pretty_atomically(const std::filesystem::path& path, const json::Value& object) {
  return try_write_file_atomically(path, json::to_pretty(object));
}

std::optional<IoError> write_json_atomically(const std::filesystem::path& path, const json::Value& value) {
  return try_write_file_atomically(path, json::to_pretty(value));
}

json::Value json_without_uid(const json::Value& value) {
  json::Value copy = value;
  if (copy.is_object()) copy.erase("uid");
  return copy;
}

}  // namespace pm::fs
