/*
 * Turns the options of a run into the argument list the bot is started with, or into an error
 * text. bot_start_command_line drives it: it checks the mode and config path, reduces the options
 * to what the feature switches allow, then appends the output of one builder after another.
 * Builders treat bad input in two ways: identifiers and free text mostly fail the whole start,
 * while unknown choices and out-of-range numbers fall back to a default or lose their flag.
 * Character sync has its own short command line and does not pass through the mode branches.
 */
#include "bot/command_line.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "records/transport.hpp"

namespace pm::bot {

namespace {

using records::BotOptions;

// Both ends belong to the range.
struct Range {
  char32_t first, last;
};

// is_alnum searches this table by bisection, so the ranges have to be in ascending order and must
// not overlap.
constexpr Range kAlnumRanges[] = {
#include "bot/command_line.alnum.inc"
};

// Lies above the last Unicode code point, 0x10FFFF, so no decoded character can be mistaken for
// it.
constexpr char32_t kBadSequence = 0xFFFFFFFF;

// The code point at `i` (advancing `i`), or kBadSequence for one ill-formed byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The caller guarantees that `i` is inside the text. Every path advances `i` by at least one
  // byte, which is what ends the loops in all_chars and char_count.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0, min = 0;
  // The lead byte gives the length, the first bits and the smallest value that needs this length.
  // For "é", bytes C3 A9, the start value is 3, and the loop makes it 3 × 64 + 41 = 233, or
  // U+00E9.
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07, min = 0x10000;
  // A stray continuation byte, a lead byte that is not allowed or a sequence cut off by the end of
  // the text uses up one byte only.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kBadSequence;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded again as a
      // possible start of its own.
      ++i;
      return kBadSequence;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses values written with more bytes than needed, such as E0 80 AF, which decodes to 0x2F
  // although three bytes start at 0x800, and also surrogates and values past the Unicode range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kBadSequence;
  }
  i += len;
  return cp;
}

bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c == kBadSequence) return false;
  const auto* end = std::end(kAlnumRanges);
  // Finds the first range that starts after `c`; the one before it is the only range that can hold
  // `c`, and there is none when the search stops at the beginning.
  const auto* it = std::upper_bound(std::begin(kAlnumRanges), end, c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kAlnumRanges) && c <= std::prev(it)->last;
}

template <class Pred>
bool all_chars(std::string_view text, Pred pred) {
  // An empty text passes, so callers that need at least one character test for that themselves.
  for (std::size_t i = 0; i < text.size();)
    if (!pred(next_code_point(text, i))) return false;
  return true;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), value) != words.end();
}

bool set_one_of(const std::optional<std::string>& value, std::initializer_list<std::string_view> words) {
  return value && one_of(*value, words);
}

bool non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

template <class Seq, class F>
std::string join(const Seq& items, std::string_view sep, F&& text_of) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += text_of(item);
  }
  return out;
}

template <class Seq>
std::string join_numbers(const Seq& items) {
  return join(items, "|", [](auto n) { return std::to_string(n); });
}

std::string join_texts(const std::vector<std::string>& items, std::string_view sep) {
  return join(items, sep, [](const std::string& s) -> const std::string& { return s; });
}

// Takes the second list by value so that its strings can be moved into the first.
void append(Args& out, Args more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The allowed lot sizes the list holds, in the order 1000, 100, 10, 1.
std::vector<std::uint32_t> retained_lot_sizes(const std::vector<std::uint32_t>& sizes) {
  std::vector<std::uint32_t> out;
  // Walking the allowed sizes instead of the input fixes the order and drops duplicates and
  // unknown sizes: 10, 1000, 10, 5 becomes 1000, 10.
  for (std::uint32_t size : {1000u, 100u, 10u, 1u})
    if (std::find(sizes.begin(), sizes.end(), size) != sizes.end()) out.push_back(size);
  return out;
}

bool is_pricing(std::string_view p) { return one_of(p, {"ambitious", "aligned", "patient", "fast"}); }

}  // namespace

// --- character classes ---

bool is_word_text(std::string_view text) {
  return all_chars(text, [](char32_t c) { return c == '-' || c == '_' || is_alnum(c); });
}

bool is_session_id_text(std::string_view text) {
  // Unlike is_word_text, a hyphen is refused, so an accepted id cannot look like a flag when it
  // follows --continue-session as its own argument.
  return all_chars(text, [](char32_t c) { return c == '_' || is_alnum(c); });
}

bool is_ascii_digits(std::string_view text) {
  // Works on bytes and accepts only 0 to 9, not the digits of other scripts; an empty text passes.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts characters, not bytes; each ill-formed byte counts as one.
  for (std::size_t i = 0; i < text.size(); ++n) next_code_point(text, i);
  return n;
}

// --- checks ---

Result<void> validate_numeric_id(std::string_view kind, std::string_view id) {
  if (id.empty() || !is_ascii_digits(id)) return fail("Invalid " + std::string(kind) + " ID: " + std::string(id));
  return {};
}

Result<void> check_argument_value(std::string_view what, std::string_view value) {
  // A value passed as its own argument could be read as another flag if it began with a hyphen.
  if (!value.empty() && value.front() == '-')
    return fail("Invalid " + std::string(what) + ": must not begin with a hyphen");
  // Process arguments are NUL-terminated, so the value would be cut at that character.
  if (value.find('\0') != std::string_view::npos)
    return fail("Invalid " + std::string(what) + ": must not contain a NUL character");
  return {};
}

bool feature_switch_enabled(std::string_view name, const FeatureSwitches& switches) {
  // An entry in the map decides, whether on or off. With no map or no entry, the four names below
  // are on and all others, such as "dungeons", are off.
  if (switches) {
    auto it = switches->find(std::string(name));
    if (it != switches->end()) return it->second;
  }
  return one_of(name, {"sale", "chat-relay", "combat-heal", "archmonster-capture"});
}

Result<void> check_config_path(std::string_view config_path) {
  if (!is_word_text(config_path))
    return fail("Invalid config_path: must contain only alphanumeric characters, underscores, and hyphens");
  return {};
}

Result<void> check_hunt_map_id(std::string_view mode, std::string_view config_path) {
  // In this mode the config path is itself the map id, so the looser word rule of
  // check_config_path is not enough.
  if (mode == "hunt") return validate_numeric_id("map", config_path);
  return {};
}

Result<void> check_dungeon_id(std::string_view mode, std::string_view config_path) {
  if (mode == "dungeon") return validate_numeric_id("dungeon", config_path);
  return {};
}

Result<void> check_mode_feature_switch(std::string_view mode, const FeatureSwitches& switches) {
  if (mode == "dungeon" && !feature_switch_enabled("dungeons", switches)) return fail("Dungeons are not available yet");
  if (mode == "zaapTour" && !feature_switch_enabled("zaap-tour", switches))
    return fail("The zaap tour is not available yet");
  // Sync depends on the zaap-tour switch too. bot_start_command_line has no branch for this mode,
  // so there it ends as an unknown mode even with the switch on; sync_run_command_line builds that
  // run.
  if (mode == "sync" && !feature_switch_enabled("zaap-tour", switches))
    return fail("Character sync is not available yet");
  return {};
}

// --- options ---

BotOptions effective_bot_options(const BotOptions& options) {
  // Works on a copy and leaves the caller's options as they were. Builders that read the result
  // need not look at the switches again.
  BotOptions o = options;
  const auto& sw = options.featureSwitches;
  if (!one_of(o.aggression, {"fight", "surrender", "manual"})) o.aggression = "surrender";
  // The false value matters: build_combat_flags turns it into --no-combat-heal, so the bot is told
  // explicitly.
  if (!feature_switch_enabled("combat-heal", sw) && o.combatHeal) o.combatHeal = false;
  if (!feature_switch_enabled("sale", sw)) {
    // Clearing autoSell alone already silences build_sale_flags and --end-sale; the other fields
    // are reset so that no sale setting survives in the result.
    o.autoSell = false;
    o.endSale = false;
    o.saleExcludedTypes.clear();
    o.saleHouses.clear();
    o.saleLotSizes.reset();
    o.saleMarketFloor.reset();
    o.salePricing.reset();
    o.saleMarkup.reset();
  }
  if (!feature_switch_enabled("combat-challenges", sw)) {
    o.combatChallenges.reset();
    o.combatChallengeGiveUp.reset();
  }
  if (!feature_switch_enabled("boss-capture", sw)) o.dungeonBossCapture.reset();
  if (!feature_switch_enabled("chat-relay", sw)) o.discordRelay = false;
  if (!feature_switch_enabled("archmonster-capture", sw) && o.combatCapture) o.combatCapture = false;
  // With manual inventory the bot gets no deposit work: no chests, no preparation, no deposit at
  // the end and no guild tab. The sale options are left alone.
  if (o.inventoryMode == "manual") {
    o.depositChests.clear();
    o.prepareAtStart = false;
    o.endDeposit = false;
    o.guildChestTab.reset();
  }
  return o;
}

// --- builders ---

Args build_pause_flags(const BotOptions& o) {
  // Zero means no pauses, and the duration and variance are then left out as well.
  if (o.pauseEvery == 0) return {};
  Args a = {"--pause-every",           std::to_string(o.pauseEvery),        "--pause-duration",
            std::to_string(o.pauseDuration), "--pause-random-variance", std::to_string(o.pauseRandomVariance)};
  // The upper bound is sent only when it makes a real interval: 30 with a maximum of 45 adds the
  // flag, 30 with 30 does not.
  if (o.pauseEvery < o.pauseEveryMax) append(a, {"--pause-every-max", std::to_string(o.pauseEveryMax)});
  return a;
}

Args build_pause_behaviour_flags(const BotOptions& o) {
  Args a;
  if (o.pauseDynamic) a.push_back("--pause-dynamic");
  if (o.pauseCloseGame) a.push_back("--pause-close-game");
  return a;
}

Args build_combat_flags(const BotOptions& o) {
  // These three flags are present on every start, an unknown value being replaced by its default;
  // the profile and thinking flags below are left out instead.
  Args a = {"--combat-mode", one_of(o.combatMode, {"manual", "auto"}) ? o.combatMode : "auto",
            "--aggression", one_of(o.aggression, {"fight", "surrender", "manual"}) ? o.aggression : "surrender",
            "--posture",
            one_of(o.posture, {"fonceur", "offensif", "equilibre", "securitaire", "preservateur"}) ? o.posture
                                                                                                  : "equilibre"};
  if (set_one_of(o.combatProfile, {"rush", "fonceur", "prudent", "offensif", "equilibre", "securitaire", "preservateur"}))
    append(a, {"--combat-profile", *o.combatProfile});
  if (set_one_of(o.combatThinking, {"max", "normal", "fast"})) append(a, {"--combat-thinking", *o.combatThinking});
  if (o.combatEnabled) a.push_back("--combat");
  auto range = [&](std::string_view flag, const std::vector<std::uint32_t>& v) {
    // Needs exactly two values in ascending order: 10 and 50 give --combat-monster-levels=10-50,
    // while 50 and 10, or a single value, give nothing.
    if (v.size() == 2 && v[0] <= v[1])
      a.push_back(std::string(flag) + "=" + std::to_string(v[0]) + "-" + std::to_string(v[1]));
  };
  range("--combat-monster-levels", o.combatMonsterLevel);
  range("--combat-group-size", o.combatGroupSize);
  auto ids = [&](std::string_view flag, const std::vector<std::uint64_t>& v) {
    if (!v.empty()) a.push_back(std::string(flag) + "=" + join_numbers(v));
  };
  ids("--combat-untargeted-monsters", o.combatUntargetedMonsterIds);
  ids("--combat-excluded-monsters", o.combatExcludedMonsterIds);
  // Zero is a valid value and is passed on; anything above 100 drops the flag.
  if (o.combatMinLife && *o.combatMinLife <= 100) a.push_back("--combat-min-life=" + std::to_string(*o.combatMinLife));
  const auto& order = o.activityOrder;
  // Only the two orders that name each activity once are accepted, so a repeated or missing
  // activity drops the flag.
  if (order.size() == 2 && ((order[0] == "harvest" && order[1] == "combat") ||
                            (order[0] == "combat" && order[1] == "harvest")))
    a.push_back("--activity-order=" + order[0] + "|" + order[1]);
  if (o.combatHeal == false) a.push_back("--no-combat-heal");
  // Capture and challenges are sent only while combat is on, and each refinement only with its
  // main flag: "once" needs capture, and the give-up level needs an accepted challenge choice.
  if (o.combatEnabled && o.combatCapture == true) {
    a.push_back("--combat-capture");
    if (o.combatCaptureOnce == true) a.push_back("--combat-capture-once");
  }
  if (o.combatEnabled && set_one_of(o.combatChallenges, {"xp", "drop"})) {
    a.push_back("--combat-challenges=" + *o.combatChallenges);
    if (set_one_of(o.combatChallengeGiveUp, {"very_early", "early", "late", "very_late"}))
      a.push_back("--combat-challenge-give-up=" + *o.combatChallengeGiveUp);
  }
  return a;
}

Args build_session_flags(const BotOptions& o) {
  Args a;
  // The duration needs both its switch and a value other than zero; the end time below is
  // independent, so both flags can be sent.
  if (o.sessionDurationEnabled && o.sessionDurationMinutes != 0)
    append(a, {"--session-duration", std::to_string(o.sessionDurationMinutes)});
  if (non_empty(o.sessionUntil)) a.push_back("--session-until=" + *o.sessionUntil);
  return a;
}

Args build_boss_capture_flags(const BotOptions& o) {
  if (set_one_of(o.dungeonBossCapture, {"always", "once"})) return {"--dungeon-boss-capture", *o.dungeonBossCapture};
  return {};
}

Result<Args> build_dungeon_flags(const BotOptions& o, std::string_view config_path) {
  Args a = {"--dungeon", std::string(config_path)};
  if (non_empty(o.dungeonName)) {
    // The name is free text passed as a separate argument, so a bad one fails the start here
    // instead of being dropped.
    if (auto r = check_argument_value("dungeon name", *o.dungeonName); !r) return fail(r.error());
    append(a, {"--dungeon-name", *o.dungeonName});
  }
  // A missing or unknown choice becomes "give_up", and the flag is always sent.
  const std::string on_defeat = set_one_of(o.dungeonOnDefeat, {"retry", "ask"}) ? *o.dungeonOnDefeat : "give_up";
  append(a, {"--dungeon-on-defeat", on_defeat});
  // The tolerated count goes with "retry" only; with the other choices it is ignored even when
  // set.
  if (on_defeat == "retry" && o.dungeonDefeatsTolerated)
    append(a, {"--dungeon-defeats-tolerated", std::to_string(*o.dungeonDefeatsTolerated)});
  if (o.dungeonResetOnGiveUp == true) a.push_back("--dungeon-reset-on-give-up");
  if (o.dungeonLastRoom) append(a, {"--dungeon-last-room", std::to_string(*o.dungeonLastRoom)});
  append(a, build_boss_capture_flags(o));
  return a;
}

Result<Args> build_hunt_flags(const BotOptions& o, std::string_view config_path) {
  Args a = {"--hunt", std::string(config_path)};
  if (non_empty(o.huntName)) {
    if (auto r = check_argument_value("hunt name", *o.huntName); !r) return fail(r.error());
    append(a, {"--hunt-name", *o.huntName});
  }
  // The two fallbacks differ: anything but "manual" becomes "fight", while an unknown reaction to
  // being stuck becomes "ask".
  append(a, {"--hunt-final-fight", o.huntFinalFight == "manual" ? "manual" : "fight"});
  append(a, {"--hunt-on-stuck", set_one_of(o.huntOnStuck, {"retry", "give_up"}) ? *o.huntOnStuck : "ask"});
  // Only an explicit false leaves the flag out.
  if (o.huntOpenChest != false) a.push_back("--hunt-open-chest");
  return a;
}

Result<Args> build_zaap_tour_flags(const BotOptions& o, std::string_view config_path) {
  // Here the config path is a character id. The checks at the start of bot_start_command_line
  // cover map and dungeon ids only, so this one is made here.
  if (auto r = validate_numeric_id("character", config_path); !r) return fail(r.error());
  const std::vector<std::int64_t> order = o.zaapTourOrder.value_or(std::vector<std::int64_t>{});
  // The tour needs 1 to 64 ids, each at least 1; repeated ids are accepted and kept in the given
  // order.
  if (order.empty() || order.size() > 64 ||
      std::any_of(order.begin(), order.end(), [](std::int64_t id) { return id < 1; }))
    return fail("Invalid zaap tour order");
  const std::int64_t purse = o.zaapTourPurse.value_or(0);
  if (purse < 0) return fail("Invalid zaap tour purse");
  Args a = {"--zaap-tour", std::string(config_path), "--zaap-tour-order", join_numbers(order)};
  if (non_empty(o.zaapTourName)) {
    // The limit is in characters, so a name of 128 "é", which takes 256 bytes, still fits.
    if (char_count(*o.zaapTourName) > 128) return fail("Invalid zaap tour name");
    if (auto r = check_argument_value("zaap tour name", *o.zaapTourName); !r) return fail(r.error());
    append(a, {"--zaap-tour-name", *o.zaapTourName});
  }
  append(a, {"--zaap-tour-purse", std::to_string(purse)});
  return a;
}

Result<Args> build_member_disabled_maps_flag(const BotOptions& o, std::string_view mode) {
  if (mode != "circuit" || !o.memberDisabledMapIds) return Args{};
  json::Value kept = json::Value::object();
  for (const auto& [sequence_id, map_ids] : *o.memberDisabledMapIds) {  // std::map: ascending key bytes
    // The empty test stands apart because is_word_text accepts an empty text.
    if (sequence_id.empty() || !is_word_text(sequence_id)) return fail("Invalid sequence ID: " + sequence_id);
    for (const auto& map_id : map_ids)
      if (auto r = validate_numeric_id("map", map_id); !r) return fail(r.error());
    // Sequences with no disabled map are dropped after their key is checked: "a" with map 12 and
    // "b" with none yield an object holding "a" only, and if nothing is left no flag is sent.
    if (!map_ids.empty()) kept[sequence_id] = map_ids;
  }
  if (kept.empty()) return Args{};
  return Args{"--member-disabled-map-ids=" + json::to_compact(kept)};
}

Result<void> check_camping_map(const BotOptions& o, std::string_view mode) {
  // A missing id becomes an empty text, which the numeric check refuses, so camping travel cannot
  // start without a map.
  if (mode == "sequence" && o.travelMode == "camping") return validate_numeric_id("map", o.campingMapId.value_or(""));
  return {};
}

Args build_camping_flags(const BotOptions& o, std::string_view mode) {
  // Does not look at the travel mode: in a sequence a usable id is sent whenever there is one, and
  // an unusable one is skipped silently. check_camping_map is what makes the id mandatory.
  if (mode != "sequence" || !non_empty(o.campingMapId) || !is_ascii_digits(*o.campingMapId)) return {};
  Args a = {"--camping-map-id=" + *o.campingMapId};
  if (o.campingReactionVariance && *o.campingReactionVariance <= 100)
    a.push_back("--camping-reaction-variance=" + std::to_string(*o.campingReactionVariance));
  return a;
}

Result<Args> build_deposit_chests_flags(const BotOptions& o) {
  if (o.depositChests.empty()) return Args{};
  for (const auto& chest : o.depositChests) {
    if (auto r = check_argument_value("deposit chest", chest); !r) return fail(r.error());
    // The comma separates the chests in the joined argument, so one inside a name would split it
    // in two.
    if (chest.find(',') != std::string::npos) return fail("Invalid deposit chest: must not contain a comma");
  }
  return Args{"--deposit-chests", join_texts(o.depositChests, ",")};
}

Args build_guild_chest_flag(const BotOptions& o) {
  // Only tabs 1 to 4 are sent, and only when "guild" is among the deposit chests; otherwise the
  // tab is dropped without an error.
  if (!o.guildChestTab || *o.guildChestTab < 1 || *o.guildChestTab > 4) return {};
  const auto& chests = o.depositChests;
  if (std::find(chests.begin(), chests.end(), "guild") == chests.end()) return {};
  return {"--guild-chest-tab", std::to_string(*o.guildChestTab)};
}

Args build_end_of_run_flags(const BotOptions& o) {
  // A run with an end time gets neither end-of-run flag. Without one, the final sale also needs
  // autoSell, while the final deposit stands on its own.
  if (non_empty(o.sessionUntil)) return {};
  Args a;
  if (o.endSale && o.autoSell) a.push_back("--end-sale");
  if (o.endDeposit) a.push_back("--end-deposit");
  return a;
}

Result<Args> build_sale_flags(const BotOptions& o) {
  if (!o.autoSell) return Args{};
  Args a = {"--auto-sell"};
  // Checked before joining: word characters exclude "|", so the separator cannot occur inside a
  // type.
  for (const auto& type : o.saleExcludedTypes)
    if (type.empty() || !is_word_text(type)) return fail("Invalid resource type: " + type);
  if (!o.saleExcludedTypes.empty()) a.push_back("--sale-excluded-types=" + join_texts(o.saleExcludedTypes, "|"));
  if (o.saleLotSizes) {
    const auto sizes = retained_lot_sizes(*o.saleLotSizes);
    // An empty list from the caller is sent as an empty value, but a list holding only unknown
    // sizes drops the flag: 5 alone sends nothing, while 5 and 100 send 100.
    if (o.saleLotSizes->empty() || !sizes.empty()) a.push_back("--sale-lot-sizes=" + join_numbers(sizes));
  }
  if (o.saleMarketFloor && *o.saleMarketFloor <= 100)
    a.push_back("--sale-market-floor=" + std::to_string(*o.saleMarketFloor));
  if (o.salePricing && is_pricing(*o.salePricing)) a.push_back("--sale-pricing=" + *o.salePricing);
  if (o.saleMarkup && *o.saleMarkup >= 5 && *o.saleMarkup <= 200)
    a.push_back("--sale-markup=" + std::to_string(*o.saleMarkup));
  // A house with bad settings is left out and the others are still sent, unlike a bad resource
  // type, which fails the start.
  for (const auto& house : o.saleHouses)
    if (auto flag = build_sale_house_flag(house)) a.push_back(std::move(*flag));
  if (o.openBags) a.push_back("--open-bags");
  if (o.openPouches) a.push_back("--open-pouches");
  return a;
}

std::optional<std::string> build_sale_house_flag(const records::SaleHouseOptions& house) {
  const auto sizes = retained_lot_sizes(house.lotSizes);
  if (!one_of(house.kind, {"souls", "consumables"}) || sizes.empty() || house.marketFloor > 100 ||
      !is_pricing(house.pricing) || house.markup < 5 || house.markup > 200)
    return std::nullopt;
  // Example: "souls" without items 12 and 34, lots 1 and 100, floor 50, "fast" and markup 20 give
  // --sale-house=souls:12|34:100|1:50:fast:20. With no excluded item the second field stays empty
  // and its colons remain, so the later fields keep their places.
  return "--sale-house=" + house.kind + ":" + join_numbers(house.excludedItemIds) + ":" + join_numbers(sizes) + ":" +
         std::to_string(house.marketFloor) + ":" + house.pricing + ":" + std::to_string(house.markup);
}

Args build_transport_flags(const BotOptions& o) {
  const std::string& s = o.transportStrategy;
  // Accepts a single digit from 0 to 6; "7" or "12" is neither this nor a known word and becomes
  // "0".
  const bool digit = s.size() == 1 && s[0] >= '0' && s[0] <= '6';
  Args a = {"--transport-strategy", digit || one_of(s, {"balanced", "economic", "fast"}) ? s : "0"};
  if (o.transportScaleChains && !o.transportScaleChains->empty())
    a.push_back("--transport-scale-chains=" + json::to_compact(*o.transportScaleChains));
  return a;
}

Result<Args> build_user_id_flags(const std::optional<std::string>& user_id) {
  if (!user_id) return Args{};
  if (auto r = check_argument_value("user id", *user_id); !r) return fail(r.error());
  return Args{"--user-id", *user_id};
}

// --- whole command lines ---

Result<StartCommandLine> bot_start_command_line(std::string_view mode, std::string_view config_path,
                                                const BotOptions& options,
                                                const std::optional<std::string>& user_id) {
// Both macros return from the enclosing function at the first error. PM_APPEND also adds to the
// local list `a`, so it can be used only after that list is declared.
#define PM_TRY(expr)                        \
  if (auto r_ = (expr); !r_) return fail(r_.error())
#define PM_APPEND(expr)                     \
  do {                                      \
    auto r_ = (expr);                       \
    if (!r_) return fail(r_.error());       \
    append(a, std::move(*r_));              \
  } while (0)

  PM_TRY(check_config_path(config_path));
  PM_TRY(check_hunt_map_id(mode, config_path));
  PM_TRY(check_dungeon_id(mode, config_path));
  PM_TRY(check_mode_feature_switch(mode, options.featureSwitches));
  // From here on the builders read `o`; using `options` further down would bring back settings
  // that the switches have turned off.
  const BotOptions o = effective_bot_options(options);
  const std::string entity(config_path);

  Args a;
  if (mode == "circuit" || mode == "sequence") {
    // check_config_path allows hyphens anywhere, so "-x" gets past it and is refused here. The
    // other modes need digits only, which already rules that out.
    PM_TRY(check_argument_value("config_path", config_path));
    append(a, {mode == "circuit" ? "--circuit" : "--sequence", entity});
    // build_dungeon_flags adds the boss-capture flags itself, so only circuits need them here.
    if (mode == "circuit") append(a, build_boss_capture_flags(o));
  } else if (mode == "dungeon") {
    PM_APPEND(build_dungeon_flags(o, config_path));
  } else if (mode == "hunt") {
    PM_APPEND(build_hunt_flags(o, config_path));
  } else if (mode == "zaapTour") {
    PM_APPEND(build_zaap_tour_flags(o, config_path));
  } else {
    return fail("Unknown mode: " + std::string(mode));
  }
  if (o.loopMode) a.push_back("--loop");
  if (o.debug) a.push_back("--debug");
  append(a, build_pause_flags(o));
  append(a, build_pause_behaviour_flags(o));
  append(a, build_combat_flags(o));
  append(a, {"--inventory-mode", one_of(o.inventoryMode, {"manual", "auto"}) ? o.inventoryMode : "auto"});
  if (!o.disabledMapIds.empty()) {
    for (const auto& id : o.disabledMapIds)
      if (!is_ascii_digits(id)) return fail("Invalid map ID: " + id);
    a.push_back("--disabled-map-ids=" + join_texts(o.disabledMapIds, "|"));
  }
  PM_APPEND(build_member_disabled_maps_flag(o, mode));
  // Has to run along with the next builder, which would silently skip the id this check reports as
  // an error.
  PM_TRY(check_camping_map(o, mode));
  append(a, build_camping_flags(o, mode));
  if (!o.disabledResourceTypes.empty()) {
    for (const auto& type : o.disabledResourceTypes)
      if (!is_word_text(type)) return fail("Invalid resource type: " + type);
    a.push_back("--disabled-resource-types=" + join_texts(o.disabledResourceTypes, "|"));
  }
  // Harvesting, saving the zaap and auto chat (below) are announced only when off; the plain
  // command line leaves them on.
  if (!o.harvestEnabled) a.push_back("--no-harvest");
  if (!o.saveZaap) a.push_back("--no-save-zaap");
  append(a, build_session_flags(o));
  if (o.loopCount != 0) append(a, {"--max-loops", std::to_string(o.loopCount)});
  if (o.disconnectOnFinish) a.push_back("--disconnect-on-finish");
  if (o.prepareAtStart) a.push_back("--prepare-at-start");
  PM_APPEND(build_deposit_chests_flags(o));
  append(a, build_guild_chest_flag(o));
  append(a, build_end_of_run_flags(o));
  PM_APPEND(build_sale_flags(o));
  if (!o.autoChat) a.push_back("--no-auto-chat");
  if (o.discordRelay) a.push_back("--discord-relay");
  // Joined to its flag with "=", so a name that begins with a hyphen stays part of the same
  // argument.
  if (non_empty(o.characterName)) a.push_back("--character-name=" + *o.characterName);
  append(a, build_transport_flags(o));
  if (o.startAtBlock != 0) append(a, {"--start-at-block", std::to_string(o.startAtBlock)});
  if (o.skipTravel) a.push_back("--skip-travel");
  std::optional<std::string> session;
  // An id with other characters is dropped instead of failing the start. The returned session is
  // set only when the flag was really added, so the caller can rely on the two agreeing.
  if (o.continueSession && is_session_id_text(*o.continueSession)) {
    session = *o.continueSession;
    append(a, {"--continue-session", *session});
  }
  PM_APPEND(build_user_id_flags(user_id));
  return StartCommandLine{std::move(a), std::move(session)};
#undef PM_APPEND
#undef PM_TRY
}

Result<Args> sync_run_command_line(const FeatureSwitches& switches, bool debug,
                                   const std::optional<std::string>& user_id) {
  // Sync is off unless the map lists zaap-tour as true. feature_switch_enabled gives the same
  // answer for this name, as it is not among the defaults that are on.
  bool on = false;
  if (switches) {
    auto it = switches->find("zaap-tour");
    on = it != switches->end() && it->second;
  }
  if (!on) return fail("Character sync is not available yet");
  Args a = {"--sync-character"};
  if (debug) a.push_back("--debug");
  auto account = build_user_id_flags(user_id);
  if (!account) return fail(account.error());
  append(a, std::move(*account));
  return a;
}

}  // namespace pm::bot
