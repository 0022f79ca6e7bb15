// axe-core in the page under test: the serious and critical findings on what it shows now.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/** Within the element `scope` selects when given, else the whole document. */
export async function axeFindings(page: Page, scope?: string): Promise<string[]> {
  // The map's arrival fades its viewport in: checked mid-fade, its text reads as faint.
  await page
    .waitForFunction(() => {
      const phase = document.body.dataset.arrival;
      return phase === undefined || phase === "ready";
    }, null, { timeout: 15_000 })
    .catch(() => undefined);
  if (!(await page.evaluate("typeof window.axe !== 'undefined'"))) await page.evaluate(AXE);
  const context = scope ? `document.querySelector(${JSON.stringify(scope)})` : "document";
  const result = (await page.evaluate(`window.axe.run(${context}, { resultTypes: ['violations'] })`)) as {
    violations: { id: string; impact: string | null; nodes: { target: string[] }[] }[];
  };
  return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}
