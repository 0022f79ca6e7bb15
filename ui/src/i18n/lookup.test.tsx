import { render } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it } from "vitest";
import { createI18n, initialLocale, normalizeLocale, translate } from "./index";
import { RichText } from "./RichText";

const tables = {
  fr: { a: { n_zero: "aucun", n_one: "{{count}} objet", n_other: "{{count}} objets", m_one: "{{count}} un", m_many: "{{count}} de m", m_other: "{{count}} m", hi: "Salut <b>{{name}}</b><br></br>fin", only: "seulement fr" } },
  en: { a: { n_zero: "none", n_one: "{{count}} item", n_other: "{{count}} items", m_one: "{{count}} one", m_many: "{{count}} many", m_other: "{{count}} others", hi: "Hi <b>{{name}}</b><br></br>end" } },
};

describe("language choice", () => {
  const store = (v: string | null) => ({ getItem: () => v });
  it.each([
    [store("de"), ["fr-FR"], "de"],
    [store(null), ["pt-BR", "en-US"], "pt"],
    [store(null), ["ja"], "fr"],
    [store("it"), ["es-ES"], "es"],
  ] as const)("stored %s, system %j → %s", (s, sys, code) => expect(initialLocale(s, sys)).toBe(code));
  it("normalises tags", () => expect([normalizeLocale(" EN_gb "), normalizeLocale("zz"), normalizeLocale(5)]).toEqual(["en", undefined, undefined]));
});

describe("plurals", () => {
  it.each([
    ["fr", 0, "aucun"],
    ["fr", 1, "1 objet"],
    ["fr", 2, "2 objets"],
    ["fr", 1_000_000, "1000000 objets"],
    ["en", 0, "none"],
  ])("%s n for %i → %s", (lng, count, text) => expect(translate(createI18n(lng as "fr", tables), "a.n", { count })).toBe(text));
  it("uses _many where the table has it (French, 1,000,000)", () => {
    expect(translate(createI18n("fr", tables), "a.m", { count: 1_000_000 })).toBe("1000000 de m");
    expect(translate(createI18n("en", tables), "a.m", { count: 1_000_000 })).toBe("1000000 others");
  });
  it("falls back to French for a key the language lacks", () => expect(translate(createI18n("en", tables), "a.only")).toBe("seulement fr"));
});

describe("rich texts with hostile values", () => {
  it.each(["<b>x</b>", "{{count}}", "$t(a.only)", "<img src=x onerror=alert(1)>"])("shows %s literally", (value) => {
    const i18n = createI18n("fr", tables);
    const { container } = render(
      <I18nextProvider i18n={i18n}>
        <RichText k="a.hi" values={{ name: value, count: 3 }} />
      </I18nextProvider>,
    );
    const b = container.querySelector("b")!;
    expect(b.textContent).toBe(value);
    expect(b.children).toHaveLength(0);
    expect(container.querySelectorAll("br")).toHaveLength(1);
    expect(container.textContent).toBe(`Salut ${value}fin`);
    expect(translate(i18n, "a.hi", { name: value })).toBe(`Salut <b>${value}</b><br></br>fin`);
  });
});
