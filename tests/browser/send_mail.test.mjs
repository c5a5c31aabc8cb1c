// Writing and sending mail in Chromium through the real gateway, Postfix and
// Dovecot: a Japanese mail with two attachments, the result page, the
// address-error page, the sent-mail list and view, and deleting from the
// list and by the view's link.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer, visibleText } from './support/browser.mjs';
import { startMailStack } from './support/mail_stack.mjs';

const texts = {
  writeMail: 'メールを書く',
  send: '送信',
  sent: '送信終了',
  sendFailed: 'メール送信時のエラー発生。',
  enterCorrectly: '宛先を正しく入力して下さい',
  sentList: '送信済メール一覧',
  noSentMail: '送信済メールはありません',
  deleteMarked: 'チェックしたメールを削除',
  deleteAndBack: '削除後一覧に戻る',
  attached: '添付ファイル名',
  mailList: '受信メール一覧',
  settings: '設定変更',
  addressBook: 'アドレス帳',
  bookAdd: '追加',
  bookUpdate: '更新',
  addToTo: '宛先に追加',
};

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let browser;
let stack;
let server;
before(async () => {
  stack = startMailStack([['taro', 'pw-taro'], ['hanako', 'pw-hanako']]);
  server = startServer({
    settings: {
      ...stack.settings,
      may_change_upload_no: false, fixed_upload_no: 2,
      may_change_cc_flag: false, fixed_cc_flag: true,
      may_change_quotation: false, fixed_quotation: '>',
    },
    users: [['taro', 'pw-taro', 'Taro'], ['hanako', 'pw-hanako', 'Hanako']],
  });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  server?.stop();
  stack?.stop();
});

// A logged-in page on the mail list.
async function logIn(name, password) {
  const page = await browser.newPage();
  await page.goto(server.url('/'));
  const form = page.locator('form').first();
  await form.locator('input[name=a]').fill(name);
  await form.locator('input[name=b]').fill(password);
  await form.locator('input[type=submit]').click();
  await page.getByRole('link', { name: texts.writeMail }).first().waitFor();
  return page;
}

async function writeMail(page, { to, cc = '', subject, text, files = [] }) {
  await follow(page, texts.writeMail);
  await page.locator('[name=send_to]').fill(to);
  if (cc) await page.locator('[name=send_cc]').fill(cc);
  await page.locator('[name=send_subject]').fill(subject);
  await page.locator('[name=message]').fill(text);
  for (const [i, file] of files.entries()) {
    await page.locator(`[name=upload${i + 1}]`).setInputFiles(file);
  }
  await submit(page);
}

// Posts the write form and waits for the page that answers it (the SMTP
// conversation writes it while it runs; it is complete at the load event).
async function submit(page) {
  await Promise.all([
    page.waitForEvent('load'),
    page.locator(`form[name=mail] input[type=submit][value="${texts.send}"]`).click(),
  ]);
}

async function follow(page, name) {
  await Promise.all([page.waitForEvent('load'), page.getByRole('link', { name }).first().click()]);
}

describe('sending', () => {
  test('a Japanese mail with two attachments arrives as written', async () => {
    const page = await logIn('taro', 'pw-taro');
    const picture = Buffer.from(Array.from({ length: 50000 }, (_, i) => (i * 37 + 11) & 0xff));
    const table = Buffer.from('列1,列2\r\n値1,値2\r\n', 'utf8');
    const text = '花子さん\n\n来週の会議の資料を添付します。\nよろしくお願いします。';
    await writeMail(page, {
      to: 'Hanako <hanako@qavo.test>',
      subject: '会議の資料について',
      text,
      files: [
        { name: '会議資料.jpg', mimeType: 'image/jpeg', buffer: picture },
        { name: 'table.csv', mimeType: 'text/csv', buffer: table },
      ],
    });
    assert.equal(await page.title(), texts.sent);
    const shown = await visibleText(page);
    assert.ok(shown.includes('件名: 会議の資料について'), shown);
    assert.ok(shown.includes('来週の会議の資料を添付します。'));
    assert.ok(shown.includes(`${texts.attached}: 会議資料.jpg`));
    assert.ok(shown.includes(`${texts.attached}: table.csv`));
    await screenshot(page, 'send-result');

    const [mail] = stack.messages('hanako', 1).slice(-1);
    assert.equal(mail.headers.Subject, '会議の資料について');
    assert.equal(mail.headers.From, 'Taro <taro@qavo.test>');
    assert.equal(mail.headers.To, 'Hanako <hanako@qavo.test>');
    // The form parser ends the text's last line too.
    assert.equal(mail.text, `${text}\n`);
    assert.deepEqual(mail.files.map((f) => [f.name, f.size, f.sha256]), [
      ['会議資料.jpg', picture.length, sha256(picture)],
      ['table.csv', table.length, sha256(table)],
    ]);
    await page.close();
  });

  test('a recipient picked from the address book', async () => {
    const page = await logIn('taro', 'pw-taro');
    await follow(page, texts.addressBook);
    await page.locator('input[name=book_name]').fill('Hanako');
    await page.locator('input[name=book_mail_address]').fill('hanako@qavo.test');
    await page.locator(`input[type=button][value="${texts.bookAdd}"]`).click();
    await Promise.all([page.waitForEvent('load'),
      page.locator(`input[type=submit][value="${texts.bookUpdate}"]`).click()]);
    await follow(page, texts.mailList);
    await follow(page, texts.writeMail);
    await page.locator('select[name=book_to]').selectOption({ label: 'Hanako <hanako@qavo.test>' });
    await page.locator(`input[type=button][value="${texts.addToTo}"]`).click();
    assert.equal(await page.locator('[name=send_to]').inputValue(), 'Hanako <hanako@qavo.test>');
    await page.locator('[name=send_subject]').fill('アドレス帳から');
    const before = stack.messages('hanako').length;
    await submit(page);
    assert.equal(await page.title(), texts.sent);
    const mail = stack.messages('hanako', before + 1).at(-1);
    assert.equal(mail.headers.To, 'Hanako <hanako@qavo.test>');
    assert.equal(mail.headers.Subject, 'アドレス帳から');
    await page.close();
  });

  test('a refused recipient shows the error page with the server\'s words', async () => {
    const page = await logIn('taro', 'pw-taro');
    await writeMail(page, { to: stack.refused_recipient, subject: 'x', text: 'x' });
    const shown = await visibleText(page);
    assert.ok(shown.includes(texts.sendFailed), shown);
    assert.match(shown, new RegExp(`550 .*<${stack.refused_recipient}>`));
    await screenshot(page, 'send-refused');
    await page.close();
  });

  test('the address-error page keeps the typed text', async () => {
    const page = await logIn('taro', 'pw-taro');
    await writeMail(page, { to: 'hanako@qavo', cc: 'taro@qavo.test', subject: '件名', text: '一行目\n二行目' });
    assert.ok((await visibleText(page)).includes(texts.enterCorrectly));
    assert.equal(await page.locator('[name=send_to]').inputValue(), 'hanako@qavo');
    assert.equal(await page.locator('[name=send_cc]').inputValue(), 'taro@qavo.test');
    assert.equal(await page.locator('[name=send_subject]').inputValue(), '件名');
    assert.equal(await page.locator('[name=message]').inputValue(), '一行目\n二行目\n');
    await screenshot(page, 'address-error');

    // Corrected and sent from the same form.
    await page.locator('[name=send_to]').fill('hanako@qavo.test');
    await submit(page);
    assert.equal(await page.title(), texts.sent);
    await page.close();
  });
});

describe('the signature', () => {
  test('the address-error page keeps the typed text and the signature once', async () => {
    const page = await logIn('taro', 'pw-taro');
    await follow(page, texts.settings);
    const settingsForm = page.locator('form', { has: page.locator('textarea[name=message]') });
    await settingsForm.locator('textarea[name=message]').fill('-- \nTaro');
    await Promise.all([page.waitForEvent('load'), settingsForm.locator('input[type=submit]').click()]);
    await follow(page, texts.mailList);

    await follow(page, texts.writeMail);
    assert.equal(await page.locator('[name=message]').inputValue(), '-- \nTaro');
    await page.locator('[name=send_to]').fill('hanako@qavo');
    await page.locator('[name=message]').fill('一行目\n二行目\n\n-- \nTaro');
    for (let attempt = 0; attempt < 2; ++attempt) {
      await submit(page);
      assert.ok((await visibleText(page)).includes(texts.enterCorrectly));
      assert.equal(await page.locator('[name=message]').inputValue(), '一行目\n二行目\n\n-- \nTaro');
    }
    await screenshot(page, 'address-error-signature');
    await page.locator('[name=send_to]').fill('hanako@qavo.test');
    await page.locator('[name=send_subject]').fill('署名つき');
    const before = stack.messages('hanako').length;
    await submit(page);
    assert.equal(await page.title(), texts.sent);
    const mail = stack.messages('hanako', before + 1).at(-1);
    // The form parser ends the last line; the data's end adds a line break.
    assert.equal(mail.text, '一行目\n二行目\n\n-- \nTaro\n\n');
    await page.close();
  });
});

describe('answering', () => {
  test('the reply quotes the message and names it in In-Reply-To and References', async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'qavo-mail-'));
    const file = path.join(folder, 'original.eml');
    writeFileSync(file, [
      'From: Hanako <hanako@qavo.test>', 'To: taro@qavo.test', 'Subject: [team] lunch',
      'Message-Id: <orig.7@qavo.test>', 'References: <root.7@qavo.test>',
      'Date: Tue, 7 May 2024 10:00:00 +0900', '', 'Noon at the usual place?', 'Bring the map.', '',
    ].join('\r\n'));
    stack.deliver('taro', file);
    rmSync(folder, { recursive: true });
    const page = await logIn('taro', 'pw-taro');
    const row = page.locator('a[href^="/mail/0"]', { hasText: 'lunch' }).last();
    await Promise.all([page.waitForEvent('load'), row.click()]);
    assert.equal(await page.locator('[name=send_to]').inputValue(), 'hanako@qavo.test');
    assert.equal(await page.locator('[name=send_subject]').inputValue(), 'Re: lunch');
    const quoted = await page.locator('[name=message]').inputValue();
    assert.ok(quoted.startsWith('>Noon at the usual place?\n>Bring the map.'), quoted);
    await page.locator('[name=message]').fill(`${quoted}\nYes, see you.`);
    await screenshot(page, 'reply-form');
    const before = stack.messages('hanako').length;
    await submit(page);
    assert.equal(await page.title(), texts.sent);
    const answer = stack.messages('hanako', before + 1).at(-1);
    assert.equal(answer.headers.Subject, 'Re: lunch');
    assert.equal(answer.headers['In-Reply-To'], '<orig.7@qavo.test>');
    assert.equal(answer.headers.References, '<root.7@qavo.test> <orig.7@qavo.test>');
    assert.ok(answer.text.startsWith('>Noon at the usual place?\n>Bring the map.'), answer.text);
    await page.close();
  });
});

describe('sent mail', () => {
  test('the list and the view; deleting by box and by link', async () => {
    const page = await logIn('hanako', 'pw-hanako');
    await follow(page, texts.sentList);
    assert.ok((await visibleText(page)).includes(texts.noSentMail));
    for (const n of [1, 2, 3]) {
      if (n > 1) await page.waitForTimeout(1100);  // every entry its own second
      await follow(page, texts.mailList);
      await writeMail(page, { to: 'taro@qavo.test', subject: `お知らせ ${n}`, text: `本文 ${n}` });
      assert.equal(await page.title(), texts.sent);
    }
    await follow(page, texts.sentList);
    const links = page.locator('form a[href^="/mail/sent/0"]');
    assert.deepEqual(await links.allTextContents(), ['0001. お知らせ 1', '0002. お知らせ 2', '0003. お知らせ 3']);
    await screenshot(page, 'sent-list');

    // The view shows the mail and the form to send it again.
    await Promise.all([page.waitForEvent('load'), links.nth(1).click()]);
    assert.equal(await page.title(), '2. お知らせ 2');
    assert.ok((await visibleText(page)).includes('本文 2'));
    assert.equal(await page.locator('[name=send_to]').inputValue(), 'taro@qavo.test');
    assert.equal(await page.locator('[name=send_subject]').inputValue(), 'お知らせ 2');
    await screenshot(page, 'sent-view');

    // Its delete link takes it off the list.
    await follow(page, texts.deleteAndBack);
    assert.deepEqual(await page.locator('form a[href^="/mail/sent/0"]').allTextContents(),
      ['0001. お知らせ 1', '0002. お知らせ 3']);

    // Ticked boxes go too.
    await page.locator('input[name=delete_1]').check();
    await Promise.all([
      page.waitForEvent('load'),
      page.locator(`input[type=submit][value="${texts.deleteMarked}"]`).click(),
    ]);
    assert.deepEqual(await page.locator('form a[href^="/mail/sent/0"]').allTextContents(), ['0001. お知らせ 3']);
    await screenshot(page, 'sent-list-after-deletes');
    await page.close();
  });
});
