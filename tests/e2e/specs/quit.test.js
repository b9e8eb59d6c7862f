// Quitting always ends the app, even with native dialogs open; open dialogs hold none of its workers.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import os from "node:os";
import { afterEach, describe, it } from "node:test";

import { invokeInPage, launchApp } from "../support/app.js";
import { pressKeys, waitForWindows } from "../support/dialogs.js";

// A process that has ended but is not yet reaped by its parent still answers signals: read its state.
function hasExited(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
  } catch {
    return true;
  }
}

async function exitsWithin(pid, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!hasExited(pid)) {
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return true;
}

describe("quitting with a dialog open", () => {
  let app;
  afterEach(async () => app?.close());

  /** Starts the app and answers its process id and the id of its one window. */
  async function start() {
    app = await launchApp();
    const pid = app.appPid();
    const [main] = await waitForWindows(pid, 1);
    return { pid, main };
  }

  it("answers a store load with more alert boxes open than it has workers, then quits on Ctrl+Q", async () => {
    const { pid, main } = await start();
    const boxes = os.availableParallelism() + 2;
    await app.browser.execute((count) => {
      for (let i = 1; i <= count; i += 1) window.alert(`Box ${i}`);
    }, boxes);
    await waitForWindows(pid, boxes + 1);

    const load = await invokeInPage(app.browser, "plugin:store|load", { path: "quit-check.json" });
    assert.equal(load.ok, true, load.rejection);

    await pressKeys(main, "ctrl+q");
    assert.ok(await exitsWithin(pid, 5000), "the app is still running 5 s after Ctrl+Q");
  });

  it("exits when its window is closed while a confirm and a file dialog are open", async () => {
    const { pid, main } = await start();
    await app.browser.execute(() => {
      window.confirm("Leave?");
      window.__KOVRA_INTERNALS__.invoke("plugin:dialog|open", { title: "Pick a file" }).catch(() => {});
    });
    await waitForWindows(pid, 3);

    await pressKeys(main, "ctrl+w");
    assert.ok(await exitsWithin(pid, 5000), "the app is still running 5 s after its window closed");
  });
});
