// Pure helpers shared by the console's views: number input, status words and retval meanings.

// Reads a decimal or 0x-prefixed hexadecimal integer as typed into a number field.
// Returns null for anything that is not a whole number, so that nothing malformed reaches the service.
export function parseInteger(text) {
  const t = String(text).trim().replace(/_/g, '');
  let value;
  if (/^[-+]?0x[0-9a-f]+$/i.test(t)) {
    const negative = t.startsWith('-');
    value = Number.parseInt(t.replace(/^[-+]/, ''), 16) * (negative ? -1 : 1);
  } else if (/^[-+]?\d+$/.test(t)) {
    value = Number.parseInt(t, 10);
  } else {
    return null;
  }
  return Number.isSafeInteger(value) ? value : null;
}

export function hexByte(n) {
  return n.toString(16).toUpperCase().padStart(2, '0');
}

// A status word travels as SW1 + 256 * SW2 (90 00 is 144).
export function swBytes(number) {
  return [number & 0xff, (number >> 8) & 0xff];
}

export function swHex(number) {
  return swBytes(number).map(hexByte).join(' ');
}

// The English reading of a status word, following the same rule order as the service's own text.
export function swEnglish(number, statusWords) {
  const [sw1, sw2] = swBytes(number);
  const rule = (pattern) => statusWords.rules.find((r) => r.sw === pattern);
  if (sw1 === 0x63 && (sw2 & 0xf0) === 0xc0) {
    return rule('63 Cx').en.replace('x', String(sw2 & 0x0f));
  }
  if (sw1 === 0x6c) {
    return rule('6C xx').en.replace('xx', `0x${hexByte(sw2)}`);
  }
  const hex = `${hexByte(sw1)} ${hexByte(sw2)}`;
  const entry = statusWords.table.find((e) => e.sw === hex);
  if (entry) return entry.en;
  if (sw1 === 0x61) return rule('61 xx').en;
  return rule('other').en;
}

// Finds the row of a retval kind's value table that covers a number. Rows read "5", "15 (0F)",
// "0 or more", "-1 .. -7" or "160..223 (A0..DF)".
export function retvalMeaning(kind, value) {
  if (!kind || !kind.values || typeof value !== 'number') return null;
  for (const row of kind.values) {
    const text = row.value.replace(/\(.*\)/, '').trim();
    const range = text.match(/^(-?\d+)\s*\.\.\s*(-?\d+)$/);
    if (range) {
      const [low, high] = [Number(range[1]), Number(range[2])].sort((x, y) => x - y);
      if (value >= low && value <= high) return row.desc;
    }
    const atLeast = text.match(/^(-?\d+) or more$/);
    if (atLeast && value >= Number(atLeast[1])) return row.desc;
    if (/^-?\d+$/.test(text) && Number(text) === value) return row.desc;
  }
  return null;
}

// True when /status names a non-empty list of allowed page origins, whatever the field is called.
export function hasOriginAllowList(status) {
  if (!status || typeof status !== 'object') return false;
  return Object.entries(status).some(([key, value]) => {
    if (!/origin/i.test(key)) return false;
    if (Array.isArray(value)) return value.some((v) => String(v).trim() !== '');
    return typeof value === 'string' && value.split(/[\s,;]+/).some((v) => v !== '');
  });
}
