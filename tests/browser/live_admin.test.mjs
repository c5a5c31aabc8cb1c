// `qavo admin` while the server runs, as a user sees it in Chromium: a user
// added from the console logs in at once, and after a port change from the
// console the pages come from the new port, all without a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, screenshot, startServer, visibleText } from './support/browser.mjs';

const sourceDir = process.env.QAVO_SOURCE_DIR ?? path.resolve(import.meta.dirname, '../..');
const mailstack = path.join(sourceDir, 'tests/support/mailstack.py');
const fixtures = path.join(sourceDir, 'tests/support/fixtures');
const subject = '来週の打ち合わせについて';

let browser;
let stack;
let server;
const user = `qvl${process.pid}`;

function admin(...words) {
  return execFileSync(process.env.QAVO_BINARY, ['--home', server.home, 'admin', ...words],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function freePort() {
  const support = path.join(sourceDir, 'tests/support');
  return Number(execFileSync('python3', ['-c', 'import free_ports; print(free_ports.free_port())'],
    { cwd: support, encoding: 'utf8' }).trim());
}

before(async () => {
  stack = JSON.parse(execFileSync('python3', [mailstack, 'start', '--no-poppassd', '--user', `${user}:secret`],
    { encoding: 'utf8' }));
  execFileSync('python3', [mailstack, 'deliver', '--state', stack.state_dir, user,
    path.join(fixtures, '01-iso2022jp-text.eml')]);
  server = startServer({ settings: { pop3_server: stack.pop3_host, pop3_port: stack.pop3_port } });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.stop();
  if (stack) execFileSync('python3', [mailstack, 'stop', '--state', stack.state_dir]);
});

async function logIn(page, base) {
  await page.goto(`${base}/`);
  const form = page.locator('form').first();
  await form.locator('input[name=a]').fill(user);
  await form.locator('input[name=b]').fill('secret');
  await Promise.all([page.waitForURL(/\/mail\/index\.html/), form.locator('input[type=submit]').click()]);
}

test('a user added from the console logs in without a restart', async () => {
  const page = await browser.newPage();
  await page.goto(server.url('/'));
  assert.equal(await page.locator('input[name=a]').count(), 0, 'no login form without users');
  admin('user', 'add', '--name', 'Live', '--mail-address', `${user}@qavo.test`, '--pop3-user', user,
    '--password', 'secret');
  await logIn(page, server.url('').replace(/\/$/, ''));
  assert.ok((await visibleText(page)).includes(subject));
  await screenshot(page, 'live-admin-new-user');
  await page.close();
});

test('a port changed from the console serves the pages at once', async () => {
  const port = freePort();
  admin('settings', 'set', `http_port=${port}`);
  const page = await browser.newPage();
  await logIn(page, `http://127.0.0.1:${port}`);
  assert.ok((await visibleText(page)).includes(subject));
  await assert.rejects(page.goto(server.url('/')), 'the old port is closed');
  await page.close();
});
