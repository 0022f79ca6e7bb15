// Renders a text with markup: tags become elements, values are inserted as text nodes.
import { Fragment, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { template, type TextValues } from "./index";
import { parseRich, type RichNode } from "./rich";

export type TagRenderer = (children: ReactNode, key: number) => ReactNode;

const DEFAULT_TAGS: Record<string, TagRenderer> = {
  b: (c, k) => <b key={k}>{c}</b>,
  strong: (c, k) => <strong key={k}>{c}</strong>,
  i: (c, k) => <i key={k}>{c}</i>,
  kbd: (c, k) => (
    <kbd key={k} className="kbd">
      {c}
    </kbd>
  ),
  br: (_c, k) => <br key={k} />,
};

function lines(text: string, key: string): ReactNode[] {
  return text.split("\n").flatMap((part, i) => (i === 0 ? [part] : [<br key={`${key}-${i}`} />, part]));
}

function formatValue(value: unknown): string {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : String(value);
}

export function renderRich(nodes: RichNode[], values: TextValues, tags: Record<string, TagRenderer>, prefix = "r"): ReactNode[] {
  return nodes.map((node, i) => {
    const key = `${prefix}${i}`;
    if (node.kind === "text") return <Fragment key={key}>{lines(node.text, key)}</Fragment>;
    if (node.kind === "value") return <Fragment key={key}>{formatValue(values[node.name])}</Fragment>;
    const children = renderRich(node.children, values, tags, `${key}-`);
    const render = tags[node.name];
    // An unknown tag keeps its content and loses the element.
    return render ? render(children, i) : <Fragment key={key}>{children}</Fragment>;
  });
}

export interface RichTextProps {
  k: string;
  values?: TextValues;
  /** Screen-specific tags (`link`, `k`, `hl`, …) on top of b, strong, i, kbd and br. */
  tags?: Record<string, TagRenderer>;
}

export function RichText({ k, values = {}, tags = {} }: RichTextProps) {
  const { i18n } = useTranslation();
  const raw = template(i18n, k, typeof values.count === "number" ? values.count : undefined);
  return <>{renderRich(parseRich(raw), values, { ...DEFAULT_TAGS, ...tags })}</>;
}
