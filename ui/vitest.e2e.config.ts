import { defineConfig } from "vitest/config";

// End-to-end tests: a real backend host and Debian's Chromium, driven by playwright-core.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    // a loaded machine runs many browsers side by side: a case's own waits say what it expects,
    // these limits only stop a case that hangs
    testTimeout: 120_000,
    hookTimeout: 90_000,
    // a poll without its own limit waits up to 10 s for what the page shows
    expect: { poll: { timeout: 10_000 } },
    fileParallelism: false,
  },
});
