// The one-shot computations: the exact argv each command hands the bot, through the console
// and the fake bot; what the runner and the direct runs make of the child's output; the bounds
// on time and output.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../app/support_binaries.hpp"
#include "app/identity.hpp"
#include "bot/computation.hpp"
#include "bot/launch.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// The fake bot installed where the application looks for it ($APPDATA/<identifier>), with the
// system python3 as its portable interpreter.
class ComputationRoot {
 public:
  // Builds the tree in an order the later steps rely on: the folders come before the links placed
  // in them, and before the marker file and canonical(), neither of which creates a missing
  // folder.
  ComputationRoot() {
    home_ = appdata_ / std::string(app::kAppIdentifier);
    const auto bot_dir = bot::bot_folder_under(home_);
    stdfs::create_directories(bot_dir);
    // A link rather than a copy, so the tests run the fake as it stands in the source tree.
    // PELLMORA_SOURCE_DIR has to come from the build as a string literal.
    stdfs::create_symlink(stdfs::path(PELLMORA_SOURCE_DIR) / "tests/fakes/fakebot.py", bot_dir / "main.py");
    const auto python = bot::portable_python_under(home_);
    stdfs::create_directories(python.parent_path());
    const char* path = std::getenv("PATH");
    // An unset PATH is handed over as nullopt, because building a string_view from the null
    // pointer getenv returns would be undefined behaviour.
    if (auto system_python = proc::find_program("python3", path ? std::optional<std::string_view>(path) : std::nullopt))
      stdfs::create_symlink(*system_python, python);
    // The stream is a temporary, so the marker is flushed and closed when this statement ends,
    // before any command can look for it.
    std::ofstream(home_ / "components" / "python-portable" / std::string(bot::kComponentsTarget) / ".installed") << "test";
    // canonical() resolves links in the temporary path and throws if the folder does not exist, so
    // it has to follow create_directories.
    bot_folder_ = stdfs::canonical(bot_dir).string();
  }

  // Replaces the previous scenario, since opening the stream truncates the file. The argument is
  // an object keyed by mode, the bot's flag without its leading dashes, and its value says what
  // the fake prints and how it exits. The file is closed on return, so the next start reads it
  // complete.
  void scenario(const json::Value& oneshot) const {
    std::ofstream(home_ / "fakebot-scenario.json") << json::to_compact(json::Value{{"oneshot", oneshot}});
  }
  // The argv after main.py of every start so far.
  std::vector<std::vector<std::string>> starts() const {
    std::vector<std::vector<std::string>> out;
    // A missing record file leaves the stream failed, the loop does not run and the result is
    // empty. That is how the tests see that nothing was started.
    std::ifstream in(home_ / "oneshot.record.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto fact = json::parse(line);
      // The record mixes several kinds of facts, one JSON object per line; pids() reads other
      // lines of the same file.
      if (!fact.contains("argv")) continue;
      auto argv = fact["argv"].get<std::vector<std::string>>();
      // Drops the first element, the script itself, so that a case lists nothing but the arguments
      // meant for the bot.
      out.emplace_back(argv.begin() + 1, argv.end());
    }
    return out;
  }
  std::vector<int> pids() const {
    std::vector<int> out;
    std::ifstream in(home_ / "oneshot.record.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto fact = json::parse(line);
      if (fact.contains("pid")) out.push_back(fact["pid"].get<int>());
    }
    return out;
  }
  // remove() returns false for a file that is not there instead of throwing, so this may be called
  // before the first start.
  void forget() const { stdfs::remove(home_ / "oneshot.record.jsonl"); }

  // {exit code, answer} of one command through the console.
  std::pair<int, std::string> invoke(const std::string& command, const std::string& payload) const {
    // Both the data root and APPDATA point into the temporary tree, so the console process finds
    // the fake bot and not an installed one.
    const auto r = test::run_binary("pellmora-invoke", {"--data-root", home_.string(), command, payload},
                                    {{"APPDATA", appdata_.path().string()}});
    std::string out = r.out;
    // Takes off one newline at most, the one that ends the console's answer. An answer that itself
    // ends in a newline keeps its own, as "dungeon readiness error: boom\n" does below.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    // A process that ended without an exit code gives -1, which matches none of the codes the
    // tests expect.
    return {r.status.code().value_or(-1), out};
  }

  // For tests that call the runner in this process, where they can set limits that invoke() has no
  // way to pass.
  bot::BotChild child() const {
    return bot::BotChild{bot_folder_, bot::portable_python_under(home_).string(), home_};
  }

 private:
  // Owns the directory; home_ and bot_folder_ are merely paths into it and are of use only while
  // it lives.
  test::TempDir appdata_;
  stdfs::path home_;
  std::string bot_folder_;
};

// Compares what the fake recorded, not what the command answered: for a case that starts a child,
// the answer serves only as the failure message. No scenario is set, so the fake answers as it
// does by default.
TEST(BotComputations, EachCommandHandsTheBotItsArguments) {
  ComputationRoot root;
  struct Case {
    std::string command, payload;
    std::vector<std::string> argv;  // empty: no child may start
    std::string refusal;            // the answer when no child starts
  };
  // Pairs of near-identical payloads fix the borders. Disabled ids are joined with '|' and an
  // empty one is kept, so ["12",""] gives "12|", while an empty list drops the flag. A wait of 45
  // is cut to 30 and a wait of 0 drops its flag. "800X600" is refused when applied, but as a saved
  // resolution it is just left out. An empty startMapId is passed on as an empty argument, whereas
  // null passes no flag at all.
  const std::vector<Case> cases = {
      {"compute_optimized_path", R"({"request":{"sequenceId":"circuit_2-b","disabledMapIds":["123","456"]}})",
       {"--sequence", "circuit_2-b", "--compute-path", "--disabled-map-ids=123|456"}, ""},
      {"compute_optimized_path", R"({"request":{"sequenceId":"circuit_2-b","disabledMapIds":[]}})",
       {"--sequence", "circuit_2-b", "--compute-path"}, ""},
      {"compute_optimized_path", R"({"request":{"sequenceId":"séquence","disabledMapIds":["12",""]}})",
       {"--sequence", "séquence", "--compute-path", "--disabled-map-ids=12|"}, ""},
      {"compute_optimized_path", R"({"request":{"sequenceId":"a b","disabledMapIds":[]}})", {}, "Invalid sequence_id"},
      {"compute_optimized_path", R"({"request":{"sequenceId":"a/b","disabledMapIds":[]}})", {}, "Invalid sequence_id"},
      {"compute_optimized_path", R"({"request":{"sequenceId":"--transport-worker","disabledMapIds":[]}})", {},
       "Invalid sequence_id: must not begin with a hyphen"},
      {"compute_optimized_path", R"({"request":{"sequenceId":"s","disabledMapIds":["12","-3"]}})", {},
       "Invalid map ID: -3"},
      {"apply_game_window_size", R"({"resolution":"1920x1080","waitSeconds":45})",
       {"--apply-window-size=1920x1080", "--window-wait=30"}, ""},
      {"apply_game_window_size", R"({"resolution":"1920x1080","waitSeconds":0})", {"--apply-window-size=1920x1080"}, ""},
      {"apply_game_window_size", R"({"resolution":"recommended"})", {"--apply-window-size=recommended"}, ""},
      {"apply_game_window_size", R"({"resolution":"0x0","waitSeconds":null})", {"--apply-window-size=0x0"}, ""},
      {"apply_game_window_size", R"({"resolution":"800X600"})", {}, "résolution invalide : 800X600"},
      {"apply_game_window_size", R"({"resolution":"1920x"})", {}, "résolution invalide : 1920x"},
      {"apply_game_window_size", R"({"resolution":"x1080"})", {}, "résolution invalide : x1080"},
      {"apply_game_window_size", R"({"resolution":"1920x1080x"})", {}, "résolution invalide : 1920x1080x"},
      {"apply_game_window_size", R"({"resolution":" 1920x1080"})", {}, "résolution invalide :  1920x1080"},
      {"apply_game_window_size", R"({"resolution":"1920*1080"})", {}, "résolution invalide : 1920*1080"},
      {"apply_game_window_size", R"({"resolution":""})", {}, "résolution invalide : "},
      {"compute_usable_transports", R"({"worldMap":-5})", {"--compute-usable-transports=-5"}, ""},
      {"compute_dungeon_readiness", "{}", {"--compute-dungeon-readiness"}, ""},
      {"compute_display_resolutions", R"({"saved":"800x600"})", {"--compute-display-resolutions=800x600"}, ""},
      {"compute_display_resolutions", R"({"saved":"800X600"})", {"--compute-display-resolutions"}, ""},
      {"compute_display_resolutions", R"({"saved":"800x600 "})", {"--compute-display-resolutions"}, ""},
      {"compute_display_resolutions", R"({"saved":""})", {"--compute-display-resolutions"}, ""},
      {"compute_display_resolutions", R"({"saved":null})", {"--compute-display-resolutions"}, ""},
      {"compute_display_resolutions", "{}", {"--compute-display-resolutions"}, ""},
      {"compute_reachable_transports", R"({"coords":[-3,7]})", {"--compute-reachable-transports=-3,7"}, ""},
      {"compute_zone_tour", R"({"request":{"mapIds":["1","22","333"],"startMapId":"22"}})",
       {"--compute-zone-tour", "--map-ids", "1|22|333", "--start-map-id", "22"}, ""},
      {"compute_zone_tour", R"({"request":{"mapIds":["1"],"startMapId":""}})",
       {"--compute-zone-tour", "--map-ids", "1", "--start-map-id", ""}, ""},
      {"compute_zone_tour", R"({"request":{"mapIds":["1"],"startMapId":null}})", {"--compute-zone-tour", "--map-ids", "1"},
       ""},
      {"compute_zone_tour", R"({"request":{"mapIds":["123","45a"]}})", {}, "Invalid map ID: 45a"},
      {"compute_zone_tour", R"({"request":{"mapIds":["123",""]}})", {}, "Invalid map ID: "},
      {"compute_zone_tour", R"({"request":{"mapIds":["1"],"startMapId":"-2"}})", {}, "Invalid start map ID: -2"},
      {"compute_zone_entries", "{}", {"--compute-zone-entries"}, ""},
      {"list_subarea_resource_maps", R"({"request":{"subareaId":"42"}})", {"--list-subarea-resources", "--subarea-id", "42"},
       ""},
      {"list_subarea_resource_maps", R"({"request":{"subareaId":""}})", {}, "Invalid subarea ID: "},
      {"list_subarea_resource_maps", R"({"request":{"subareaId":"42 "}})", {}, "Invalid subarea ID: 42 "},
  };
  for (const auto& c : cases) {
    // The cases share the same assertion lines, so the trace is what tells which one failed.
    SCOPED_TRACE(c.command + " " + c.payload);
    // The record grows over the starts, so it is cleared to make the count below belong to this
    // case alone.
    root.forget();
    const auto [code, out] = root.invoke(c.command, c.payload);
    const auto starts = root.starts();
    if (c.argv.empty()) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(out, c.refusal);
      EXPECT_TRUE(starts.empty());
    } else {
      // Guards starts[0] below. As an ASSERT it also leaves the test, so the cases after a failing
      // one are not run.
      ASSERT_EQ(starts.size(), 1u) << out;
      EXPECT_EQ(starts[0], c.argv);
    }
  }
  // An empty tour answers at once, whatever the rest holds.
  root.forget();
  // The same kind of startMapId is refused above when the list has an id in it; here the empty
  // list decides first, with exit code 0 and no child.
  EXPECT_EQ(root.invoke("compute_zone_tour", R"({"request":{"mapIds":[],"startMapId":"bad"}})"), std::pair(0, std::string("[]")));
  EXPECT_TRUE(root.starts().empty());
}

// The answer is the last line that opens with '{' once surrounding blanks are ignored, and a
// non-zero exit outweighs even a good line.
TEST(BotComputations, TheRunnerAnswersTheLastObjectLine) {
  ComputationRoot root;
  struct Case {
    json::Value plan;
    int code;
    std::string answer;
  };
  const std::string label = "dungeon readiness";
  // In the second case the broken last object line is an error, with no falling back to {"a":1}:
  // its five characters end early, hence column 6. With no object line, as in "[1,2]\nnull\n",
  // empty text is parsed, hence column 1, and the raw part still shows the whole output. The
  // invalid byte ff comes back as the replacement character, EF BF BD in UTF-8.
  const std::vector<Case> cases = {
      {{{"stdout", "loading\n{\"ready\":true}\nnot json\n  done\n"}}, 0, R"({"ready":true})"},
      {{{"stdout", "{\"a\":1}\n{\"b\":\n"}}, 1,
       "Failed to parse dungeon readiness: JSON parse error at line 1, column 6: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal — raw: {\"a\":1}\n{\"b\":\n"},
      {{{"stdout", "   {\"crlf\":1}\r\n"}}, 0, R"({"crlf":1})"},
      {{{"stdout", "[1,2]\nnull\n"}}, 1,
       "Failed to parse dungeon readiness: JSON parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal — raw: [1,2]\nnull\n"},
      {{{"stdout", "{\"ok\":1}\n"}, {"stderr", "boom\n"}, {"exit", 1}}, 1, "dungeon readiness error: boom\n"},
      {{{"stdout", "{\"ok\":1}\n"}, {"exit", 1}}, 1, "dungeon readiness error: "},
      {{{"stdout_hex", "7b2274223a2261ff62227d0a"}}, 0, "{\"t\":\"a\xEF\xBF\xBD" "b\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::to_compact(c.plan));
    // The scenario file is rewritten before each invoke, so a plan never carries over into the
    // next case.
    root.scenario({{"compute-dungeon-readiness", c.plan}});
    EXPECT_EQ(root.invoke("compute_dungeon_readiness", "{}"), std::pair(c.code, c.answer));
  }
}

// These commands parse the child's output into their own records and write those out again, so the
// answer can differ from what the child printed.
TEST(BotComputations, DirectRunsReadTheirRecords) {
  ComputationRoot root;
  struct Case {
    // The mode must match the flag the command sends, not the command's name:
    // list_subarea_resource_maps runs --list-subarea-resources, and compute_optimized_path is
    // planned under compute-path.
    std::string command, payload, mode;
    json::Value plan;
    int code;
    std::string answer;
  };
  // A valid id and no startMapId, so the request passes the checks and a child is started.
  const std::string tour = R"({"request":{"mapIds":["1"]}})";
  // The zone tour parses the whole output, so a progress line breaks it at column 1. Reachable
  // transports read the last line alone: "calcul…" is skipped, a final null means the position is
  // off the graph even after a good line, and the raw part holds that line without its newline.
  // Rewriting drops the unknown "extra", leaves absent x and y absent, and adds an empty
  // resourceZones.
  const std::vector<Case> cases = {
      {"compute_zone_tour", tour, "compute-zone-tour",
       {{"stdout", "\n  [{\"direction\":\"left\",\"transit\":false,\"id\":\"1\",\"x\":2,\"y\":-3,\"extra\":1},"
                   "{\"direction\":null,\"transit\":true,\"id\":\"2\"}]\n\n"}},
       0, R"([{"direction":"left","transit":false,"id":"1","x":2,"y":-3},{"direction":null,"transit":true,"id":"2"}])"},
      {"compute_zone_tour", tour, "compute-zone-tour", {{"stdout", "progress 10%\n[]\n"}}, 1,
       "Failed to parse zone tour output: JSON parse error at line 1, column 1: syntax error while parsing value - "
       "invalid literal; last read: 'p' — raw: progress 10%\n[]\n"},
      {"compute_zone_tour", tour, "compute-zone-tour", {{"stderr", "Traceback\n"}, {"exit", 2}}, 1,
       "Zone tour error: Traceback\n"},
      {"compute_zone_entries", "{}", "compute-zone-entries", {{"stdout", R"({"rows":[],"cutMaps":[5]})"}}, 0,
       R"({"rows":[],"cutMaps":[5],"resourceZones":[]})"},
      {"list_subarea_resource_maps", R"({"request":{"subareaId":"4"}})", "list-subarea-resources",
       {{"stdout", R"([{"id":"9","x":1,"y":2,"resourceTypes":["ble"]}])"}}, 0,
       R"([{"id":"9","x":1,"y":2,"resourceTypes":["ble"]}])"},
      {"compute_reachable_transports", R"({"coords":[1,2]})", "compute-reachable-transports",
       {{"stdout", "calcul…\n[[1,2],[-3,4]]\n"}}, 0, "[[1,2],[-3,4]]"},
      {"compute_reachable_transports", R"({"coords":[1,2]})", "compute-reachable-transports",
       {{"stdout", "[[1,2]]\nnull\n"}}, 1, "position hors du graphe du jeu : pas de filtrage des transports"},
      {"compute_reachable_transports", R"({"coords":[1,2]})", "compute-reachable-transports",
       {{"stdout", "[[1,2,3]]\n"}}, 1,
       "Failed to parse reachable transports: element 0: expected a pair of 32-bit integers — raw: [[1,2,3]]"},
      {"compute_optimized_path", R"({"request":{"sequenceId":"s","disabledMapIds":[]}})", "compute-path",
       {{"stdout", "[{\"direction\":\"top\",\"transit\":false,\"id\":\"7\"}]"}}, 0,
       R"([{"direction":"top","transit":false,"id":"7"}])"},
      {"compute_optimized_path", R"({"request":{"sequenceId":"s","disabledMapIds":[]}})", "compute-path",
       {{"stderr", "no graph"}, {"exit", 1}}, 1, "Pathfinder error: no graph"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + json::to_compact(c.plan));
    root.scenario({{c.mode, c.plan}});
    EXPECT_EQ(root.invoke(c.command, c.payload), std::pair(c.code, c.answer));
  }
}

TEST(BotComputations, ParseReachableTransportsReadsPairsOnly) {
  auto r = bot::parse_reachable_transports("[[1,2],[-3,4]]");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<bot::TransportPosition>{{1, 2}, {-3, 4}}));
  // No text at all, three numbers in place of two, a number one above the largest 32-bit integer
  // (2147483647), and an object where an array is expected.
  for (std::string text : {"", "[[1,2,3]]", "[[2147483648,0]]", "{}"}) {
    auto bad = bot::parse_reachable_transports(text);
    // error() may be read only on a failed result, so the test stops here if a bad text is
    // accepted.
    ASSERT_FALSE(bad) << text;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(bad.error().rfind("Failed to parse reachable transports: ", 0), 0u) << bad.error();
    EXPECT_TRUE(bad.error().ends_with(" — raw: " + text)) << bad.error();
  }
}

TEST(BotComputations, ChildrenAreBoundedInTimeAndOutput) {
  ComputationRoot root;
  bot::OneShotLimits limits;
  // Long enough for the interpreter to start and record its pid on a loaded machine.
  limits.timeout = 2500ms;
  // 64 << 10 is 65536 bytes, the 64 KiB named in the message expected below.
  limits.stdout_cap = 64u << 10;
  const std::vector<std::string> args{"--compute-dungeon-readiness"};

  root.scenario({{"compute-dungeon-readiness", {{"silent", true}}}});
  auto r = bot::run_bot_computation(root.child(), args, "dungeon readiness", limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to run dungeon readiness: timed out after 2.5 s");
  // The root is new and has seen one run, so there is a single pid; the check also guards the [0]
  // below.
  ASSERT_EQ(root.pids().size(), 1u);
  // Signal 0 delivers nothing and only asks whether the process exists. A killed child that nobody
  // waited for would still exist as a zombie and make this return 0.
  EXPECT_NE(::kill(root.pids()[0], 0), 0);  // killed and reaped

  // Generous, so that the flood is ended by the output cap and not by the clock.
  limits.timeout = 20s;
  root.scenario({{"compute-dungeon-readiness", {{"flood", true}}}});
  r = bot::run_bot_computation(root.child(), args, "dungeon readiness", limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to run dungeon readiness: output larger than 64 KiB");

  // 40 KiB of standard error naming the home folder: its last 16 KiB, the folder masked.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  const std::string line = "  File \"" + home + "/bot/main.py\", line 1\n";
  // The division rounds down and the 1 added takes the total past 40 KiB. With "/root" as home a
  // line has 35 bytes: 40960 / 35 gives 1170, so 1171 lines make 40985 bytes.
  const int repeat = static_cast<int>((40u << 10) / line.size()) + 1;
  root.scenario({{"compute-dungeon-readiness", {{"stderr", line}, {"stderr_repeat", repeat}, {"exit", 1}}}});
  r = bot::run_bot_computation(root.child(), args, "dungeon readiness", limits);
  ASSERT_FALSE(r);
  const std::string prefix = "dungeon readiness error: …";
  ASSERT_EQ(r.error().rfind(prefix, 0), 0u);
  // Sizes are in bytes, and the prefix already counts the ellipsis. Exactly 16384 bytes after it
  // means the folder was masked before the tail was cut: masking afterwards would shorten the text
  // further, as "~" replaces a longer path.
  EXPECT_EQ(r.error().size(), prefix.size() + (16u << 10));
  EXPECT_EQ(r.error().find(home + "/bot"), std::string::npos);
  // The end of the output is what survives the cut, down to the child's last newline.
  EXPECT_TRUE(r.error().ends_with("  File \"~/bot/main.py\", line 1\n"));
}

TEST(BotComputations, OverlongArgumentsStartNothing) {
  ComputationRoot root;
  // 200 << 10 is 204800 bytes. Linux allows one argument 131072 bytes including its terminating
  // null, which leaves the 131071 in the message.
  auto r = bot::run_bot_computation(root.child(), {"--compute-dungeon-readiness", std::string(200u << 10, 'a')},
                                    "dungeon readiness", bot::OneShotLimits::defaults());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to run dungeon readiness: argument too long for the command line (204800 bytes, at most 131071)");
  // The refusal comes before any process is created, so the fake has recorded nothing.
  EXPECT_TRUE(root.starts().empty());
  // One argument at the bound still starts.
  r = bot::run_bot_computation(root.child(), {"--compute-dungeon-readiness", std::string(proc::kMaxArgumentBytes, 'a')},
                               "dungeon readiness", bot::OneShotLimits::defaults());
  // Asks for more than a start: the child must also finish within the default limits and print an
  // answer the runner accepts.
  EXPECT_TRUE(r) << r.error();
}

}  // namespace
}  // namespace pm::commands
