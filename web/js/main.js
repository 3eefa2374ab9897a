// The console: log in to the service that served this page, send commands from forms built from the
// catalogue, and watch requests, replies and events in the log.
import { Catalogue } from './catalogue.js';
import { Connection, serviceUrl } from './connection.js';
import { el } from './dom.js';
import { buildFields } from './form.js';
import { Log } from './log.js';
import { Slots } from './slots.js';
import { hasOriginAllowList, retvalMeaning, swEnglish, swHex } from './values.js';

const $ = (id) => document.getElementById(id);
const USER_KEY = 'vorodor.console.user';
const RECONNECT_DELAYS = [500, 1000, 2000, 5000];

const app = {
  catalogue: null,
  connection: new Connection(serviceUrl(window.location)),
  log: new Log($('log-list')),
  slots: null,
  group: null,
  command: null,
  readForm: null,
  credentials: null, // kept in memory only, to log in again after the service closed the connection
  loggedIn: false,
  leaving: false, // the user asked to disconnect
  reconnectTry: 0,
  unavailable: new Set(),
  swTexts: new Map(),
  autoAcks: new Set(), // the console's own status-word look-ups
};

function setState(state, text = state) {
  const pill = $('connection-state');
  pill.dataset.state = state;
  pill.textContent = text;
  $('logout-button').hidden = state === 'disconnected';
}

function commandTitle(command, code) {
  return command ? `${command.code} ${command.name}` : `code ${code}`;
}

// ---- sending and receiving -------------------------------------------------------------------------

function masked(request) {
  return request.code === 0 && 'pass' in request ? { ...request, pass: '•••' } : request;
}

async function send(request, { auto = false } = {}) {
  const message = 'ack' in request || 'imp' in request ? { ...request } : { ack: app.connection.newAck(), ...request };
  if (auto) app.autoAcks.add(message.ack);
  const command = app.catalogue.byCode.get(message.code);
  const title = 'imp' in message ? `key-provider answer (ack ${message.ack})` : commandTitle(command, message.code);
  app.log.add({ kind: 'out', title, body: masked(message), auto, code: message.code ?? null });
  if (!app.connection.isOpen) {
    app.log.add({ kind: 'error', title: 'Not connected: log in first.' });
    return null;
  }
  app.slots.sent(message);
  try {
    return await app.connection.send(message);
  } catch {
    return null;
  }
}

function replyNotes(command, request, reply) {
  const notes = [];
  if (typeof reply.err === 'number' && reply.err !== 0) notes.push(`err ${reply.err}: ${app.catalogue.errorText(reply.err)}`);
  const field = app.catalogue.retvalField(command);
  const statusWords = app.catalogue.data.statusWords;
  if (field && field.kind === 'sw' && typeof reply.retval === 'number') {
    notes.push(`SW ${swHex(reply.retval)}: ${swEnglish(reply.retval, statusWords)}`);
  } else if (request.code === 400 && Number.isInteger(request.sw) && reply.err === 0) {
    notes.push(`SW ${swHex(request.sw)}: ${swEnglish(request.sw, statusWords)}`);
  } else {
    const meaning = retvalMeaning(app.catalogue.retvalKind(command), reply.retval);
    if (meaning) notes.push(`retval ${reply.retval}: ${meaning}`);
  }
  return notes;
}

// The service's own text of a status word, asked once per value with code 400.
async function serviceSwText(number) {
  if (!app.swTexts.has(number)) {
    app.swTexts.set(number, send({ code: 400, sw: number }, { auto: true }).then((r) => (r && r.err === 0 ? r.retval : null)));
  }
  return app.swTexts.get(number);
}

function onReply(request, reply) {
  const command = app.catalogue.byCode.get(request.code);
  const auto = app.autoAcks.delete(request.ack);
  const entry = app.log.add({ kind: 'in', title: commandTitle(command, request.code), body: reply,
    notes: replyNotes(command, request, reply), auto, code: request.code });
  if (reply.err === 103 && command && !app.unavailable.has(command.code)) {
    app.unavailable.add(command.code);
    renderCommandList();
  }
  if ('rfIdx' in request) app.slots.update(request, reply);
  const field = app.catalogue.retvalField(command);
  if (field && field.kind === 'sw' && typeof reply.retval === 'number') {
    serviceSwText(reply.retval).then((text) => { if (text) app.log.note(entry, text); });
  }
}

function onProvider(message) {
  const operation = (app.catalogue.data.enums.providerOperation.find((o) => o.value === message.type) || {}).label;
  app.log.add({ kind: 'provider', title: `key-provider request ${message.ack}: ${operation || `type ${message.type}`}`, body: message, code: 'imp',
    notes: ['answer within 10 s: Raw message'] });
  // Prepare the answer: the page computes data with its key and answers retval 144 (90 00).
  $('raw-text').value = JSON.stringify({ imp: 0, ack: message.ack, retval: 144, data: '' }, null, 1);
  $('raw').open = true;
}

function onEvent(message) {
  const event = app.catalogue.data.events.find((e) => e.evt === message.evt);
  const notes = [];
  if (message.evt === 117 && Array.isArray(message.retval)) {
    notes.push(message.retval.map((c) => c.uid).join(', ') || 'no card');
    app.slots.cardsEvent(message.retval);
  }
  if (message.evt === 700) notes.push(`from ${message.host}`);
  app.log.add({ kind: 'event', title: event ? `evt ${event.evt} ${event.name}` : `evt ${message.evt}`, body: message, notes, code: message.evt });
}

app.connection.addEventListener('message', ({ detail }) => {
  if (detail.kind === 'reply') onReply(detail.request, detail.message);
  else if (detail.kind === 'provider') onProvider(detail.message);
  else if (detail.kind === 'event') onEvent(detail.message);
  else app.log.add({ kind: 'in', title: 'message', body: detail.message ?? detail.text, notes: ['not matched to a request'] });
});

app.connection.addEventListener('close', ({ detail }) => {
  app.loggedIn = false;
  app.slots.reset();
  app.swTexts.clear();
  setState('disconnected');
  if (app.leaving) {
    app.leaving = false;
    app.log.add({ kind: 'info', title: 'Disconnected.' });
    return;
  }
  const last = detail.unanswered[detail.unanswered.length - 1] || detail.lastSent;
  const title = last
    ? `Connection closed after ${'imp' in last ? `the key-provider answer ${last.ack}` : commandTitle(app.catalogue.byCode.get(last.code), last.code)}`
    : `Connection closed (${detail.code}${detail.reason ? ` ${detail.reason}` : ''})`;
  const why = last
    ? 'The service closes the connection, without a reply, when a required field is missing or of the wrong type, when ack is not a text, or when a message is not a JSON object. '
    : '';
  app.log.add({ kind: 'error', title, body: `${why}The reader slots and UDP channels of that connection are gone.` });
  if (app.credentials) scheduleReconnect();
});

function scheduleReconnect() {
  const delay = RECONNECT_DELAYS[Math.min(app.reconnectTry, RECONNECT_DELAYS.length - 1)];
  app.reconnectTry += 1;
  setState('reconnecting', `reconnecting in ${delay / 1000} s`);
  setTimeout(() => { if (app.credentials) login(app.credentials, { again: true }); }, delay);
}

async function login(credentials, { again = false } = {}) {
  setState('connecting', 'connecting…');
  try {
    await app.connection.open();
  } catch {
    setState('disconnected');
    app.log.add({ kind: 'error', title: `Cannot connect to ${app.connection.url}.` });
    if (again && app.credentials) scheduleReconnect();
    return;
  }
  const reply = await send({ code: 0, user: credentials.user, pass: credentials.pass });
  if (reply && reply.err === 0) {
    app.loggedIn = true;
    app.credentials = credentials;
    app.reconnectTry = 0;
    setState('logged-in', `logged in as ${credentials.user}`);
    if (again) app.log.add({ kind: 'info', title: 'Connected and logged in again.' });
  } else if (reply && !app.loggedIn) {
    app.credentials = null;
    setState('connected', 'login refused');
  }
}

// ---- forms ------------------------------------------------------------------------------------------

function initialFor(field) {
  if (field.name === 'rfIdx') return app.slots.current;
  if (field.secret) return undefined;
  return field.example;
}

function renderTabs() {
  const tabs = $('group-tabs');
  tabs.replaceChildren(...app.catalogue.groups.map((group) => {
    const tab = el('button', { type: 'button', role: 'tab', id: `tab-${group.id}`, 'aria-selected': String(group === app.group),
      tabindex: group === app.group ? '0' : '-1', title: group.desc, text: group.title });
    tab.addEventListener('click', () => selectGroup(group));
    return tab;
  }));
}

function renderCommandList() {
  const list = $('command-list');
  list.replaceChildren(...app.catalogue.commandsOf(app.group.id).map((command) => {
    const missing = app.unavailable.has(command.code);
    const button = el('button', { type: 'button', class: missing ? 'unavailable' : '', 'aria-current': String(command === app.command),
      title: missing ? 'This service answered 103: not available here' : command.summary },
    el('span', { class: 'code', text: String(command.code) }), ` ${command.title}`);
    button.addEventListener('click', () => selectCommand(command, { focus: true }));
    return el('li', {}, button);
  }));
}

function readerText(readers) {
  if (!readers) return '';
  const types = (readers.types || []).map((t) => `${t} ${app.catalogue.deviceTypeName(t)}`).join(', ');
  return [types && `Readers: ${types}.`, readers.note].filter(Boolean).join(' ');
}

function selectGroup(group, { command = null } = {}) {
  app.group = group;
  renderTabs();
  $('group-info').textContent = group.desc;
  selectCommand(command || app.catalogue.commandsOf(group.id)[0]);
}

function selectCommand(command, { focus = false } = {}) {
  if (command.group !== app.group.id) {
    selectGroup(app.catalogue.group(command.group), { command });
    return;
  }
  app.command = command;
  renderCommandList();
  const facts = [readerText(command.readers),
    command.stopsLoop && 'Stops the detect loop first.',
    command.keyProvider && `Replies later ${command.keyProvider} (key provider).`,
    ...(command.errors || []).map((e) => `err ${e.err}: ${e.when}.`),
    ...(command.notes || [])].filter(Boolean);
  $('command-head').replaceChildren(
    el('h2', {}, el('span', { class: 'code', text: String(command.code) }), ` ${command.name} `, el('span', { class: 'muted', text: command.title })),
    el('p', { class: 'summary', text: command.summary }),
    ...facts.map((f) => el('p', { class: 'fact', text: f })));
  const fields = $('command-fields');
  fields.replaceChildren();
  const all = app.catalogue.requestFields(command);
  if (all.length === 0) fields.append(el('p', { class: 'muted', text: 'No fields: ack and code only.' }));
  app.readForm = buildFields(fields, all, { catalogue: app.catalogue, initialFor });
  $('form-errors').replaceChildren();
  if (window.location.hash !== `#${command.code}`) history.replaceState(null, '', `#${command.code}`);
  if (focus) (fields.querySelector('input, select, textarea') || $('send-button')).focus();
}

function formRequest() {
  const { value, errors } = app.readForm();
  $('form-errors').replaceChildren(...errors.map((e) => el('li', { text: e })));
  return errors.length ? null : { code: app.command.code, ...value };
}

async function sendForm() {
  const request = formRequest();
  if (request) await send(request);
}

function findCommand(text) {
  const t = text.trim().toLowerCase();
  if (!t) return null;
  const code = Number.parseInt(t, 10);
  if (String(code) === t && app.catalogue.byCode.has(code)) return app.catalogue.byCode.get(code);
  return app.catalogue.commands.find((c) => `${c.code} ${c.name} ${c.title}`.toLowerCase().includes(t)) || null;
}

// ---- start ------------------------------------------------------------------------------------------

async function checkStatus() {
  try {
    const status = await (await fetch('/status', { cache: 'no-cache' })).json();
    $('service-version').textContent = `${status.version} · ${status.build}`;
    $('origin-warning').hidden = hasOriginAllowList(status);
  } catch {
    $('service-version').textContent = 'status not available';
  }
}

function wire() {
  $('login-user').value = localStorage.getItem(USER_KEY) || 'public';
  $('login').addEventListener('submit', (e) => {
    e.preventDefault();
    const credentials = { user: $('login-user').value, pass: $('login-pass').value };
    localStorage.setItem(USER_KEY, credentials.user);
    login(credentials);
  });
  $('logout-button').addEventListener('click', () => {
    app.credentials = null;
    app.leaving = true;
    app.connection.close();
  });
  $('command-form').addEventListener('submit', (e) => { e.preventDefault(); sendForm(); });
  $('command-form').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); sendForm(); }
  });
  $('reset-button').addEventListener('click', () => selectCommand(app.command, { focus: true }));
  $('to-raw-button').addEventListener('click', () => {
    const request = formRequest();
    if (!request) return;
    $('raw-text').value = JSON.stringify({ ack: app.connection.newAck(), ...request }, null, 1);
    $('raw').open = true;
    $('raw-text').focus();
  });
  const sendRaw = () => {
    let message;
    try {
      message = JSON.parse($('raw-text').value);
    } catch (e) {
      app.log.add({ kind: 'error', title: `Raw message: ${e.message}` });
      return;
    }
    if (message === null || typeof message !== 'object' || Array.isArray(message)) {
      app.log.add({ kind: 'error', title: 'Raw message: the service takes JSON objects only (anything else closes the connection).' });
      return;
    }
    send(message);
  };
  $('raw-send').addEventListener('click', sendRaw);
  $('raw-text').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); sendRaw(); }
  });
  $('group-tabs').addEventListener('keydown', (e) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!step) return;
    e.preventDefault();
    const groups = app.catalogue.groups;
    selectGroup(groups[(groups.indexOf(app.group) + step + groups.length) % groups.length]);
    $(`tab-${app.group.id}`).focus();
  });
  $('command-list').addEventListener('keydown', (e) => {
    const step = { ArrowDown: 1, ArrowUp: -1 }[e.key];
    const buttons = [...$('command-list').querySelectorAll('button')];
    const at = buttons.indexOf(document.activeElement);
    if (!step || at < 0) return;
    e.preventDefault();
    buttons[(at + step + buttons.length) % buttons.length].focus();
  });
  const search = $('command-search');
  $('command-names').replaceChildren(...app.catalogue.commands.map((c) => el('option', { value: `${c.code} ${c.name}` })));
  search.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      const command = findCommand(search.value);
      if (command) { search.value = ''; selectCommand(command, { focus: true }); }
    } else if (e.key === 'Escape') {
      search.value = '';
    }
  });
  document.addEventListener('keydown', (e) => {
    const typing = e.target.closest('input, textarea, select');
    if (e.key === '/' && !typing) { e.preventDefault(); search.focus(); }
  });
  window.addEventListener('hashchange', () => {
    const command = app.catalogue.byCode.get(Number(window.location.hash.slice(1)));
    if (command && command !== app.command) selectCommand(command);
  });
  $('hide-events').addEventListener('change', (e) => app.log.setHideEvents(e.target.checked));
  $('clear-log').addEventListener('click', () => app.log.clear());
  $('copy-log').addEventListener('click', (e) => app.log.copy(app.log.asText(), e.currentTarget));
}

async function start() {
  checkStatus();
  try {
    app.catalogue = await Catalogue.load();
  } catch (e) {
    $('load-error').textContent = `The command catalogue did not load: ${e.message}`;
    $('load-error').hidden = false;
    return;
  }
  app.slots = new Slots($('slot-list'), app.catalogue, (index) => {
    const input = $('command-fields').querySelector(':scope > .field [name="rfIdx"]');
    if (input) input.value = String(index);
  });
  wire();
  const fromHash = app.catalogue.byCode.get(Number(window.location.hash.slice(1)));
  selectGroup(fromHash ? app.catalogue.group(fromHash.group) : app.catalogue.groups[0], { command: fromHash });
  document.body.dataset.ready = 'true';
  $(app.loggedIn ? 'command-search' : 'login-pass').focus();
}

start();
