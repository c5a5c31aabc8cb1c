// The top page, the login form and the pages a login can lead to, as a user
// sees them in Chromium.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer, visibleText } from './support/browser.mjs';

// More than 63 bytes in one label: the server's resolver refuses the name
// without asking any name server.
const unresolvable = `${'x'.repeat(64)}.invalid`;

const japanese = {
  userName: 'ユーザー名',
  password: 'パスワード',
  readWrite: 'メールの読み書き',
  addUsers: 'ユーザーの追加',
  note: 'メールの読み書きの後は必ず受信メール一覧の上下にある読み書き終了をクリックしてブラウザを終了させてください',
  loginRefused: '入力されたユーザー名が存在しないか、パスワードが間違っています。',
  serverNotFound: 'POP3 サーバーが見つかりませんでした。',
  finish: '読み書き終了',
  notFound: '指定の URL は存在しません。',
};
const english = {
  userName: 'User Name',
  readWrite: 'Read/Write Mail',
  addUsers: 'Add Users',
  note: 'Always click Finish Reading/Writing located upper/lower part of the list of received mail to finish the browser.',
  loginRefused: 'Input user name does not exist or password is incorrect.',
};

let browser;
before(async () => { browser = await launchChromium(); });
after(async () => { await browser?.close(); });

describe('form login', () => {
  let server;
  before(() => {
    server = startServer({
      settings: { top_page_language: 3, pop3_server: unresolvable },
      users: [['taro', 'secret', 'Taro']],
    });
  });
  after(() => server?.stop());

  test('the top page shows the Japanese and English texts without mojibake', async () => {
    const page = await browser.newPage();
    await page.goto(server.url('/'));
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.equal(await page.title(), 'Qavo Version 1.52');
    const text = await visibleText(page);
    for (const wanted of [japanese.userName, japanese.password, japanese.addUsers, japanese.note,
                          english.userName, english.addUsers, english.note]) {
      assert.ok(text.includes(wanted), `missing: ${wanted}`);
    }
    // The Japanese section comes first.
    assert.ok(text.indexOf(japanese.note) < text.indexOf(english.note));
    const buttons = await page.locator('input[type=submit]').evaluateAll((inputs) => inputs.map((i) => i.value));
    assert.deepEqual(buttons, [japanese.readWrite, english.readWrite]);
    await screenshot(page, 'top-page-both');
    await page.close();
  });

  test('the English top page shows only the English section', async () => {
    const page = await browser.newPage();
    await page.goto(server.url('/index.html?lang=eng'));
    const text = await visibleText(page);
    assert.ok(text.includes(english.note));
    assert.ok(text.includes(english.addUsers));
    assert.ok(!text.includes(japanese.note));
    await page.close();
  });

  test('a wrong login shows the login error text', async () => {
    const page = await browser.newPage();
    await page.goto(server.url('/'));
    const form = page.locator('form').first();
    await form.locator('input[name=a]').fill('taro');
    await form.locator('input[name=b]').fill('wrong');
    await Promise.all([page.waitForLoadState('load'), form.locator('input[type=submit]').click()]);
    await page.waitForURL(/\/mail\/index\.html$/);
    const text = await visibleText(page);
    assert.ok(text.includes('ID error'));
    assert.ok(text.includes(japanese.loginRefused));
    await screenshot(page, 'login-refused');
    await page.close();
  });

  test('a wrong login on the English form answers in English', async () => {
    const page = await browser.newPage();
    await page.goto(server.url('/index.html?lang=eng'));
    await page.locator('input[name=a]').fill('nobody');
    await page.locator('input[name=b]').fill('secret');
    await page.locator('input[type=submit]').click();
    await page.waitForURL(/lang=eng/);
    assert.ok((await visibleText(page)).includes(english.loginRefused));
    await page.close();
  });

  test('a login against an unresolvable POP3 server shows the server error; finishing is not found', async () => {
    const page = await browser.newPage();
    await page.goto(server.url('/'));
    const form = page.locator('form').first();
    await form.locator('input[name=a]').fill('taro');
    await form.locator('input[name=b]').fill('secret');
    await form.locator('input[type=submit]').click();
    await page.getByText(japanese.serverNotFound).waitFor();
    await screenshot(page, 'pop3-server-not-found');
    // The finish link carries the new check value, but no mail list was
    // written within the hour: the login check refuses it.
    const finish = page.getByRole('link', { name: japanese.finish });
    assert.match(await finish.getAttribute('href'), /^\/mail\/logout\/index\.html\?user=taro\?check=\d+$/);
    await finish.click();
    await page.getByText(japanese.notFound).waitFor();
    assert.ok((await visibleText(page)).includes('File Not Found'));
    await page.close();
  });
});

describe('browser authentication', () => {
  let server;
  before(() => {
    server = startServer({
      settings: { browser_auth: true, pop3_server: unresolvable },
      users: [['taro', 'secret', 'Taro']],
    });
  });
  after(() => server?.stop());

  test("the browser's credentials log in", async () => {
    const context = await browser.newContext({ httpCredentials: { username: 'taro', password: 'secret' } });
    const page = await context.newPage();
    await page.goto(server.url('/'));
    assert.equal(await page.locator('form').count(), 0);  // no login form, an entry link
    await page.getByRole('link', { name: japanese.readWrite }).click();
    await page.getByText(japanese.serverNotFound).waitFor();
    await screenshot(page, 'browser-auth-login');
    await context.close();
  });

  test('wrong credentials get the login error page', async () => {
    const context = await browser.newContext({ httpCredentials: { username: 'taro', password: 'wrong' } });
    const page = await context.newPage();
    await page.goto(server.url('/'));
    await page.getByRole('link', { name: japanese.readWrite }).click();
    await page.getByText(japanese.loginRefused).waitFor();
    await context.close();
  });
});
