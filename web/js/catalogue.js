// The command catalogue (commands.json) and the questions the views ask of it.

export class Catalogue {
  constructor(data) {
    this.data = data;
    this.groups = data.groups;
    this.commands = data.commands;
    this.byCode = new Map(data.commands.map((c) => [c.code, c]));
    this.kinds = new Map(data.retvalKinds.map((k) => [k.id, k]));
    this.errors = new Map(data.errors.map((e) => [e.err, e]));
  }

  static async load(url = 'commands.json') {
    const response = await fetch(url, { cache: 'no-cache' });
    if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
    return new Catalogue(await response.json());
  }

  group(id) {
    return this.groups.find((g) => g.id === id);
  }

  groupOfCode(code) {
    return this.groups.find((g) => g.codes.some(([a, b]) => code >= a && code <= b));
  }

  commandsOf(groupId) {
    return this.commands.filter((c) => c.group === groupId);
  }

  // The fields a request of this command carries: the group's common ones first.
  requestFields(command) {
    return [...(this.group(command.group).common || []), ...command.request];
  }

  readers(command) {
    return command.readers || this.group(command.group).readers || null;
  }

  enumOf(field) {
    if (field.enum) return field.enum;
    if (!field.enumRef) return null;
    const values = this.data.enums[field.enumRef];
    return typeof values === 'string' ? this.data[values] : values;
  }

  // Member fields of an object field, from the field itself or the shared object it names.
  objectFields(field) {
    if (field.fields) return field.fields;
    const shared = field.ref && this.data.objects[field.ref];
    return shared && shared.fields ? shared.fields : null;
  }

  // A value to start a free-form JSON field with.
  exampleOf(field) {
    if ('example' in field) return field.example;
    const shared = field.ref && this.data.objects[field.ref];
    if (shared && shared.variants) {
      const [first] = Object.values(shared.variants);
      return Object.fromEntries(first.map((name) => [name, false]));
    }
    const members = this.objectFields(field);
    if (members) {
      return Object.fromEntries(members.filter((f) => f.required).map((f) => [f.name, this.exampleOf(f)]));
    }
    return { unsigned: 0, integer: 0, boolean: false, string: '', array: [], object: {} }[field.type] ?? null;
  }

  retvalField(command) {
    return command ? command.reply.find((f) => f.name === 'retval') : undefined;
  }

  retvalKind(command) {
    const field = this.retvalField(command);
    return field && field.kind ? this.kinds.get(field.kind) : null;
  }

  deviceTypeName(value) {
    const type = this.data.deviceTypes.find((t) => t.value === value);
    return type ? type.label.replace(/^\d+: /, '') : `type ${value}`;
  }

  errorText(err) {
    const entry = this.errors.get(err) || this.errors.get(null);
    return entry.en;
  }
}
