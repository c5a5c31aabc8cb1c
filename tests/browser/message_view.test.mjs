// The message view in Chromium against the real Dovecot: a Japanese mail
// read after the login, an attached picture shown in the page, an
// attachment downloaded, an HTML mail whose picture is a "cid:" part, and a
// download link without the login. The mailbox holds the sample mails of
// tests/support/fixtures, delivered in their order (messages 1 to 4).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer, visibleText } from './support/browser.mjs';

const sourceDir = process.env.QAVO_SOURCE_DIR ?? path.resolve(import.meta.dirname, '../..');
const mailstack = path.join(sourceDir, 'tests/support/mailstack.py');
const fixtures = path.join(sourceDir, 'tests/support/fixtures');
const samples = ['01-iso2022jp-text.eml', '02-attachment.eml', '03-html-inline-picture.eml',
  '04-picture-attachment.eml'];

const japaneseText = [
  '営業部の皆様',
  '',
  'お疲れ様です。山田です。',
  '来週の打ち合わせは十二月九日（月）の午後二時から、',
  '第三会議室で行います。',
  '',
  '議題：',
  '・来期の販売計画',
  '・新製品「カワセミ」の価格について',
  '.で始まる行もそのまま届きます。',
  '',
  'よろしくお願いいたします。',
  '--',
  '山田 太郎 <yamada@example.test>',
].join('\n');
const estimate = '品名,数量,単価,金額\r\nノートパソコン,3,128000,384000\r\n液晶モニター,3,32000,96000\r\n合計,,,480000\r\n';
const notFound = '指定の URL は存在しません。';

let browser;
let stack;
let server;
const user = `qvb${process.pid}`;

before(async () => {
  stack = JSON.parse(execFileSync('python3', [mailstack, 'start', '--no-poppassd', '--user', `${user}:secret`],
    { encoding: 'utf8' }));
  execFileSync('python3', [mailstack, 'deliver', '--state', stack.state_dir, user,
    ...samples.map((name) => path.join(fixtures, name))]);
  server = startServer({
    settings: { pop3_server: stack.pop3_host, pop3_port: stack.pop3_port },
    users: [[user, 'secret', 'Taro']],
  });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.stop();
  if (stack) execFileSync('python3', [mailstack, 'stop', '--state', stack.state_dir]);
});

// A logged-in page showing the mail list.
async function loggedIn() {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(server.url('/'));
  const form = page.locator('form').first();
  await form.locator('input[name=a]').fill(user);
  await form.locator('input[name=b]').fill('secret');
  await Promise.all([page.waitForURL(/\/mail\/index\.html/), form.locator('input[type=submit]').click()]);
  return page;
}

async function openMessage(page, number) {
  const link = page.locator(`a[href^="/mail/${String(number).padStart(4, '0')}.html"]`).first();
  await Promise.all([page.waitForLoadState('load'), link.click()]);
  await page.waitForURL(new RegExp(`/mail/${String(number).padStart(4, '0')}\\.html`));
}

async function pictureWidth(locator) {
  await locator.waitFor();
  return locator.evaluate((img) => (img.complete ? img.naturalWidth : new Promise((done) => {
    img.addEventListener('load', () => done(img.naturalWidth));
    img.addEventListener('error', () => done(0));
  })));
}

describe('reading mail', () => {
  test('a Japanese mail shows its text as written', async () => {
    const page = await loggedIn();
    await openMessage(page, 1);
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.equal(await page.title(), '1. 来週の打ち合わせについて');
    const text = await visibleText(page);
    assert.ok(text.includes('件名: 来週の打ち合わせについて'), text.slice(0, 400));
    assert.ok(text.includes('差出人: 山田 太郎 <yamada@example.test>'));
    assert.ok(text.includes(japaneseText), text);
    await screenshot(page, 'message-japanese-text');
    await page.context().close();
  });

  test('an attached picture is shown in the page', async () => {
    const page = await loggedIn();
    await openMessage(page, 4);
    const picture = page.locator(`img[src^="/mail/~${user}/sakura.png?"]`);
    assert.equal(await pictureWidth(picture), 64);
    await screenshot(page, 'message-picture');
    await page.context().close();
  });

  test('an attachment downloads with its bytes', async () => {
    const page = await loggedIn();
    await openMessage(page, 2);
    const link = page.locator(`a[href^="/mail/~${user}/"]`).first();
    assert.equal(await link.textContent(), 'お見積書.csv');
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    assert.equal(download.suggestedFilename(), 'お見積書.csv');
    const bytes = readFileSync(await download.path());
    assert.equal(new TextDecoder('shift_jis').decode(bytes), estimate);
    // The same bytes as the part file (whose name is Shift_JIS on disk).
    const folder = path.join(server.home, 'temp', user);
    const [stored] = readdirSync(folder, { encoding: 'buffer' });
    assert.deepEqual(bytes, readFileSync(Buffer.concat([Buffer.from(`${folder}/`), stored])));
    await page.context().close();
  });

  test('an HTML mail shows its cid picture', async () => {
    const page = await loggedIn();
    await openMessage(page, 3);
    const text = await visibleText(page);
    assert.ok(text.includes('カワセミ通信 十二月号'));
    assert.ok(text.includes('今月は年末セールのお知らせです。'));
    const logo = page.locator('img[alt="ロゴ"]');
    assert.match(await logo.getAttribute('src'), new RegExp(`^/mail/~${user}/logo\\.20241204@example\\.test\\?user=`));
    assert.equal(await pictureWidth(logo), 64);
    await screenshot(page, 'message-html-cid-picture');
    await page.context().close();
  });

  test('a download link without the login is not found', async () => {
    const page = await loggedIn();
    await openMessage(page, 4);
    const source = await page.locator(`img[src^="/mail/~${user}/"]`).getAttribute('src');
    const bare = await browser.newPage();
    const answer = await bare.goto(server.url(source.slice(0, source.indexOf('?'))));
    assert.equal(answer.status(), 404);
    assert.ok((await visibleText(bare)).includes(notFound));
    await bare.close();
    await page.context().close();
  });
});
