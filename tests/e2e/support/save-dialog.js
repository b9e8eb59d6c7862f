// Answers the app's native GTK save dialog as a person would: it lives outside the web view, so
// WebDriver cannot reach it; xdotool types into it on the same X display.
import { execFileSync } from "node:child_process";

const TITLE = "^Save File$";

function saveDialogIsOpen() {
  try {
    execFileSync("xdotool", ["search", "--onlyvisible", "--name", TITLE], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** Waits for the "Save File" chooser, replaces the proposed name with the full path and confirms. */
export function answerSaveDialog(filePath) {
  const xdotool = (...args) => execFileSync("xdotool", args, { timeout: 30000 });
  xdotool("search", "--sync", "--onlyvisible", "--name", TITLE, "windowfocus", "--sync", "%1", "key", "--clearmodifiers", "ctrl+a");
  // "type" takes every argument after it as text, so it runs on its own.
  xdotool("type", "--delay", "10", filePath);
  xdotool("sleep", "0.5", "key", "Return", "sleep", "1");
  // The first Return may only accept the name field's completion; a person presses it again.
  if (saveDialogIsOpen()) xdotool("search", "--onlyvisible", "--name", TITLE, "windowfocus", "--sync", "%1", "key", "Return");
}
