/*
 * Reads and rewrites characters.json, a document with two sections: "rosters", keyed by account id
 * and then by game account, and "accounts", keyed by account id and then by character id. A writer
 * takes the lock, loads the document through read_for_writer, edits it in memory and hands it to
 * write_document, which replaces the file. A return between those two steps leaves the disk as it
 * was. Both lists go through list_entries, which turns one account's entry into an array sorted by
 * time stamp.
 */
#include "data/characters.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode.hpp"
#include "core/fs/json_files.hpp"

namespace pm::data {

namespace stdfs = std::filesystem;
using json::Value;
using Kind = CharacterStoreRefusal::Kind;

namespace {

constexpr std::string_view kFileName = "characters.json";

// Built at the first call, which C++ makes thread-safe for a local static. The mutex is not
// recursive, so code holding it must not call another storing function.
std::mutex& store_lock() {
  static std::mutex m;
  return m;
}

CharacterStoreRefusal refusal(Kind kind, std::string detail = {}) { return {kind, std::move(detail)}; }

// root holds the file's content for Object and an empty object for the other states; error carries
// the reason for Unreadable and Invalid.
struct FileRead {
  enum class State { Object, Missing, Invalid, Unreadable } state;
  Value root = Value::object();
  std::string error;
};

// Through the shared reader, so a leading byte-order mark is dropped as for every JSON file.
FileRead read_file(const stdfs::path& path) {
  fs::JsonObjectFile file = fs::read_json_object_file(path);
  switch (file.kind) {
    case fs::JsonObjectFile::Kind::Missing:
      return {FileRead::State::Missing, Value::object(), {}};
    case fs::JsonObjectFile::Kind::Unreadable:
      return {FileRead::State::Unreadable, Value::object(), file.io ? file.io->code.message() : std::string()};
    case fs::JsonObjectFile::Kind::Invalid:
      return {FileRead::State::Invalid, Value::object(), std::move(file.invalid)};
    case fs::JsonObjectFile::Kind::Object:
      break;
  }
  return {FileRead::State::Object, std::move(file.object), {}};
}

// The document a writer works on, and whether the file on disk is damaged (to be set aside
// before it is replaced).
struct Document {
  Value root = Value::object();
  bool damaged = false;
};

// An empty result comes with refused filled in, which is what lets the callers dereference their
// failure without testing it.
std::optional<Document> read_for_writer(const stdfs::path& path, std::optional<CharacterStoreRefusal>& refused) {
  auto r = read_file(path);
  switch (r.state) {
    // The file may still hold good data, so the writer stops; going on from an empty document
    // would replace that data.
    case FileRead::State::Unreadable:
      refused = refusal(Kind::Inaccessible, r.error);
      return std::nullopt;
    case FileRead::State::Invalid:
      log::warn(kCharactersLogTarget, "⚠️ characters.json abîmé ({}) : relu vide, réécrit", r.error);
      return Document{Value::object(), true};
    case FileRead::State::Missing: return Document{};
    case FileRead::State::Object: break;
  }
  return Document{std::move(r.root), false};
}

std::optional<CharacterStoreRefusal> write_document(const stdfs::path& path, Document& doc) {
  if (doc.damaged) {
    // Keep what the damaged file held: it is moved aside, never overwritten.
    try {
      const auto aside = fs::set_aside(path, ".corrupt");
      log::warn(kCharactersLogTarget, "⚠️ characters.json abîmé mis de côté : {}", aside.string());
    } catch (const std::system_error& e) {
      // The write is abandoned when the damaged file cannot be moved, because going on would
      // destroy its content.
      return refusal(Kind::WriteFailed, e.code().message());
    }
  }
  doc.root["version"] = 1;
  try {
    fs::write_file_atomically(path, json::to_pretty(doc.root));
  } catch (const std::system_error& e) {
    return refusal(Kind::WriteFailed, e.code().message());
  }
  doc.damaged = false;
  return std::nullopt;
}

// The object under `key`, replaced by an empty one when missing or of another kind.
Value& child_object(Value& parent, const std::string& key) {
  // operator[] adds an absent key with a null, and null is not an object, so a missing child and
  // one of the wrong kind end in the same replacement. The answer is a reference into the
  // document: edits made through it are what write_document saves.
  Value& child = parent[key];
  if (!child.is_object()) child = Value::object();
  return child;
}

bool is_non_negative_integer(const Value& v) {
  // Tested first so that a value above the int64 range, such as 9223372036854775808, is accepted
  // without being read as signed. 0 and 12 pass; -1, 1.5 and "3" do not.
  if (v.is_number_unsigned()) return true;
  return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

// A missing or unusable stamp counts as 0, so list_entries places such an element after those with
// a positive one.
std::uint64_t time_stamp(const Value& element, const char* key) {
  if (!element.is_object()) return 0;
  auto it = element.find(key);
  if (it == element.end() || !is_non_negative_integer(*it)) return 0;
  return it->get<std::uint64_t>();
}

// Guards the unchecked at() and get calls in store_account_roster. The elements of servers are not
// looked at, which is why lists_character tests their shape itself.
bool roster_line_valid(const Value& line) {
  if (!line.is_object()) return false;
  auto account = line.find("account");
  auto read_at = line.find("readAt");
  auto servers = line.find("servers");
  return account != line.end() && account->is_string() && !text::is_blank(account->get_ref<const std::string&>()) &&
         read_at != line.end() && is_non_negative_integer(*read_at) && servers != line.end() && servers->is_array();
}

// Malformed elements are skipped rather than ending the search. With servers [5, {"id": 7,
// "characters": [{"name": "Ab"}]}], server 7 with "Ab" is found, while 7 with "ab" is not, since
// names must match exactly.
bool lists_character(const Value& roster, const WantedCharacter& wanted) {
  auto servers = roster.find("servers");
  if (servers == roster.end() || !servers->is_array()) return false;
  for (const auto& server : *servers) {
    if (!server.is_object()) continue;
    auto id = server.find("id");
    if (id == server.end() || !is_non_negative_integer(*id) || id->get<std::uint64_t>() != wanted.server_id) continue;
    auto characters = server.find("characters");
    if (characters == server.end() || !characters->is_array()) continue;
    for (const auto& c : *characters) {
      if (!c.is_object()) continue;
      auto name = c.find("name");
      if (name != c.end() && name->is_string() && name->get_ref<const std::string&>() == wanted.name) return true;
    }
  }
  return false;
}

// Expects an integer, as checked by store_synced_character. The sign is kept, so -5 gives "-5",
// and the unsigned branch keeps large ids from turning negative.
std::string character_key(const Value& id) {
  if (id.is_number_unsigned()) return std::to_string(id.get<std::uint64_t>());
  return std::to_string(id.get<std::int64_t>());
}

Value list_entries(const stdfs::path& data_root, const std::optional<std::string>& account_id, const char* section,
                   const char* stamp) {
  Value out = Value::array();
  if (!account_id) return out;
  auto r = read_file(data_root / kFileName);
  if (r.state != FileRead::State::Object) return out;
  auto sec = r.root.find(section);
  if (sec == r.root.end() || !sec->is_object()) return out;
  auto entry = sec->find(*account_id);
  if (entry == sec->end() || !entry->is_object()) return out;
  std::vector<Value> items;
  for (auto& [key, value] : entry->items()) items.push_back(value);
  // Larger stamp first: 5, none, 9 come out as 9, 5, none. Equal stamps keep the order in which
  // the entry's members are iterated.
  std::stable_sort(items.begin(), items.end(),
                   [stamp](const Value& a, const Value& b) { return time_stamp(a, stamp) > time_stamp(b, stamp); });
  for (auto& v : items) out.push_back(std::move(v));
  return out;
}

StoreOutcome refused(CharacterStoreRefusal r) { return {false, std::move(r)}; }

}  // namespace

std::string_view CharacterStoreRefusal::code() const {
  switch (kind) {
    case Kind::NoAccount: return "no_account";
    case Kind::Invalid: return "invalid";
    case Kind::NotListed: return "not_listed";
    case Kind::Inaccessible: return "inaccessible";
    case Kind::WriteFailed: return "write_failed";
  }
  return "invalid";
}

std::string CharacterStoreRefusal::display() const {
  if (kind == Kind::Inaccessible || kind == Kind::WriteFailed) return std::string(code()) + " (" + detail + ")";
  return std::string(code());
}

// An outcome with neither storage nor refusal reads "unrecognized". That includes a roster line
// older than the stored one, because store_account_roster answers it with the same empty outcome.
Value store_reply_json(const StoreOutcome& outcome) {
  Value v = Value::object();
  v["stored"] = outcome.stored;
  if (outcome.stored) v["reason"] = nullptr;
  else if (outcome.refusal) v["reason"] = std::string(outcome.refusal->code());
  else v["reason"] = "unrecognized";
  return v;
}

// Works on a roster already stored and does not create one: for an unknown game account, setting
// is refused as NotListed, while clearing has nothing to undo and succeeds.
std::optional<CharacterStoreRefusal> store_wanted_character(const stdfs::path& data_root,
                                                            const std::optional<std::string>& account_id,
                                                            std::string_view game_account,
                                                            const std::optional<WantedCharacter>& wanted) {
  if (!account_id) return refusal(Kind::NoAccount);
  std::lock_guard lock(store_lock());
  const stdfs::path path = data_root / kFileName;
  std::optional<CharacterStoreRefusal> failure;
  auto doc = read_for_writer(path, failure);
  if (!doc) return failure;
  // Missing levels are added in memory; they vanish with doc on the returns that skip
  // write_document.
  Value& rosters = child_object(child_object(doc->root, "rosters"), *account_id);
  auto it = rosters.find(std::string(game_account));
  if (it == rosters.end() || !it->is_object()) {
    if (wanted) return refusal(Kind::NotListed);
    return std::nullopt;
  }
  Value& roster = *it;
  if (wanted) {
    if (!lists_character(roster, *wanted)) return refusal(Kind::NotListed);
    Value w = Value::object();
    w["serverId"] = wanted->server_id;
    w["name"] = wanted->name;
    roster["wanted"] = std::move(w);
    return write_document(path, *doc);
  }
  // Nothing to clear, so the file is not rewritten.
  if (!roster.contains("wanted")) return std::nullopt;
  roster.erase("wanted");
  return write_document(path, *doc);
}

StoreOutcome store_account_roster(const stdfs::path& data_root, const std::optional<std::string>& account_id,
                                  const Value& line) {
  // Shape comes before account, so a malformed line is unrecognized rather than refused, even with
  // no account.
  if (!roster_line_valid(line)) return {};
  if (!account_id) return refused(refusal(Kind::NoAccount));
  std::lock_guard lock(store_lock());
  const stdfs::path path = data_root / kFileName;
  std::optional<CharacterStoreRefusal> failure;
  auto doc = read_for_writer(path, failure);
  if (!doc) return refused(std::move(*failure));
  Value& rosters = child_object(child_object(doc->root, "rosters"), *account_id);
  const std::string& game_account = line.at("account").get_ref<const std::string&>();
  const std::uint64_t read_at = line.at("readAt").get<std::uint64_t>();

  // Rebuilt from three members, so anything else in the line is dropped, a "wanted" member
  // included.
  Value roster = Value::object();
  roster["account"] = game_account;
  roster["readAt"] = line.at("readAt");
  roster["servers"] = line.at("servers");
  if (auto previous = rosters.find(game_account); previous != rosters.end() && previous->is_object()) {
    auto stored_at = previous->find("readAt");
    // A stored stamp of 200 beats a line at 199, but a line at 200 replaces it. A stored stamp
    // that is missing or unusable does not block the new line.
    if (stored_at != previous->end() && is_non_negative_integer(*stored_at) &&
        stored_at->get<std::uint64_t>() > read_at)
      return {};
    // The new roster starts without the user's choice; without this copy each new reading would
    // erase it.
    auto w = previous->find("wanted");
    if (w != previous->end() && w->is_object()) roster["wanted"] = *w;
  }
  rosters[game_account] = std::move(roster);
  if (auto r = write_document(path, *doc)) return refused(std::move(*r));
  return {true, std::nullopt};
}

// There is no age check as for rosters: the last call to take the lock replaces that character's
// snapshot whole. A missing or null "character" gives an empty outcome, one of another kind an
// Invalid refusal.
StoreOutcome store_synced_character(const stdfs::path& data_root, const std::optional<std::string>& account_id,
                                    const Value& line, std::uint64_t now_ms) {
  if (!line.is_object()) return {};
  auto character = line.find("character");
  if (character == line.end() || character->is_null()) return {};
  if (!character->is_object()) return refused(refusal(Kind::Invalid));
  if (!account_id) return refused(refusal(Kind::NoAccount));
  auto id = character->find("characterId");
  if (id == character->end() || !id->is_number_integer()) return refused(refusal(Kind::Invalid));

  Value copy = *character;
  // Replaces any "syncedAt" the snapshot brought along, so the order of list_synced_characters
  // rests on the caller's clock.
  copy["syncedAt"] = now_ms;
  const std::string key = character_key(*id);

  std::lock_guard lock(store_lock());
  const stdfs::path path = data_root / kFileName;
  std::optional<CharacterStoreRefusal> failure;
  auto doc = read_for_writer(path, failure);
  if (!doc) return refused(std::move(*failure));
  child_object(child_object(doc->root, "accounts"), *account_id)[key] = std::move(copy);
  if (auto r = write_document(path, *doc)) return refused(std::move(*r));
  return {true, std::nullopt};
}

Value list_account_rosters(const stdfs::path& data_root, const std::optional<std::string>& account_id) {
  return list_entries(data_root, account_id, "rosters", "readAt");
}

Value list_synced_characters(const stdfs::path& data_root, const std::optional<std::string>& account_id) {
  return list_entries(data_root, account_id, "accounts", "syncedAt");
}

}  // namespace pm::data
