// Runs one browser test file with node's test runner, or reports it
// skipped (exit 77) when puppeteer-core (npm ci here) or chromium is
// missing: scripts/install-deps web installs both.
import {spawnSync} from 'node:child_process';
import {existsSync} from 'node:fs';
import {dirname, join} from 'node:path';

const here = dirname(new URL(import.meta.url).pathname);
const file = process.argv[2];
const hasChromium =
    spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).status === 0;
// ./test installs both first and sets KELVO_REQUIRE_BROWSER=1: there a
// missing one is a failure, not a skip.
const missing = (why) => {
  console.log(`${process.env.KELVO_REQUIRE_BROWSER === '1' ? 'failed' : 'skipped'}: ${
      why} (scripts/install-deps web)`);
  process.exit(process.env.KELVO_REQUIRE_BROWSER === '1' ? 1 : 77);
};
if (!existsSync(join(here, 'node_modules', 'puppeteer-core')))
  missing('puppeteer-core is not installed');
if (!hasChromium) missing('chromium is not on PATH');
const run = spawnSync(process.execPath, ['--test', join(here, file)], {stdio: 'inherit'});
process.exit(run.status ?? 1);
