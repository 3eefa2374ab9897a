// Request forms built from catalogue fields. Each input knows how to read itself back into JSON, and
// refuses what the service would answer by closing the connection (a required field left out, a number
// that is not a whole number, JSON that does not parse).
import { el } from './dom.js';
import { parseInteger } from './values.js';

let uniqueId = 0;

function typeLabel(field) {
  let text = field.type;
  if (field.format) text += `·${field.format}`;
  if (field.bytes) text += ` ${field.bytes}B`;
  else if (field.maxBytes) text += ` ≤${field.maxBytes}B`;
  return text;
}

function hint(field) {
  const parts = [field.desc || ''];
  if (field.requiredWhen) parts.push(`Required for ${field.requiredWhen}.`);
  if ('default' in field) parts.push(`Default ${JSON.stringify(field.default)}.`);
  return parts.filter(Boolean).join(' ');
}

// One labelled row: name, type, the control, and the description under it.
function row(field, control, id) {
  const name = el('label', { for: id, class: field.required ? 'name required' : 'name' }, field.name);
  const type = el('span', { class: 'type', text: typeLabel(field) });
  return el('div', { class: 'field', 'data-field': field.name }, name, type, control, el('div', { class: 'hint', text: hint(field) }));
}

function numberInput(field, id, initial, options) {
  const values = options.catalogue.enumOf(field);
  if (values) {
    const select = el('select', { id, name: field.name });
    if (!field.required) select.append(el('option', { value: '', text: '(leave out)' }));
    for (const v of values) select.append(el('option', { value: String(v.value), text: v.label }));
    if (initial !== undefined) select.value = String(initial);
    return { control: select, read: () => readNumber(field, select.value) };
  }
  const input = el('input', { id, name: field.name, type: 'text', inputmode: 'numeric', autocomplete: 'off', spellcheck: 'false', class: 'number', placeholder: field.required ? 'decimal or 0x…' : '(leave out)' });
  // Bytes of an APDU and file identifiers read best in hex.
  if (initial !== undefined) input.value = field.radix === 16 && initial >= 0 ? `0x${initial.toString(16).toUpperCase().padStart(2, '0')}` : String(initial);
  return { control: input, read: () => readNumber(field, input.value) };
}

function readNumber(field, text) {
  if (String(text).trim() === '') {
    return field.required ? { errors: [`${field.name}: a number is required`] } : { absent: true };
  }
  const value = parseInteger(text);
  if (value === null) return { errors: [`${field.name}: "${text}" is not a whole number`] };
  if (field.type === 'unsigned' && value < 0) return { errors: [`${field.name}: must not be negative`] };
  return { value };
}

function booleanInput(field, id, initial) {
  if (field.required) {
    const box = el('input', { id, name: field.name, type: 'checkbox' });
    box.checked = initial === true;
    return { control: box, read: () => ({ value: box.checked }) };
  }
  const select = el('select', { id, name: field.name });
  for (const [value, text] of [['', '(leave out)'], ['true', 'true'], ['false', 'false']]) select.append(el('option', { value, text }));
  select.value = initial === undefined ? '' : String(initial);
  return { control: select, read: () => (select.value === '' ? { absent: true } : { value: select.value === 'true' }) };
}

function stringInput(field, id, initial) {
  const input = el('input', {
    id, name: field.name, type: field.secret ? 'password' : 'text', autocomplete: 'off',
    spellcheck: 'false', class: field.format === 'hex' || field.format === 'digits' ? 'mono' : '',
    placeholder: field.required ? '' : '(leave out when empty)',
  });
  if (initial !== undefined) input.value = String(initial);
  // An empty required string is still a string: send it.
  return { control: input, read: () => (input.value === '' && !field.required ? { absent: true } : { value: input.value }) };
}

function jsonInput(field, id, initial, options) {
  const area = el('textarea', { id, name: field.name, class: 'mono json', rows: '4', spellcheck: 'false' });
  const start = initial !== undefined ? initial : options.catalogue.exampleOf(field);
  area.value = JSON.stringify(start, null, 1);
  return {
    control: area,
    read: () => {
      if (area.value.trim() === '') return field.required ? { errors: [`${field.name}: JSON is required`] } : { absent: true };
      try {
        return { value: JSON.parse(area.value) };
      } catch (e) {
        return { errors: [`${field.name}: ${e.message}`] };
      }
    },
  };
}

function objectInput(field, id, initial, options) {
  const members = options.catalogue.objectFields(field);
  if (!members) return jsonInput(field, id, initial, options);
  const box = el('fieldset', { class: 'object', id });
  const legend = el('legend', {}, field.name + ' ');
  let include = null;
  if (!field.required) {
    include = el('input', { type: 'checkbox', 'aria-label': `include ${field.name}` });
    include.checked = initial !== undefined;
    legend.prepend(include);
    box.classList.toggle('left-out', !include.checked);
    include.addEventListener('change', () => box.classList.toggle('left-out', !include.checked));
  }
  box.append(legend);
  if (field.desc) box.append(el('div', { class: 'hint', text: field.desc }));
  const readers = buildFields(box, members, options, `${id}-`, initial || {});
  return {
    control: box,
    bare: true,
    read: () => {
      if (include && !include.checked) return { absent: true };
      const { value, errors } = readers();
      return errors.length ? { errors: errors.map((e) => `${field.name}.${e}`) } : { value };
    },
  };
}

function input(field, id, initial, options) {
  switch (field.type) {
    case 'unsigned':
    case 'integer':
      return numberInput(field, id, initial, options);
    case 'boolean':
      return booleanInput(field, id, initial);
    case 'string':
      return stringInput(field, id, initial);
    case 'object':
      return objectInput(field, id, initial, options);
    default:
      return jsonInput(field, id, initial, options);
  }
}

// An object whose members depend on a sibling field (the lock bits of a tag model) starts over with
// that variant's members whenever the sibling changes.
function followVariant(field, built, controls, options) {
  const shared = field.ref && options.catalogue.data.objects[field.ref];
  const sibling = shared && shared.variantBy && controls.get(shared.variantBy);
  if (!sibling || built.control.tagName !== 'TEXTAREA') return;
  sibling.addEventListener('change', () => {
    const names = shared.variants[sibling.value];
    if (names) built.control.value = JSON.stringify(Object.fromEntries(names.map((n) => [n, false])), null, 1);
  });
}

// Appends one row per field to the container; returns a reader giving {value, errors} of the whole set.
export function buildFields(container, fields, options, prefix = `f${++uniqueId}-`, initial = {}) {
  const readers = [];
  const controls = new Map();
  for (const field of fields) {
    const id = `${prefix}${field.name}`;
    const start = field.name in initial ? initial[field.name] : options.initialFor(field);
    const built = input(field, id, start, options);
    container.append(built.bare ? built.control : row(field, built.control, id));
    readers.push([field.name, built.read]);
    controls.set(field.name, built.control);
    followVariant(field, built, controls, options);
  }
  return () => {
    const value = {};
    const errors = [];
    for (const [name, read] of readers) {
      const result = read();
      if (result.errors) errors.push(...result.errors);
      else if (!result.absent) value[name] = result.value;
    }
    return { value, errors };
  };
}
