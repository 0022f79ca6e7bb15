/*
 * Pins how a run's mode, config id and options become the argument list handed to the bot, and
 * which error comes back when they can't. Cases are written as JSON members laid over a neutral
 * base, parsed into options, and compared with one string that holds either the arguments as
 * compact JSON or an "error: " text. Whole lines are checked first, for the order of steps and of
 * failures; then the effective options, where switches and the inventory mode clear members; then
 * each builder alone, fed with those effective options. Argument order is part of what is
 * compared, so moving a step in the builders changes the expected strings here.
 */
#include "bot/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace pm::bot {
namespace {

using records::BotOptions;

// The required members at their most neutral values: the plainest run.
constexpr const char* kBase =
    R"("loopMode": false, "debug": false, "pauseEvery": 0, "pauseDuration": 0, "combatMode": "auto",)"
    R"( "inventoryMode": "auto", "disabledMapIds": [], "disabledResourceTypes": [], "harvestEnabled": true,)"
    R"( "sessionDurationEnabled": false, "sessionDurationMinutes": 0, "loopCount": 0)";

// The options of kBase with `extra` members laid over them (a later member wins).
BotOptions opts(const std::string& extra = "") {
  // The base comes first and the extra members last, so `"debug": true` leaves two "debug" members
  // in the text and the second one counts. The separating comma is added only when there is
  // something to follow it, since an empty extra would otherwise end the object on a comma.
  return json::read<BotOptions>(json::parse("{" + std::string(kBase) + (extra.empty() ? "" : ", " + extra) + "}"));
}

// JSON keeps the argument boundaries visible: ["--a","b"] and ["--a b"] would look the same if the
// arguments were joined with spaces.
std::string show(const Args& args) { return json::to_compact(json::write(args)); }

// Success and failure share one string form, so a table needs a single `want` column for both.
std::string show(const Result<Args>& r) { return r ? show(*r) : "error: " + r.error(); }

// A check without a value shows "ok", which no argument list can be confused with because those
// begin with a bracket.
std::string show(const Result<void>& r) { return r ? "ok" : "error: " + r.error(); }

// Runs the complete line builder on options as the user set them, with no prior call to
// effective_bot_options. Cases that depend on a switch or on the manual inventory therefore also
// prove that the builder applies those rules itself.
std::string start_line(const std::string& mode, const std::string& config, const std::string& extra,
                       const std::optional<std::string>& user = std::nullopt) {
  auto r = bot_start_command_line(mode, config, opts(extra), user);
  return r ? show(r->args) : "error: " + r.error();
}

// The arguments every run ends up with when nothing else applies, split around the inventory mode.
#define COMBAT_TAIL R"("--combat-mode","auto","--aggression","surrender","--posture","equilibre")"
// Kept apart from the combat part because "--combat" and its companions are inserted between the
// two, and because a manual inventory replaces this pair.
#define INVENTORY_AUTO R"("--inventory-mode","auto")"
// The strategy is written even when no option asks for one, with "0" as the fallback. Flags for
// maps, resources, sessions, deposits and sales go in front of it.
#define TRANSPORT_0 R"("--transport-strategy","0")"
// Commas stand between the parts and not at either end, so a case adds its own leading comma or
// closing bracket. These are macros because adjacent string literals are joined at compile time,
// which a std::string constant would not allow.
#define PLAIN_TAIL COMBAT_TAIL "," INVENTORY_AUTO "," TRANSPORT_0

// One call of the line builder with its outcome. `extra` holds JSON members without braces, as
// opts() expects them.
struct LineCase {
  std::string mode, config, extra;
  // An empty value leaves "--user-id" out; in the tables it is written {}.
  std::optional<std::string> user;
  // Either the whole argument list as compact JSON or "error: " followed by the message.
  std::string want;
};

// The trace carries all the inputs except the user, so a mismatch can be found in a long table.
// EXPECT_EQ lets the remaining cases run after a failure.
void expect_lines(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " / " + c.config + " / " + c.extra);
    EXPECT_EQ(start_line(c.mode, c.config, c.extra, c.user), c.want);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(CommandLineChars, ClassesOfText) {
  // The three classes are nested in this table: digits are also session text, and session text is
  // also word text. The hyphen separates the first two, as "circuit_2-b" is a word but no session
  // id.
  struct Case {
    std::string text;
    bool word, session, digits;
  };
  // Empty text belongs to every class, because there is no character to refuse. A caller that
  // needs a value must test for emptiness itself. Letters and numerals of any script pass as word
  // text, but only 0 to 9 count as digits. Bytes that are not valid UTF-8 fail all three classes,
  // so a malformed sequence can't slip through as a letter.
  const std::vector<Case> cases = {
      {"", true, true, true},
      {"circuit_2-b", true, false, false},
      {"abc_12", true, true, false},
      {"forêt", true, true, false},              // Latin letter with accent
      {"Ωmega", true, true, false},              // Greek
      {"\u0663\u0664", true, true, false},       // Arabic-Indic digits: numeric, not ASCII
      {"\uFF11\uFF12", true, true, false},       // full-width digits
      {"\u00BD", true, true, false},             // vulgar fraction one half (No)
      {"\u5B57", true, true, false},             // CJK ideograph
      {"0123456789", true, true, true},
      {"a b", false, false, false},
      {"a/b", false, false, false},
      {"a.b", false, false, false},
      {"\U0001F600", false, false, false},       // emoji
      {"\xC3", false, false, false},             // truncated sequence
      {"\xC0\xAF", false, false, false},         // overlong "/"
      {"\xED\xA0\x80", false, false, false},     // surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_word_text(c.text), c.word);
    EXPECT_EQ(is_session_id_text(c.text), c.session);
    EXPECT_EQ(is_ascii_digits(c.text), c.digits);
  }
  // Characters are counted, not bytes: "ééé" takes six bytes in UTF-8 and gives 3. A cut-off
  // sequence counts as one character, so "a" followed by a lone lead byte gives 2.
  EXPECT_EQ(char_count("ééé"), 3u);
  EXPECT_EQ(char_count("a\xC3"), 2u);
}

// The numeric check is stricter than is_ascii_digits, since it also refuses empty text. Its first
// argument is only the word used in the message, so the same rule serves map, dungeon and
// character ids.
TEST(CommandLineChecks, NumericIdsAndFeatureSwitches) {
  EXPECT_EQ(show(validate_numeric_id("map", "123")), "ok");
  EXPECT_EQ(show(validate_numeric_id("map", "")), "error: Invalid map ID: ");
  EXPECT_EQ(show(validate_numeric_id("dungeon", "12a")), "error: Invalid dungeon ID: 12a");
  EXPECT_EQ(show(validate_numeric_id("character", "\uFF11")), "error: Invalid character ID: \uFF11");

  // No switch map at all, which must behave as the defaults do.
  const FeatureSwitches none;
  // These features are on unless their own switch says false.
  for (const char* on : {"sale", "chat-relay", "combat-heal", "archmonster-capture"}) {
    EXPECT_TRUE(feature_switch_enabled(on, none)) << on;
    EXPECT_FALSE(feature_switch_enabled(on, FeatureSwitches{{{on, false}}})) << on;
  }
  // These stay off until their own switch says true. An unknown name such as "anything" falls in
  // this group too, so a new feature is off until it is given a default. A true value under
  // another key changes nothing.
  for (const char* off : {"dungeons", "zaap-tour", "combat-challenges", "boss-capture", "anything"}) {
    EXPECT_FALSE(feature_switch_enabled(off, none)) << off;
    EXPECT_FALSE(feature_switch_enabled(off, FeatureSwitches{{{"other", true}}})) << off;
    EXPECT_TRUE(feature_switch_enabled(off, FeatureSwitches{{{off, true}}})) << off;
  }
}

// ---------------------------------------------------------------------------------------------
// Whole lines: the order of the steps, and which failure comes first.

TEST(BotStartLine, PlainRuns) {
  // The mode and its id open the line, the mode's own flags follow, and the user id closes it. An
  // empty sequence id is accepted and travels as an empty argument, whereas numeric ids may not be
  // empty. The boss-capture flag is not tied to dungeon mode: a circuit carries it too, right
  // after its id. A hunt spells out its defaults, and the zaap tour joins its order with "|", so
  // [3, 1, 2] becomes "3|1|2" without sorting.
  expect_lines({
      {"circuit", "12", "", {}, R"(["--circuit","12",)" PLAIN_TAIL "]"},
      {"circuit", "12", "", "acc-1", R"(["--circuit","12",)" PLAIN_TAIL R"(,"--user-id","acc-1"])"},
      {"sequence", "seq_ô-1", "", {}, R"(["--sequence","seq_ô-1",)" PLAIN_TAIL "]"},
      {"sequence", "", "", {}, R"(["--sequence","",)" PLAIN_TAIL "]"},
      {"circuit", "c1", R"("dungeonBossCapture": "once", "featureSwitches": {"boss-capture": true})", {},
       R"(["--circuit","c1","--dungeon-boss-capture","once",)" PLAIN_TAIL "]"},
      {"dungeon", "42", R"("featureSwitches": {"dungeons": true})", {},
       R"(["--dungeon","42","--dungeon-on-defeat","give_up",)" PLAIN_TAIL "]"},
      {"hunt", "99", "", {},
       R"(["--hunt","99","--hunt-final-fight","fight","--hunt-on-stuck","ask","--hunt-open-chest",)" PLAIN_TAIL "]"},
      {"zaapTour", "7", R"("featureSwitches": {"zaap-tour": true}, "zaapTourOrder": [3, 1, 2])", {},
       R"(["--zaap-tour","7","--zaap-tour-order","3|1|2","--zaap-tour-purse","0",)" PLAIN_TAIL "]"},
  });
}

// Every step that can add something, at once, in the documented order.
TEST(BotStartLine, EveryStepInOrder) {
  // Every member gets a value that satisfies the condition of its flag: 45 is above the pause
  // interval of 30, tab 2 comes with a "guild" chest, and endSale comes with autoSell.
  // "sessionUntil" is left out on purpose here, because a value there would suppress both
  // end-of-run flags.
  const std::string circuit_all =
      R"("loopMode": true, "debug": true, "pauseEvery": 30, "pauseDuration": 5, "pauseRandomVariance": 2,)"
      R"( "pauseEveryMax": 45, "pauseDynamic": true, "pauseCloseGame": true, "combatEnabled": true,)"
      R"( "disabledMapIds": ["1", "2"], "memberDisabledMapIds": {"s1": ["3"]},)"
      R"( "disabledResourceTypes": ["ash", "oak-2"], "harvestEnabled": false, "saveZaap": false,)"
      R"( "sessionDurationEnabled": true, "sessionDurationMinutes": 90, "loopCount": 4,)"
      R"( "disconnectOnFinish": true, "prepareAtStart": true, "depositChests": ["bank", "guild"],)"
      R"( "guildChestTab": 2, "endDeposit": true, "endSale": true, "autoSell": true, "openBags": true,)"
      R"( "autoChat": false, "discordRelay": true, "characterName": "Zoé", "transportStrategy": "fast",)"
      R"( "startAtBlock": 3, "skipTravel": true, "continueSession": "s_12",)"
      R"( "campingMapId": "5", "travelMode": "camping")";  // camping is for sequence runs only
  // The member-map list appears for the circuit but not for the sequence, and the camping flags do
  // the opposite, although both option sets hold both. In the sequence case "sessionUntil" also
  // removes the end deposit. In the dungeon case the flags of the dungeon come before "--loop",
  // and the number of tolerated defeats is written because the defeat rule is "retry". The order
  // of members in the JSON has no influence on the order of the flags.
  expect_lines({
      {"circuit", "c-1", circuit_all, "u",
       R"(["--circuit","c-1","--loop","--debug",)"
       R"("--pause-every","30","--pause-duration","5","--pause-random-variance","2","--pause-every-max","45",)"
       R"("--pause-dynamic","--pause-close-game",)"
       R"("--combat-mode","auto","--aggression","surrender","--posture","equilibre","--combat",)"
       R"("--inventory-mode","auto","--disabled-map-ids=1|2","--member-disabled-map-ids={\"s1\":[\"3\"]}",)"
       R"("--disabled-resource-types=ash|oak-2","--no-harvest","--no-save-zaap","--session-duration","90",)"
       R"("--max-loops","4","--disconnect-on-finish","--prepare-at-start","--deposit-chests","bank,guild",)"
       R"("--guild-chest-tab","2","--end-sale","--end-deposit","--auto-sell","--open-bags",)"
       R"("--no-auto-chat","--discord-relay","--character-name=Zoé","--transport-strategy","fast",)"
       R"("--start-at-block","3","--skip-travel","--continue-session","s_12","--user-id","u"])"},
      {"sequence", "s1",
       R"("disabledMapIds": ["1"], "memberDisabledMapIds": {"s1": ["3"]}, "campingMapId": "55",)"
       R"( "campingReactionVariance": 20, "travelMode": "camping", "disabledResourceTypes": ["ash"],)"
       R"( "sessionUntil": "2024-01-01T10:00", "endDeposit": true)",
       {},
       R"(["--sequence","s1",)" COMBAT_TAIL "," INVENTORY_AUTO
       R"(,"--disabled-map-ids=1","--camping-map-id=55","--camping-reaction-variance=20",)"
       R"("--disabled-resource-types=ash","--session-until=2024-01-01T10:00",)" TRANSPORT_0 "]"},
      {"dungeon", "42",
       R"("featureSwitches": {"dungeons": true, "boss-capture": true}, "dungeonName": "Bouftous",)"
       R"( "dungeonOnDefeat": "retry", "dungeonDefeatsTolerated": 3, "dungeonResetOnGiveUp": true,)"
       R"( "dungeonLastRoom": -1, "dungeonBossCapture": "always", "loopMode": true)",
       {},
       R"(["--dungeon","42","--dungeon-name","Bouftous","--dungeon-on-defeat","retry",)"
       R"("--dungeon-defeats-tolerated","3","--dungeon-reset-on-give-up","--dungeon-last-room","-1",)"
       R"("--dungeon-boss-capture","always","--loop",)" PLAIN_TAIL "]"},
  });
}

// Many rows break two rules at once, and the message that comes back shows which check runs first.
// Reordering the checks would change what the user is told, even if the same runs were still
// refused.
TEST(BotStartLine, CheckOrder) {
  // For example, a hunt on "a b" is wrong both as text and as a map id, and the text check
  // answers. Mode names are matched exactly, so "Circuit" is unknown. "sync" is refused as
  // unavailable while its switch is off and as unknown once it is on, since that run has its own
  // function, sync_run_command_line. Within a list the first bad entry is named: ["12", "x", "y"]
  // reports x. Between lists the order of the line decides, so a bad disabled map hides a bad
  // sequence id.
  expect_lines({
      // config path characters come before anything else
      {"hunt", "a b", "", {}, "error: Invalid config_path: must contain only alphanumeric characters, underscores, and hyphens"},
      {"Circuit", "a/b", "", {}, "error: Invalid config_path: must contain only alphanumeric characters, underscores, and hyphens"},
      // empty ids pass the character check, then fail their mode's id check, switches or not
      {"hunt", "", "", {}, "error: Invalid map ID: "},
      {"dungeon", "", "", {}, "error: Invalid dungeon ID: "},
      {"dungeon", "", R"("featureSwitches": {"dungeons": true})", {}, "error: Invalid dungeon ID: "},
      {"zaapTour", "", R"("featureSwitches": {"zaap-tour": true}, "zaapTourOrder": [1])", {},
       "error: Invalid character ID: "},
      // the dungeon id before its switch; the zaap switch before the character id
      {"dungeon", "x7", "", {}, "error: Invalid dungeon ID: x7"},
      {"dungeon", "7", "", {}, "error: Dungeons are not available yet"},
      {"dungeon", "7", R"("featureSwitches": {"dungeons": false})", {}, "error: Dungeons are not available yet"},
      {"zaapTour", "abc", "", {}, "error: The zaap tour is not available yet"},
      {"zaapTour", "abc", R"("featureSwitches": {"zaap-tour": true})", {}, "error: Invalid character ID: abc"},
      {"hunt", "\uFF11\uFF12", "", {}, "error: Invalid map ID: \uFF11\uFF12"},
      // modes
      {"sync", "character", "", {}, "error: Character sync is not available yet"},
      {"sync", "character", R"("featureSwitches": {"zaap-tour": true})", {}, "error: Unknown mode: sync"},
      {"Circuit", "12", "", {}, "error: Unknown mode: Circuit"},
      {"", "12", "", {}, "error: Unknown mode: "},
      // the zaap-tour builder's own checks, in order
      {"zaapTour", "7", R"("featureSwitches": {"zaap-tour": true}, "zaapTourPurse": -1)", {},
       "error: Invalid zaap tour order"},
      {"zaapTour", "7", R"("featureSwitches": {"zaap-tour": true}, "zaapTourOrder": [1], "zaapTourPurse": -1)", {},
       "error: Invalid zaap tour purse"},
      // later steps fail in line order
      {"circuit", "1", R"("disabledMapIds": ["12", "x", "y"])", {}, "error: Invalid map ID: x"},
      {"circuit", "1", R"("disabledMapIds": ["x"], "memberDisabledMapIds": {"a b": []})", {}, "error: Invalid map ID: x"},
      {"circuit", "1", R"("memberDisabledMapIds": {"a b": []}, "disabledResourceTypes": ["?"])", {},
       "error: Invalid sequence ID: a b"},
      {"sequence", "1", R"("travelMode": "camping", "campingMapId": "a1", "disabledResourceTypes": ["?"])", {},
       "error: Invalid map ID: a1"},
      {"sequence", "1", R"("disabledResourceTypes": ["ok", "a b"], "autoSell": true, "saleExcludedTypes": ["?"])", {},
       "error: Invalid resource type: a b"},
      {"circuit", "1", R"("autoSell": true, "saleExcludedTypes": ["x y"])", {}, "error: Invalid resource type: x y"},
  });
}

// Each row sets just what one step needs, so the rest of the line stays at the plain values and
// any extra flag stands out.
TEST(BotStartLine, OwnSteps) {
  // Empty entries in the two disabled lists are kept: ["12", ""] becomes "12|". The per-member map
  // lists and the excluded sale types refuse an empty entry, so the checks can't be merged without
  // changing one side. An empty "continueSession" likewise still writes its flag with an empty
  // argument, while "abc-1", refused for its hyphen, adds no flag and raises no error.
  expect_lines({
      {"circuit", "1", R"("disabledMapIds": ["12", "34"])", {},
       R"(["--circuit","1",)" COMBAT_TAIL "," INVENTORY_AUTO R"(,"--disabled-map-ids=12|34",)" TRANSPORT_0 "]"},
      {"circuit", "1", R"("disabledMapIds": ["12", ""])", {},
       R"(["--circuit","1",)" COMBAT_TAIL "," INVENTORY_AUTO R"(,"--disabled-map-ids=12|",)" TRANSPORT_0 "]"},
      {"circuit", "1", R"("disabledResourceTypes": ["", "blé"])", {},
       R"(["--circuit","1",)" COMBAT_TAIL "," INVENTORY_AUTO R"(,"--disabled-resource-types=|blé",)" TRANSPORT_0 "]"},
      // inventory: only the exact word "manual" is manual and clears the deposit options
      {"circuit", "1",
       R"("inventoryMode": "manual", "depositChests": ["guild"], "guildChestTab": 2, "endDeposit": true,)"
       R"( "prepareAtStart": true)",
       {}, R"(["--circuit","1",)" COMBAT_TAIL R"(,"--inventory-mode","manual",)" TRANSPORT_0 "]"},
      {"circuit", "1",
       R"("inventoryMode": "Manual", "depositChests": ["guild"], "guildChestTab": 2, "endDeposit": true,)"
       R"( "prepareAtStart": true)",
       {},
       R"(["--circuit","1",)" COMBAT_TAIL "," INVENTORY_AUTO
       R"(,"--prepare-at-start","--deposit-chests","guild","--guild-chest-tab","2","--end-deposit",)" TRANSPORT_0 "]"},
      {"circuit", "1", R"("inventoryMode": "MANUAL", "depositChests": ["bank", "guild"])", {},
       R"(["--circuit","1",)" COMBAT_TAIL "," INVENTORY_AUTO R"(,"--deposit-chests","bank,guild",)" TRANSPORT_0 "]"},
      // values that add nothing
      {"circuit", "1", R"("characterName": "", "startAtBlock": 0, "loopCount": 0, "sessionUntil": "")", {},
       R"(["--circuit","1",)" PLAIN_TAIL "]"},
      // the chat relay is on by default and can be switched off
      {"circuit", "1", R"("discordRelay": true)", {},
       R"(["--circuit","1",)" COMBAT_TAIL "," INVENTORY_AUTO R"(,"--discord-relay",)" TRANSPORT_0 "]"},
      {"circuit", "1", R"("discordRelay": true, "featureSwitches": {"chat-relay": false})", {},
       R"(["--circuit","1",)" PLAIN_TAIL "]"},
      // a refused session id adds no flag
      {"circuit", "1", R"("continueSession": "abc-1")", {}, R"(["--circuit","1",)" PLAIN_TAIL "]"},
      {"circuit", "1", R"("continueSession": "")", {},
       R"(["--circuit","1",)" PLAIN_TAIL R"(,"--continue-session",""])"},
  });
}

// The session id is returned beside the arguments as well as inside them. An id that fails the
// session check becomes nullopt while the line itself still succeeds, so a caller can't learn of
// the refusal from an error and has to look at the returned field.
TEST(BotStartLine, SessionHandedToTheLauncherOnlyWhenItPasses) {
  struct Case {
    std::string extra;
    std::optional<std::string> want;
  };
  // Accented letters pass, as in "séance9". A hyphen or a space anywhere in the id is enough to
  // drop it.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {R"("continueSession": null)", std::nullopt},
      {R"("continueSession": "sess_42")", "sess_42"},
      {R"("continueSession": "séance9")", "séance9"},
      {R"("continueSession": "abc-1")", std::nullopt},
      {R"("continueSession": "-x")", std::nullopt},
      {R"("continueSession": "a b")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto r = bot_start_command_line("circuit", "1", opts(c.extra), std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->continue_session, c.want);
  }
}

// Values that would travel as their own argument and could pass for an option of the bot.
TEST(BotStartLine, OptionLikeValuesAreRefused) {
  // Both switches are on so that the cases reach the name checks; with them off, the "not
  // available yet" error would answer first.
  const std::string dungeon_on = R"("featureSwitches": {"dungeons": true, "zaap-tour": true})";
  // Only values that form an argument of their own are tested for a leading hyphen, because the
  // bot could read "--loop" as an option. A comma in a chest name is refused for another reason:
  // chests are joined with commas, so "bank,guild" as one name would read as two chests. The last
  // row shows that the manual inventory empties the chest list before this check, so a bad chest
  // name there causes no error.
  expect_lines({
      {"circuit", "-x", "", {}, "error: Invalid config_path: must not begin with a hyphen"},
      {"sequence", "--loop", "", {}, "error: Invalid config_path: must not begin with a hyphen"},
      {"dungeon", "1", dungeon_on + R"(, "dungeonName": "--debug")", {},
       "error: Invalid dungeon name: must not begin with a hyphen"},
      {"hunt", "1", R"("huntName": "-h")", {}, "error: Invalid hunt name: must not begin with a hyphen"},
      {"zaapTour", "1", dungeon_on + R"(, "zaapTourOrder": [1], "zaapTourName": "--help")", {},
       "error: Invalid zaap tour name: must not begin with a hyphen"},
      {"circuit", "1", R"("depositChests": ["-x"])", {}, "error: Invalid deposit chest: must not begin with a hyphen"},
      {"circuit", "1", R"("depositChests": ["bank", "--loop"])", {},
       "error: Invalid deposit chest: must not begin with a hyphen"},
      {"circuit", "1", R"("depositChests": ["bank,guild"])", {}, "error: Invalid deposit chest: must not contain a comma"},
      {"circuit", "1", "", "--debug", "error: Invalid user id: must not begin with a hyphen"},
      // a hyphen further in is ordinary text
      {"circuit", "x-", R"("depositChests": ["my-chest"])", "a-b",
       R"(["--circuit","x-",)" COMBAT_TAIL "," INVENTORY_AUTO R"(,"--deposit-chests","my-chest",)" TRANSPORT_0
       R"(,"--user-id","a-b"])"},
      // "=" flags carry their value inside one argument: nothing to refuse
      {"circuit", "1", R"("characterName": "-Zed", "sessionUntil": "-1")", {},
       R"(["--circuit","1",)" COMBAT_TAIL "," INVENTORY_AUTO R"(,"--session-until=-1","--character-name=-Zed",)"
       TRANSPORT_0 "]"},
      // a manual inventory drops the chests before they are looked at
      {"circuit", "1", R"("inventoryMode": "manual", "depositChests": ["-x"])", {},
       R"(["--circuit","1",)" COMBAT_TAIL R"(,"--inventory-mode","manual",)" TRANSPORT_0 "]"},
  });
  // The explicit length of 3 is needed, since a plain literal would stop at the NUL and build "a".
  // A program receives its arguments as NUL-terminated strings, so everything behind the NUL would
  // be lost on the way.
  EXPECT_EQ(show(check_argument_value("dungeon name", std::string("a\0b", 3))),
            "error: Invalid dungeon name: must not contain a NUL character");
}

// ---------------------------------------------------------------------------------------------
// Effective options.

// The listed members of the effective options, as compact JSON.
std::string effective(const std::string& extra, const std::vector<std::string>& keys) {
  // Writing the options back to JSON makes an absent optional visible as null, which is how the
  // table tells "cleared" from "false" or "empty".
  const json::Value all = json::write(effective_bot_options(opts(extra)));
  // Members are copied in the order of `keys`, and the expected texts follow that same order.
  json::Value out = json::Value::object();
  for (const auto& k : keys) out[k] = all.at(k);
  return json::to_compact(out);
}

// Covers the pass that runs ahead of the builders: it replaces values the bot should not see, and
// leaves the other listed members alone.
TEST(EffectiveOptions, SwitchesAndInventory) {
  struct Case {
    std::string extra;
    std::vector<std::string> keys;
    std::string want;
  };
  // Every sale member is filled in, so that switching the feature off has something to clear in
  // each of them.
  const std::string sale =
      R"("autoSell": true, "endSale": true, "saleExcludedTypes": ["a"], "saleLotSizes": [1], "saleMarketFloor": 5,)"
      R"( "salePricing": "fast", "saleMarkup": 10,)"
      R"( "saleHouses": [{"kind": "souls", "excludedItemIds": [], "lotSizes": [1], "marketFloor": 0,)"
      R"( "pricing": "fast", "markup": 5}])";
  // With the switch off, members return to the empty value of their kind: booleans to false, lists
  // to [], optional values to null.
  const std::vector<std::string> sale_keys = {"autoSell", "endSale", "saleExcludedTypes", "saleLotSizes",
                                              "saleMarketFloor", "salePricing", "saleMarkup", "saleHouses"};
  // "fight" and "manual" are the two aggressions kept; other text, a capital letter included,
  // turns into "surrender". For combatHeal and combatCapture an absent value stays null when the
  // switch is off and is not turned into false. That matters further on, because a false
  // combatHeal writes "--no-combat-heal". Features that are off by default lose their values
  // unless the switch is present and true. The inventory mode has to be exactly "manual" to clear
  // the deposit members, so "MANUAL" keeps them.
  const std::vector<Case> cases = {
      {R"("aggression": "fight")", {"aggression"}, R"({"aggression":"fight"})"},
      {R"("aggression": "manual")", {"aggression"}, R"({"aggression":"manual"})"},
      {R"("aggression": "flee")", {"aggression"}, R"({"aggression":"surrender"})"},
      {R"("aggression": "Fight")", {"aggression"}, R"({"aggression":"surrender"})"},
      // combat-heal: on by default; off turns a set value false and leaves an absent one absent
      {R"("combatHeal": true)", {"combatHeal"}, R"({"combatHeal":true})"},
      {R"("combatHeal": true, "featureSwitches": {"combat-heal": false})", {"combatHeal"}, R"({"combatHeal":false})"},
      {R"("featureSwitches": {"combat-heal": false})", {"combatHeal"}, R"({"combatHeal":null})"},
      // sale: on by default
      {sale, sale_keys,
       R"({"autoSell":true,"endSale":true,"saleExcludedTypes":["a"],"saleLotSizes":[1],"saleMarketFloor":5,)"
       R"("salePricing":"fast","saleMarkup":10,"saleHouses":[{"kind":"souls","excludedItemIds":[],"lotSizes":[1],)"
       R"("marketFloor":0,"pricing":"fast","markup":5}]})"},
      {sale + R"(, "featureSwitches": {"sale": false})", sale_keys,
       R"({"autoSell":false,"endSale":false,"saleExcludedTypes":[],"saleLotSizes":null,"saleMarketFloor":null,)"
       R"("salePricing":null,"saleMarkup":null,"saleHouses":[]})"},
      // combat-challenges and boss-capture: off by default
      {R"("combatChallenges": "xp", "combatChallengeGiveUp": "late")", {"combatChallenges", "combatChallengeGiveUp"},
       R"({"combatChallenges":null,"combatChallengeGiveUp":null})"},
      {R"("combatChallenges": "xp", "combatChallengeGiveUp": "late", "featureSwitches": {"combat-challenges": true})",
       {"combatChallenges", "combatChallengeGiveUp"}, R"({"combatChallenges":"xp","combatChallengeGiveUp":"late"})"},
      {R"("dungeonBossCapture": "once")", {"dungeonBossCapture"}, R"({"dungeonBossCapture":null})"},
      {R"("dungeonBossCapture": "once", "featureSwitches": {"boss-capture": true})", {"dungeonBossCapture"},
       R"({"dungeonBossCapture":"once"})"},
      {R"("discordRelay": true, "featureSwitches": {"chat-relay": false})", {"discordRelay"}, R"({"discordRelay":false})"},
      {R"("combatCapture": true, "featureSwitches": {"archmonster-capture": false})", {"combatCapture"},
       R"({"combatCapture":false})"},
      {R"("featureSwitches": {"archmonster-capture": false})", {"combatCapture"}, R"({"combatCapture":null})"},
      {R"("combatCapture": true)", {"combatCapture"}, R"({"combatCapture":true})"},
      // manual inventory
      {R"("inventoryMode": "manual", "depositChests": ["bank"], "prepareAtStart": true, "endDeposit": true,)"
       R"( "guildChestTab": 1)",
       {"depositChests", "prepareAtStart", "endDeposit", "guildChestTab"},
       R"({"depositChests":[],"prepareAtStart":false,"endDeposit":false,"guildChestTab":null})"},
      {R"("inventoryMode": "MANUAL", "depositChests": ["bank"], "prepareAtStart": true, "endDeposit": true,)"
       R"( "guildChestTab": 1)",
       {"depositChests", "prepareAtStart", "endDeposit", "guildChestTab"},
       R"({"depositChests":["bank"],"prepareAtStart":true,"endDeposit":true,"guildChestTab":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(effective(c.extra, c.keys), c.want);
  }
}

// ---------------------------------------------------------------------------------------------
// Builders, each given the effective options of kBase plus the case's members.

using Builder = std::string (*)(const BotOptions&);

// As in LineCase, `extra` is laid over the base and `want` is a list or an error text.
struct BuilderCase {
  std::string extra, want;
};

// The options pass through effective_bot_options first, as the builders expect, so a switch in
// `extra` takes effect before the builder sees the member. `build` is a plain function pointer:
// only a lambda that captures nothing converts to it, which is why ids are written out inside the
// lambdas.
void expect_builder(Builder build, const std::vector<BuilderCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(build(effective_bot_options(opts(c.extra))), c.want);
  }
}

TEST(Builders, PauseSessionEndOfRunGuildChest) {
  // An interval of 0 turns the whole group off, even with a duration and a maximum set. Otherwise
  // the variance is always written, as 0 when absent, but the maximum only when it is above the
  // interval: with an interval of 30, a maximum of 30 is dropped and 45 is kept.
  expect_builder([](const BotOptions& o) { return show(build_pause_flags(o)); },
                 {
                     {R"("pauseEvery": 0, "pauseDuration": 10, "pauseEveryMax": 50)", "[]"},
                     {R"("pauseEvery": 30, "pauseDuration": 5, "pauseEveryMax": 30)",
                      R"(["--pause-every","30","--pause-duration","5","--pause-random-variance","0"])"},
                     {R"("pauseEvery": 30, "pauseDuration": 5, "pauseEveryMax": 45, "pauseRandomVariance": 4)",
                      R"(["--pause-every","30","--pause-duration","5","--pause-random-variance","4",)"
                      R"("--pause-every-max","45"])"},
                 });
  // These two flags don't depend on the pause interval, which is 0 in the base options, nor on
  // each other.
  expect_builder([](const BotOptions& o) { return show(build_pause_behaviour_flags(o)); },
                 {
                     {R"("pauseDynamic": true, "pauseCloseGame": true)", R"(["--pause-dynamic","--pause-close-game"])"},
                     {R"("pauseCloseGame": true)", R"(["--pause-close-game"])"},
                 });
  // The duration needs both its switch and a value other than 0. The end time is independent of
  // them, and an empty text counts as none.
  expect_builder([](const BotOptions& o) { return show(build_session_flags(o)); },
                 {
                     {R"("sessionDurationEnabled": true, "sessionDurationMinutes": 0)", "[]"},
                     {R"("sessionDurationEnabled": false, "sessionDurationMinutes": 60)", "[]"},
                     {R"("sessionDurationEnabled": true, "sessionDurationMinutes": 60, "sessionUntil": "18:00")",
                      R"(["--session-duration","60","--session-until=18:00"])"},
                     {R"("sessionUntil": "")", "[]"},
                 });
  // Selling at the end requires autoSell; the deposit does not. A non-empty "sessionUntil" removes
  // both flags, while an empty one leaves them.
  expect_builder([](const BotOptions& o) { return show(build_end_of_run_flags(o)); },
                 {
                     {R"("endSale": true, "autoSell": false, "endDeposit": true)", R"(["--end-deposit"])"},
                     {R"("endSale": true, "autoSell": true)", R"(["--end-sale"])"},
                     {R"("endSale": true, "autoSell": true, "endDeposit": true, "sessionUntil": "18:00")", "[]"},
                     {R"("endDeposit": true, "sessionUntil": "")", R"(["--end-deposit"])"},
                 });
  // The tab is written only when "guild" is among the chests. Tab 4 is still accepted, whereas 0
  // and 5 are dropped without an error.
  expect_builder([](const BotOptions& o) { return show(build_guild_chest_flag(o)); },
                 {
                     {R"("depositChests": ["bank", "guild"], "guildChestTab": 4)", R"(["--guild-chest-tab","4"])"},
                     {R"("depositChests": ["bank", "guild"], "guildChestTab": 5)", "[]"},
                     {R"("depositChests": ["bank", "guild"], "guildChestTab": 0)", "[]"},
                     {R"("depositChests": ["bank"], "guildChestTab": 1)", "[]"},
                     {R"("depositChests": ["guild"])", "[]"},
                 });
}

// An unusable strategy is never an error: it falls back to "0", so the flag is present in every
// case.
TEST(Builders, Transport) {
  // The whole text must match a known value. "6" is kept, but "7", "10" and the capitalised
  // "Economic" become "0". Scale chains travel as JSON inside a single "=" argument, and an empty
  // list adds nothing.
  expect_builder([](const BotOptions& o) { return show(build_transport_flags(o)); },
                 {
                     {R"("transportStrategy": "economic")", R"(["--transport-strategy","economic"])"},
                     {R"("transportStrategy": "balanced")", R"(["--transport-strategy","balanced"])"},
                     {R"("transportStrategy": "6")", R"(["--transport-strategy","6"])"},
                     {R"("transportStrategy": "Economic")", R"(["--transport-strategy","0"])"},
                     {R"("transportStrategy": "7")", R"(["--transport-strategy","0"])"},
                     {R"("transportStrategy": "10")", R"(["--transport-strategy","0"])"},
                     {R"("transportStrategy": "")", R"(["--transport-strategy","0"])"},
                     {R"("transportScaleChains": [])", R"(["--transport-strategy","0"])"},
                     {R"("transportScaleChains": [{"from": {"map": 1}, "to": {"coords": [-2, 3], "world": 1}}])",
                      R"(["--transport-strategy","0",)"
                      R"("--transport-scale-chains=[{\"from\":{\"map\":1},\"to\":{\"coords\":[-2,3],\"world\":1}}]"])"},
                 });
}

// Unusable combat values are dropped or replaced without an error, so a typing mistake shows only
// as a missing flag or a default.
TEST(Builders, Combat) {
  // The three pairs that open every result, with their fallback values. A std::string is needed
  // because two literals can't be joined with "+".
  const std::string three = COMBAT_TAIL;
  // A range needs exactly two numbers, the lower first: [50, 10] is dropped, and [10, 10] is a
  // valid range of one level. The largest monster id listed is the top of the unsigned 64-bit
  // range and must come out digit for digit. Minimum life accepts 0 to 100, and 0 is written, not
  // treated as unset. The activity order has to name both activities once. Capture needs combat
  // enabled, and "once" needs capture. Challenges need combat, their switch and a value other than
  // "off"; the give-up value "balanced" adds no flag.
  expect_builder([](const BotOptions& o) { return show(build_combat_flags(o)); },
                 {
                     {R"("combatMode": "fight", "aggression": "flee", "posture": "Equilibre")", "[" + three + "]"},
                     {R"("combatMode": "manual", "aggression": "fight", "posture": "preservateur")",
                      R"(["--combat-mode","manual","--aggression","fight","--posture","preservateur"])"},
                     {R"("combatProfile": "rush", "combatThinking": "max", "combatEnabled": true)",
                      "[" + three + R"(,"--combat-profile","rush","--combat-thinking","max","--combat"])"},
                     {R"("combatProfile": "Rush", "combatThinking": "slow")", "[" + three + "]"},
                     {R"("combatMonsterLevel": [50, 10])", "[" + three + "]"},
                     {R"("combatMonsterLevel": [10, 10], "combatGroupSize": [1, 8])",
                      "[" + three + R"(,"--combat-monster-levels=10-10","--combat-group-size=1-8"])"},
                     {R"("combatMonsterLevel": [10], "combatGroupSize": [1, 2, 3])", "[" + three + "]"},
                     {R"("combatUntargetedMonsterIds": [1, 18446744073709551615], "combatExcludedMonsterIds": [64, 496])",
                      "[" + three +
                          R"(,"--combat-untargeted-monsters=1|18446744073709551615","--combat-excluded-monsters=64|496"])"},
                     {R"("combatMinLife": 100)", "[" + three + R"(,"--combat-min-life=100"])"},
                     {R"("combatMinLife": 0)", "[" + three + R"(,"--combat-min-life=0"])"},
                     {R"("combatMinLife": 101)", "[" + three + "]"},
                     {R"("activityOrder": ["combat", "harvest"])", "[" + three + R"(,"--activity-order=combat|harvest"])"},
                     {R"("activityOrder": ["harvest", "combat"])", "[" + three + R"(,"--activity-order=harvest|combat"])"},
                     {R"("activityOrder": ["harvest", "harvest"])", "[" + three + "]"},
                     {R"("activityOrder": ["harvest", "combat", "sale"])", "[" + three + "]"},
                     {R"("combatHeal": false)", "[" + three + R"(,"--no-combat-heal"])"},
                     {R"("combatHeal": true)", "[" + three + "]"},
                     {R"("combatHeal": true, "featureSwitches": {"combat-heal": false})", "[" + three + R"(,"--no-combat-heal"])"},
                     {R"("combatCapture": true)", "[" + three + "]"},
                     {R"("combatEnabled": true, "combatCaptureOnce": true)", "[" + three + R"(,"--combat"])"},
                     {R"("combatEnabled": true, "combatCapture": true, "combatCaptureOnce": true)",
                      "[" + three + R"(,"--combat","--combat-capture","--combat-capture-once"])"},
                     {R"("combatEnabled": true, "combatCapture": true, "featureSwitches": {"archmonster-capture": false})",
                      "[" + three + R"(,"--combat"])"},
                     // challenges need their switch, which is off by default
                     {R"("combatEnabled": true, "combatChallenges": "xp", "combatChallengeGiveUp": "very_late")",
                      "[" + three + R"(,"--combat"])"},
                     {R"("combatEnabled": true, "combatChallenges": "xp", "combatChallengeGiveUp": "balanced",)"
                      R"( "featureSwitches": {"combat-challenges": true})",
                      "[" + three + R"(,"--combat","--combat-challenges=xp"])"},
                     {R"("combatEnabled": true, "combatChallenges": "drop", "combatChallengeGiveUp": "very_late",)"
                      R"( "featureSwitches": {"combat-challenges": true})",
                      "[" + three + R"(,"--combat","--combat-challenges=drop","--combat-challenge-give-up=very_late"])"},
                     {R"("combatEnabled": true, "combatChallenges": "off", "combatChallengeGiveUp": "early",)"
                      R"( "featureSwitches": {"combat-challenges": true})",
                      "[" + three + R"(,"--combat"])"},
                     {R"("combatChallenges": "xp", "featureSwitches": {"combat-challenges": true})", "[" + three + "]"},
                 });
}

// Everything here hangs on autoSell. While it is false, the other members are not even checked, so
// "bad type" passes unnoticed.
TEST(Builders, Sale) {
  const auto sale = [](const BotOptions& o) { return show(build_sale_flags(o)); };
  // Lot sizes are rebuilt from the allowed ones, so order and duplicates in the input don't
  // matter: [1, 10, 1000, 7] gives "1000|10|1". A list with only unknown sizes writes no flag, yet
  // an empty list writes the flag with an empty value. The market floor goes up to 100 and the
  // markup from 5 to 200; values outside are dropped. Only the excluded types can cause an error.
  // Of two houses of the same kind the first is used, and a house whose markup is out of range is
  // left out as well.
  expect_builder(sale, {
      {R"("autoSell": false, "openBags": true, "saleExcludedTypes": ["bad type"])", "[]"},
      {R"("autoSell": true, "featureSwitches": {"sale": false}, "openBags": true)", "[]"},
      {R"("autoSell": true)", R"(["--auto-sell"])"},
      {R"("autoSell": true, "saleExcludedTypes": ["equipment", "rune-x"])",
       R"(["--auto-sell","--sale-excluded-types=equipment|rune-x"])"},
      {R"("autoSell": true, "saleExcludedTypes": ["a b"])", "error: Invalid resource type: a b"},
      {R"("autoSell": true, "saleExcludedTypes": ["ok", ""])", "error: Invalid resource type: "},
      // lot sizes: the allowed ones the list holds, always in the order 1000, 100, 10, 1
      {R"("autoSell": true, "saleLotSizes": [1, 10, 100, 1000])", R"(["--auto-sell","--sale-lot-sizes=1000|100|10|1"])"},
      {R"("autoSell": true, "saleLotSizes": [1, 10, 1000, 7])", R"(["--auto-sell","--sale-lot-sizes=1000|10|1"])"},
      {R"("autoSell": true, "saleLotSizes": [100, 100])", R"(["--auto-sell","--sale-lot-sizes=100"])"},
      {R"("autoSell": true, "saleLotSizes": [7])", R"(["--auto-sell"])"},
      {R"("autoSell": true, "saleLotSizes": [])", R"(["--auto-sell","--sale-lot-sizes="])"},
      {R"("autoSell": true, "saleMarketFloor": 100, "salePricing": "patient", "saleMarkup": 5)",
       R"(["--auto-sell","--sale-market-floor=100","--sale-pricing=patient","--sale-markup=5"])"},
      {R"("autoSell": true, "saleMarketFloor": 101, "salePricing": "Patient", "saleMarkup": 4)", R"(["--auto-sell"])"},
      {R"("autoSell": true, "saleMarkup": 200)", R"(["--auto-sell","--sale-markup=200"])"},
      {R"("autoSell": true, "saleMarkup": 201)", R"(["--auto-sell"])"},
      {R"("autoSell": true, "openBags": true, "openPouches": true,)"
       R"( "saleHouses": [{"kind": "souls", "excludedItemIds": [12, 34], "lotSizes": [100, 1], "marketFloor": 20,)"
       R"( "pricing": "fast", "markup": 10}, {"kind": "souls", "excludedItemIds": [], "lotSizes": [1],)"
       R"( "marketFloor": 0, "pricing": "fast", "markup": 0}, {"kind": "consumables", "excludedItemIds": [],)"
       R"( "lotSizes": [10], "marketFloor": 0, "pricing": "aligned", "markup": 5}])",
       R"(["--auto-sell","--sale-house=souls:12|34:100|1:20:fast:10","--sale-house=consumables::10:0:aligned:5",)"
       R"("--open-bags","--open-pouches"])"},
  });

  // `want` is nullopt when the house can't be turned into a flag at all.
  struct HouseCase {
    records::SaleHouseOptions house;
    std::optional<std::string> want;
  };
  // The floor of 100 and the markup of 200 sit on their upper limits, and lot size 7 is unknown.
  // The flag lists kind, excluded items, lots, floor, pricing and markup, separated by colons.
  const records::SaleHouseOptions good{"souls", {5}, {1000, 1, 7}, 100, "ambitious", 200};
  // Works on a copy of the good house, so each row differs from it only by the change it is given.
  auto with = [&](auto change) {
    auto h = good;
    change(h);
    return h;
  };
  // A house is taken whole or not at all, unlike the general sale options, where a bad value is
  // dropped by itself. An empty lot list is also refused here, although the general list accepts
  // one. The last row holds the lower limits, markup 5 and floor 0, and leaves an empty field
  // between two colons for the excluded items.
  const std::vector<HouseCase> houses = {
      {good, "--sale-house=souls:5:1000|1:100:ambitious:200"},
      {with([](auto& h) { h.kind = "runes"; }), std::nullopt},
      {with([](auto& h) { h.lotSizes = {7, 50}; }), std::nullopt},
      {with([](auto& h) { h.lotSizes = {}; }), std::nullopt},
      {with([](auto& h) { h.marketFloor = 101; }), std::nullopt},
      {with([](auto& h) { h.pricing = "cheap"; }), std::nullopt},
      {with([](auto& h) { h.markup = 4; }), std::nullopt},
      {with([](auto& h) { h.markup = 201; }), std::nullopt},
      {with([](auto& h) { h.markup = 5; h.marketFloor = 0; h.excludedItemIds = {}; }),
       "--sale-house=souls::1000|1:0:ambitious:5"},
  };
  for (std::size_t i = 0; i < houses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(build_sale_house_flag(houses[i].house), houses[i].want);
  }
}

// Each mode receives its id as a separate argument and writes it directly after the mode flag.
TEST(Builders, RunModes) {
  // Tolerated defeats are written for "retry" but not for "ask". An unknown rule such as "Retry"
  // becomes "give_up", an empty name adds nothing, and the last room -1 is passed on as it is. The
  // capture value "never" writes no flag even when its switch is on.
  expect_builder([](const BotOptions& o) { return show(build_dungeon_flags(o, "12")); },
                 {
                     {"", R"(["--dungeon","12","--dungeon-on-defeat","give_up"])"},
                     {R"("dungeonOnDefeat": "ask", "dungeonDefeatsTolerated": 3)",
                      R"(["--dungeon","12","--dungeon-on-defeat","ask"])"},
                     {R"("dungeonOnDefeat": "retry", "dungeonDefeatsTolerated": 3)",
                      R"(["--dungeon","12","--dungeon-on-defeat","retry","--dungeon-defeats-tolerated","3"])"},
                     {R"("dungeonOnDefeat": "Retry", "dungeonName": "", "dungeonResetOnGiveUp": false)",
                      R"(["--dungeon","12","--dungeon-on-defeat","give_up"])"},
                     {R"("dungeonLastRoom": -1, "dungeonBossCapture": "once", "featureSwitches": {"boss-capture": true})",
                      R"(["--dungeon","12","--dungeon-on-defeat","give_up","--dungeon-last-room","-1",)"
                      R"("--dungeon-boss-capture","once"])"},
                     {R"("dungeonBossCapture": "never", "featureSwitches": {"boss-capture": true})",
                      R"(["--dungeon","12","--dungeon-on-defeat","give_up"])"},
                     {R"("dungeonBossCapture": "always")", R"(["--dungeon","12","--dungeon-on-defeat","give_up"])"},
                 });
  // With nothing set, the chest is opened, so an explicit false is what removes
  // "--hunt-open-chest". An unknown final-fight word falls back to "fight".
  expect_builder([](const BotOptions& o) { return show(build_hunt_flags(o, "5")); },
                 {
                     {"", R"(["--hunt","5","--hunt-final-fight","fight","--hunt-on-stuck","ask","--hunt-open-chest"])"},
                     {R"("huntName": "Trésor", "huntFinalFight": "manual", "huntOnStuck": "give_up", "huntOpenChest": false)",
                      R"(["--hunt","5","--hunt-name","Trésor","--hunt-final-fight","manual","--hunt-on-stuck","give_up"])"},
                     {R"("huntFinalFight": "Manual", "huntOnStuck": "retry", "huntOpenChest": true)",
                      R"(["--hunt","5","--hunt-final-fight","fight","--hunt-on-stuck","retry","--hunt-open-chest"])"},
                 });

  // Builds the JSON list 1 to n, so order_of(3) is "[1,2,3]"; it serves to hit the length limit
  // from both sides.
  const auto order_of = [](int n) {
    std::string s = "[";
    for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
    return s + "]";
  };
  // The longest accepted name and one character more.
  const std::string name128(128, 'n'), name129(129, 'n');
  // A hundred "é" take 200 bytes but are 100 characters. Accepting them shows that the limit of
  // 128 counts characters.
  std::string wide100;
  for (int i = 0; i < 100; ++i) wide100 += "é";
  // The zaap tour refuses bad values instead of dropping them. Its order must hold at least one
  // entry, at most 64, and each must be above 0. The purse may not be negative and is written as 0
  // when absent.
  expect_builder([](const BotOptions& o) { return show(build_zaap_tour_flags(o, "77")); },
                 {
                     {R"("zaapTourOrder": [3, 1, 2])",
                      R"(["--zaap-tour","77","--zaap-tour-order","3|1|2","--zaap-tour-purse","0"])"},
                     {R"("zaapTourOrder": [4], "zaapTourName": "Tour", "zaapTourPurse": 5000)",
                      R"(["--zaap-tour","77","--zaap-tour-order","4","--zaap-tour-name","Tour","--zaap-tour-purse","5000"])"},
                     {"", "error: Invalid zaap tour order"},
                     {R"("zaapTourOrder": [])", "error: Invalid zaap tour order"},
                     {R"("zaapTourOrder": [1, 0])", "error: Invalid zaap tour order"},
                     {R"("zaapTourOrder": [-3])", "error: Invalid zaap tour order"},
                     {R"("zaapTourOrder": )" + order_of(65), "error: Invalid zaap tour order"},
                     {R"("zaapTourOrder": [1], "zaapTourPurse": -1)", "error: Invalid zaap tour purse"},
                     {R"("zaapTourOrder": [1], "zaapTourName": ")" + name129 + R"(")", "error: Invalid zaap tour name"},
                 });
  // The accepted side of the limits: 64 entries pass where 65 failed above. Only success is
  // checked, not the long argument list.
  EXPECT_TRUE(build_zaap_tour_flags(opts(R"("zaapTourOrder": )" + order_of(64)), "1"));
  EXPECT_TRUE(build_zaap_tour_flags(opts(R"("zaapTourOrder": [1], "zaapTourName": ")" + name128 + R"(")"), "1"));
  EXPECT_TRUE(build_zaap_tour_flags(opts(R"("zaapTourOrder": [1], "zaapTourName": ")" + wide100 + R"(")"), "1"));
  // The builder checks the character id itself and does not rely on the line builder having done
  // so.
  EXPECT_EQ(show(build_zaap_tour_flags(opts(R"("zaapTourOrder": [1])"), "x1")), "error: Invalid character ID: x1");
}

// Both flags belong to a single mode, circuit for the member maps and sequence for camping; the
// other mode gets an empty list, even where a value would be invalid.
TEST(Builders, MemberDisabledMapsAndCamping) {
  struct Case {
    std::string mode, extra, want;
  };
  // Sequences come out sorted by id, so "b" before "a" in the input is written as a, then b. A
  // sequence with no maps is left out, but its id is still checked: "a b" with an empty list is an
  // error.
  const std::vector<Case> member = {
      {"circuit", R"("memberDisabledMapIds": {"b": ["2"], "a": ["1", "7"], "c": []})",
       R"(["--member-disabled-map-ids={\"a\":[\"1\",\"7\"],\"b\":[\"2\"]}"])"},
      {"sequence", R"("memberDisabledMapIds": {"b": ["2"]})", "[]"},
      {"circuit", R"("memberDisabledMapIds": {"c": []})", "[]"},
      {"circuit", R"("memberDisabledMapIds": {})", "[]"},
      {"circuit", R"("memberDisabledMapIds": null)", "[]"},
      {"circuit", R"("memberDisabledMapIds": {"a b": []})", "error: Invalid sequence ID: a b"},
      {"circuit", R"("memberDisabledMapIds": {"": ["1"]})", "error: Invalid sequence ID: "},
      {"circuit", R"("memberDisabledMapIds": {"a": ["1", "x"]})", "error: Invalid map ID: x"},
      {"circuit", R"("memberDisabledMapIds": {"a": [""]})", "error: Invalid map ID: "},
      {"circuit", R"("memberDisabledMapIds": {"séq-1_b": ["3"]})", R"(["--member-disabled-map-ids={\"séq-1_b\":[\"3\"]}"])"},
  };
  for (const auto& c : member) {
    SCOPED_TRACE(c.mode + " " + c.extra);
    EXPECT_EQ(show(build_member_disabled_maps_flag(effective_bot_options(opts(c.extra)), c.mode)), c.want);
  }

  // The map id is checked only when a sequence travels by camping, and an empty id then fails too.
  // With "walk", the invalid "a1" is dropped without an error. A valid id is written even when no
  // travel mode is set. The reaction variance is kept at 100 and dropped at 101.
  const std::vector<Case> camping = {
      {"sequence", R"("travelMode": "camping", "campingMapId": "a1")", "error: Invalid map ID: a1"},
      {"sequence", R"("travelMode": "camping")", "error: Invalid map ID: "},
      {"sequence", R"("travelMode": "walk", "campingMapId": "a1")", "[]"},
      {"sequence", R"("campingMapId": "123", "campingReactionVariance": 101)", R"(["--camping-map-id=123"])"},
      {"sequence", R"("travelMode": "camping", "campingMapId": "123", "campingReactionVariance": 100)",
       R"(["--camping-map-id=123","--camping-reaction-variance=100"])"},
      {"sequence", R"("campingMapId": "")", "[]"},
      {"circuit", R"("travelMode": "camping", "campingMapId": "a1")", "[]"},
  };
  for (const auto& c : camping) {
    SCOPED_TRACE(c.mode + " " + c.extra);
    const auto o = effective_bot_options(opts(c.extra));
    // The check comes before the builder, which reports no error of its own, so a refused id must
    // be caught here.
    auto checked = check_camping_map(o, c.mode);
    EXPECT_EQ(checked ? show(build_camping_flags(o, c.mode)) : "error: " + checked.error(), c.want);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(SyncRunLine, NeedsTheZaapTourSwitchSetToTrue) {
  // `switches` may hold no map at all, which is a different input from an empty map.
  struct Case {
    FeatureSwitches switches;
    bool debug;
    std::optional<std::string> user;
    std::string want;
  };
  // The switch must be present and true; a missing map, an empty one and false all give the same
  // refusal. The user id goes through the same hyphen check as in the other runs.
  const std::vector<Case> cases = {
      {std::nullopt, false, {}, "error: Character sync is not available yet"},
      {FeatureSwitches(std::map<std::string, bool>{}), false, {}, "error: Character sync is not available yet"},
      {FeatureSwitches{{{"zaap-tour", false}}}, true, {}, "error: Character sync is not available yet"},
      {FeatureSwitches{{{"zaap-tour", true}}}, false, "u1", R"(["--sync-character","--user-id","u1"])"},
      {FeatureSwitches{{{"zaap-tour", true}}}, true, {}, R"(["--sync-character","--debug"])"},
      {FeatureSwitches{{{"zaap-tour", true}}}, false, "-u", "error: Invalid user id: must not begin with a hyphen"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    EXPECT_EQ(show(sync_run_command_line(c.switches, c.debug, c.user)), c.want);
  }
}

}  // namespace
}  // namespace pm::bot
