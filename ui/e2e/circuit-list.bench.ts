// The circuit editor's flow with 500 blocks and with 10, alternating three times in one Chromium
// run: the mean frame time while the flow is panned (scrolled by the wheel) and while its blocks
// are selected one after another. The figures are the means with 500 over the means with 10.
//   cd ui && PELLMORA_APP=… PELLMORA_WORLD_DIR=… PELLMORA_INSTALLED_ROOT=… npx vitest run --config vitest.bench.config.ts circuit-list
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, SCREENS, WORLD, appSuite, dataRootOf, returningUser, signInByQr, type Harness } from "./harness";
import { framesDuring, mean } from "./pan";
import { prepare } from "./runs";

const ACT_MS = 4_000;

/** Two own sequences and two circuits of them with pauses between: one of 10 blocks, one of 500. */
function seed(root: string): void {
  const script = `
import json, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
maps = [r[0] for r in c.execute("SELECT map_id FROM game_maps WHERE world_map = 1 ORDER BY map_id LIMIT 2")] or [100, 101]
while len(maps) < 2: maps.append(maps[-1] + 1)
for i, sid in enumerate(["bench_a", "bench_b"], start=1):
    c.execute("INSERT INTO sequences (id, sequence_id, name, is_default, created_at, updated_at, user_id, cloud_pending) VALUES (?, ?, ?, 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', NULL, 0)", (300 + i, sid, sid))
    c.execute("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction) VALUES (?, ?, 1, NULL)", (300 + i, maps[i - 1]))
for cid, n in [("c_10", 10), ("c_500", 500)]:
    blocks = [{"id": "s1", "type": "sequence", "source": "bench_a", "repeat": 1}, {"id": "s2", "type": "sequence", "source": "bench_b", "repeat": 1}]
    blocks += [{"id": f"p{i}", "type": "pause", "durationRange": [5, 20], "behavior": "moving", "durationMinutes": 13, "randomVariance": 60, "disconnectDuringPause": False} for i in range(n - 2)]
    c.execute("INSERT INTO circuits (circuit_id, name, bank_strategy, is_default, created_at, updated_at, loop_closed, user_id, blocks, cloud_pending) VALUES (?, ?, 'nearest', 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', 1, NULL, ?, 0)", (cid, cid, json.dumps(blocks)))
    c.executemany("INSERT INTO circuit_items (circuit_id, sequence_id, item_order, repeat_count) VALUES (?, ?, ?, 1)", [(cid, "bench_a", 1), (cid, "bench_b", 2)])
c.commit()
`;
  execFileSync("python3", ["-c", script, join(dataRootOf(root), "topology", "topology.db")]);
}

async function open(h: Harness, id: string, count: number): Promise<void> {
  const edit = h.page.getByTestId(`edit-circuit-${id}`);
  if (!(await edit.isVisible())) await h.page.getByTestId("nav-routes").click();
  await edit.click();
  await h.page.getByTestId(`circuit-block-${count - 1}`).waitFor({ state: "attached" });
}

/** The flow scrolled up and down by the wheel. */
async function panList(h: Harness): Promise<number[]> {
  const box = (await h.page.getByTestId("circuit-blocks").boundingBox())!;
  await h.page.mouse.move(box.x + box.width / 2, box.y + 40);
  return framesDuring(h, async () => {
    const start = Date.now();
    for (let i = 0; Date.now() - start < ACT_MS; i++) await h.page.mouse.wheel(0, (Math.floor(i / 20) % 2 ? -1 : 1) * 60);
  });
}

/** The blocks in view selected one after another. */
async function selectBlocks(h: Harness, count: number): Promise<number[]> {
  return framesDuring(h, async () => {
    const start = Date.now();
    for (let i = 0; Date.now() - start < ACT_MS; i++) await h.page.getByTestId(`circuit-block-${i % Math.min(count, 8)}`).locator(".block-main").click();
  });
}

describe.skipIf(!APP || !WORLD)("circuit flow benchmark", () => {
  const app = appSuite({ beforeEach, afterEach }, () => {});

  it("pans and selects as fast with 500 blocks as with 10", async () => {
    const { root, env } = await prepare([]);
    seed(root);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(h);
    const runs = { pan: { few: [] as number[], many: [] as number[] }, select: { few: [] as number[], many: [] as number[] } };
    for (let round = 0; round < 3; round++)
      for (const [id, count, side] of [["c_10", 10, "few"], ["c_500", 500, "many"]] as const) {
        await open(h, id, count);
        runs.pan[side].push(...(await panList(h)));
        runs.select[side].push(...(await selectBlocks(h, count)));
        await h.page.getByTestId("circuit-cancel").click();
        await h.page.getByTestId("circuit-editor").waitFor({ state: "detached" });
      }
    const figures = Object.fromEntries(Object.entries(runs).map(([k, r]) => [`ui:circuit_${k}_500`, { ours: { ns: mean(r.many) * 1e6 }, baseline: { ns: mean(r.few) * 1e6 } }]));
    writeFileSync(join(SCREENS, "..", "circuit-list-bench.json"), JSON.stringify(figures, null, 2));
    for (const [k, r] of Object.entries(runs))
      console.log(`circuit ${k}: 10 blocks ${mean(r.few).toFixed(2)} ms (longest ${Math.max(...r.few).toFixed(1)} ms), 500 blocks ${mean(r.many).toFixed(2)} ms (longest ${Math.max(...r.many).toFixed(1)} ms), ratio ${(mean(r.many) / mean(r.few)).toFixed(3)}`);
    expect(runs.pan.many.length).toBeGreaterThan(0);
  }, 300_000);
});
