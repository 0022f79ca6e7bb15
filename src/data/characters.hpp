#pragma once
// characters.json under the data root: per signed-in account, the game-account rosters the bot
// read (with the character the user wants played) and the last snapshot of each character.
// Three writers (the wanted character, a roster line, a snapshot line) share one process-wide
// lock held from the read to the end of the write; the lists read without it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace pm::data {

inline constexpr std::string_view kCharactersLogTarget = "app_lib::data::characters";

struct CharacterStoreRefusal {
  enum class Kind { NoAccount, Invalid, NotListed, Inaccessible, WriteFailed };
  Kind kind;
  std::string detail;  // the system error, for Inaccessible and WriteFailed

  // "no_account", "invalid", "not_listed", "inaccessible", "write_failed"
  std::string_view code() const;
  // The code, followed by " (<detail>)" for the last two.
  std::string display() const;
};

// A bot line's outcome: stored, not stored (unrecognised, or older than what is stored), or
// refused.
struct StoreOutcome {
  bool stored = false;
  std::optional<CharacterStoreRefusal> refusal;
};

// {"stored": bool, "reason": null | "unrecognized" | <refusal code>}
json::Value store_reply_json(const StoreOutcome& outcome);

struct WantedCharacter {
  std::uint32_t server_id = 0;
  std::string name;
};

// Sets (or, with none, clears) the wanted character of one game account of the account's
// rosters. None answered: success.
std::optional<CharacterStoreRefusal> store_wanted_character(const std::filesystem::path& data_root,
                                                            const std::optional<std::string>& account_id,
                                                            std::string_view game_account,
                                                            const std::optional<WantedCharacter>& wanted);

// An "account_roster" line of the bot; an older "readAt" than the stored one loses.
StoreOutcome store_account_roster(const std::filesystem::path& data_root,
                                  const std::optional<std::string>& account_id, const json::Value& line);

// A "character_snapshot" line, stamped with `now_ms` as "syncedAt".
StoreOutcome store_synced_character(const std::filesystem::path& data_root,
                                    const std::optional<std::string>& account_id, const json::Value& line,
                                    std::uint64_t now_ms);

// The account's rosters, newest "readAt" first (stable); an empty array for any problem.
json::Value list_account_rosters(const std::filesystem::path& data_root, const std::optional<std::string>& account_id);
// The account's characters, newest "syncedAt" first (stable); an empty array for any problem.
json::Value list_synced_characters(const std::filesystem::path& data_root,
                                   const std::optional<std::string>& account_id);

}  // namespace pm::data
