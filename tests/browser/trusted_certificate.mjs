// Opens the service's page over https:// and a wss:// login from it in headless Chromium, which takes
// its trusted authorities from $HOME/.pki/nssdb. Settings come from the environment
// (test_trusted_certificate.py sets them): PAGE_URL, WS_URL, LOGIN_USER, LOGIN_PASS, and EXPECT:
// "trusted" (both work) or the net:: error the page fails with (and wss:// fails too).
import { launchChromium } from './chromium.mjs';

const env = (name) => {
  const value = process.env[name];
  if (value === undefined) throw new Error(`${name} is not set`);
  return value;
};

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Runs in the page: opens the socket, logs in, and gives the first reply, or how the socket failed.
function loginOverSocket({ url, user, pass }) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url);
    const timer = setTimeout(() => resolve({ outcome: 'timeout' }), 5000);
    ws.onopen = () => ws.send(JSON.stringify({ ack: 'cert', code: 0, user, pass }));
    ws.onmessage = (e) => {
      clearTimeout(timer);
      ws.close();
      resolve({ outcome: 'reply', reply: JSON.parse(e.data) });
    };
    ws.onerror = () => {
      clearTimeout(timer);
      resolve({ outcome: 'error' });
    };
  });
}

const login = { url: env('WS_URL'), user: env('LOGIN_USER'), pass: env('LOGIN_PASS') };
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  if (env('EXPECT') === 'trusted') {
    const response = await page.goto(env('PAGE_URL'));
    check(response.ok(), `the page answered ${response.status()}`);
    check(await page.evaluate(() => window.isSecureContext && location.protocol === 'https:'), 'not a secure page');
    const socket = await page.evaluate(loginOverSocket, login);
    check(socket.outcome === 'reply' && socket.reply.ack === 'cert' && socket.reply.err === 0,
      `wss login: ${JSON.stringify(socket)}`);
    console.log('trusted: https page and wss login');
  } else {
    const failure = await page.goto(env('PAGE_URL')).then(() => null, (e) => e.message);
    check(failure && failure.includes(`net::${env('EXPECT')}`), `the page loaded or failed otherwise: ${failure}`);
    // A page of its own: the failed one is busy showing its error.
    const blank = await browser.newPage();
    const socket = await blank.evaluate(loginOverSocket, login);
    check(socket.outcome === 'error', `wss from a page: ${JSON.stringify(socket)}`);
    console.log(`refused: https page and wss (${env('EXPECT')})`);
  }
} catch (error) {
  console.error(error.stack || String(error));
  process.exitCode = 1;
} finally {
  await browser.close();
}
