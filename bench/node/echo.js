// Reference echo server on the `ws` package: one thread, answering every frame with a text of
// the given size (the service's reply size), or echoing it when the size is 0.
'use strict';
const { WebSocketServer } = require('ws');

const [port, replyBytes = '0'] = process.argv.slice(2).map(Number);
if (!Number.isInteger(port) || !Number.isInteger(replyBytes) || port < 0 || replyBytes < 0) {
  console.error('usage: node echo.js PORT [REPLY_BYTES]');
  process.exit(2);
}
const reply = replyBytes > 0 ? 'x'.repeat(replyBytes) : null;

const server = new WebSocketServer({ host: '127.0.0.1', port, perMessageDeflate: false });
server.on('connection', (socket) => {
  socket.on('message', (data, isBinary) => socket.send(reply ?? data, { binary: reply ? false : isBinary }));
});
server.on('listening', () => console.log(`listening on 127.0.0.1:${server.address().port}`));
// Open connections would keep a graceful close waiting; a benchmark server just goes.
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
