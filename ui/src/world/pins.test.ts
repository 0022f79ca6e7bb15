// Pins carry the user's own label: the pin and its popup show it as text, never as markup.
import L from "leaflet";
import { afterEach, describe, expect, it } from "vitest";
import { PIN_DEFAULTS, pinElement, pinPopup } from "./pins";

const MARKUP = "<img src=x onerror=alert(1)>";

describe("custom pins", () => {
  afterEach(() => void document.body.replaceChildren());

  it("shows a markup label as text in the popup opened by leaflet, with the cell label", () => {
    const host = document.createElement("div");
    host.style.width = "400px";
    host.style.height = "300px";
    document.body.appendChild(host);
    const map = L.map(host, { crs: L.CRS.Simple }).setView([0, 0], 0);
    const pin = { id: "p1", posX: 3, posY: -4, label: MARKUP };
    L.marker([0, 0]).bindPopup(() => pinPopup(pin, "[3, -4]")).addTo(map).openPopup();
    const popup = host.querySelector('[data-testid="custom-pin-popup"]')!;
    expect(popup.textContent).toBe(`${MARKUP}[3, -4]`);
    expect(host.querySelector("img[src=x]")).toBeNull();
    map.remove();
  });

  it.each([
    [{ id: "a", posX: 0, posY: 0 }, PIN_DEFAULTS.color, PIN_DEFAULTS.icon],
    [{ id: "b", posX: 0, posY: 0, color: "#123456", icon: "<b>★</b>" }, "#123456", "<b>★</b>"],
  ])("draws the pin in its colour with its icon as text (%#)", (m, color, icon) => {
    const e = pinElement(m);
    expect(e.style.getPropertyValue("--pin-color")).toBe(color);
    expect(e.textContent).toBe(icon);
    expect(e.querySelector("b")).toBeNull();
  });

  it("leaves the label line out of a pin without a label", () => {
    const e = pinPopup({ id: "c", posX: 1, posY: 2 }, "[1, 2]");
    expect(e.querySelector("strong")).toBeNull();
    expect(e.textContent).toBe("[1, 2]");
  });
});
