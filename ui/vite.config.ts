import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vitest/config";
import { SCREEN_SECTIONS } from "./src/i18n/screenSections";

const here = import.meta.dirname;
const RELEASE = process.env.VITE_PELLMORA_RELEASE === "1";

// The loader is a classic script of its own so that it runs (and offers the reload) even when
// the application's scripts fail to load; the page names it by a fixed path.
const LOADER_PATH = "/static/js/loader.js";
function loaderScript(): Plugin {
  return {
    name: "pellmora-loader",
    configureServer(server) {
      server.middlewares.use(async (req, res, next) => {
        if (req.url !== LOADER_PATH) return next();
        const result = await server.transformRequest("/src/loader/loader.ts");
        res.setHeader("Content-Type", "text/javascript");
        res.end(result?.code ?? "");
      });
    },
  };
}

// "virtual:texts/<code>" and "virtual:texts/<code>-screens": the two parts of a language's table,
// all sections but the screens' ones (SCREEN_SECTIONS), and those.
const TEXT_PART = /^virtual:texts\/(fr|en|es|de|pt)(-screens)?$/;
function textParts(): Plugin {
  return {
    name: "pellmora-text-parts",
    resolveId: (id) => (TEXT_PART.test(id) ? `\0${id}` : undefined),
    load(id) {
      const m = id.startsWith("\0") ? id.slice(1).match(TEXT_PART) : null;
      if (!m) return undefined;
      const file = resolve(here, `src/i18n/locales/${m[1]}.json`);
      this.addWatchFile(file);
      const table = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
      const screens = m[2] !== undefined;
      const part = Object.fromEntries(Object.entries(table).filter(([section]) => SCREEN_SECTIONS.includes(section) === screens));
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(part))});`;
    },
  };
}

export default defineConfig({
  plugins: [react(), loaderScript(), textParts()],
  server: { port: 5173, strictPort: true },
  build: {
    outDir: resolve(here, "../dist"),
    emptyOutDir: true,
    assetsDir: "static",
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(here, "index.html"),
        loader: resolve(here, "src/loader/loader.ts"),
        shell: resolve(here, "src/shell/index.ts"),
        // the browser checks' entry into the settings model: never in a release build
        ...(RELEASE ? {} : { "settings-testing": resolve(here, "src/settings/testing/entry.ts") }),
        ...(RELEASE ? {} : { "cloud-testing": resolve(here, "src/cloud/testingEntry.ts") }),
      },
      // The shell layer keeps its export names: other scripts of the page (and the tests) import it.
      // An entry may export more (the screens loaded later import from the first script).
      preserveEntrySignatures: "allow-extension",
      output: {
        entryFileNames: (chunk) =>
          ["loader", "shell", "settings-testing", "cloud-testing"].includes(chunk.name) ? `static/js/${chunk.name}.js` : "static/js/[name]-[hash].js",
        chunkFileNames: (chunk) => (chunk.name === "runtime" ? "static/js/[name]-[hash].js" : "static/js/async/[name]-[hash].js"),
        assetFileNames: (asset) =>
          /\.(png|jpe?g|webp|gif|svg)$/.test(asset.names?.[0] ?? "") ? "static/image/[name]-[hash][extname]" : "static/[ext]/[name]-[hash][extname]",
        manualChunks: (id) => (/node_modules\/(react|react-dom|scheduler)\//.test(id) ? "runtime" : undefined),
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/i18n/testSetup.ts"],
    environment: "happy-dom",
    // The suite runs beside the whole native suite on a loaded machine: a render that takes a
    // few seconds there is slow, not hung.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
