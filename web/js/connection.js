// The WebSocket to the service that served this page, with replies matched to requests by ack.

export function serviceUrl(location) {
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  return `${scheme}://${location.host}/`;
}

// Events: 'open'; 'message' with detail {message, text, kind, request}, where kind is 'reply', 'event',
// 'provider' (a key-provider request) or 'other'; 'close' with detail {code, reason, unanswered, lastSent},
// lastSent being the message sent last when it went out less than two seconds before the close.
export class Connection extends EventTarget {
  constructor(url) {
    super();
    this.url = url;
    this.socket = null;
    this.opening = null;
    this.lastSent = null;
    this.pending = new Map();
    this.nextAck = 1;
  }

  get isOpen() {
    return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
  }

  open() {
    if (this.socket) return this.opening;
    this.opening = new Promise((resolve, reject) => {
      const socket = new WebSocket(this.url);
      this.socket = socket;
      socket.addEventListener('open', () => {
        this.dispatchEvent(new Event('open'));
        resolve();
      });
      socket.addEventListener('message', (e) => this.receive(e.data));
      socket.addEventListener('close', (e) => {
        const wasOpen = this.socket === socket;
        this.socket = null;
        const unanswered = [...this.pending.values()].map((p) => p.request);
        const lastSent = this.lastSent && performance.now() - this.lastSent.at < 2000 ? this.lastSent.message : null;
        for (const p of this.pending.values()) p.reject(new Error('connection closed'));
        this.pending.clear();
        reject(new Error(`cannot connect to ${this.url}`));
        if (wasOpen) this.dispatchEvent(new CustomEvent('close', { detail: { code: e.code, reason: e.reason, unanswered, lastSent } }));
      });
    });
    return this.opening;
  }

  close() {
    if (this.socket) this.socket.close(1000);
  }

  newAck() {
    return String(this.nextAck++);
  }

  // Sends a message as it is; a string ack registers it for its reply, which the promise resolves to.
  // Key-provider answers (imp) get no reply.
  send(message) {
    if (!this.isOpen) return Promise.reject(new Error('not connected'));
    const text = JSON.stringify(message);
    const expectsReply = typeof message.ack === 'string' && !('imp' in message);
    const reply = expectsReply
      ? new Promise((resolve, reject) => this.pending.set(message.ack, { request: message, resolve, reject }))
      : Promise.resolve(null);
    this.socket.send(text);
    this.lastSent = { message, at: performance.now() };
    return reply;
  }

  receive(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      this.emit({ message: null, text, kind: 'other', request: null });
      return;
    }
    if (message && typeof message === 'object' && 'imp' in message) {
      this.emit({ message, text, kind: 'provider', request: null });
      return;
    }
    const waiting = message && typeof message.ack === 'string' ? this.pending.get(message.ack) : undefined;
    if (waiting) {
      this.pending.delete(message.ack);
      this.emit({ message, text, kind: 'reply', request: waiting.request });
      waiting.resolve(message);
      return;
    }
    this.emit({ message, text, kind: message && 'evt' in message ? 'event' : 'other', request: null });
  }

  emit(detail) {
    this.dispatchEvent(new CustomEvent('message', { detail }));
  }
}
