/*
 * Moves the start of a sequence that begins off level 0 to a level-0 position when one is found,
 * and tells whether its steps change level there. StartDoorLookups reads the database and keeps
 * its statements and the link table between calls, while place_start_door holds the rule and reads
 * nothing itself. The rule calls back into door_by_links only when the steps give no door. Once
 * prepare has succeeded, a failed read counts as missing data and not as an error.
 */
#include "route_store/start_door.hpp"

#include <algorithm>
#include <unordered_set>

#include "data/probes.hpp"
#include "route_store/summaries.hpp"

namespace pm::route_store {

Result<StartDoorLookups> StartDoorLookups::prepare(sql::Database& db) {
  StartDoorLookups lookups(db);
  auto present = data::probe_table_exists(db, "game_map_levels");
  if (!present) return fail(present.error());
  // A missing table is no error: level_ stays empty, so the row-id form of resolve_start_door
  // passes on neither level nor steps, and the start comes back unchanged with traversed false.
  if (!*present) return lookups;
  auto st = prepare_as(db, "SELECT level FROM game_map_levels WHERE map_id = ?1", "❌ Erreur requête niveau: ");
  if (!st) return fail(st.error());
  lookups.level_.emplace(std::move(*st));
  return lookups;
}

// Prepares on first use and keeps the statement in the slot. A failed prepare is remembered in
// `failed`, so it is not tried again for the next sequence.
sql::Statement* StartDoorLookups::cached(std::optional<sql::Statement>& slot, bool& failed, const char* sql) {
  if (failed) return nullptr;
  if (!slot) {
    try {
      slot.emplace(db_->prepare(sql));
    } catch (const std::exception&) {
      failed = true;
      return nullptr;
    }
  }
  // The last use may have stopped before the end of its rows, as the position query does after one
  // row, so the statement is reset before it is bound again.
  slot->reset();
  return &*slot;
}

// Needs level_ to hold a statement; resolve_start_door checks that before it calls.
std::optional<std::int64_t> StartDoorLookups::level_of(std::int64_t map_id) {
  try {
    level_->reset();
    level_->bind(1, map_id);
    if (!level_->step()) return std::nullopt;
    return level_->get_optional_int64(0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<StepLevel> StartDoorLookups::sequence_step_levels(std::int64_t row_id) {
  std::vector<StepLevel> out;
  auto* st = cached(step_levels_, step_levels_failed_,
                    "SELECT COALESCE(l.level, -1), g.pos_x, g.pos_y FROM sequence_steps ss LEFT JOIN game_map_levels l "
                    "ON l.map_id = ss.map_id LEFT JOIN game_maps g ON g.map_id = ss.map_id WHERE ss.sequence_id = ?1 "
                    "ORDER BY ss.step_order");
  if (!st) return out;
  try {
    st->bind(1, row_id);
    while (st->step()) {
      // An unreadable column drops this step alone, which makes its neighbours consecutive for
      // place_start_door. A failing step() reaches the outer catch instead and discards the whole
      // list.
      try {
        out.push_back({st->get_int64(0), optional_int32_column(*st, 1), optional_int32_column(*st, 2)});
      } catch (const sql::ColumnError&) {
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

const StartDoorLookups::Links* StartDoorLookups::links() {
  if (links_failed_) return nullptr;
  if (links_) return &*links_;
  Links links;
  try {
    auto st = db_->prepare(kStartDoorLinks);
    for (;;) {
      try {
        if (!st.step()) break;
      } catch (const std::exception&) {
        break;  // what was read stands, as a failed step of one map's links did
      }
      std::int64_t from = 0, to = 0;
      try {
        from = st.get_int64(0);
        to = st.get_int64(1);
      } catch (const sql::ColumnError&) {
        continue;
      }
      // Each half needs the level at its other end; a level that does not read drops that half.
      try {
        // Columns 2 and 3 are the levels of `from` and `to`. A link 5 → 8 with levels 0 and 1 is
        // stored under 5 with level 1 and under 8 with level 0, so a search standing on 8
        // recognises 5 as a door.
        links[from].push_back({from, to, st.get_int64(3)});
      } catch (const sql::ColumnError&) {
      }
      try {
        links[to].push_back({from, to, st.get_int64(2)});
      } catch (const sql::ColumnError&) {
      }
    }
  } catch (const std::exception&) {
    links_failed_ = true;
    return nullptr;
  }
  links_.emplace(std::move(links));
  return &*links_;
}

std::optional<Coords> StartDoorLookups::door_by_links(std::int64_t first_map) {
  const Links* all = links();
  if (!all) return std::nullopt;
  std::unordered_set<std::int64_t> visited{first_map};
  std::vector<std::int64_t> frontier{first_map};
  while (!frontier.empty()) {
    std::vector<std::int64_t> found, next;
    const auto visit = [&](std::int64_t m) {
      // Maps are marked when queued, not when walked, so a map reached by several links is queued
      // once and cycles end.
      if (visited.insert(m).second) next.push_back(m);
    };
    // Into a map: a level-0 map leading in is a door, any other is walked; out of it: only
    // maps off level 0 are walked.
    for (auto m : frontier) {
      auto it = all->find(m);
      if (it == all->end()) continue;
      for (const auto& link : it->second) {
        if (link.to == m) {
          if (link.other_level == 0)
            found.push_back(link.from);
          else
            visit(link.from);
        } else if (link.other_level != 0) {
          visit(link.to);
        }
      }
    }
    // The whole ring is examined before choosing, so the order of the links does not matter: the
    // nearest ring wins, then the lowest id. Doors 12 and 7 at the same distance give 7. If that
    // door has no readable position the search ends there, without trying another.
    if (!found.empty()) {
      const auto door = *std::min_element(found.begin(), found.end());
      auto* st = cached(position_, position_failed_, "SELECT pos_x, pos_y FROM game_maps WHERE map_id = ?1");
      if (!st) return std::nullopt;
      try {
        st->bind(1, door);
        if (!st->step()) return std::nullopt;
        return Coords{int32_column(*st, 0), int32_column(*st, 1)};
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
    frontier = std::move(next);
  }
  return std::nullopt;
}

StartDoor StartDoorLookups::resolve_start_door(std::int64_t row_id, std::optional<std::int64_t> first_map,
                                               std::optional<Coords> start) {
  SequenceSteps sequence{first_map, std::nullopt, {}};
  if (level_ && first_map) sequence.first_level = level_of(*first_map);
  if (level_) sequence.steps = sequence_step_levels(row_id);
  return resolve_start_door(sequence, start);
}

StartDoor StartDoorLookups::resolve_start_door(const SequenceSteps& sequence, std::optional<Coords> start) {
  return place_start_door(sequence, start, [this](std::int64_t first_map) { return door_by_links(first_map); });
}

// A caller that sets first_level must set first_map_id too, because the fallback search
// dereferences it. Steps at levels 1, 0 with the second at (5,-2) move a level-1 start to (5,-2),
// and the pair then sets traversed.
StartDoor place_start_door(const SequenceSteps& sequence, std::optional<Coords> start, const DoorSearch& door_by_links) {
  const auto& first_map = sequence.first_map_id;
  const auto& first_level = sequence.first_level;
  const auto& steps = sequence.steps;

  std::optional<Coords> candidate;
  if (start) candidate = *start;
  if (start && first_level && *first_level != 0) {
    bool scanned = false;
    // Written as k + 1 < size because size - 1 would wrap around for an empty list.
    for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
      const auto& a = steps[k];
      const auto& b = steps[k + 1];
      if (a.level > 0 && b.level == 0 && b.x && b.y) {
        candidate = Coords{*b.x, *b.y};
        scanned = true;
        break;
      }
    }
    if (!scanned)
      if (auto door = door_by_links(*first_map)) candidate = door;
  }

  StartDoor out;
  if (!start) return out;
  out.start_coords = candidate;
  const std::size_t n = steps.size();
  if (n < 2) return out;
  // The modulo pairs the last step with the first: three steps give the pairs 0-1, 1-2 and 2-0.
  for (std::size_t k = 1; k <= n; ++k) {
    const auto& a = steps[k - 1];
    const auto& b = steps[k % n];
    // A step without a level row carries -1, so it never counts as a change of level.
    if (a.level == b.level || a.level < 0 || b.level < 0) continue;
    const auto& zero = a.level == 0 ? a : b;
    if (zero.level == 0 && zero.x && zero.y && Coords{*zero.x, *zero.y} == *out.start_coords) {
      out.traversed = true;
      break;
    }
  }
  return out;
}

}  // namespace pm::route_store
