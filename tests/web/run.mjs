// Runs one browser test file with node's test runner, or reports it
// skipped (exit 77) when puppeteer-core (npm ci here) or chromium is
// missing: scripts/install-deps web installs both.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";

const here = dirname(new URL(import.meta.url).pathname);
const file = process.argv[2];
const hasChromium = spawnSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).status === 0;
if (!existsSync(join(here, "node_modules", "puppeteer-core"))) {
  console.log("skipped: puppeteer-core is not installed (scripts/install-deps web)");
  process.exit(77);
}
if (!hasChromium) {
  console.log("skipped: chromium is not on PATH (scripts/install-deps web)");
  process.exit(77);
}
const run = spawnSync(process.execPath, ["--test", join(here, file)], { stdio: "inherit" });
process.exit(run.status ?? 1);
