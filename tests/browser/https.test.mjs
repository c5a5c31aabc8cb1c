// The pages in Chromium over HTTPS, with the test CA trusted in an NSS
// database of the browser's own (nothing is added to the machine's store):
// form login, reading a mail, writing one with an attachment, logging out;
// and browser authentication.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer, visibleText } from './support/browser.mjs';
import { startMailStack } from './support/mail_stack.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = process.env.QAVO_SOURCE_DIR ?? path.resolve(here, '../..');
const tlsScript = path.join(sourceDir, 'tests/support/mail_tls.py');

const texts = { writeMail: 'メールを書く', send: '送信', sent: '送信終了', finish: '読み書き終了', mailList: '受信メール一覧' };

async function freePort() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A HOME whose NSS database trusts the CA that signed the server's certificate.
function browserHomeTrusting(caFile, home) {
  const db = path.join(home, '.pki', 'nssdb');
  mkdirSync(db, { recursive: true });
  execFileSync('certutil', ['-d', `sql:${db}`, '-N', '--empty-password']);
  execFileSync('certutil', ['-d', `sql:${db}`, '-A', '-t', 'C,,', '-n', 'qavo test CA', '-i', caFile]);
}

let work;
let stack;
let browser;
let certificates;
before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'qv-https-browser-'));
  certificates = path.join(work, 'tls');
  execFileSync('python3', [tlsScript, 'certificates', certificates, '127.0.0.1']);
  const home = path.join(work, 'home');
  browserHomeTrusting(path.join(certificates, 'ca.crt'), home);
  stack = startMailStack([['taro', 'pw-taro']]);
  const mail = path.join(work, 'mail.eml');
  writeFileSync(mail, `From: hanako@${stack.domain}\r\nTo: taro@${stack.domain}\r\n`
    + 'Subject: over https\r\nMessage-ID: <https-1@test>\r\n\r\nread through TLS\r\n');
  stack.deliver('taro', mail);
  browser = await launchChromium({ env: { ...process.env, HOME: home } });
});
after(async () => {
  await browser?.close();
  stack?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function follow(page, name) {
  await Promise.all([page.waitForEvent('load'), page.getByRole('link', { name }).first().click()]);
}

async function startHttpsServer(extra = {}) {
  const httpsPort = await freePort();
  const server = startServer({
    settings: {
      ...stack.settings, https_port: httpsPort,
      https_certificate: path.join(certificates, 'server.crt'), https_key: path.join(certificates, 'server.key'),
      ...extra,
    },
    users: [['taro', 'pw-taro', 'Taro']],
  });
  return { ...server, httpsUrl: (p = '/') => `https://127.0.0.1:${httpsPort}${p}` };
}

describe('form login over HTTPS', () => {
  let server;
  before(async () => { server = await startHttpsServer(); });
  after(() => server?.stop());

  test('log in, read, write with an attachment, log out', async () => {
    const page = await browser.newPage();
    const response = await page.goto(server.httpsUrl('/'));
    assert.equal(response.status(), 200);
    assert.match((await response.securityDetails()).protocol, /^TLS 1\.[23]$/);
    const form = page.locator('form').first();
    await form.locator('input[name=a]').fill('taro');
    await form.locator('input[name=b]').fill('pw-taro');
    await form.locator('input[type=submit]').click();
    await page.getByRole('link', { name: texts.writeMail }).first().waitFor();
    assert.ok(page.url().startsWith(server.httpsUrl('/')));

    const reading = await browser.newPage();
    const href = await page.getByRole('link', { name: 'over https' }).first().getAttribute('href');
    await reading.goto(new URL(href, page.url()).href);
    assert.ok((await visibleText(reading)).includes('read through TLS'));
    await reading.close();

    await follow(page, texts.writeMail);
    await page.locator('[name=send_to]').fill(`taro@${stack.domain}`);
    await page.locator('[name=send_subject]').fill('sent over https');
    await page.locator('[name=message]').fill('written in Chromium over TLS');
    const attachment = path.join(work, 'note.txt');
    writeFileSync(attachment, 'attached over https');
    await page.locator('[name=upload1]').setInputFiles(attachment);
    await Promise.all([
      page.waitForEvent('load'),
      page.locator(`form[name=mail] input[type=submit][value="${texts.send}"]`).click(),
    ]);
    assert.ok((await visibleText(page)).includes(texts.sent));
    await screenshot(page, 'https-sent');

    // The delivered mail and the one just sent.
    const arrived = stack.messages('taro', 2).find((m) => m.headers.Subject === 'sent over https');
    assert.ok(arrived, 'the mail arrived');
    assert.deepEqual(arrived.files.map((f) => f.name), ['note.txt']);

    await follow(page, texts.mailList);
    await follow(page, texts.finish);
    assert.ok(page.url().startsWith(server.httpsUrl('/mail/logout')));
    await page.close();
  });
});

describe('browser authentication over HTTPS', () => {
  let server;
  before(async () => { server = await startHttpsServer({ browser_auth: true }); });
  after(() => server?.stop());

  test('the credentials let the user in, and wrong ones get the login error page', async () => {
    const context = await browser.newContext({ httpCredentials: { username: 'taro', password: 'pw-taro' } });
    const page = await context.newPage();
    const response = await page.goto(server.httpsUrl('/mail/index.html'));
    assert.equal(response.status(), 200);
    assert.ok((await visibleText(page)).includes('over https'));
    await context.close();

    const stranger = await browser.newContext({ httpCredentials: { username: 'taro', password: 'wrong' } });
    const refusedPage = await stranger.newPage();
    const refused = await refusedPage.goto(server.httpsUrl('/mail/index.html'));
    assert.equal(refused.status(), 401);
    assert.ok((await visibleText(refusedPage)).includes('入力されたユーザー名が存在しないか、パスワードが間違っています。'));
    await stranger.close();
  });
});
