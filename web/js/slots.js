// The six reader slots of the connection, as far as the replies seen so far tell.
import { el } from './dom.js';

export const SLOT_COUNT = 6;

function emptySlot() {
  return { devType: null, port: '', open: false, opening: false, loop: 'off', pauseAfterReport: false, cards: null };
}

// Commands that stop the detect loop before they run.
const STOPS_LOOP = new Set([102, 105, 106, 112, 116, 117]);

export class Slots {
  constructor(list, catalogue, onSelect) {
    this.list = list;
    this.catalogue = catalogue;
    this.onSelect = onSelect;
    this.current = 0;
    this.reset();
  }

  reset() {
    this.slots = Array.from({ length: SLOT_COUNT }, emptySlot);
    this.render();
  }

  select(index) {
    this.current = index;
    this.render();
    this.onSelect(index);
  }

  // Learns from one reply to a request that named rfIdx.
  update(request, reply) {
    const index = request.rfIdx;
    if (!Number.isInteger(index) || index < 0 || index >= SLOT_COUNT || typeof reply.err !== 'number') return;
    const slot = this.slots[index];
    const code = request.code;
    if (reply.err === 102) {
      this.slots[index] = emptySlot();
    } else if (reply.err === 106) {
      slot.open = false;
      slot.loop = 'off';
    } else if (reply.err === 0 && code >= 100 && code <= 198) {
      if (STOPS_LOOP.has(code)) slot.loop = 'off';
      switch (code) {
        case 100: this.slots[index] = { ...emptySlot(), devType: request.devType & 0xff }; break;
        case 101: slot.devType = reply.retval; break;
        case 102: slot.devType = request.devType & 0xff; slot.open = false; break;
        case 103: if (reply.retval === true) slot.port = request.addr; break;
        case 105: slot.open = reply.retval === 1; slot.openResult = reply.retval; break;
        case 106: slot.open = false; break;
        case 117:
          // Event mode replies at once; reply mode replies when the loop ends, with its cards.
          slot.loop = request.evt ? 'running' : 'off';
          slot.pauseAfterReport = request.evt && request.pause === true;
          if (!request.evt) slot.cards = reply.retval;
          break;
        case 119: slot.loop = 'off'; break;
        case 120: if (slot.loop === 'paused') slot.loop = 'running'; break;
        default: break;
      }
    }
    this.render();
  }

  // A reply-mode detect request is answered only when its loop ends.
  sent(request) {
    const slot = this.slots[request.rfIdx];
    if (request.code === 117 && request.evt === false && slot && slot.open) {
      slot.loop = 'waiting';
      this.render();
    }
  }

  // Events do not name their slot; they are shown on the slot only when one loop runs.
  cardsEvent(cards) {
    const running = this.slots.filter((s) => s.loop === 'running');
    if (running.length !== 1) return;
    const [slot] = running;
    // A loop without fixIdle repeats the same report many times a second.
    if (!slot.pauseAfterReport && JSON.stringify(slot.cards) === JSON.stringify(cards)) return;
    slot.cards = cards;
    if (slot.pauseAfterReport) slot.loop = 'paused';
    this.render();
  }

  describe(slot) {
    if (slot.devType === null) return { state: 'empty', text: '' };
    const parts = [this.catalogue.deviceTypeName(slot.devType)];
    if (slot.port) parts.push(slot.port);
    let state = slot.open ? 'open' : 'closed';
    if (!slot.open && slot.openResult === -1) parts.push('in use elsewhere');
    if (slot.loop !== 'off') state = slot.loop === 'waiting' ? 'waiting for a card' : `detecting${slot.loop === 'paused' ? ' (paused)' : ''}`;
    return { state, text: parts.join(' · ') };
  }

  render() {
    this.list.replaceChildren(...this.slots.map((slot, index) => {
      const { state, text } = this.describe(slot);
      const cards = slot.cards ? slot.cards.map((c) => c.uid).join(', ') || 'no card' : '';
      const button = el('button', {
        type: 'button', class: `slot state-${state.split(' ')[0]}`, 'aria-pressed': String(index === this.current),
        title: 'Use this slot (rfIdx) in the forms',
      },
      el('span', { class: 'index', text: String(index) }),
      el('span', { class: 'what', text }),
      el('span', { class: 'state', text: state }),
      el('span', { class: 'cards', text: cards }));
      button.addEventListener('click', () => this.select(index));
      return el('li', {}, button);
    }));
  }
}
