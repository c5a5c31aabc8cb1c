// The remote control page in Chromium: the administrator suspends the web
// service, users then see "not found", and resuming brings the pages back.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchChromium, screenshot, startServer, visibleText } from './support/browser.mjs';

let browser;
let server;
before(async () => {
  browser = await launchChromium();
  server = startServer({ settings: { remote_control: true }, users: [['taro', 'secret']], adminPassword: 'Adm1n' });
});
after(async () => {
  await browser?.close();
  server?.stop();
});

async function send(page, command, password) {
  await page.goto(server.url('/remote/index.html'));
  assert.equal(await page.title(), 'remote');
  await page.locator('input[name=a]').fill(command);
  await page.locator('input[name=b]').fill(password);
  await Promise.all([page.waitForLoadState('load'), page.getByRole('button', { name: 'Action' }).click()]);
  await page.waitForFunction(() => document.title === 'remote' && document.body.innerText.trim() !== '');
  return (await visibleText(page)).trim();
}

test('suspend and resume from the browser', async () => {
  const page = await browser.newPage();
  assert.equal(await send(page, 'suspend', 'wrong'), 'Error');
  assert.equal(await send(page, 'suspend', 'Adm1n'), 'Stop');
  await screenshot(page, 'remote-stop');

  const user = await browser.newPage();
  await user.goto(server.url('/'));
  assert.ok((await visibleText(user)).includes('File Not Found'));

  assert.equal(await send(page, 'resume', 'Adm1n'), 'Start');
  await user.goto(server.url('/'));
  assert.equal(await user.title(), 'Qavo Version 1.52');
  await page.close();
  await user.close();
});
