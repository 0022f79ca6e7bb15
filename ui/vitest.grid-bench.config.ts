import { defineConfig } from "vitest/config";
import base from "./vite.config";

// Benchmarks of components rendered in happy-dom with the application's own build setup (texts,
// aliases): run on demand, like the browser benchmarks, and reported, not asserted.
export default defineConfig({ ...base, test: { ...base.test, include: ["e2e/bestiary-grid.bench.ts"], testTimeout: 240_000 } });
