// The console's pure helpers against the real catalogue: number input, status words, retval meanings and
// the origin allow-list check.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';
import { hasOriginAllowList, parseInteger, retvalMeaning, swEnglish, swHex } from '../../web/js/values.js';

const catalogue = JSON.parse(readFileSync(new URL('../../web/commands.json', import.meta.url)));
const kind = (id) => catalogue.retvalKinds.find((k) => k.id === id);

test('number fields take decimal and 0x hex, and refuse anything that is not a whole number', () => {
  const cases = [['144', 144], [' 0x826A ', 33386], ['0X1f', 31], ['-1', -1], ['-0x10', -16], ['1_000', 1000],
    ['', null], ['1.0', null], ['1e3', null], ['0x', null], ['12ab', null], ['9007199254740993', null]];
  for (const [text, value] of cases) assert.equal(parseInteger(text), value, text);
});

test('a status word number is SW1 + 256 * SW2', () => {
  assert.equal(swHex(144), '90 00');
  assert.equal(swHex(34410), '6A 86');
  assert.equal(swHex(65535), 'FF FF');
  assert.equal(swHex(256), '00 01');
});

test('status-word English follows the rule order of the service text', () => {
  const words = catalogue.statusWords;
  const cases = [[144, 'Normal: executed successfully'], [50019, 'Warning: authentication failed, 3 tries left'],
    [99, 'Warning: authentication failed'], [4204, 'Error: wrong Le, the available length is 0x10'],
    [8289, 'Normal: more data, send GET RESPONSE'], [4660, 'Exception: unknown status word'],
    [0, 'Exception: unknown error'], [256, 'Error: card permanently locked']];
  for (const [sw, text] of cases) assert.equal(swEnglish(sw, words), text, String(sw));
});

test('every status-word entry of the catalogue is two hex bytes with both texts', () => {
  for (const entry of catalogue.statusWords.table) {
    assert.match(entry.sw, /^[0-9A-F]{2} [0-9A-F]{2}$/);
    assert.ok(entry.msg && entry.en, entry.sw);
  }
});

test('retval meanings cover exact values, ranges and open ends', () => {
  assert.equal(retvalMeaning(kind('mifareBytes'), 32), 'bytes read or written, 16 per block');
  assert.equal(retvalMeaning(kind('mifareBytes'), -5), 'authentication failed (wrong key or key type)');
  assert.equal(retvalMeaning(kind('mifareBytes'), -8), null);
  assert.equal(retvalMeaning(kind('trailerWrite'), -6), 'as the Mifare Classic result');
  assert.match(retvalMeaning(kind('iso15693'), 253), /cannot do ISO 15693/);
  assert.match(retvalMeaning(kind('iso15693'), 0xA3), /custom code/);
  assert.equal(retvalMeaning(kind('openResult'), -1), 'the device type is in use by another reader slot (this or another connection)');
  assert.equal(retvalMeaning(kind('bool'), 1), null);
});

test('the origin warning goes away only for a non-empty allow-list', () => {
  const cases = [[{ version: 'x' }, false], [{ allowOrigins: [] }, false], [{ allowOrigins: [''] }, false],
    [{ allowOrigins: '' }, false], [{ allowOrigins: ['https://desk.example'] }, true],
    [{ allowedOrigins: 'https://a.example, https://b.example' }, true], [null, false]];
  for (const [status, expected] of cases) assert.equal(hasOriginAllowList(status), expected, JSON.stringify(status));
});
