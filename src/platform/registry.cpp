#include "platform/registry.hpp"

#include <fmt/format.h>

#include <mutex>

#include "core/json/value.hpp"
#include "core/fs/json_files.hpp"

namespace pm::platform {

namespace {

std::mutex& store_mutex() {  // one writer of the file at a time in this process
  static std::mutex m;
  return m;
}

Result<json::Value> load(const std::filesystem::path& file) {
  auto f = fs::read_json_object_file(file);
  switch (f.kind) {
    case fs::JsonObjectFile::Kind::Missing: return json::Value(json::Value::value_t::object);
    case fs::JsonObjectFile::Kind::Object: return std::move(f.object);
    case fs::JsonObjectFile::Kind::Invalid: return fail("registry.json illisible : " + f.invalid);
    case fs::JsonObjectFile::Kind::Unreadable: return fail(f.io ? f.io->message : std::string("registry.json illisible"));
  }
  return fail("registry.json illisible");
}

Result<void> save(const std::filesystem::path& file, const json::Value& root) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (auto failed = fs::write_json_pretty_atomically(file, root)) return fail(failed->message);
  return {};
}

std::string to_hex(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    for (char c : hex.substr(i, 2)) {
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else return std::nullopt;
    }
    out.push_back(static_cast<char>(v));
  }
  return out;
}

}  // namespace

RegistryStore RegistryStore::under(const std::filesystem::path& data_root) {
  return RegistryStore(data_root / "platform" / "registry.json");
}

bool RegistryStore::key_exists(std::string_view key) const {
  auto root = load(file_);
  return root.ok() && root.value().contains(std::string(key)) && root.value()[std::string(key)].is_object();
}

Result<std::optional<RegistryValue>> RegistryStore::query(std::string_view key, std::string_view name) const {
  auto root = load(file_);
  if (!root.ok()) return fail(root.error());
  const auto& r = root.value();
  auto k = r.find(std::string(key));
  if (k == r.end() || !k->is_object()) return std::optional<RegistryValue>();
  auto v = k->find(std::string(name));
  if (v == k->end()) return std::optional<RegistryValue>();
  if (!v->is_object() || !v->contains("type") || !(*v)["type"].is_string() || !v->contains("data") ||
      !(*v)["data"].is_string())
    return fail("registry.json illisible : valeur " + std::string(name));
  auto bytes = from_hex((*v)["data"].get<std::string>());
  if (!bytes) return fail("registry.json illisible : valeur " + std::string(name));
  return std::optional<RegistryValue>(RegistryValue{(*v)["type"].get<std::string>(), std::move(*bytes)});
}

Result<void> RegistryStore::create_key(std::string_view key) {
  std::lock_guard lock(store_mutex());
  auto root = load(file_);
  if (!root.ok()) return fail(root.error());
  auto& r = root.value();
  if (r.contains(std::string(key)) && r[std::string(key)].is_object()) return {};
  r[std::string(key)] = json::Value(json::Value::value_t::object);
  return save(file_, r);
}

Result<void> RegistryStore::set(std::string_view key, std::string_view name, const RegistryValue& value) {
  std::lock_guard lock(store_mutex());
  auto root = load(file_);
  if (!root.ok()) return fail(root.error());
  auto& r = root.value();
  auto& k = r[std::string(key)];
  if (!k.is_object()) k = json::Value(json::Value::value_t::object);
  json::Value v(json::Value::value_t::object);
  v["type"] = value.type;
  v["data"] = to_hex(value.bytes);
  k[std::string(name)] = std::move(v);
  return save(file_, r);
}

Result<void> RegistryStore::remove(std::string_view key, std::string_view name) {
  std::lock_guard lock(store_mutex());
  auto root = load(file_);
  if (!root.ok()) return fail(root.error());
  auto& r = root.value();
  auto k = r.find(std::string(key));
  if (k == r.end() || !k->is_object() || !k->contains(std::string(name))) return {};
  k->erase(std::string(name));
  return save(file_, r);
}

}  // namespace pm::platform
