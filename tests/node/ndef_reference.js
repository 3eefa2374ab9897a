// Independent NDEF encoder/decoder for the codec tests, built on the npm "ndef" package.
//   node ndef_reference.js encode '<records JSON>'  -> hex of the NDEF message
//   node ndef_reference.js decode <hex>             -> records JSON
// Records: {"kind":"uri","uri":...} | {"kind":"text","lang":...,"text":...,"utf16":bool}
//        | {"kind":"sp","records":[...]}
// The package writes UTF-8 Text records only, so UTF-16 text is framed here with Node's own codec.
'use strict';
const ndef = require('ndef');

const UTF16_BIT = 0x80;

function textPayload(rec) {
  if (!rec.utf16) return ndef.textRecord(rec.text, rec.lang).payload;
  const body = Buffer.from(rec.text, 'utf16le').swap16();  // big-endian, no byte-order mark
  return [UTF16_BIT | rec.lang.length, ...Buffer.from(rec.lang, 'ascii'), ...body];
}

function toNdef(rec) {
  switch (rec.kind) {
    case 'uri': return ndef.uriRecord(rec.uri);
    case 'text': return ndef.record(ndef.TNF_WELL_KNOWN, ndef.RTD_TEXT, [], textPayload(rec));
    case 'sp': return ndef.smartPoster(rec.records.map(toNdef));
    default: throw new Error('unknown kind ' + rec.kind);
  }
}

function utf16Text(bytes) {
  let buf = Buffer.from(bytes);
  let littleEndian = false;
  if (buf.length >= 2 && buf[0] === 0xFF && buf[1] === 0xFE) { littleEndian = true; buf = buf.subarray(2); }
  else if (buf.length >= 2 && buf[0] === 0xFE && buf[1] === 0xFF) { buf = buf.subarray(2); }
  const copy = Buffer.from(buf);
  return (littleEndian ? copy : copy.swap16()).toString('utf16le');
}

function fromNdef(rec) {
  if (rec.tnf !== ndef.TNF_WELL_KNOWN) throw new Error('unexpected tnf ' + rec.tnf);
  switch (rec.type) {
    case ndef.RTD_URI: return {kind: 'uri', uri: rec.value};
    case ndef.RTD_TEXT: {
      const status = rec.payload[0];
      const langLength = status & 0x3F;
      const utf16 = (status & UTF16_BIT) !== 0;
      const lang = Buffer.from(rec.payload.slice(1, 1 + langLength)).toString('ascii');
      const body = rec.payload.slice(1 + langLength);
      return {kind: 'text', lang, text: utf16 ? utf16Text(body) : Buffer.from(body).toString('utf8'), utf16};
    }
    case ndef.RTD_SMART_POSTER: return {kind: 'sp', records: ndef.decodeMessage(rec.payload).map(fromNdef)};
    default: throw new Error('unexpected type ' + rec.type);
  }
}

const [mode, arg] = process.argv.slice(2);
if (mode === 'encode') {
  const bytes = ndef.encodeMessage(JSON.parse(arg).map(toNdef));
  process.stdout.write(Buffer.from(bytes).toString('hex').toUpperCase());
} else if (mode === 'decode') {
  process.stdout.write(JSON.stringify(ndef.decodeMessage(Buffer.from(arg, 'hex')).map(fromNdef)));
} else {
  process.stderr.write('usage: ndef_reference.js encode JSON | decode HEX\n');
  process.exit(2);
}
