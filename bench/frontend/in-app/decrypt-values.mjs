// Decrypting 1,000 values inside the real runtime (the app's WebKitGTK page, reached through WebDriver):
// decryptConfigItems against a WebCrypto loop that imports the key once (decrypt-values.entry.ts).
// Needs the e2e suite's packages, KOVRA_BIN and a display (xvfb-run).
// Usage: node bench/frontend/in-app/decrypt-values.mjs [ROUNDS]
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

import { launchApp } from "../../../tests/e2e/support/app.js";

const rounds = Number(process.argv[2] ?? 40);
const PER_SAMPLE = 10;
const frontend = fileURLToPath(new URL("../../../frontend/", import.meta.url));

async function entryScript() {
  const fromFrontend = createRequire(frontend);
  const { build } = await import(fromFrontend.resolve("vite"));
  // The crypto module reaches the error toast, a single-file component.
  const { default: vue } = await import(fromFrontend.resolve("@vitejs/plugin-vue"));
  const [bundle] = await build({
    configFile: false,
    logLevel: "silent",
    plugins: [vue()],
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    resolve: { alias: { "@": frontend } },
    build: {
      write: false,
      lib: { entry: fileURLToPath(new URL("decrypt-values.entry.ts", import.meta.url)), formats: ["iife"], name: "decryptBench" },
    },
  });
  return bundle.output[0].code;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const app = await launchApp();
try {
  await app.browser.execute(await entryScript());
  const times = await app.browser.executeAsync(
    (rounds, perSample, done) => window.timeDecryption(rounds, perSample).then(done, (error) => done({ failed: String(error) })),
    rounds,
    PER_SAMPLE,
  );
  if (times.failed) throw new Error(times.failed);
  const row = (name, values) => console.log(`| ${name} | ${median(values).toFixed(2)} | ${Math.min(...values).toFixed(2)} |`);
  console.log(`| 1,000 values, ${rounds} rounds of ${PER_SAMPLE} lists | median ms | min ms |`);
  console.log("|---|---|---|");
  row("decryptConfigItems", times.app);
  row("WebCrypto loop, key imported once", times.loop);
  row("the same loop from the stored base64 text", times.loopFromBase64);
  const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
  console.log(`decryptConfigItems / loop: ${ratio(times.app, times.loop)}; / loop from base64: ${ratio(times.app, times.loopFromBase64)}`);
} finally {
  await app.close();
}
