// Drives the console page in the system's headless Chromium, as a desk developer would: log in, create
// a reader slot for the emulated reader, set its port, open it, read its version, start card detection,
// see the card event, then select the card and read sector 0 of it. Settings come from the environment (test_console.py sets them):
//   CONSOLE_URL, LOGIN_USER, LOGIN_PASS, READER_TYPE, READER_PORT, CARD_UID, ORIGIN_WARNING ("1"/"0"),
//   ARTIFACTS (folder for screenshots), CHROMIUM (optional: the browser to use instead of PATH's chromium).
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchChromium } from './chromium.mjs';

const env = (name) => {
  const value = process.env[name];
  if (value === undefined) throw new Error(`${name} is not set`);
  return value;
};

const STEP_MS = 5000;
const artifacts = env('ARTIFACTS');
mkdirSync(artifacts, { recursive: true });

const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, permissions: ['clipboard-read', 'clipboard-write'] });
const page = await context.newPage();
const problems = [];
page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
page.on('console', (m) => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });

const shot = (name) => page.screenshot({ path: path.join(artifacts, `${name}.png`) });

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Picks a command through the finder, as the keyboard user does: "/" then the code and Enter.
async function pick(code) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press('/');
  await page.keyboard.type(String(code));
  await page.keyboard.press('Enter');
  await page.locator(`#command-head .code`, { hasText: String(code) }).waitFor({ timeout: STEP_MS });
}

const field = (name) => page.locator(`#command-fields [name="${name}"]`).first();

// Sends the form with Ctrl+Enter from its first field and returns the reply as the log shows it.
async function send(code) {
  const replies = page.locator(`#log-list .entry.kind-in[data-code="${code}"]`);
  const before = await replies.count();
  await page.locator('#command-fields input, #command-fields select').first().press('Control+Enter');
  await replies.nth(before).waitFor({ timeout: STEP_MS });
  return JSON.parse(await replies.nth(before).locator('.body').textContent());
}

try {
  await page.goto(env('CONSOLE_URL'));
  await page.locator('body[data-ready="true"]').waitFor({ timeout: STEP_MS });

  const warning = await page.locator('#origin-warning').isVisible();
  check(warning === (env('ORIGIN_WARNING') === '1'), `origin warning shown: ${warning}, expected ${env('ORIGIN_WARNING')}`);

  await page.fill('#login-user', env('LOGIN_USER'));
  await page.fill('#login-pass', env('LOGIN_PASS'));
  await page.press('#login-pass', 'Enter');
  await page.locator('#connection-state[data-state="logged-in"]').waitFor({ timeout: STEP_MS });
  const loginText = await page.locator('#log-list .entry.kind-out[data-code="0"] .body').textContent();
  check(!loginText.includes(env('LOGIN_PASS')), 'the log shows the password');
  await shot('01-logged-in');

  // A required field left empty is refused in the page: sending it would close the connection.
  await pick(100);
  await field('rfIdx').fill('');
  await page.locator('#send-button').click();
  await page.locator('#form-errors li', { hasText: 'rfIdx' }).waitFor({ timeout: STEP_MS });
  check(await page.locator('#log-list .entry.kind-out[data-code="100"]').count() === 0, 'an incomplete request was sent');

  await field('rfIdx').fill('0');
  await field('devType').selectOption(env('READER_TYPE'));
  let reply = await send(100);
  check(reply.err === 0, `100 answered ${JSON.stringify(reply)}`);

  await pick(103);
  await field('devType').selectOption(env('READER_TYPE'));
  await field('addr').fill(env('READER_PORT'));
  reply = await send(103);
  check(reply.retval === true, `103 answered ${JSON.stringify(reply)}`);

  await pick(105);
  reply = await send(105);
  check(reply.retval === 1, `105 answered ${JSON.stringify(reply)}`);
  await page.locator('#slot-list li:first-child .slot.state-open').waitFor({ timeout: STEP_MS });

  await pick(108);
  reply = await send(108);
  check(reply.retval === true && reply.ver.length > 0, `108 answered ${JSON.stringify(reply)}`);
  await shot('02-reader-open');

  await pick(113);
  reply = await send(113);
  check(reply.err === 0, `113 answered ${JSON.stringify(reply)}`);

  await pick(117);
  await field('ms').fill('20');
  await field('fixIdle').selectOption('true');
  reply = await send(117);
  check(reply.err === 0, `117 answered ${JSON.stringify(reply)}`);
  const event = page.locator('#log-list .entry.kind-event[data-code="117"]').first();
  await event.waitFor({ timeout: STEP_MS });
  const cards = JSON.parse(await event.locator('.body').textContent()).retval;
  check(cards.length === 1 && cards[0].uid === env('CARD_UID'), `event cards ${JSON.stringify(cards)}`);
  await page.locator('#slot-list li:first-child .cards', { hasText: env('CARD_UID') }).waitFor({ timeout: STEP_MS });
  await shot('03-card-event');

  await pick(119);
  reply = await send(119);
  check(reply.err === 0, `119 answered ${JSON.stringify(reply)}`);

  // The card of the event, selected and read as a desk page does: sector 0 with the transport key,
  // whose block 0 starts with the card's UID.
  await pick(205);
  reply = await send(205);
  check(reply.retval === true && reply.uid === env('CARD_UID'), `205 answered ${JSON.stringify(reply)}`);

  await pick(207);
  await field('reSelect').setChecked(false);
  await field('sector').fill('0');
  await field('pos').fill('0');
  await field('num').fill('0');
  await field('pwd').fill('FFFFFFFFFFFF');
  await field('keyB').setChecked(false);
  await field('fill').setChecked(false);
  reply = await send(207);
  check(reply.retval === 64 && reply.data.length === 128 && reply.data.startsWith(env('CARD_UID')),
        `207 answered ${JSON.stringify(reply)}`);
  await shot('04-block-read');

  // The status-word text comes from the service, the English beside it from the catalogue.
  await pick(400);
  await field('sw').fill('0x826A'); // SW1 6A, SW2 82: 0x6A + 256 * 0x82
  reply = await send(400);
  check(reply.retval === '错误 文件未找到', `400 answered ${JSON.stringify(reply)}`);

  const english = await page.locator('#log-list .entry.kind-in[data-code="400"] .notes').last().textContent();
  check(english.includes('SW 6A 82') && english.includes('file not found'), `400 reply notes: ${english}`);

  // A request the service refuses by closing the connection is named in the log, and the console
  // connects and logs in again by itself.
  await page.locator('#raw summary').click();
  await page.fill('#raw-text', '{"code": 101}');
  await page.press('#raw-text', 'Control+Enter');
  await page.locator('#log-list .entry.kind-error', { hasText: 'closed after 101 getDevType' }).waitFor({ timeout: STEP_MS });
  await page.locator('#log-list .entry.kind-info', { hasText: 'logged in again' }).waitFor({ timeout: STEP_MS });
  await page.locator('#connection-state[data-state="logged-in"]').waitFor({ timeout: STEP_MS });
  check(await page.locator('#slot-list .slot.state-empty').count() === 6, 'the slots of the old connection are still shown');

  await page.locator('#copy-log').click();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied.includes('evt 117') && copied.includes(env('CARD_UID')), 'the copied log lacks the card event');
  await shot('05-done');

  check(problems.length === 0, problems.join('\n'));
  console.log('console flow passed');
} catch (error) {
  await shot('failure').catch(() => {});
  console.error(error.stack || String(error));
  process.exitCode = 1;
} finally {
  await browser.close();
}
