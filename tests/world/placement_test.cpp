// The placement texts: absent tables give their constants, the shown position and the world
// cells follow their rules, a failed probe is an error.
#include <gtest/gtest.h>

#include "world/placement.hpp"
#include "world/subareas.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// The functions return pieces of SQL. For an absent table they give a constant that fits the same
// place, so the statement around it needs no second form.
TEST(PlacementExpressions, AbsentTablesGiveNeutralConstants) {
  RefDb old({}, {.without_tables = {"game_map_references", "game_map_levels", "game_edges", "travel_landing"}});
  EXPECT_EQ(*reference_map_expr(old.db, "g.map_id"), "NULL");
  EXPECT_EQ(*has_reference_map_expr(old.db), "0");
  EXPECT_EQ(*map_level_expr(old.db), "NULL");
  // Without edges nothing can disprove a position, so each one counts as real.
  EXPECT_EQ(*real_position_expr(old.db, "stp.map_id"), "1");
  // WHERE 0 yields no rows, but the columns keep their names, so a join on the landing source
  // still prepares.
  EXPECT_EQ(*landing_source(old.db), "(SELECT NULL AS world_map, NULL AS pos_x, NULL AS pos_y, NULL AS map_id WHERE 0)");
  RefDb full;
  // The caller's expression is pasted in as the map to look up. The level and has-reference texts
  // below take no such argument and name ss.map_id, so a statement using them has to call its
  // source ss.
  EXPECT_EQ(*reference_map_expr(full.db, "g.map_id"),
            "(SELECT gmr.reference_map_id FROM game_map_references gmr WHERE gmr.map_id = g.map_id)");
  EXPECT_EQ(*map_level_expr(full.db), "(SELECT gml.level FROM game_map_levels gml WHERE gml.map_id = ss.map_id)");
  EXPECT_EQ(*has_reference_map_expr(full.db), "EXISTS (SELECT 1 FROM game_map_references gmr WHERE gmr.map_id = ss.map_id)");
  EXPECT_EQ(*landing_source(full.db), "travel_landing");
}

// A probe that fails is not the same as a table that is absent: giving the neutral constant here
// would silently drop references, levels or landings from the answers.
TEST(PlacementExpressions, AFailedProbeIsAnError) {
  RefDb ref;
  fx::DenyRead deny(ref.db, "sqlite_master");
  const std::string probe = "lecture de sqlite_master: access to sqlite_master.type is prohibited";
  EXPECT_EQ(reference_map_expr(ref.db, "g.map_id").error(), probe);
  EXPECT_EQ(has_reference_map_expr(ref.db).error(), probe);
  EXPECT_EQ(map_level_expr(ref.db).error(), probe);
  EXPECT_EQ(real_position_expr(ref.db, "stp.map_id").error(), probe);
  EXPECT_EQ(shown_position_view(ref.db).error(), probe);
  EXPECT_EQ(world_cells_sql(ref.db, 0).error(), probe);
}

// Each map's shown position, as (shown world, shown map) or none.
std::string shown(sql::Database& db, std::int64_t map) {
  // The view is a piece of SQL that goes after FROM and is given an alias there. It is used
  // without a check, so callers need a database whose probes succeed.
  auto view = shown_position_view(db);
  auto st = db.prepare("SELECT shown_world, shown_map_id, shown_x, shown_y FROM " + *view + " cm WHERE cm.map_id = ?1");
  st.bind(1, map);
  if (!st.step()) return "no row";
  // A map that exists but is shown nowhere still has a row, with NULL in shown_world; "no row"
  // means that the map itself does not exist.
  if (st.is_null(0)) return "none";
  return std::to_string(st.get_int64(0)) + "@" + std::to_string(st.get_int64(1));
}

// A listed map shows as itself, even when it refers elsewhere (map 2), unless it refers to itself
// (map 3). An unlisted map takes the place of its reference.
TEST(ShownPosition, FollowsOneStepOfReference) {
  RefDb ref({fx::world_row(1), fx::world_row(2),
             fx::map_row(1, 0, 0, 1, "1"),                              // listed, no reference
             fx::map_row(2, 0, 0, 1, "1"), fx::reference_row(2, 1),     // listed, reference elsewhere
             fx::map_row(3, 0, 0, 1, "1"), fx::reference_row(3, 3),     // listed, reference itself
             fx::map_row(4, 0, 0, 9, "1"), fx::reference_row(4, 1),     // unlisted → listed reference
             fx::map_row(5, 0, 0, 9, "1"), fx::reference_row(5, 4),     // unlisted → unlisted reference
             fx::map_row(6, 0, 0, 9, "1"),                              // unlisted, no reference
             fx::map_row(7, 0, 0, 9, "1"), fx::reference_row(7, 77)});  // reference to no map
  // Map 5 refers to map 4, which in turn refers to the listed map 1. Following both steps would
  // give 1@1; only one is followed and map 4 is unlisted, so the answer is none.
  const struct {
    std::int64_t map;
    std::string want;
  } cases[] = {{1, "1@1"}, {2, "1@2"}, {3, "none"}, {4, "1@1"}, {5, "none"}, {6, "none"}, {7, "none"}, {8, "no row"}};
  for (const auto& c : cases) EXPECT_EQ(shown(ref.db, c.map), c.want) << "map " << c.map;
  // Without the reference table a listed map still shows as itself, and an unlisted one has
  // nothing to borrow a place from.
  RefDb no_refs({fx::world_row(1), fx::map_row(1, 0, 0, 1, "1"), fx::map_row(4, 0, 0, 9, "1")},
                {.without_tables = {"game_map_references"}});
  EXPECT_EQ(shown(no_refs.db, 1), "1@1");
  EXPECT_EQ(shown(no_refs.db, 4), "none");
}

// Maps 1, 3 and 4 are at (0, 0). Map 1 has a border to (0, -1), one cell away, and counts as real.
// Map 3 reaches the same neighbour by a 'cell' edge, and map 4's edge leads to (2, 0), two cells
// away, so both give 0. Maps away from the origin need no edge.
TEST(RealPosition, TheOriginNeedsABorderToANeighbourOfTheOrigin) {
  RefDb ref({fx::map_row(1, 0, 0, 1, "1"), fx::map_row(2, 0, -1, 1, "1"), fx::map_row(3, 0, 0, 1, "1"),
             fx::map_row(4, 0, 0, 1, "1"), fx::map_row(5, 2, 0, 1, "1"), fx::edge_row(1, 2, "'border'"),
             fx::edge_row(3, 2, "'cell'"), fx::edge_row(4, 5, "'scripted_border'")},
            {});
  // Map 6 has no pos_x. The expression has to give 1 for it and not NULL, which is why it is
  // joined to the maps read below.
  ref.exec("CREATE TABLE nulls AS SELECT 6 AS map_id, NULL AS pos_x, 0 AS pos_y");
  auto real = real_position_expr(ref.db, "stp.map_id");
  auto st = ref.db.prepare("SELECT stp.map_id, " + *real +
                           " FROM (SELECT map_id, pos_x, pos_y FROM game_maps UNION ALL SELECT * FROM nulls) stp "
                           "ORDER BY stp.map_id");
  std::string got;
  while (st.step()) got += std::to_string(st.get_int64(0)) + "=" + std::to_string(st.get_int64(1)) + " ";
  EXPECT_EQ(got, "1=1 2=1 3=0 4=0 5=1 6=1 ");
}

// Answers are x, y and sub-area, in order of x and then y.
TEST(WorldCells, OneMapPerCellLandingsFirst) {
  RefDb ref({fx::world_row(1), fx::area_row("66"), fx::subarea_row(50, "66"), fx::subarea_row(5, "1"),
             // level 0: two maps on (1, 1), the smaller id answers
             fx::map_row(11, 1, 1, 1, "5"), fx::map_row(10, 1, 1, 1, "5"), fx::level_row(11, "0"), fx::level_row(10, "0"),
             // (2, 2): a landing map wins over a smaller id
             fx::map_row(20, 2, 2, 1, "5"), fx::map_row(21, 2, 2, 1, "5"), fx::level_row(20, "0"), fx::level_row(21, "0"),
             "INSERT INTO travel_landing VALUES (1, 2, 2, 21)",
             // a landing-only map answers at the landing row's cell on level 0 only
             fx::map_row(30, 8, 8, 1, "5"), "INSERT INTO travel_landing VALUES (1, -4, 0, 30)",
             // level 2
             fx::map_row(40, 2, -1, 1, "5"), fx::level_row(40, "2"), fx::map_row(41, 2, 3, 1, "5"),
             fx::level_row(41, "2"),
             // never cells: sub-area of area 66, NULL sub-area, the unreal origin
             fx::map_row(50, 5, 5, 1, "50"), fx::level_row(50, "0"), fx::map_row(51, 6, 6, 1, "NULL"),
             fx::level_row(51, "0"), fx::map_row(52, 0, 0, 1, "5"), fx::level_row(52, "0"),
             fx::map_row(60, 7, 7, 9, "5"), fx::level_row(60, "0")});
  // Map 30 answers at (-4, 0), the cell of its landing row, and not at its own (8, 8).
  EXPECT_EQ(answer_text(get_subarea_coords(ref.db, 1, 0)), "[[-4,0,5],[1,1,5],[2,2,5]]");
  EXPECT_EQ(answer_text(get_subarea_coords(ref.db, 1, 2)), "[[2,-1,5],[2,3,5]]");
  EXPECT_EQ(answer_text(get_subarea_coords(ref.db, 9, 0)), "[]");  // unlisted world
  EXPECT_EQ(answer_text(get_subarea_coords(ref.db, 1, 5)), "[]");
  // Keys follow the request and a repeated cell answers once; (40, 40) has no map and gets no key.
  // At (2, 2) the landing map 21 wins over the smaller id 20, while (1, 1) has no landing and
  // takes 10, the smaller of its two.
  EXPECT_EQ(answer_text(resolve_outdoor_map_ids_from_coords(ref.db, {{2, 2}, {1, 1}, {2, 2}, {40, 40}}, 1, 0)),
            R"({"2,2":"21","1,1":"10"})");
  // Without a world map the cell is still found.
  EXPECT_EQ(answer_text(resolve_outdoor_map_ids_from_coords(ref.db, {{-4, 0}}, std::nullopt, 0)), R"({"-4,0":"30"})");
  // Without the levels table only landings answer, on level 0.
  ref.exec("DROP TABLE game_map_levels");
  // (1, 1) goes because its maps were known by their level only; (2, 2) stays through its landing
  // map 21.
  EXPECT_EQ(answer_text(get_subarea_coords(ref.db, 1, 0)), "[[-4,0,5],[2,2,5]]");
  EXPECT_EQ(answer_text(get_subarea_coords(ref.db, 1, 2)), "[]");
}

}  // namespace
}  // namespace pm::world
