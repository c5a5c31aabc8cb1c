// The write-mail form's scripts in Chromium: address-book entries copied
// into To, Cc and Bcc, the reply-to-all button filling Cc, and an answered
// message that tries to break out of the form's values. The pages come from
// the write_form_sample program (built beside qavo), which writes them with
// the server's own form routine from fixed sample data; the write page is
// also fetched from the real server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer } from './support/browser.mjs';

const sampleProgram = path.join(path.dirname(process.env.QAVO_BINARY ?? ''), 'write_form_sample');
// Nothing listens here; the test answers every request to it itself.
const sampleOrigin = 'http://127.0.0.1:9';

const texts = {
  addToTo: '宛先に追加',
  addToCc: 'CC に追加',
  addToBcc: 'BCC に追加',
  replyToAll: '全員に返信',
};

let browser;
before(async () => { browser = await launchChromium(); });
after(async () => { await browser?.close(); });

// A new page showing what `write_form_sample ...words` writes.
async function samplePage(...words) {
  const body = execFileSync(sampleProgram, words);
  const page = await browser.newPage();
  const injected = [];
  page.on('dialog', (dialog) => { injected.push(dialog.message()); dialog.dismiss(); });
  await page.route(`${sampleOrigin}/**`, (route) => route.fulfill({
    status: 200, headers: { 'content-type': 'text/html; charset=Shift_JIS' }, body,
  }));
  await page.goto(`${sampleOrigin}/form.html`);
  return page;
}

const field = (page, name) => page.locator(`form[name=mail] [name=${name}]`).first();
const value = (page, name) => field(page, name).inputValue();

async function addEntry(page, label, button) {
  await field(page, 'book_to').selectOption({ label });
  await page.getByRole('button', { name: button, exact: true }).click();
}

describe('address books', () => {
  test('entries go into To, Cc and Bcc, after a comma when the field holds something', async () => {
    const page = await samplePage('new');
    assert.equal(await page.title(), 'メールの送信');
    assert.equal(await value(page, 'send_to'), 'friend@example.jp');
    const options = await field(page, 'book_to').locator('option').allTextContents();
    assert.deepEqual(options, ['Hanako <hanako@example.jp>', 'Jiro <jiro@example.jp>', '<office@example.jp>']);

    await addEntry(page, 'Hanako <hanako@example.jp>', texts.addToTo);
    assert.equal(await value(page, 'send_to'), 'friend@example.jp,Hanako <hanako@example.jp>');
    await addEntry(page, '<office@example.jp>', texts.addToCc);
    assert.equal(await value(page, 'send_cc'), '<office@example.jp>');
    await addEntry(page, 'Jiro <jiro@example.jp>', texts.addToCc);
    assert.equal(await value(page, 'send_cc'), '<office@example.jp>,Jiro <jiro@example.jp>');
    await addEntry(page, 'Jiro <jiro@example.jp>', texts.addToBcc);
    assert.equal(await value(page, 'send_bcc'), 'Jiro <jiro@example.jp>');
    assert.equal(await value(page, 'send_subject'), '');
    // The line break before the signature directly follows the text area's
    // start tag, where HTML drops it.
    assert.equal(await value(page, 'message'), '-- \nTaro');
    await screenshot(page, 'write-form-new');
    await page.close();
  });

  test('an old browser gets one list per field and no script', async () => {
    const page = await samplePage('new', '--old-browser');
    assert.equal(await page.locator('script').count(), 0);
    assert.equal(await page.locator('form[name=mail]').getAttribute('enctype'), null);
    for (const name of ['send_to', 'send_cc', 'send_bcc']) {
      const options = await page.locator(`select[name=${name}] option`).allTextContents();
      assert.deepEqual(options, ['', 'Hanako <hanako@example.jp>', 'Jiro <jiro@example.jp>', '<office@example.jp>']);
    }
    assert.equal(await page.locator('input[type=file]').count(), 0);
    await page.close();
  });
});

describe('reply', () => {
  test('the reply starts with the sender, the subject and the quoted text', async () => {
    const page = await samplePage('reply');
    assert.equal(await value(page, 'send_to'), 'hanako@example.jp');
    assert.equal(await value(page, 'send_subject'), 'Re: lunch');
    assert.equal(await value(page, 'message'), '> Shall we?\n> \n> Hanako\n\n-- \nTaro');
    await page.close();
  });

  test('reply to all replaces Cc with the other recipients', async () => {
    const page = await samplePage('reply');
    await field(page, 'send_cc').fill('typed@example.jp');
    await page.getByRole('button', { name: texts.replyToAll }).click();
    assert.equal(await value(page, 'send_cc'), 'jiro@example.jp,saburo@example.jp');
    await addEntry(page, '<office@example.jp>', texts.addToCc);
    assert.equal(await value(page, 'send_cc'), 'jiro@example.jp,saburo@example.jp,<office@example.jp>');
    await screenshot(page, 'write-form-reply');
    await page.close();
  });

  test('an answered message cannot break out of the form', async () => {
    const page = await samplePage('hostile');
    assert.equal(await page.evaluate(() => window.injected), undefined);
    assert.equal(await value(page, 'send_subject'), 'Re: "><script>window.injected = 3</script>');
    assert.equal(await value(page, 'message'),
      '> </textarea><script>window.injected = 4</script>\n> cut 件名\n-- \nTaro');
    // The form is whole: its fields and buttons are all there.
    assert.equal(await page.locator('form[name=mail] input[type=submit]').count(), 1);
    await page.getByRole('button', { name: texts.replyToAll }).click();
    assert.equal(await value(page, 'send_cc'), '/script');
    assert.equal(await page.evaluate(() => window.injected), undefined);
    await page.close();
  });
});

describe('the server\'s write page', () => {
  let server;
  before(() => {
    server = startServer({ settings: { browser_auth: true }, users: [['taro', 'secret', 'Taro']] });
  });
  after(() => server?.stop());

  test('a mail-address link opens the form with that address in To', async () => {
    const context = await browser.newContext({ httpCredentials: { username: 'taro', password: 'secret' } });
    const page = await context.newPage();
    await page.goto(server.url('/mail/write/index.html?to=hanako@example.jp'));
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.equal(await page.title(), 'メールの送信');
    assert.equal(await value(page, 'send_to'), 'hanako@example.jp');
    assert.equal(await value(page, 'send_subject'), '');
    assert.equal(await page.locator('form[name=mail]').getAttribute('action'), '/mail/write/index.html');
    assert.equal(await page.locator('form[name=mail]').getAttribute('enctype'), 'multipart/form-data');
    await screenshot(page, 'write-page');
    await context.close();
  });
});
