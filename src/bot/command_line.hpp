#pragma once
// The bot's command line for a run: the checks of the start arguments, the effective options
// and the flag builders, in the fixed order the bot expects. Pure functions: nothing here starts
// a process or reads a state.
//
// The list is the bot's argv after its entry script: one entry per process argument, never
// quoted. A flag with "=" is one argument; any other flag with a value is two (flag, value).
//
// Values that come from the page and travel as a separate argument (the entity id of a circuit
// or sequence run, the dungeon, hunt and zaap-tour names, the deposit chests, the account id)
// are refused when they begin with "-", since the bot would read them as an option.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/bot_options.hpp"
#include "records/sale_house.hpp"

namespace pm::bot {

using Args = std::vector<std::string>;
using FeatureSwitches = std::optional<std::map<std::string, bool>>;

// --- character classes (texts are UTF-8; an ill-formed sequence matches nothing) ---

// Every character a Unicode letter or digit (Alphabetic, or a number category), "-" or "_".
// Empty passes.
bool is_word_text(std::string_view text);
// Letters and digits as above and "_" (no "-"). Empty passes.
bool is_session_id_text(std::string_view text);
// Only the ASCII digits 0 to 9. Empty passes.
bool is_ascii_digits(std::string_view text);
// Number of code points (ill-formed bytes count one each).
std::size_t char_count(std::string_view text);

// --- checks ---

// Non-empty ASCII digits, else "Invalid {kind} ID: {id}".
Result<void> validate_numeric_id(std::string_view kind, std::string_view id);
// A value about to become a separate argument: refused when it begins with "-" (or holds a NUL),
// "Invalid {what}: must not begin with a hyphen".
Result<void> check_argument_value(std::string_view what, std::string_view value);
// The switch's value when the map holds it, else on for "sale", "chat-relay", "combat-heal" and
// "archmonster-capture" and off for every other name.
bool feature_switch_enabled(std::string_view name, const FeatureSwitches& switches);
// `configPath` made of word characters (empty passes).
Result<void> check_config_path(std::string_view config_path);
Result<void> check_hunt_map_id(std::string_view mode, std::string_view config_path);
Result<void> check_dungeon_id(std::string_view mode, std::string_view config_path);
// "dungeon" needs "dungeons"; "zaapTour" and "sync" need "zaap-tour".
Result<void> check_mode_feature_switch(std::string_view mode, const FeatureSwitches& switches);

// --- options ---

// The copy every builder reads: aggression word fixed, switched-off features cleared, deposit
// options cleared for a manual inventory.
records::BotOptions effective_bot_options(const records::BotOptions& options);

// --- builders (given the effective options) ---

Args build_pause_flags(const records::BotOptions& o);
Args build_pause_behaviour_flags(const records::BotOptions& o);
Args build_combat_flags(const records::BotOptions& o);
Args build_session_flags(const records::BotOptions& o);
Args build_boss_capture_flags(const records::BotOptions& o);
Result<Args> build_dungeon_flags(const records::BotOptions& o, std::string_view config_path);
Result<Args> build_hunt_flags(const records::BotOptions& o, std::string_view config_path);
Result<Args> build_zaap_tour_flags(const records::BotOptions& o, std::string_view config_path);
Result<Args> build_member_disabled_maps_flag(const records::BotOptions& o, std::string_view mode);
Result<void> check_camping_map(const records::BotOptions& o, std::string_view mode);
Args build_camping_flags(const records::BotOptions& o, std::string_view mode);
// "--deposit-chests" and the chests joined with ","; a chest beginning with "-" or holding ","
// is refused.
Result<Args> build_deposit_chests_flags(const records::BotOptions& o);
Args build_guild_chest_flag(const records::BotOptions& o);
Args build_end_of_run_flags(const records::BotOptions& o);
Result<Args> build_sale_flags(const records::BotOptions& o);
std::optional<std::string> build_sale_house_flag(const records::SaleHouseOptions& house);
Args build_transport_flags(const records::BotOptions& o);
Result<Args> build_user_id_flags(const std::optional<std::string>& user_id);

// --- whole command lines ---

struct StartCommandLine {
  Args args;
  // The session handed to the launcher: `continueSession` only when it passed the id check.
  std::optional<std::string> continue_session;
};

// Checks and assembles the line of a run on one entity, in its fixed order; the first failing
// step's text is the error.
Result<StartCommandLine> bot_start_command_line(std::string_view mode, std::string_view config_path,
                                                const records::BotOptions& options,
                                                const std::optional<std::string>& user_id);

// The character-sync run: needs switch "zaap-tour" present and true.
Result<Args> sync_run_command_line(const FeatureSwitches& switches, bool debug,
                                   const std::optional<std::string>& user_id);

}  // namespace pm::bot
