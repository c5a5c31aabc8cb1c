// The address-book page in Chromium, edited by the page's own script, and
// the plain form that browsers older than version 3 get.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer } from './support/browser.mjs';

const placeholder = '-'.repeat(40);
const texts = {
  add: '追加',
  edit: '編集',
  editBack: '戻す',
  up: '上に移動',
  down: '下に移動',
  sortByName: '名前でソート',
  sortByAddress: 'メールアドレスでソート',
  remove: '削除',
  update: '更新',
  redo: 'やり直し',
  noMailAddress: 'メールアドレスを入力してください',
  badName: '名前に < > ( ) , @ は使えません',
};

let browser;
let server;
before(async () => {
  browser = await launchChromium();
  server = startServer({ settings: { browser_auth: true }, users: [['taro', 'secret', 'Taro']] });
});
after(async () => {
  await browser?.close();
  server?.stop();
});

async function bookPage(userAgent) {
  const context = await browser.newContext({ httpCredentials: { username: 'taro', password: 'secret' }, userAgent });
  const page = await context.newPage();
  await page.goto(server.url('/mail/book/index.html'));
  return { context, page };
}

const options = (page) => page.locator('select[name=list] option').allTextContents();
const button = (page, name) => page.locator(`input[type=button][value="${name}"]`);
const stored = (page) => page.locator('input[name=base]').inputValue();

async function addEntry(page, name, address) {
  await page.locator('input[name=book_name]').fill(name);
  await page.locator('input[name=book_mail_address]').fill(address);
  await button(page, texts.add).click();
}

async function select(page, index) {
  await page.locator('select[name=list]').selectOption({ index });
}

async function update(page) {
  await Promise.all([page.waitForLoadState('load'), page.locator(`input[type=submit][value="${texts.update}"]`).click()]);
  await page.waitForSelector('select[name=list]');
}

describe('script form', () => {
  test('add, edit, move, sort, delete, reset and update', async () => {
    const { context, page } = await bookPage();
    assert.deepEqual(await options(page), [placeholder]);

    // Two entries: the placeholder goes.
    await addEntry(page, 'Yamada', 'a@example.jp');
    assert.deepEqual(await options(page), ['Yamada <a@example.jp>']);
    await addEntry(page, '', 'm@example.jp');
    assert.deepEqual(await options(page), ['Yamada <a@example.jp>', '<m@example.jp>']);
    assert.equal(await page.locator('input[name=book_name]').inputValue(), '');
    // The list is shown as wide as its entries.
    const width = await page.locator('select[name=list]').evaluate((list) => list.getBoundingClientRect().width);
    assert.ok(width > 100, `the list is ${width} pixels wide`);

    // Edit the first: out of the list into the fields, then back in its place.
    await select(page, 0);
    await button(page, texts.edit).click();
    assert.equal(await page.locator('input[name=book_name]').inputValue(), 'Yamada');
    assert.equal(await page.locator('input[name=book_mail_address]').inputValue(), 'a@example.jp');
    assert.equal(await page.locator('input[name=bedit]').inputValue(), texts.editBack);
    assert.deepEqual(await options(page), ['<m@example.jp>']);
    await page.locator('input[name=book_name]').fill('山田 太郎');
    await page.locator('input[name=bedit]').click();
    assert.deepEqual(await options(page), ['山田 太郎 <a@example.jp>', '<m@example.jp>']);
    assert.equal(await page.locator('input[name=bedit]').inputValue(), texts.edit);

    await addEntry(page, 'Abe', 'z@example.jp');
    // Move the last one up.
    await select(page, 2);
    await button(page, texts.up).click();
    assert.deepEqual(await options(page), ['山田 太郎 <a@example.jp>', 'Abe <z@example.jp>', '<m@example.jp>']);
    assert.equal(await page.locator('select[name=list]').evaluate((list) => list.selectedIndex), 1);
    await button(page, texts.down).click();
    assert.deepEqual(await options(page), ['山田 太郎 <a@example.jp>', '<m@example.jp>', 'Abe <z@example.jp>']);

    await button(page, texts.sortByName).click();
    assert.deepEqual(await options(page), ['<m@example.jp>', 'Abe <z@example.jp>', '山田 太郎 <a@example.jp>']);
    await button(page, texts.sortByAddress).click();
    assert.deepEqual(await options(page), ['山田 太郎 <a@example.jp>', '<m@example.jp>', 'Abe <z@example.jp>']);

    // Nothing is stored before the update; reset brings the stored book back.
    assert.equal(await stored(page), '');
    await page.locator(`input[type=reset][value="${texts.redo}"]`).click();
    assert.deepEqual(await options(page), [placeholder]);
    await addEntry(page, 'Yamada', 'a@example.jp');
    await addEntry(page, 'Abe', 'z@example.jp');
    await update(page);
    assert.equal(await stored(page), 'Yamada <a@example.jp>,Abe <z@example.jp>');
    assert.deepEqual(await options(page), ['Yamada <a@example.jp>', 'Abe <z@example.jp>']);

    // Delete one, reset: the stored book again; delete it, update.
    await select(page, 0);
    await button(page, texts.remove).click();
    assert.deepEqual(await options(page), ['Abe <z@example.jp>']);
    await page.locator(`input[type=reset][value="${texts.redo}"]`).click();
    assert.deepEqual(await options(page), ['Yamada <a@example.jp>', 'Abe <z@example.jp>']);
    await select(page, 0);
    await button(page, texts.remove).click();
    await update(page);
    assert.equal(await stored(page), 'Abe <z@example.jp>');
    await screenshot(page, 'address-book-script-form');

    // Deleting the last entry brings the placeholder back; updating then
    // leaves the user without address book.
    await select(page, 0);
    await button(page, texts.remove).click();
    assert.deepEqual(await options(page), [placeholder]);
    await update(page);
    assert.equal(await stored(page), '');
    assert.deepEqual(await options(page), [placeholder]);
    await context.close();
  });

  test('entries that would break the book are refused with an alert', async () => {
    const { context, page } = await bookPage();
    const alerts = [];
    page.on('dialog', async (dialog) => {
      alerts.push(dialog.message());
      await dialog.dismiss();
    });
    await addEntry(page, 'Taro', 'no-at-sign');
    await addEntry(page, 'Taro', 'a<b@example.jp');
    await addEntry(page, 'Yamada, Taro', 'taro@example.jp');
    await addEntry(page, 'taro@example.jp', 'taro@example.jp');
    assert.deepEqual(alerts, [texts.noMailAddress, texts.noMailAddress, texts.badName, texts.badName]);
    assert.deepEqual(await options(page), [placeholder]);
    // The placeholder is no entry: editing and sorting leave it alone.
    await select(page, 0);
    await button(page, texts.edit).click();
    await button(page, texts.sortByAddress).click();
    assert.deepEqual(await options(page), [placeholder]);
    assert.equal(await page.locator('input[name=book_name]').inputValue(), 'taro@example.jp');
    await context.close();
  });

  test('the sender of a message is added with one click', async () => {
    const { context, page } = await bookPage();
    await page.goto(server.url('/mail/book/index.html?back=0002?add=%22Suzuki%20Ichiro%22%20%3Cichiro@example.jp%3E'));
    assert.ok((await page.locator('body').innerText()).includes('"Suzuki Ichiro" <ichiro@example.jp> をアドレス帳に追加しました。'));
    assert.deepEqual(await options(page), ['Suzuki Ichiro <ichiro@example.jp>']);
    assert.equal(await page.getByRole('link', { name: '戻る' }).first().getAttribute('href'), '/mail/0002.html');
    // Clean up for the other tests.
    await select(page, 0);
    await button(page, texts.remove).click();
    await update(page);
    assert.equal(await stored(page), '');
    await context.close();
  });
});

describe('plain form', () => {
  test('a browser older than version 3 edits pairs of fields', async () => {
    const { context, page } = await bookPage('Mozilla/2.02 (Win95; I)');
    assert.equal(await page.locator('select').count(), 0);
    assert.equal(await page.locator('script').count(), 0);
    await page.locator('input[name=book_name1]').fill('Taro');
    await page.locator('input[name=book_mail_address1]').fill('taro@example.jp');
    await Promise.all([page.waitForLoadState('load'), page.locator(`input[type=submit][value="${texts.update}"]`).click()]);
    await page.locator('input[name=book_name2]').fill('Hanako');
    await page.locator('input[name=book_mail_address2]').fill('hanako@example.jp');
    await page.locator('input[name=book_name1]').fill('Taro Yamada');
    await Promise.all([page.waitForLoadState('load'), page.locator(`input[type=submit][value="${texts.update}"]`).click()]);
    assert.equal(await page.locator('input[name=book_name1]').inputValue(), 'Taro Yamada');
    assert.equal(await page.locator('input[name=book_mail_address2]').inputValue(), 'hanako@example.jp');
    await screenshot(page, 'address-book-plain-form');

    // Delete the first.
    await page.locator('input[name=book_delete1]').check();
    await Promise.all([page.waitForLoadState('load'), page.locator(`input[type=submit][value="${texts.update}"]`).click()]);
    assert.equal(await page.locator('input[name=book_name1]').inputValue(), 'Hanako');
    assert.equal(await page.locator('input[name=book_name3]').count(), 0);
    await context.close();

    // The script form shows the same book.
    const modern = await bookPage();
    assert.equal(await stored(modern.page), 'Hanako <hanako@example.jp>');
    await modern.context.close();
  });
});
