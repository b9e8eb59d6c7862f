// The editor in the real web view, with the stand-in service; run like an e2e spec (see bench/README.md).
// The list is in when all 1,000 entries are in the document and at least one is a made row (entries far
// from the view wait empty); it is complete when no empty entry lies in the scroll area's view.
// 1. Render: the empty editor's "Import .env" of 1,000 lines, from the click to the frame after the one
//    in which the list is complete; with the script part (until the list is in) and the forced style and
//    layout of that state.
// 2. Open: the saved 1,000 items, from the click on the project's row on the dashboard to the frame after
//    the list is complete (project, keys, checksum, list, decrypt, render); with the moment the list is in.
// 3. Against: a bare WebCrypto loop in the same page over 1,000 values of the same size, the key imported
//    once (decrypt + TextDecoder per value, side by side).
import { launchInstall, signUpInApp } from "../../tests/e2e/support/accounts.js";
import { startService } from "../../tests/e2e/support/service.js";
import { choose, click, type, waitForText } from "../../tests/e2e/support/ui.js";

const COUNT = 1000;
const ROUNDS = Number(process.env.ROUNDS ?? 5);
/** Puts the checks of the list's state (see above) into the page, for the timed scripts. */
async function installPageChecks(browser) {
  await browser.execute(() => {
    const entries = () => document.querySelectorAll('[data-testid="project-config"] [data-sortable-key]').length;
    const listIn = (count) => entries() === count && document.querySelector('[data-testid="config-item-row"]') !== null;
    const complete = (count) => {
      if (!listIn(count)) return false;
      const view = document.querySelector("main").getBoundingClientRect();
      return ![...document.querySelectorAll('[data-testid="project-config"] [data-sortable-key]:empty')].some((placeholder) => {
        const box = placeholder.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      });
    };
    const madeRows = () => document.querySelectorAll('[data-testid="config-item-row"]').length;
    window.benchList = { listIn, complete, madeRows };
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const show = (label, values) =>
  console.log(`${label}: median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(", ")})`);

async function openProject(browser) {
  await click(browser, '[data-testid="nav-dashboard"]');
  await (await browser.$('[data-testid="project-row"]*=render')).waitForClickable({ timeout: 30000 });
}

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

  await installPageChecks(browser);
  const render = { total: [], script: [], layout: [], made: [] };
  for (let round = 0; round < ROUNDS; round++) {
    await openProject(browser);
    await click(browser, '[data-testid="project-row"]*=render');
    await (await browser.$('[data-testid="config-empty"] textarea')).waitForDisplayed({ timeout: 60000 });
    const [script, layout, total, made] = await browser.executeAsync(
      (count, done) => {
        const { listIn, complete, madeRows } = window.benchList;
        const area = document.querySelector('[data-testid="config-empty"] textarea');
        area.value = Array.from({ length: count }, (_, i) => `NAME_${i}=postgres://user:secret-${i}@db:5432/app`).join("\n");
        area.dispatchEvent(new Event("input"));
        requestAnimationFrame(() => {
          const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Import .env");
          let script, layout;
          // Mutation records are delivered right after the render's task: the rows are in, not yet styled.
          const observer = new MutationObserver(() => {
            if (!listIn(count)) return;
            observer.disconnect();
            script = performance.now() - start;
            void document.body.offsetHeight;
            layout = performance.now() - start - script;
          });
          observer.observe(document.body, { childList: true, subtree: true });
          const start = performance.now();
          button.click();
          const check = () =>
            complete(count)
              ? requestAnimationFrame(() => done([script, layout, performance.now() - start, madeRows()]))
              : requestAnimationFrame(check);
          check();
        });
      },
      COUNT,
    );
    render.made.push(made);
    render.script.push(script);
    render.layout.push(layout);
    render.total.push(total);
  }
  show(`render of ${COUNT} items, to the frame after the list is complete`, render.total);
  show("  of it script, until the list is in", render.script);
  show("  of it style and layout of that state", render.layout);
  console.log(`  rows made of ${COUNT}: ${render.made.join(", ")}`);

  // The list of the last round, saved once, is the project every open below reads.
  await click(browser, '[data-testid="config-save"]');
  await waitForText(browser, '[data-testid="config-count"]', `(${COUNT})`);
  await browser.waitUntil(async () => !(await (await browser.$('[data-testid="unsaved-changes"]')).isExisting()), {
    timeout: 60000,
  });

  const open = { total: [], rows: [] };
  for (let round = 0; round < ROUNDS; round++) {
    await openProject(browser);
    const [rows, total] = await browser.executeAsync(
      (count, done) => {
        const { listIn, complete } = window.benchList;
        const link = [...document.querySelectorAll('[data-testid="project-row"]')].find((r) => r.textContent.includes("render"));
        let rows;
        const observer = new MutationObserver(() => {
          if (rows === undefined && listIn(count)) {
            rows = performance.now() - start;
            observer.disconnect();
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
        const start = performance.now();
        link.click();
        const check = () =>
          complete(count)
            ? requestAnimationFrame(() => done([rows, performance.now() - start]))
            : requestAnimationFrame(check);
        requestAnimationFrame(check);
      },
      COUNT,
    );
    open.rows.push(rows);
    open.total.push(total);
  }
  show(`open a project of ${COUNT} items, to the frame after the list is complete`, open.total);
  show("  of it until the list is in", open.rows);

  const bare = [];
  for (let round = 0; round < ROUNDS; round++) {
    bare.push(
      await browser.executeAsync((count, done) => {
        (async () => {
          const raw = crypto.getRandomValues(new Uint8Array(32));
          const key = await crypto.subtle.importKey("raw", raw, "AES-GCM", false, ["encrypt", "decrypt"]);
          const encoder = new TextEncoder();
          const sealed = await Promise.all(
            Array.from({ length: count }, async (_, i) => {
              const iv = crypto.getRandomValues(new Uint8Array(12));
              const text = encoder.encode(`postgres://user:secret-${i}@db:5432/app`.padEnd(48, "x"));
              return { iv, data: await crypto.subtle.encrypt({ name: "AES-GCM", iv }, key, text) };
            }),
          );
          const start = performance.now();
          const again = await crypto.subtle.importKey("raw", raw, "AES-GCM", false, ["decrypt"]);
          const decoder = new TextDecoder();
          await Promise.all(
            sealed.map(async ({ iv, data }) => decoder.decode(await crypto.subtle.decrypt({ name: "AES-GCM", iv }, again, data))),
          );
          done(performance.now() - start);
        })();
      }, COUNT),
    );
  }
  show(`bare decrypt of ${COUNT} values in the page`, bare);
  console.log(`open / bare decrypt (medians): ${(median(open.total) / median(bare)).toFixed(1)}x`);
} finally {
  await install.close();
  service.stop();
}
