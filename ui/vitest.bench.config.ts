import { defineConfig } from "vitest/config";

// Browser benchmarks: run on demand against a non-release build and the demo world.
export default defineConfig({
  test: {
    include: ["e2e/**/*.bench.ts"],
    environment: "node",
    testTimeout: 240_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
