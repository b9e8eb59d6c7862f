// Bundles a benchmark entry with the interface's own modules into one script for the app's page.
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("../../../frontend/", import.meta.url));

export async function bundleEntry(entryUrl, name) {
  const fromFrontend = createRequire(frontend);
  const { build } = await import(fromFrontend.resolve("vite"));
  // The crypto modules reach the error toast, a single-file component.
  const { default: vue } = await import(fromFrontend.resolve("@vitejs/plugin-vue"));
  const [bundle] = await build({
    configFile: false,
    logLevel: "silent",
    plugins: [vue()],
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    resolve: { alias: { "@": frontend } },
    // Styles a module pulls in are not needed in the page and go nowhere.
    build: { write: false, lib: { entry: fileURLToPath(entryUrl), formats: ["iife"], name, cssFileName: "unused" } },
  });
  return bundle.output[0].code;
}
