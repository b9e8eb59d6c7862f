// Times the render of 1,000 rows in the real web view: the empty editor's "Import .env" of 1,000 lines,
// from the click to the frame in which all rows are in the document. Run like an e2e spec; see bench/README.md.
import { launchInstall, signUpInApp } from "../../tests/e2e/support/accounts.js";
import { startService } from "../../tests/e2e/support/service.js";
import { choose, click, type, waitForText } from "../../tests/e2e/support/ui.js";

const COUNT = 1000;
const ROUNDS = 5;
const service = await startService();
const install = await launchInstall();
try {
  const { browser } = install;
  await signUpInApp(install, { name: "Bench", email: "bench.render@example.test" });
  await click(browser, '[data-testid="nav-organizations"]');
  await click(browser, '[data-testid="create-organization-open"]');
  await type(browser, '[data-testid="organization-name"]', "Bench");
  await click(browser, '[data-testid="create-organization-submit"]');
  await click(browser, '[data-testid="organization-card"]*=Bench');
  await click(browser, '[data-testid="new-project"]');
  await type(browser, '[data-testid="project-name"]', "render");
  await choose(browser, '[data-testid="project-team"]');
  await click(browser, '[data-testid="create-project-submit"]');
  await waitForText(browser, '[data-testid="project-row-name"]', "render");
  const times = [];
  for (let round = 0; round < ROUNDS; round++) {
    await click(browser, '[data-testid="nav-dashboard"]');
    await click(browser, '[data-testid="project-row"]*=render');
    await (await browser.$('[data-testid="config-empty"] textarea')).waitForDisplayed({ timeout: 60000 });
    times.push(
      await browser.executeAsync((count, done) => {
        const area = document.querySelector('[data-testid="config-empty"] textarea');
        area.value = Array.from({ length: count }, (_, i) => `NAME_${i}=postgres://user:secret-${i}@db:5432/app`).join("\n");
        area.dispatchEvent(new Event("input"));
        requestAnimationFrame(() => {
          const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Import .env");
          const start = performance.now();
          button.click();
          const check = () =>
            document.querySelectorAll('[data-testid="config-item-row"]').length === count
              ? requestAnimationFrame(() => done(performance.now() - start))
              : requestAnimationFrame(check);
          check();
        });
      }, COUNT),
    );
  }
  console.log(`render of ${COUNT} rows, ms per round: ${times.map((t) => t.toFixed(0)).join(", ")}`);
} finally {
  await install.close();
  service.stop();
}
