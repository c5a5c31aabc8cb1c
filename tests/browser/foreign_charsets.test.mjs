// Mail as it is sent today, in Chromium through the real gateway, Postfix
// and Dovecot: a UTF-8 mail with Japanese and emoji made by Python's email
// package is shown with both in the list and the message page (a Shift_JIS
// page, the rest as character references); the reply to it, typed with
// more emoji and sent, arrives as a mail that Python's email package
// decodes to exactly the typed and quoted characters.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchChromium, screenshot, startServer, visibleText } from './support/browser.mjs';
import { startMailStack } from './support/mail_stack.mjs';

const subject = '会議のお知らせ 😀';
const lines = ['今日の会議は三時からです。😀', '中文简体と café と 한국어', 'よろしく 🙏'];
const texts = { send: '送信', sent: '送信終了' };

let browser;
let stack;
let server;
let scratch;

// Writes a mail with Python's email package into a file and delivers it.
function deliverPythonMail(user) {
  const file = path.join(scratch, `${user}.eml`);
  const script = [
    'import sys',
    'from email.message import EmailMessage',
    'from email import policy',
    'm = EmailMessage(policy=policy.SMTP)',
    'm["Subject"] = sys.argv[2]',
    'm["From"] = "Hanako 🌸 <hanako@qavo.test>"',
    'm["To"] = "taro@qavo.test"',
    'm["Message-Id"] = "<utf8.1@qavo.test>"',
    'm.set_content(sys.argv[3], charset="utf-8", cte="base64")',
    'open(sys.argv[1], "wb").write(m.as_bytes())',
  ].join('\n');
  execFileSync('python3', ['-c', script, file, subject, `${lines.join('\n')}\n`]);
  stack.deliver(user, file);
}

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'qavo-utf8-'));
  stack = startMailStack([['taro', 'pw-taro'], ['hanako', 'pw-hanako']]);
  server = startServer({
    settings: { ...stack.settings, may_change_quotation: false, fixed_quotation: '> ' },
    users: [['taro', 'pw-taro', 'Taro'], ['hanako', 'pw-hanako', 'Hanako']],
  });
  deliverPythonMail('taro');
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.stop();
  stack?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function logIn() {
  const page = await browser.newPage();
  await page.goto(server.url('/'));
  const form = page.locator('form').first();
  await form.locator('input[name=a]').fill('taro');
  await form.locator('input[name=b]').fill('pw-taro');
  await Promise.all([page.waitForURL(/\/mail\/index\.html/), form.locator('input[type=submit]').click()]);
  return page;
}

describe('a UTF-8 mail', () => {
  test('shows its Japanese and its emoji in the list and the page, and the reply keeps every character', async () => {
    const page = await logIn();
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    assert.ok((await visibleText(page)).includes(`0001. ${subject}`));

    await Promise.all([page.waitForLoadState('load'), page.locator('a[href^="/mail/0001.html"]').first().click()]);
    assert.equal(await page.title(), `1. ${subject}`);
    const shown = await visibleText(page);
    assert.ok(shown.includes(`件名: ${subject}`), shown.slice(0, 400));
    assert.ok(shown.includes('Hanako 🌸 <hanako@qavo.test>'));
    for (const line of lines) assert.ok(shown.includes(line), line);
    await screenshot(page, 'utf8-message');

    // The reply form holds the quoted text and the subject with every
    // character; the user types more above the quote.
    const area = page.locator('textarea[name=message]');
    const quoted = await area.inputValue();
    assert.equal(quoted, `${lines.map((line) => `> ${line}`).join('\n')}\n`);
    assert.equal(await page.locator('[name=send_subject]').inputValue(), `Re: ${subject}`);
    const typed = `了解しました 👍 Zoë より\n\n${quoted}`;
    await area.fill(typed);
    await Promise.all([
      page.waitForEvent('load'),
      page.locator(`form[name=mail] input[type=submit][value="${texts.send}"]`).click(),
    ]);
    assert.equal(await page.title(), texts.sent);
    await screenshot(page, 'utf8-reply-sent');

    const mail = stack.messages('hanako', 1).at(-1);
    assert.equal(mail.headers.Subject, `Re: ${subject}`);
    assert.equal(mail.headers.To, 'hanako@qavo.test');  // a reply goes to the address alone
    assert.equal(mail.headers['In-Reply-To'], '<utf8.1@qavo.test>');
    // UTF-8 text goes as base64 of its canonical CR LF lines.
    assert.equal(mail.text.replace(/\r\n/g, '\n'), `${typed}\n`);
    await page.close();
  });
});
