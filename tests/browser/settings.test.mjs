// The settings form in Chromium with every permission on and with every
// permission off, the round trip of its boxes, and a registration from the
// top page.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer, visibleText } from './support/browser.mjs';

const boxes = ['user_header_flag', 'user_delete_flag', 'user_jump_flag', 'user_cc_flag', 'user_bcc_flag',
  'user_folding', 'user_save_text', 'user_delete_link'];
const everyPermission = (on) => Object.fromEntries([
  'may_change_name', 'may_change_mail_address', 'may_change_pop3_user', 'may_change_password',
  'may_change_signature', 'may_change_quotation', 'may_change_column_count', 'may_change_row_count',
  'may_change_upload_no', 'may_change_header_flag', 'may_change_delete_flag', 'may_change_jump_flag',
  'may_change_cc_flag', 'may_change_bcc_flag', 'may_change_folding', 'may_change_save_text',
  'may_change_delete_link', 'may_change_poppassd',
].map((key) => [key, on]));

let browser;
before(async () => { browser = await launchChromium(); });
after(async () => { await browser?.close(); });

async function settingsPage(server) {
  const context = await browser.newContext({ httpCredentials: { username: 'taro', password: 'secret' } });
  const page = await context.newPage();
  await page.goto(server.url('/mail/setup/index.html'));
  return { context, page };
}

async function submit(page, caption) {
  await Promise.all([page.waitForLoadState('load'), page.locator(`input[type=submit][value="${caption}"]`).click()]);
}

const boxStates = (page) => Promise.all(boxes.map((name) => page.locator(`input[name=${name}]`).isChecked()));

describe('every permission on', () => {
  let server;
  before(() => {
    server = startServer({ settings: { browser_auth: true, ...everyPermission(true) }, users: [['taro', 'secret', 'Taro']] });
  });
  after(() => server?.stop());

  test('the form offers every setting', async () => {
    const { context, page } = await settingsPage(server);
    for (const name of ['user_name', 'user_mail_address', 'user_id', 'user_quotation', 'user_column_count',
      'user_row_count']) {
      assert.equal(await page.locator(`input[type=text][name=${name}]`).count(), 1, name);
    }
    for (const name of ['user_pass0', 'user_pass1', 'user_pass2']) {
      assert.equal(await page.locator(`input[type=password][name=${name}]`).count(), 1, name);
    }
    for (const name of [...boxes, 'user_poppassd']) {
      assert.equal(await page.locator(`input[type=checkbox][name=${name}]`).count(), 1, name);
    }
    assert.deepEqual(await page.locator('select[name=user_upload_no] option').allTextContents(),
      ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
    assert.equal(await page.locator('textarea[name=message]').count(), 1);
    await screenshot(page, 'settings-every-permission-on');
    await context.close();
  });

  test('what is set comes back in the form', async () => {
    let { context, page } = await settingsPage(server);
    const wanted = [false, true, true, true, false, true, false, true];
    for (const [i, name] of boxes.entries()) await page.locator(`input[name=${name}]`).setChecked(wanted[i]);
    await page.locator('input[name=user_name]').fill('山田 太郎');
    await page.locator('input[name=user_quotation]').fill('> ');
    await page.locator('input[name=user_column_count]').fill('72');
    await page.locator('input[name=user_row_count]').fill('20');
    await page.locator('select[name=user_upload_no]').selectOption('4');
    await page.locator('textarea[name=message]').fill('-- \nTaro <taro@qavo.test>');
    await submit(page, '設定');
    const result = await visibleText(page);
    assert.ok(result.includes('変更終了'));
    assert.ok(result.includes('山田 太郎'));
    assert.ok(result.includes('受信メールのヘッダを表示しない'));
    assert.ok(result.includes('読んだメールは一覧表示でチェックする'));
    assert.ok(result.includes('CC 入力可能'));
    assert.ok(result.includes('BCC 入力不可'));
    assert.ok(result.includes('Taro <taro@qavo.test>'));
    await screenshot(page, 'settings-result');

    await page.goto(server.url('/mail/setup/index.html'));
    assert.deepEqual(await boxStates(page), wanted);
    assert.equal(await page.locator('input[name=user_name]').inputValue(), '山田 太郎');
    assert.equal(await page.locator('input[name=user_quotation]').inputValue(), '> ');
    assert.equal(await page.locator('input[name=user_column_count]').inputValue(), '72');
    assert.equal(await page.locator('input[name=user_row_count]').inputValue(), '20');
    assert.equal(await page.locator('select[name=user_upload_no]').inputValue(), '4');
    assert.equal(await page.locator('textarea[name=message]').inputValue(), '-- \nTaro <taro@qavo.test>');
    assert.equal(await page.locator('textarea[name=message]').getAttribute('rows'), '20');

    // Every box the other way round.
    for (const [i, name] of boxes.entries()) await page.locator(`input[name=${name}]`).setChecked(!wanted[i]);
    await submit(page, '設定');
    await page.goto(server.url('/mail/setup/index.html'));
    assert.deepEqual(await boxStates(page), wanted.map((on) => !on));
    await context.close();
  });

  test('a failed check shows the errors and the form with what was typed', async () => {
    const { context, page } = await settingsPage(server);
    await page.locator('input[name=user_column_count]').fill('9');
    await page.locator('input[name=user_pass0]').fill('secret');
    await page.locator('input[name=user_bcc_flag]').setChecked(true);
    await submit(page, '設定');
    const text = await visibleText(page);
    assert.ok(text.includes('入力エラー'));
    assert.ok(text.includes('新パスワードと新パスワード(再)を入力してください'));
    assert.ok(text.includes('入力エリアの桁数に設定できる値は 10～200 です'));
    assert.equal(await page.locator('input[name=user_column_count]').inputValue(), '80');
    assert.ok(await page.locator('input[name=user_bcc_flag]').isChecked());
    await context.close();
  });
});

describe('every permission off', () => {
  let server;
  before(() => {
    server = startServer({ settings: { browser_auth: true, ...everyPermission(false) }, users: [['taro', 'secret', 'Taro']] });
  });
  after(() => server?.stop());

  test('the form shows the account and nothing to change', async () => {
    const { context, page } = await settingsPage(server);
    const text = await visibleText(page);
    assert.ok(text.includes('Taro'));
    assert.ok(text.includes('taro@qavo.test'));
    assert.equal(await page.locator('input[type=text], input[type=password], input[type=checkbox], select, textarea')
      .count(), 0);
    assert.deepEqual(await page.locator('input[type=hidden]').evaluateAll((inputs) => inputs.map((i) => [i.name, i.value])),
      [['user_name', 'Taro'], ['user_mail_address', 'taro@qavo.test'], ['user_id', 'taro']]);
    assert.deepEqual(await page.locator('input[type=submit], input[type=reset]').evaluateAll((inputs) => inputs.map((i) => i.value)),
      ['設定', 'やり直し']);
    await screenshot(page, 'settings-every-permission-off');
    await submit(page, '設定');
    const result = await visibleText(page);
    assert.ok(result.includes('変更終了'));
    assert.ok(!result.includes('入力エリア'));
    await context.close();
  });
});

describe('registration', () => {
  let server;
  before(() => { server = startServer({ users: [['taro', 'secret', 'Taro']] }); });
  after(() => server?.stop());

  test('a new user registers from the top page', async () => {
    const page = await browser.newPage();
    await page.goto(server.url('/'));
    await Promise.all([page.waitForLoadState('load'), page.getByRole('link', { name: 'ユーザーの追加' }).click()]);
    await page.locator('input[name=user_name]').fill('Hanako');
    await page.locator('input[name=user_mail_address]').fill('hanako@qavo.test');
    await page.locator('input[name=user_id]').fill('hanako');
    await page.locator('input[name=user_pass1]').fill('pw-hanako');
    await page.locator('input[name=user_pass2]').fill('pw-hanako');
    await submit(page, '登録');
    assert.ok((await visibleText(page)).includes('登録終了'));
    await Promise.all([page.waitForLoadState('load'), page.getByRole('link', { name: 'トップページへ' }).click()]);
    // The new user logs in (the mail server is not there: its error page).
    const form = page.locator('form').first();
    await form.locator('input[name=a]').fill('hanako');
    await form.locator('input[name=b]').fill('pw-hanako');
    await form.locator('input[type=submit]').click();
    await page.waitForLoadState('load');
    assert.ok(!(await visibleText(page)).includes('ID error'));
    await page.close();
  });
});
