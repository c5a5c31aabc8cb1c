// Attachments named in many scripts, in Chromium against the real Dovecot:
// Cyrillic, Greek and accented Latin names (RFC 2231 and encoded words in
// UTF-8 and ISO-8859-1), Japanese, and raw 8-bit names that no header
// declares (Shift_JIS, GBK, UTF-8 cut inside a character, bytes that are no
// character at all). Every link on the page downloads its part's bytes, the
// browser names the file as stored, and every stored name reads as
// Shift_JIS.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer } from './support/browser.mjs';
import { startMailStack } from './support/mail_stack.mjs';

const user = `qva${process.pid}`;
const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');

// [how the part names itself (raw header bytes), the name the page shows,
//  the name the download gets (null: whatever the guess made of it)]
const parts = [
  [Buffer.from("Content-Disposition: attachment;\r\n filename*=utf-8''%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82.txt"),
    'Привет.txt', 'Привет.txt'],
  [Buffer.from(`Content-Disposition: attachment; filename="=?UTF-8?B?${b64('ΑΒΓ αβγ.txt')}?="`),
    'ΑΒΓ αβγ.txt', 'ΑΒΓ αβγ.txt'],
  [Buffer.from('Content-Disposition: attachment; filename="=?ISO-8859-1?Q?R=E9sum=E9_na=EFve.pdf?="'),
    'Résumé naïve.pdf', 'R_sum_ na_ve.pdf'],
  [Buffer.from(`Content-Disposition: attachment; filename="=?UTF-8?B?${b64('報告書 2024.pdf')}?="`),
    '報告書 2024.pdf', '報告書 2024.pdf'],
  [Buffer.concat([Buffer.from('Content-Disposition: attachment; filename="'),
    Buffer.from([0x8E, 0x91, 0x97, 0xBF]), Buffer.from('.xls"')]), '資料.xls', '資料.xls'],
  [Buffer.concat([Buffer.from('Content-Disposition: attachment; filename="'),
    Buffer.from([0xD6, 0xD0, 0xCE, 0xC4, 0xB1, 0xA8, 0xB8, 0xE6]), Buffer.from('.doc"')]), null, null],
  [Buffer.concat([Buffer.from('Content-Disposition: attachment; filename="'),
    Buffer.from([0xE5, 0xA0, 0xB1, 0xE5, 0x91]), Buffer.from('.txt"')]), null, null],
  [Buffer.concat([Buffer.from('Content-Disposition: attachment; filename="'),
    Buffer.from([0xFF, 0x80, 0xFE, 0xA0]), Buffer.from('.bin"')]), null, null],
];
const contents = parts.map((_, i) => Buffer.from(`part ${i + 1}\r\n\u0000\u00ff binary ${'x'.repeat(i * 100)}`, 'latin1'));

function mail() {
  const pieces = [Buffer.from('From: sender@qavo.test\r\nTo: taro@qavo.test\r\nSubject: names\r\n'
    + 'MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="b1"\r\n\r\n'
    + '--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nfiles\r\n')];
  parts.forEach(([naming], i) => {
    pieces.push(Buffer.from('--b1\r\nContent-Type: application/octet-stream\r\n'
      + 'Content-Transfer-Encoding: base64\r\n'), naming, Buffer.from('\r\n\r\n'),
    Buffer.from(`${contents[i].toString('base64')}\r\n`));
  });
  pieces.push(Buffer.from('--b1--\r\n'));
  return Buffer.concat(pieces);
}

let browser;
let stack;
let server;
let scratch;

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'qavo-names-'));
  stack = startMailStack([[user, 'secret']]);
  const file = path.join(scratch, 'names.eml');
  writeFileSync(file, mail());
  stack.deliver(user, file);
  server = startServer({ settings: stack.settings, users: [[user, 'secret', 'Taro']] });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.stop();
  stack?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function openFirstMessage() {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(server.url('/'));
  const form = page.locator('form').first();
  await form.locator('input[name=a]').fill(user);
  await form.locator('input[name=b]').fill('secret');
  await Promise.all([page.waitForURL(/\/mail\/index\.html/), form.locator('input[type=submit]').click()]);
  const link = page.locator('a[href^="/mail/0001.html"]').first();
  await Promise.all([page.waitForLoadState('load'), link.click()]);
  return page;
}

describe('attachment names', () => {
  test('every link downloads its part, whatever the name was written in', async () => {
    const page = await openFirstMessage();
    const links = page.locator(`a[href^="/mail/~${user}/"]`);
    assert.equal(await links.count(), parts.length);
    await screenshot(page, 'attachment-names');
    for (let i = 0; i < parts.length; ++i) {
      const [, shown, saved] = parts[i];
      const link = links.nth(i);
      const href = await link.getAttribute('href');
      assert.match(href, /^[\x21-\x7E]+$/, `link ${i + 1} is written in ASCII: ${href}`);
      if (shown !== null) assert.equal(await link.textContent(), shown);
      const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
      assert.equal(await download.failure(), null, `part ${i + 1}`);
      assert.deepEqual(readFileSync(await download.path()), contents[i], `part ${i + 1} ${href}`);
      if (saved !== null) assert.equal(download.suggestedFilename(), saved);
      assert.ok(download.suggestedFilename().length > 0);
    }
    // The stored names are CP932 texts, each of its own file.
    const stored = readdirSync(path.join(server.home, 'temp', user), { encoding: 'buffer' });
    assert.equal(stored.length, parts.length);
    for (const name of stored) {
      assert.doesNotThrow(() => new TextDecoder('shift_jis', { fatal: true }).decode(name), name.toString('hex'));
    }
    await page.context().close();
  });

  test('a path in UTF-8 reaches the same file as the link', async () => {
    const page = await openFirstMessage();
    const suffix = (await page.locator(`a[href^="/mail/~${user}/"]`).first().getAttribute('href')).replace(/^[^?]*/, '');
    for (const name of ['Привет.txt', 'ΑΒΓ αβγ.txt', 'Résumé naïve.pdf', '報告書 2024.pdf']) {
      const index = parts.findIndex(([, shown]) => shown === name);
      const answer = await page.request.get(server.url(`/mail/~${user}/${encodeURIComponent(name)}${suffix}`));
      assert.equal(answer.status(), 200, name);
      assert.deepEqual(await answer.body(), contents[index], name);
    }
    await page.context().close();
  });
});
