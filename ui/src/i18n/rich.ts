// Texts with markup: the template's tags are parsed first, then values go in as plain text, so a
// value can never add a tag or a placeholder.

export type RichNode = { kind: "text"; text: string } | { kind: "tag"; name: string; children: RichNode[] } | { kind: "value"; name: string };

const TOKEN = /<(\/?)([a-zA-Z][\w-]*)\s*(\/?)>|\{\{\s*([\w.-]+)\s*\}\}/g;

/** Parses a template: paired tags (and "<br>", "<br/>", "<br></br>"), "{{name}}" placeholders, text. */
export function parseRich(template: string): RichNode[] {
  const root: RichNode[] = [];
  const stack: { name: string; children: RichNode[] }[] = [{ name: "", children: root }];
  let last = 0;
  const top = () => stack[stack.length - 1]!;
  const text = (s: string) => {
    if (s) top().children.push({ kind: "text", text: s });
  };
  for (const m of template.matchAll(TOKEN)) {
    text(template.slice(last, m.index));
    last = m.index! + m[0].length;
    const [, closing, name, selfClosing, placeholder] = m;
    if (placeholder !== undefined) {
      top().children.push({ kind: "value", name: placeholder });
    } else if (name!.toLowerCase() === "br") {
      if (!closing) top().children.push({ kind: "tag", name: "br", children: [] });
    } else if (selfClosing) {
      top().children.push({ kind: "tag", name: name!, children: [] });
    } else if (!closing) {
      const node = { kind: "tag" as const, name: name!, children: [] as RichNode[] };
      top().children.push(node);
      stack.push(node);
    } else if (stack.length > 1 && top().name === name) {
      stack.pop();
    } else {
      text(m[0]); // a stray closing tag stays visible as text
    }
  }
  text(template.slice(last));
  return root;
}

/** The tags and their nesting of a template, as text ("b(i)", "link") — compared across languages. */
export function tagShape(template: string): string {
  const walk = (nodes: RichNode[]): string =>
    nodes
      .filter((n): n is Extract<RichNode, { kind: "tag" }> => n.kind === "tag")
      .map((n) => (n.children.some((c) => c.kind === "tag") ? `${n.name}(${walk(n.children)})` : n.name))
      .join(",");
  return walk(parseRich(template));
}

/** The placeholder names of a template, sorted and without repeats. */
export function placeholders(template: string): string[] {
  const names = new Set<string>();
  for (const m of template.matchAll(/\{\{\s*([\w.-]+)\s*\}\}/g)) names.add(m[1]!);
  return [...names].sort();
}
