// Unlock in the real app, from pressing "Unlock" to the dashboard shown, broken down by what the
// screen shows meanwhile. Needs the e2e suite's packages and environment (KOVRA_BIN, KOVRA_SERVICE_BIN,
// KOVRA_SERVICE_URL) and a display (xvfb-run). Usage: node bench/unlock/unlock.mjs [RUNS]
import { launchInstall, signUpInApp } from "../../tests/e2e/support/accounts.js";
import { startService } from "../../tests/e2e/support/service.js";

const runs = Number(process.argv[2] ?? 10);
const PASSWORD = "correct horse battery staple";

// In the page: the moments when the spinner's step text, the session text and the dashboard heading
// first appear and go, relative to the click.
function watchUnlock(password, done) {
  const marks = {};
  const seen = (text) => document.body.innerText.includes(text);
  const observer = new MutationObserver(() => {
    const now = performance.now();
    for (const text of ["Unlocking vault...", "Restoring session..."]) {
      if (marks[text] === undefined && seen(text)) marks[text] = now;
      if (marks[text] !== undefined && marks[`${text} gone`] === undefined && !seen(text)) marks[`${text} gone`] = now;
    }
    const heading = [...document.querySelectorAll("h1")].some((h) => h.textContent.trim() === "Dashboard");
    if (heading) {
      observer.disconnect();
      // The heading is in the document; the next frame shows it.
      requestAnimationFrame(() => {
        marks.dashboard = performance.now();
        const start = marks.click;
        done(Object.fromEntries(Object.entries(marks).map(([k, v]) => [k, v - start])));
      });
    }
  });
  const field = document.querySelector('input[type="password"]');
  if (!field) return done({ failed: document.querySelector("[data-screen]")?.dataset.screen ?? "no app root" });
  field.value = password;
  field.dispatchEvent(new Event("input", { bubbles: true }));
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  requestAnimationFrame(() => {
    marks.click = performance.now();
    [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Unlock").click();
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const service = await startService();
const app = await launchInstall();
try {
  await signUpInApp(app, { name: "Bench", email: "bench@example.test", password: PASSWORD });
  const results = [];
  for (let i = 0; i < runs; i++) {
    await app.browser.refresh();
    await (await app.browser.$("button=Unlock")).waitForDisplayed({ timeout: 20000 });
    await (await app.browser.$('input[type="password"]')).waitForDisplayed({ timeout: 20000 });
    const result = await app.browser.executeAsync(watchUnlock, PASSWORD);
    if (result.failed) throw new Error(`run ${i + 1}: no password field on the "${result.failed}" screen`);
    results.push(result);
  }
  const columns = ["Unlocking vault...", "Unlocking vault... gone", "Restoring session...", "Restoring session... gone", "dashboard"];
  console.log(`| run | ${columns.join(" | ")} |`);
  console.log(`|---|${columns.map(() => "---").join("|")}|`);
  results.forEach((r, i) => console.log(`| ${i + 1} | ${columns.map((c) => (r[c] ?? NaN).toFixed(0)).join(" | ")} |`));
  console.log(`| median | ${columns.map((c) => median(results.map((r) => r[c] ?? NaN)).toFixed(0)).join(" | ")} |`);
} finally {
  await app.close();
  service.stop();
}
