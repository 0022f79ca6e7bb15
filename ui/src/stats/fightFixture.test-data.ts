// A small recorded fight for the tests: placement, a turn, a walk, a spell, a hit and a death.
const us = { rank: 0, us: true, summon: false, camp: "ally", monster: null, level: 50, breed: 8, name: "Héros<b>" };
const bouftou = { rank: 1, us: false, summon: false, camp: "enemy", monster: [101, 2], level: 12, name: null };
/** The small fight: placement, a turn, a walk, a hit and a death. */
export const SMALL_FIGHT = {
  format: 1,
  combat_map_id: 7,
  partial: false,
  truncated: false,
  fighters: [us, bouftou],
  moments: [
    [0, [["values", 0, { cell: 300, life: 500, max_life: 500, shield: 0, pa: 6, pm: 3 }], ["values", 1, { cell: 320, life: 80, max_life: 80 }]]],
    [100, [["move", { who: 0, path: [300, 301], cause: "marche" }]]],
    [3000, [["turn", { who: 0, round: 1 }]]],
    [3500, [["move", { who: 0, path: [301, 302, 303], cause: "marche" }]]],
    [4000, [["cast", { who: 0, spell: 5, cell: 320, target: 1 }], ["values", 0, { pa: 2 }], ["hit", { target: 1, amount: 100 }], ["death", { who: 1 }]]],
  ],
};
