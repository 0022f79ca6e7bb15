// The circuit and sequence lists and the sequence views through the real pellmora-invoke on a
// fixture data root: exact answers per account, and lists that keep answering whole while
// another process saves and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "data/data_paths.hpp"
#include "app/support_binaries.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/fixtures/route_world.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

namespace fx = pm::test::fixtures;
namespace stdfs = std::filesystem;

// Starts pellmora-invoke as a separate process for each request, on a fixture database under a
// temporary data root. SetUp writes that database before the first run; run builds the command
// line, and answer adds the exit check and the JSON parsing. Two tests compare fixed answers for
// accounts A and B and for no account. The last one lists from the test body while a second thread
// keeps saving and deleting through processes of its own.
class RouteListConsole : public testing::Test {
 protected:
  test::TempDir root;
  // Taken from DataPaths with the same root that run passes as --data-root, so the fixture lies
  // where the executable looks for it. It is initialised from root, which must stay declared above
  // it.
  stdfs::path db_path = data::DataPaths{root.path()}.topology_db();

  void SetUp() override {
    stdfs::create_directories(db_path.parent_path());
    fx::route_world(db_path);
  }
  proc::Output run(const std::vector<std::string>& args, const std::optional<std::string>& user) {
    std::vector<std::string> a{"--data-root", root.path().string()};
    // Without a user the option is left out altogether, which is the signed-out case; options go
    // before the command name.
    if (user) a.insert(a.end(), {"--user", *user});
    a.insert(a.end(), args.begin(), args.end());
    return test::run_binary("pellmora-invoke", a,
                            {{"HOME", root.path().string()}, {"XDG_RUNTIME_DIR", root.path().string()}});
  }
  json::Value answer(const std::vector<std::string>& args, const std::optional<std::string>& user) {
    const auto r = run(args, user);
    // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function
    // returning void.
    EXPECT_EQ(r.status.code(), 0) << args[0] << " " << r.out << r.err;
    return json::parse(r.out);
  }
};

// Keeps the order of the list, so the comparisons below check the sorting as well as the visible
// rows.
std::vector<std::string> ids_of(const json::Value& list, const char* key = "id") {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e[key].get<std::string>());
  return out;
}

TEST_F(RouteListConsole, ListsHoldExactlyTheVisibleRows) {
  using V = std::vector<std::string>;
  // Across these three lines, c_a and c9 show for A alone and c_b for B alone; abc needs an
  // account, and c10 shows even when signed out.
  EXPECT_EQ(ids_of(answer({"list_circuits"}, "A")), (V{"c_a", "c9", "c10", "abc"}));
  EXPECT_EQ(ids_of(answer({"list_circuits"}, "B")), (V{"c_b", "c10", "abc"}));
  EXPECT_EQ(ids_of(answer({"list_circuits"}, std::nullopt)), (V{"c10"}));
  EXPECT_EQ(ids_of(answer({"list_sequences"}, "A")), (V{"s_free", "b", "a", "s_ref2", "s_ref"}));
  EXPECT_EQ(ids_of(answer({"list_sequences"}, "B")), (V{"s_free", "s_b", "s_ref2", "s_ref"}));
  EXPECT_EQ(ids_of(answer({"list_sequences"}, std::nullopt)), (V{"s_ref2", "s_ref"}));
  // The same four sequences as B's list above, but in ascending id order instead of the list's own
  // order.
  EXPECT_EQ(ids_of(answer({"get_sequences_footprints"}, "B"), "sequenceId"), (V{"s_b", "s_free", "s_ref", "s_ref2"}));
  EXPECT_EQ(ids_of(answer({"get_sequences_footprints"}, std::nullopt), "sequenceId"), (V{"s_ref", "s_ref2"}));

  const auto circuits = answer({"list_circuits"}, "A");
  // Comparing the compact text also pins the key order, the empty arrays and the null date.
  EXPECT_EQ(json::to_compact(circuits[0]),
            R"({"id":"c_a","name":"Emprunt","filename":"c_a.circuit","sequence_count":1,"categories":[],)"
            R"("resource_types":[],"monster_ids":[],"created_at":null,"world_map":1,"dungeon_ids":[]})");
  const auto sequences = answer({"list_sequences"}, "A");
  // Index 2 is sequence a, by the order checked above for account A.
  EXPECT_EQ(json::to_compact(sequences[2]["start_coords"]), "[3,-5]");
  EXPECT_EQ(sequences[2]["start_door_traversed"], true);
}

TEST_F(RouteListConsole, ByIdCommandsAnswerExactly) {
  struct Case {
    std::optional<std::string> user;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  // Another account's sequence gets the same wording as an id that does not exist, as the "nope"
  // row shows, so the refusal does not reveal that s_b is there.
  const std::string missing = "❌ Séquence 's_b' non trouvée: Query returned no rows";
  // In b's resources, steps 1 and 3 each show 4 bois while the aggregate is 4, not 8: the total is
  // not the sum over the steps.
  const Case cases[] = {
      {"A", {"get_sequence_coords", R"({"id":"b"})"}, 0, "[[3,5]]"},
      {"A", {"get_sequence_coords", R"({"id":"nope"})"}, 1, "❌ Séquence 'nope' non trouvée: Query returned no rows"},
      {"A", {"get_sequence_builder_steps", R"({"id":"s_ref2"})"}, 0,
       R"([{"mapId":21,"posX":-2,"posY":7,"direction":null,"harvest":true,"level":0}])"},
      {"A", {"get_sequence_builder_steps", R"({"id":"s_ref"})"}, 0,
       R"([{"mapId":10,"posX":3,"posY":5,"direction":"right","harvest":true,"level":0},)"
       R"({"mapId":11,"posX":4,"posY":5,"direction":"right","harvest":false,"level":0},)"
       R"({"mapId":12,"posX":5,"posY":5,"direction":null,"harvest":true,"level":0}])"},
      {"A", {"get_sequence_resources", R"({"id":"b"})"}, 0,
       R"({"by_step":{"1":[{"resource_type":"bois","count":4}],"3":[{"resource_type":"bois","count":4}]},)"
       R"("aggregated":[{"resource_type":"bois","count":4}]})"},
      {"A", {"get_sequence_monsters", R"({"id":"s_ref2"})"}, 0, R"({"by_map":{"21":[31,33]},"aggregated":[31,33]})"},
      {std::nullopt, {"get_sequences_footprints"}, 0,
       R"([{"sequenceId":"s_ref","cells":[[3,5]],"stepCells":[[3,5],[4,5],[5,5]],"underground":true,"world_map":1},)"
       R"({"sequenceId":"s_ref2","cells":[],"stepCells":[[-2,7]],"underground":false,"world_map":1}])"},
      {"A", {"get_sequence_coords", R"({"id":"s_b"})"}, 1, missing},
      {"A", {"get_sequence_builder_steps", R"({"id":"s_b"})"}, 1, missing},
      {"A", {"get_sequence_resources", R"({"id":"s_b"})"}, 1, missing},
      {"A", {"get_sequence_monsters", R"({"id":"s_b"})"}, 1, missing},
      {"B", {"get_sequence_monsters", R"({"id":"s_b"})"}, 0, R"({"by_map":{"11":[30,31]},"aggregated":[30,31]})"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args, c.user);
    EXPECT_EQ(r.status.code(), c.exit_code) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.args[0] << (c.args.size() > 1 ? " " + c.args[1] : "");
  }
}

// While another process saves circuit cx in two versions (one item on s_ref: ore and wood; or
// items a and b: herbs and wood) and deletes it, every listing answers, each cx whole.
TEST_F(RouteListConsole, ListsAnswerWholeWhileAnotherProcessWrites) {
  // Atomic because the test body sets it while the writer thread reads it.
  std::atomic<bool> stop{false};
  auto writer = std::async(std::launch::async, [&] {
    std::vector<std::string> failures;
    // Runs at least six rounds even if the listings finish first, so both versions get saved
    // several times.
    for (int i = 0; !stop || i < 6; ++i) {
      // Even rounds save the single-item version and odd rounds the two-item one, so cx changes
      // version on each round.
      const std::string blocks = i % 2 == 0 ? R"([{"type":"sequence","source":"s_ref"}])"
                                            : R"([{"type":"sequence","source":"a"},{"type":"sequence","source":"b"}])";
      // cx stays once saved, whereas cy is saved and deleted within each round and may be missing
      // from a listing.
      for (const auto& args :
           {std::vector<std::string>{"save_circuit", R"({"circuit":{"id":"cx","name":"X","blocks":)" + blocks + "}}"},
            std::vector<std::string>{"save_circuit", R"({"circuit":{"id":"cy","name":"Y","blocks":)" + blocks + "}}"},
            std::vector<std::string>{"delete_circuit", R"({"id":"cy"})"}}) {
        const auto r = run(args, "A");
        // Failures are gathered as text and compared with an empty list at the end, which prints
        // them all at once.
        if (r.status.code() != 0) failures.push_back(r.out + r.err);
      }
    }
    return failures;
  });
  int seen = 0;
  for (int i = 0; i < 8; ++i) {
    for (const char* command : {"list_circuits", "list_sequences", "get_sequences_footprints"}) {
      const auto r = run({command}, "A");
      ASSERT_EQ(r.status.code(), 0) << command << " " << r.out << r.err;
      EXPECT_EQ(r.out.find("locked"), std::string::npos);
      // The other two commands only have to succeed without mentioning a lock; categories are read
      // from the circuits.
      if (std::string(command) != "list_circuits") continue;
      for (const auto& c : json::parse(r.out)) {
        if (c["id"] != "cx" && c["id"] != "cy") continue;
        ++seen;
        auto categories = c["categories"].get<std::vector<std::string>>();
        // The order of the categories is not under test, only which ones appear.
        std::sort(categories.begin(), categories.end());
        // The count tells which version was read: 1 goes with bois and minerais, 2 with bois and
        // herbes. A count of 1 beside herbes would mean a half-seen save.
        if (c["sequence_count"] == 1)
          EXPECT_EQ(categories, (std::vector<std::string>{"bois", "minerais"}));
        else
          EXPECT_EQ(categories, (std::vector<std::string>{"bois", "herbes"}));
      }
    }
  }
  // Must come before get, which waits for a loop that ends only after this flag is set.
  stop = true;
  EXPECT_EQ(writer.get(), std::vector<std::string>{});
  // Guards against a pass in which no listing ever held cx or cy, so that nothing was compared.
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace pm::commands
