// Answers the app's native GTK file chooser as a person would: the dialog lives outside the web view,
// so WebDriver cannot reach it; xdotool types into it on the same X display.
import { execFileSync } from "node:child_process";

/** Waits for the "Open File" chooser, types the path into its location field and confirms. */
export function answerOpenDialog(filePath) {
  execFileSync(
    "xdotool",
    [
      "search", "--sync", "--onlyvisible", "--name", "^Open File$",
      "windowfocus", "--sync", "%1",
      "key", "--clearmodifiers", "ctrl+l",
      "sleep", "0.3",
      "type", "--delay", "10", filePath,
      "sleep", "0.3",
      "key", "Return",
    ],
    { timeout: 30000 },
  );
}
