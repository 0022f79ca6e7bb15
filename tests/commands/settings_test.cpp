// The settings commands through the real command table: a whole scenario in a temporary data
// root, in process, and the argument errors through the real pellmora-invoke executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/managed_states.hpp"
#include "app/support_binaries.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "data/settings.hpp"
#include "data/user_context.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

namespace stdfs = std::filesystem;

// Outcome and text are compared together, so an error whose text happens to equal the expected
// JSON still fails.
struct Reply {
  bool ok;
  std::string text;  // compact JSON of a success, the error text of a failure
  bool operator==(const Reply&) const = default;
};
// Lets gtest print a readable reply when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Reply& r) { return os << (r.ok ? "ok " : "error ") << r.text; }
Reply ok(std::string json) { return {true, std::move(json)}; }
Reply error(std::string text) { return {false, std::move(text)}; }

// The three states the settings commands take, over a settings folder of a temporary root.
class SettingsCommands : public testing::Test {
 protected:
  // Must stay ahead of the settings manager, whose initialiser below builds its path from it;
  // members are initialised in declaration order.
  test::TempDir root;
  shell::AppHandle app = std::make_shared<shell::App>();
  // Held here as well as by the app, so tests can call the manager directly for steps that do not
  // go through a command.
  std::shared_ptr<data::SettingsManager> settings = std::make_shared<data::SettingsManager>(root / "settings");
  std::shared_ptr<data::UserContext> ctx = std::make_shared<data::UserContext>();
  std::shared_ptr<app::DiscordPresenceState> presence = std::make_shared<app::DiscordPresenceState>();
  std::vector<shell::Event> events;

  void SetUp() override {
    app->states().manage(settings);
    app->states().manage(ctx);
    app->states().manage(presence);
    // Registered before any command runs, so an empty list later means that nothing was emitted.
    app->add_event_sink([this](const shell::Event& e) { events.push_back(e); });
  }

  // Sends one command through the real handler and waits for its answer. Repeated members of the
  // payload are kept by the parser, so it is the command's argument reader that meets them.
  Reply call(const std::string& name, const std::string& payload = "{}") {
    std::promise<shell::Answer> answered;
    // The responder refers to the promise on this stack frame; that holds because the function
    // does not return before the future has its value.
    shell::Invocation inv{name, json::parse(payload, {.duplicates = json::Duplicates::Keep}),
                          shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), app};
    EXPECT_TRUE(app::invoke_handler(std::move(inv))) << name;
    const shell::Answer a = answered.get_future().get();
    return a.ok ? ok(a.json) : error(a.error_text());
  }

  // Relies on the presence state's default notifier being the recording one. The cast is
  // unchecked, so a fixture that installs another notifier must not call this.
  std::size_t notices() const {
    return static_cast<data::RecordingPresenceNotifier&>(*presence->notifier).notices();
  }
};

// A profile with only the given members set, as the commands answer it.
std::string profile(const char* set) {
  // Names and order of the fields come from the real writer, computed once, so an ordinary new
  // field is picked up by itself.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    data::BotOptionsData with_all;
    // These three fields are left out of the output while unset, so they get dummy values here
    // just to make their names appear. Another field of that sort must be added both here and in
    // the exclusion below.
    with_all.aggression = "";
    with_all.manualDisabledMapIds.emplace();
    with_all.manualEnabledMapIds.emplace();
    const json::Value all = json::write(with_all);
    for (const auto& [key, v] : all.items()) k.push_back(key);
    return k;
  }();
  const json::Value given = json::parse(set);
  json::Value out = json::Value::object();
  // Walks the writer's order rather than that of the given text, since the results are compared as
  // strings. For {"loopCount":4} the ordinary fields come out null except loopCount, and the three
  // optional ones are absent. A given name that is not a field is dropped silently.
  for (const auto& key : keys) {
    if (given.contains(key)) out[key] = given[key];
    else if (key != "aggression" && key != "manualDisabledMapIds" && key != "manualEnabledMapIds") out[key] = nullptr;
  }
  return json::to_compact(out);
}

// One long chain: each step works on the documents left by the steps before it, so inserting or
// moving a save changes what later expectations see.
TEST_F(SettingsCommands, Scenario) {
  // Before anyone signs in, a profile goes to the machine-wide document.
  EXPECT_EQ(call("save_settings", R"({"resourceType":"global","resourceId":"","options":{"loopCount":4}})"), ok("null"));
  ASSERT_TRUE(stdfs::exists(root / "settings" / "user_settings.json"));

  // First sign-in (what set_current_user does): the machine document becomes the account's.
  ctx->set_current_user_id("acc-1");
  settings->attach_machine_settings_to_account("acc-1");
  // The document is moved, not copied: the machine file is gone, while loopCount 4 is still
  // readable through the account. The id "x" differs from the empty one used to save, because a
  // global profile ignores its id.
  EXPECT_FALSE(stdfs::exists(root / "settings" / "user_settings.json"));
  EXPECT_EQ(call("load_settings", R"({"resourceType":"global","resourceId":"x"})"), ok(profile(R"({"loopCount":4})")));

  // Replaces the earlier global profile and becomes the base from which the two hunts below
  // inherit.
  EXPECT_EQ(call("save_settings", R"({"resourceType":"global","resourceId":"","options":
      {"loopMode":true,"loopCount":2,"pauseInterval":3,"pauseDuration":10,"pauseDurationRange":[5,9],
       "aggression":"fight","combatMode":"auto"}})"),
            ok("null"));
  EXPECT_EQ(call("save_settings", R"({"resourceType":"hunt","resourceId":"7","options":{"pauseDuration":20,"combatMode":"manual"}})"),
            ok("null"));
  // Inheritance is not purely field by field. Hunt 7 sets pauseDuration 20, so the global
  // pauseInterval 3 and range [5,9] stay out: the pause fields go together. Its manual combatMode
  // likewise keeps out the global aggression "fight". The loop fields, which it does not set,
  // still come from the global profile.
  EXPECT_EQ(call("load_settings", R"({"resourceType":"hunt","resourceId":"7"})"),
            ok(profile(R"({"loopMode":true,"loopCount":2,"pauseDuration":20,"combatMode":"manual"})")));
  // Options may also be an array read by position. The nulls leave their fields unset and the last
  // slot is aggression, so this line depends on the field order of the struct.
  EXPECT_EQ(call("save_settings", R"({"resourceType":"hunt","resourceId":"8","options":[null,null,null,null,null,null,null,null,null,null,null,"surrender"]})"),
            ok("null"));
  // With no pause field and no combatMode of its own, hunt 8 inherits all of them; only its
  // aggression "surrender" wins over "fight".
  EXPECT_EQ(call("load_settings", R"({"resourceType":"hunt","resourceId":"8"})"),
            ok(profile(R"({"loopMode":true,"loopCount":2,"pauseInterval":3,"pauseDuration":10,"pauseDurationRange":[5,9],
                           "aggression":"surrender","combatMode":"auto"})")));
  // For dungeons the global part comes without loopMode and loopCount, although both are saved as
  // true and 2. No dungeon has a profile yet, hence the empty items.
  EXPECT_EQ(call("load_scope_settings", R"({"resourceType":"dungeon"})"),
            ok(R"({"global":)" +
               profile(R"({"pauseInterval":3,"pauseDuration":10,"pauseDurationRange":[5,9],"aggression":"fight","combatMode":"auto"})") +
               R"(,"items":{}})"));

  // A deletion waits for the cloud copy until it is acknowledged.
  EXPECT_EQ(call("delete_settings", R"({"resourceType":"hunt","resourceId":"7"})"), ok("null"));
  // A pending deletion is recorded as "type:id", the same form in which it is acknowledged.
  EXPECT_EQ(call("load_pending_settings_deletions"), ok(R"(["hunt:7"])"));
  EXPECT_EQ(call("ack_settings_deletions", R"({"keys":["hunt:7"]})"), ok("null"));
  EXPECT_EQ(call("load_pending_settings_deletions"), ok("[]"));
  // An empty acknowledgement is accepted as a no-op, even with nothing pending.
  EXPECT_EQ(call("ack_settings_deletions", R"({"keys":[]})"), ok("null"));

  // Deleting circuit 12 elsewhere prunes its profiles.
  for (const char* item : {R"("circuit","12")", R"("circuit_sequence","12_5")", R"("circuit_sequence","125_1")"}) {
    const std::string args(item);
    // Splits the pair at its comma and leaves the JSON quotes on both halves, so they can be
    // pasted straight into the payload: "circuit","12" gives
    // {"resourceType":"circuit","resourceId":"12","options":{}}.
    const auto comma = args.find(',');
    EXPECT_EQ(call("save_settings", "{\"resourceType\":" + args.substr(0, comma) + ",\"resourceId\":" +
                                        args.substr(comma + 1) + ",\"options\":{}}"),
              ok("null"));
  }
  // Called on the manager directly, with the bare circuit id and the account the commands are
  // working for.
  settings->prune_deleted_entity_settings(ctx->current_user_id(), data::PrunedKind::Circuits, {"12"});
  const json::Value scope = json::parse(call("load_scope_settings", R"({"resourceType":"circuit_sequence"})").text);
  // A sequence id starts with its circuit's id and an underscore. 12_5 therefore goes with circuit
  // 12, while 125_1 stays: matching on the bare prefix "12" would wrongly remove it too.
  EXPECT_EQ(scope["items"].size(), 1u);
  EXPECT_TRUE(scope["items"].contains("125_1"));
  EXPECT_EQ(json::parse(call("load_scope_settings", R"({"resourceType":"circuit"})").text)["items"], json::Value::object());
  // Pruned profiles are queued for the cloud like explicit deletions, the circuit as well as its
  // sequence.
  EXPECT_EQ(call("load_pending_settings_deletions"), ok(R"(["circuit:12","circuit_sequence:12_5"])"));

  // Application settings, and the presence told of them.
  EXPECT_EQ(call("load_app_settings"), ok("null"));
  EXPECT_EQ(call("save_app_settings", R"({"settings":{"locale":"fr","discord":{"presenceEnabled":false}}})"), ok("null"));
  // The count covers the whole scenario, so the profile saves and deletions above notified nobody.
  EXPECT_EQ(notices(), 1u);
  // Sections that were not given are stored as unset and answered as null, in the struct's own
  // order.
  EXPECT_EQ(call("load_app_settings"),
            ok(R"({"display":null,"navigation":null,"schedule":null,"dofusSync":null,"dofusRestore":null,"locale":"fr","discord":{"presenceEnabled":false}})"));

  // The cloud copy replaces the whole document.
  const Reply mtime = call("get_user_settings_mtime");
  ASSERT_TRUE(mtime.ok);
  EXPECT_TRUE(json::parse(mtime.text).is_number_unsigned()) << mtime;
  // None of the saves and deletions so far emits an event; only the replacement of the whole
  // document below does.
  EXPECT_TRUE(events.empty());
  // A blob can be any JSON value, not just an object; a plain string makes that visible.
  EXPECT_EQ(call("save_user_settings_blob", R"({"blob":"text"})"), ok("null"));
  // Stops the test here if the event is missing, as the next lines index into the list.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "settings:refreshed");
  EXPECT_TRUE(events[0].payload.is_null());
  EXPECT_EQ(call("load_user_settings_blob"), ok(R"("text")"));
  // The application settings live in the document that was just replaced, so the locale saved
  // above is gone, and a document that is not an object reads as having none.
  EXPECT_EQ(call("load_app_settings"), ok("null"));
  EXPECT_EQ(call("save_user_settings_blob", R"({"blob":null})"), ok("null"));
  // A stored null comes back as null, unlike a document that does not exist, which is answered as
  // {}.
  EXPECT_EQ(call("load_user_settings_blob"), ok("null"));
}

TEST_F(SettingsCommands, NobodySignedInWorksOnTheMachineDocument) {
  // With no document on disk there is no time to report, and the blob falls back to an empty
  // object; neither is an error.
  EXPECT_EQ(call("get_user_settings_mtime"), ok("null"));
  EXPECT_EQ(call("load_user_settings_blob"), ok("{}"));
  EXPECT_EQ(call("save_user_settings_blob", R"({"blob":{"hunts":{"1":{}}}})"), ok("null"));
  // The document is written indented by two spaces, without a final newline.
  EXPECT_EQ(root.read("settings/user_settings.json"), "{\n  \"hunts\": {\n    \"1\": {}\n  }\n}");
  EXPECT_EQ(call("delete_settings", R"({"resourceType":"hunt","resourceId":"1"})"), ok("null"));
  // Pending deletions are kept in a file beside the document, so replacing the document by a blob
  // need not carry them along.
  EXPECT_EQ(root.read("settings/user_settings.deletions.json"), R"(["hunt:1"])");

  // An id that cannot serve as a folder name is not refused: the commands fall back to the machine
  // document, shown by the deletion recorded before this user was set.
  ctx->set_current_user_id("not.safe");
  EXPECT_EQ(call("load_pending_settings_deletions"), ok(R"(["hunt:1"])")) << "shares the machine document";
}

TEST_F(SettingsCommands, BlobFailureEmitsNothing) {
  // A regular file under the account's name makes creating its folder fail, whatever the
  // permissions of the user running the tests.
  root.write("settings/acc", "a file where the account folder belongs");
  ctx->set_current_user_id("acc");
  const Reply r = call("save_user_settings_blob", R"({"blob":{}})");
  EXPECT_FALSE(r.ok);
  // Only the beginning is fixed; the rest is the system's own message.
  EXPECT_THAT(r.text, testing::StartsWith("❌ mkdir : "));
  // The refresh event must follow a successful write, or listeners would reload a document that
  // never changed.
  EXPECT_TRUE(events.empty());
}

// --- through the executable ---------------------------------------------------------------------------

struct ConsoleCase {
  std::string command;
  std::string payload;
  int exit_code;
  // Expected standard output without its final newline, for refusals as well as successes.
  std::string out;
};
// Found by gtest through the namespace, and names the failing case by its command and payload.
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.command << " " << c.payload; }

class SettingsConsole : public testing::TestWithParam<ConsoleCase> {};

TEST_P(SettingsConsole, AnswersOrRefuses) {
  test::TempDir root;
  const auto& c = GetParam();
  // Each case gets a fresh root and its own process, so no case sees another's files and the order
  // of the list does not matter.
  const auto r = test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), c.command, c.payload});
  EXPECT_EQ(r.status.code(), c.exit_code) << r.err;
  // A refusal's text is expected on standard output too; standard error is only shown to help with
  // a failure.
  EXPECT_EQ(r.out, c.out + "\n") << r.err;
  // A refused command must leave no trace: arguments are checked before any document is created.
  if (c.exit_code != 0) {
    EXPECT_FALSE(stdfs::exists(root / "settings" / "user_settings.json"));
  }
}

// Stands above the suite that uses it, since constants of one source file are initialised in
// order.
const std::string kEmptyProfile = profile("{}");

// Refusals come first, then the successes on an empty root. Some pairs belong together: saving to
// the unknown type "foo" is refused, while loading its scope answers an empty profile. Options
// given as null are refused, but an empty array is accepted for the application settings. A
// repeated loopMode is refused even though its first value is null.
INSTANTIATE_TEST_SUITE_P(
    Commands, SettingsConsole,
    testing::Values(
        ConsoleCase{"save_settings", R"({"resourceType":"foo","resourceId":"1","options":{}})", 1,
                    "Unknown resource type: foo"},
        ConsoleCase{"delete_settings", "{}", 1,
                    "invalid args `resourceType` for command `delete_settings`: command delete_settings missing required "
                    "key resourceType"},
        ConsoleCase{"delete_settings", R"({"resourceType":"global","resourceId":"1"})", 1, "Unknown resource type: global"},
        ConsoleCase{"save_settings", R"({"resourceType":"hunt","resourceId":"1","options":null})", 1,
                    "invalid args `options` for command `save_settings`: invalid type: null, expected struct BotOptionsData"},
        ConsoleCase{"save_settings", R"({"resourceType":"hunt","resourceId":"1","options":"x"})", 1,
                    "invalid args `options` for command `save_settings`: invalid type: string \"x\", expected struct "
                    "BotOptionsData"},
        ConsoleCase{"save_settings", R"({"resourceType":"hunt","resourceId":"1","options":{"loopMode":null,"loopMode":true}})",
                    1, "invalid args `options` for command `save_settings`: duplicate field `loopMode`"},
        ConsoleCase{"save_settings", R"({"resourceType":"hunt","options":{}})", 1,
                    "invalid args `resourceId` for command `save_settings`: command save_settings missing required key "
                    "resourceId"},
        ConsoleCase{"save_app_settings", R"({"settings":null})", 1,
                    "invalid args `settings` for command `save_app_settings`: invalid type: null, expected struct AppSettings"},
        ConsoleCase{"save_app_settings", R"({"settings":{"schedule":{"masterEnabled":"true"}}})", 1,
                    "invalid args `settings` for command `save_app_settings`: invalid type: string \"true\", expected a "
                    "boolean"},
        ConsoleCase{"save_user_settings_blob", "{}", 1,
                    "invalid args `blob` for command `save_user_settings_blob`: command save_user_settings_blob missing "
                    "required key blob"},
        ConsoleCase{"ack_settings_deletions", R"({"keys":"hunt:1"})", 1,
                    "invalid args `keys` for command `ack_settings_deletions`: invalid type: string \"hunt:1\", expected a "
                    "sequence"},
        ConsoleCase{"load_scope_settings", R"({"resourceType":5})", 1,
                    "invalid args `resourceType` for command `load_scope_settings`: invalid type: integer `5`, expected a "
                    "string"},
        ConsoleCase{"load_settings", R"({"resourceType":"circuit","resourceId":"1"})", 0, kEmptyProfile},
        ConsoleCase{"load_scope_settings", R"({"resourceType":"foo"})", 0, R"({"global":)" + kEmptyProfile + R"(,"items":{}})"},
        ConsoleCase{"load_app_settings", "{}", 0, "null"},
        ConsoleCase{"load_user_settings_blob", "{}", 0, "{}"},
        ConsoleCase{"get_user_settings_mtime", "{}", 0, "null"},
        ConsoleCase{"load_pending_settings_deletions", "{}", 0, "[]"},
        ConsoleCase{"ack_settings_deletions", R"({"keys":[]})", 0, "null"},
        ConsoleCase{"save_app_settings", R"({"settings":[]})", 0, "null"}));

TEST(SettingsConsoleRuns, KeepWhatEarlierRunsSaved) {
  test::TempDir root;
  // The runs share one root but no memory, so whatever a later run sees must have been written to
  // disk by an earlier one.
  auto run = [&](const std::string& command, const std::string& payload) {
    return test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), command, payload});
  };
  // The writes are asserted because the reads after them prove nothing if the save failed.
  ASSERT_EQ(run("save_settings", R"({"resourceType":"hunt","resourceId":"7","options":{"loopCount":3}})").status.code(), 0);
  // No global profile exists in this root, so the hunt's loopCount 3 is all there is and the other
  // fields stay unset.
  EXPECT_EQ(run("load_settings", R"({"resourceType":"hunt","resourceId":"7"})").out, profile(R"({"loopCount":3})") + "\n");
  ASSERT_EQ(run("delete_settings", R"({"resourceType":"hunt","resourceId":"7"})").status.code(), 0);
  EXPECT_EQ(run("load_pending_settings_deletions", "{}").out, "[\"hunt:7\"]\n");
}

}  // namespace
}  // namespace pm::commands
