// The rooms of a level drawn from their map pictures, and the level's tone: the mean colour of
// the shown rooms' pictures × 0.8. The pictures come from another origin that may send no CORS
// headers: a picture is drawn as loaded (no crossOrigin, so it always loads), and its colour is
// read from a second copy asked with crossOrigin "anonymous", which may fail to load or to read;
// a room without a colour takes the other rooms' tone.

import { GAME_DATABASE_BASE } from "../config";
import { browserFrames, type FrameSource } from "./slices";

export type Rgb = readonly [number, number, number];
export const TONE_FALLBACK: Rgb = [0x1c, 0x1c, 0x1f];
export const TONE_FACTOR = 0.8;
/** Side of the copy a picture's colour is read from. */
const SAMPLE_SIDE = 16;

/** Mean colour of RGBA pixels, transparent ones left out; null without an opaque pixel. */
export function meanColour(data: ArrayLike<number>): Rgb | null {
  let r = 0, g = 0, b = 0, n = 0;
  for (let i = 0; i + 3 < data.length; i += 4) {
    if (data[i + 3]! === 0) continue;
    r += data[i]!;
    g += data[i + 1]!;
    b += data[i + 2]!;
    n++;
  }
  return n ? [r / n, g / n, b / n] : null;
}

/** The level's tone from its rooms' colours (unknown ones left out); the fallback without any. */
export function levelTone(colours: readonly (Rgb | null)[]): Rgb {
  const known = colours.filter((c): c is Rgb => c !== null);
  if (!known.length) return TONE_FALLBACK;
  const mean = (k: 0 | 1 | 2) => (known.reduce((s, c) => s + c[k], 0) / known.length) * TONE_FACTOR;
  return [mean(0), mean(1), mean(2)];
}

/** Each room's own colour, or the other rooms' tone when its colour could not be read. */
export const roomColours = (colours: readonly (Rgb | null)[]): Rgb[] => {
  const tone = levelTone(colours);
  return colours.map((c) => c ?? tone);
};

export const css = (c: Rgb, brightness = 1, alpha = 1): string =>
  `rgba(${Math.round(c[0] * brightness)}, ${Math.round(c[1] * brightness)}, ${Math.round(c[2] * brightness)}, ${alpha})`;

export interface PictureLoader {
  /** A loaded picture, or null when it cannot be had. */
  picture(url: string, crossOrigin: boolean): Promise<HTMLImageElement | null>;
  /** The mean colour of a picture; throws when its pixels cannot be read. */
  read(picture: HTMLImageElement): Rgb | null;
}

export const browserPictures: PictureLoader = {
  picture: (url, crossOrigin) =>
    new Promise((resolve) => {
      const img = new Image();
      if (crossOrigin) img.crossOrigin = "anonymous";
      img.decoding = "async";
      img.onload = () => resolve(img);
      img.onerror = () => resolve(null);
      img.src = url;
    }),
  read(picture) {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = SAMPLE_SIDE;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(picture, 0, 0, SAMPLE_SIDE, SAMPLE_SIDE);
    return meanColour(ctx.getImageData(0, 0, SAMPLE_SIDE, SAMPLE_SIDE).data);
  },
};

export interface Room {
  picture: HTMLImageElement | null;
  colour: Rgb | null;
}

/** Rooms kept per picture address for the session (a level is entered again without reloading). */
const rooms = new Map<string, Promise<Room>>();

/** Preparing a room (reading its colour) costs a frame's time: rooms are prepared at most this long per frame. */
export const ROOM_SLICE_MS = 8;
export type Preparer = <T>(work: () => T) => Promise<T>;
/** Runs queued work over animation frames, at most `budgetMs` per frame (at least one piece each). */
export function slicedPreparer(frames: FrameSource = browserFrames, budgetMs = ROOM_SLICE_MS): Preparer {
  const queue: (() => void)[] = [];
  let handle: unknown = null;
  const slice = () => {
    handle = null;
    const start = frames.now();
    do queue.shift()!();
    while (queue.length && frames.now() - start < budgetMs);
    if (queue.length) handle = frames.frame(slice);
  };
  return <T>(work: () => T) =>
    new Promise<T>((resolve, reject) => {
      queue.push(() => {
        try {
          resolve(work());
        } catch (err) {
          reject(err);
        }
      });
      handle ??= frames.frame(slice);
    });
}
const preparePictures = slicedPreparer();

/** One room: its picture to draw and, separately, its colour (null when unreadable). */
export function loadRoom(url: string, loader: PictureLoader = browserPictures, prepare: Preparer = preparePictures): Promise<Room> {
  const kept = rooms.get(url);
  if (kept) return kept;
  const job = (async () => {
    const [picture, copy] = await Promise.all([loader.picture(url, false), loader.picture(url, true)]);
    let colour: Rgb | null = null;
    if (copy) {
      try {
        colour = await prepare(() => loader.read(copy));
      } catch {
        // a tainted copy: the room takes the other rooms' tone
        colour = null;
      }
    }
    return { picture, colour };
  })();
  rooms.set(url, job);
  return job;
}

export const forgetRooms = (): void => rooms.clear();

/** A map's picture on the public game-database service. */
export const mapPictureUrl = (mapId: number | string): string => `${GAME_DATABASE_BASE}/img/maps/1/${mapId}.jpg`;
