// Debian Chromium through playwright-core, and the real qavo server started
// by tests/support/qavo_server.py, for the browser tests.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = process.env.QAVO_SOURCE_DIR ?? path.resolve(here, '../../..');
const serverScript = path.join(sourceDir, 'tests/support/qavo_server.py');
export const artifactDir = path.join(sourceDir, 'tests/browser/artifacts');

// Chromium looks up nothing but loopback: every other host name fails at
// once instead of going to the machine's resolver.
const chromiumArgs = [
  '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
];

// `env` replaces the browser's environment (a HOME with an NSS database of
// its own trusts a test CA).
export async function launchChromium({ env } = {}) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumArgs, env });
}

// Starts a configured server: settings { key: value }, users [[pop3User, password, name]].
export function startServer({ settings = {}, users = [], adminPassword } = {}) {
  const binary = process.env.QAVO_BINARY;
  if (!binary) throw new Error('QAVO_BINARY names the qavo executable to test');
  const args = [serverScript, 'start', '--binary', binary];
  for (const [key, value] of Object.entries(settings)) {
    args.push('--setting', `${key}=${typeof value === 'boolean' ? (value ? 'on' : 'off') : value}`);
  }
  for (const user of users) args.push('--user', user.join(':'));
  if (adminPassword !== undefined) args.push('--admin-password', adminPassword);
  const started = JSON.parse(execFileSync('python3', args, { encoding: 'utf8' }));
  return {
    ...started,
    url: (p = '/') => `http://127.0.0.1:${started.port}${p}`,
    stop: () => execFileSync('python3', [serverScript, 'stop', '--home', started.home]),
  };
}

export async function screenshot(page, name) {
  mkdirSync(artifactDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactDir, `${name}.png`), fullPage: true });
}

// The page's text as the user sees it.
export async function visibleText(page) {
  return page.evaluate(() => document.body.innerText);
}
