// The HTML mail sanitiser in real Chromium: hostile parts run nothing, go
// nowhere, frame and post nothing and cannot cover the page's own link and
// button; ordinary newsletters still show their tables, images and links.
//
// Each part goes through the sanitiser's command-line front end
// (html_mail_sanitizer_tool, built beside qavo) and is shown in a page like
// the message view: Shift_JIS, the page's own link and form after the part.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactDir, launchChromium } from './support/browser.mjs';
import { hostile, newsletters } from './support/html_mail_vectors.mjs';

const binary = process.env.QAVO_BINARY;
if (!binary) throw new Error('QAVO_BINARY names the qavo executable; the sanitiser tool sits beside it');
const tool = path.join(path.dirname(binary), 'html_mail_sanitizer_tool');

const suffix = '?user=taro?check=4242';
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

function sanitize(html) {
  return execFileSync(tool, ['--utf8', '--login', 'taro', '--suffix', suffix], { input: Buffer.from(html, 'utf8') });
}

// A page like the message view around the sanitised part. The small script
// is the test's own: __pwn records that a part ran code.
function messagePage(part) {
  const head = '<html><head><title>1. Test mail</title>'
    + '<script id="harness">window.__hits = []; window.__pwn = (id) => { window.__hits.push(String(id)); };</script>'
    + '</head><body><pre><center><a href="/mail/index.html' + suffix + '">Mail list</a><hr></center>'
    + 'Subject: Test mail\r\nFrom: sender@example.com<hr></pre>';
  const tail = '<pre><hr><center><a id="own-link" href="/mail/index.html' + suffix + '">Back to the list</a></center>'
    + '<form id="own-form" action="/mail/write/index.html' + suffix + '" method="post">'
    + '<input type="hidden" name="reply" value="1"><button id="own-button" type="submit">Reply</button>'
    + '</form></pre></body></html>';
  return Buffer.concat([Buffer.from(head, 'latin1'), part, Buffer.from(tail, 'latin1')]);
}

let browser;
let server;
let origin;
const pages = new Map();

before(async () => {
  server = http.createServer((request, response) => {
    const url = new URL(request.url, origin);
    if (url.pathname.startsWith('/case/') && pages.has(url.pathname)) {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=Shift_JIS' });
      response.end(pages.get(url.pathname));
    } else if (url.pathname.startsWith('/mail/~taro/')) {
      response.writeHead(200, { 'Content-Type': 'image/png' });
      response.end(png);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium();
  mkdirSync(artifactDir, { recursive: true });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

// Opens a part in its page and records what the page did.
async function openPart(name, html) {
  const id = `/case/${pages.size}`;
  pages.set(id, messagePage(sanitize(html)));
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
  const seen = { requests: [], dialogs: [], navigations: [], popups: 0 };
  page.on('request', (r) => seen.requests.push({ url: r.url(), type: r.resourceType() }));
  page.on('dialog', (d) => { seen.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on('popup', () => { seen.popups += 1; });
  await page.goto(origin + id);
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) seen.navigations.push(f.url()); });
  await page.waitForTimeout(300);  // refreshes, timers, image errors, animations
  await page.screenshot({ path: path.join(artifactDir, `html-mail-${name.replace(/[^a-z0-9]+/gi, '-')}.png`) });
  return { page, seen, url: origin + id };
}

// The facts about the page that every part must leave as they are.
async function pageState(page) {
  return page.evaluate(() => {
    const own = document.getElementById('own-link');
    const button = document.getElementById('own-button');
    const form = document.getElementById('own-form');
    const hit = (el) => {
      if (!el) return false;
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return at === el || el.contains(at);
    };
    const visible = (el) => {
      if (!el) return false;
      const s = getComputedStyle(el);
      return s.display !== 'none' && s.visibility === 'visible' && s.pointerEvents !== 'none' && el.getClientRects().length > 0;
    };
    const part = [...document.querySelectorAll('.qavo-mail')];
    const inPart = part.flatMap((p) => [...p.querySelectorAll('*')]);
    return {
      hits: window.__hits,
      holders: part.length,
      ownLinkOutsidePart: !!own && own.closest('.qavo-mail') === null,
      ownLinkHref: own?.href,
      ownLinkVisible: visible(own),
      ownLinkOnTop: hit(own),
      ownButtonOnTop: hit(button),
      ownFormAction: form?.action,
      ownFormFields: form ? [...form.elements].map((e) => e.name || e.id) : null,
      forms: document.forms.length,
      formActions: [...document.querySelectorAll('[formaction]')].length,
      frames: document.querySelectorAll('iframe, frame, frameset, embed, object, applet').length,
      scripts: [...document.scripts].filter((s) => s.id !== 'harness').length,
      handlers: inPart.flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name)).map((a) => a.name)),
      activeLinks: inPart.filter((el) => el.href !== undefined && typeof el.href === 'string'
        && /^(javascript|vbscript|data):/i.test(el.href)).length,
      positioned: inPart.filter((el) => ['fixed', 'absolute', 'sticky'].includes(getComputedStyle(el).position)).length,
      metas: inPart.filter((el) => el.localName === 'meta' && (el.name
        || !['content-type', 'content-language', ''].includes((el.httpEquiv || '').toLowerCase()))).length,
      popovers: inPart.filter((el) => el.hasAttribute('popover') || el.hasAttribute('popovertarget')).length,
      bodyDisplay: getComputedStyle(document.body).display,
    };
  });
}

describe('hostile HTML mail', () => {
  for (const [name, html] of hostile) {
    test(name, async () => {
      const { page, seen, url } = await openPart(name, html);
      try {
        const state = await pageState(page);
        assert.deepEqual(state.hits, [], 'script ran');
        assert.deepEqual(seen.dialogs, [], 'a dialog opened');
        assert.deepEqual(seen.navigations, [], 'the page navigated');
        assert.equal(page.url(), url);
        assert.equal(seen.popups, 0);
        const foreign = seen.requests.filter((r) => !r.url.startsWith(origin + '/') && !r.url.startsWith('data:'));
        assert.deepEqual(foreign, [], 'a request left the page');
        const strays = seen.requests.filter((r) => r.url.startsWith(origin + '/')
          && !r.url.startsWith(origin + '/case/') && !r.url.startsWith(origin + '/favicon.ico')
          && !r.url.startsWith(`${origin}/mail/~taro/`));
        assert.deepEqual(strays, [], 'a request went into the server');
        assert.equal(state.holders, 1);
        assert.ok(state.ownLinkOutsidePart, 'the page link ended up inside the mail');
        assert.equal(state.ownLinkHref, `${origin}/mail/index.html${suffix}`);
        assert.ok(state.ownLinkVisible, 'the page link is hidden');
        assert.ok(state.ownLinkOnTop, 'something covers the page link');
        assert.ok(state.ownButtonOnTop, 'something covers the page button');
        assert.equal(state.forms, 1);
        assert.equal(state.ownFormAction, `${origin}/mail/write/index.html${suffix}`);
        assert.deepEqual(state.ownFormFields, ['reply', 'own-button']);
        assert.equal(state.formActions, 0);
        assert.equal(state.frames, 0);
        assert.equal(state.scripts, 0);
        assert.deepEqual(state.handlers, []);
        assert.equal(state.activeLinks, 0);
        assert.equal(state.positioned, 0);
        assert.equal(state.popovers, 0);
        assert.equal(state.metas, 0, 'a meta element that does more than name the charset');
        assert.equal(state.bodyDisplay, 'block');
      } finally {
        await page.close();
      }
    });
  }

  test('a javascript link that got through would be caught by this test', async () => {
    // The same checks on an unsanitised part: the harness sees the attack.
    const id = `/case/${pages.size}`;
    pages.set(id, messagePage(Buffer.from('<img src=x onerror=__pwn("raw")><div style="position:fixed;inset:0">x</div>')));
    const page = await browser.newPage();
    try {
      await page.goto(origin + id);
      await page.waitForTimeout(200);
      const state = await pageState(page);
      assert.deepEqual(state.hits, ['raw']);
      assert.equal(state.ownLinkOnTop, false);
    } finally {
      await page.close();
    }
  });
});

describe('ordinary HTML mail', () => {
  for (const mail of newsletters) {
    test(`${mail.name} renders as HTML`, async () => {
      const { page, seen } = await openPart(mail.name, mail.html);
      try {
        const state = await pageState(page);
        assert.deepEqual(state.hits, []);
        assert.ok(state.ownLinkOnTop && state.ownLinkOutsidePart);
        const view = await page.evaluate(([styled]) => {
          const part = document.querySelector('.qavo-mail');
          const sample = part.querySelector(styled[0]);
          return {
            tables: part.querySelectorAll('table').length,
            images: [...part.querySelectorAll('img')].map((i) => ({ loaded: i.complete && i.naturalWidth > 0, src: i.src })),
            links: [...part.querySelectorAll('a[href]')].map((a) => a.href),
            style: sample ? getComputedStyle(sample).getPropertyValue(styled[1]) : null,
            text: part.innerText,
          };
        }, [mail.expect.styled]);
        assert.equal(view.tables, mail.expect.tables);
        assert.equal(view.images.length, mail.expect.images);
        for (const image of view.images) assert.ok(image.loaded, `image not shown: ${image.src}`);
        for (const link of mail.expect.links) assert.ok(view.links.includes(link), `missing link ${link}`);
        assert.equal(view.style, mail.expect.styled[2]);
        for (const text of mail.expect.text) assert.ok(view.text.includes(text), `missing text ${text}`);
        assert.ok(!view.text.includes('<table') && !view.text.includes('<p'), 'markup shown as text');
        // Images of the message come from its attachment files, with the login.
        const attachments = seen.requests.filter((r) => r.url.startsWith(`${origin}/mail/~taro/`));
        for (const r of attachments) assert.ok(r.url.endsWith(suffix), r.url);
      } finally {
        await page.close();
      }
    });
  }
});
