// The live log: requests, replies, events and key-provider requests, newest at the bottom.
import { copyText, el } from './dom.js';

const ARROWS = { out: '→', in: '←', event: '⚡', provider: '⚿', info: '•', error: '✕' };
const SHOWN_STRING = 240;

function clock(date) {
  return date.toTimeString().slice(0, 8) + '.' + String(date.getMilliseconds()).padStart(3, '0');
}

// Long strings (an ID-card photo) are cut on screen; copying gives the whole message.
function shown(message) {
  return JSON.stringify(message, (key, value) =>
    typeof value === 'string' && value.length > SHOWN_STRING ? `${value.slice(0, SHOWN_STRING)}… (${value.length} characters)` : value);
}

export class Log {
  constructor(list, { limit = 1000 } = {}) {
    this.list = list;
    this.limit = limit;
    this.entries = [];
    this.hideEvents = false;
  }

  // kind: a key of ARROWS; body: the message object (or a text); notes: short readings of it;
  // code: the command code or event number the entry is about.
  add({ kind, title, body = null, notes = [], auto = false, code = null }) {
    const text = body === null ? '' : typeof body === 'string' ? body : JSON.stringify(body);
    const last = this.entries[this.entries.length - 1];
    // A detect loop without fixIdle reports the same card over and over: count repeats in one row.
    if (kind === 'event' && last && last.kind === 'event' && last.text === text) {
      last.count += 1;
      last.time = new Date();
      last.node.querySelector('time').textContent = clock(last.time);
      last.node.querySelector('.count').textContent = `×${last.count}`;
      return last;
    }
    const entry = { kind, title, text, auto, code, notes: [...notes], time: new Date(), count: 1 };
    entry.node = this.render(entry, body);
    this.entries.push(entry);
    const follow = this.atBottom();
    this.list.append(entry.node);
    while (this.entries.length > this.limit) this.entries.shift().node.remove();
    if (follow) entry.node.scrollIntoView({ block: 'end' });
    return entry;
  }

  render(entry, body) {
    const classes = [`entry`, `kind-${entry.kind}`];
    if (entry.auto) classes.push('auto');
    const copy = el('button', { type: 'button', class: 'copy', title: 'Copy this message', text: 'copy' });
    copy.addEventListener('click', () => this.copy(entry.text || entry.title, copy));
    const err = body && typeof body === 'object' && typeof body.err === 'number' ? String(body.err) : null;
    const node = el('li', { class: classes.join(' '), 'data-code': entry.code === null ? null : String(entry.code), 'data-err': err },
      el('div', { class: 'head' },
        el('time', { text: clock(entry.time) }),
        el('span', { class: 'arrow', 'aria-hidden': 'true', text: ARROWS[entry.kind] }),
        el('span', { class: 'title', text: entry.title }),
        el('span', { class: 'count' }),
        el('span', { class: 'notes', text: entry.notes.join(' · ') }),
        copy));
    if (body !== null) node.append(el('pre', { class: 'body', text: typeof body === 'string' ? body : shown(body) }));
    node.hidden = this.hideEvents && entry.kind === 'event';
    return node;
  }

  note(entry, text) {
    entry.notes.push(text);
    entry.node.querySelector('.notes').textContent = entry.notes.join(' · ');
  }

  atBottom() {
    const box = this.list.parentElement;
    return box.scrollHeight - box.scrollTop - box.clientHeight < 40;
  }

  setHideEvents(hide) {
    this.hideEvents = hide;
    for (const e of this.entries) e.node.hidden = hide && e.kind === 'event';
  }

  clear() {
    for (const e of this.entries) e.node.remove();
    this.entries = [];
  }

  asText(entries = this.entries) {
    return entries.map((e) => {
      const head = `${clock(e.time)} ${ARROWS[e.kind]} ${e.title}${e.count > 1 ? ` ×${e.count}` : ''}${e.notes.length ? ` (${e.notes.join('; ')})` : ''}`;
      return e.text ? `${head}\n${e.text}` : head;
    }).join('\n');
  }

  async copy(text, button) {
    const label = button.textContent;
    try {
      await copyText(text);
      button.textContent = 'copied';
    } catch (e) {
      button.textContent = 'copy failed';
    }
    setTimeout(() => { button.textContent = label; }, 1200);
  }
}
