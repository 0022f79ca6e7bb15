// The small picture of a door's target in the sequence builder: the cells behind the door, the
// route's steps among them and the path joining them, fitted in a canvas of the tooltip.
// (200 × 150: the size the tooltip gives its preview)
import { useEffect, useRef } from "react";
import { LEG_STYLES } from "./layerRules";

const WIDTH = 200;
const HEIGHT = 150;

export function TracePreview({ cells, trace }: { cells: readonly [number, number][]; trace: readonly [number, number][] }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const ctx = ref.current?.getContext("2d");
    if (!ctx || !cells.length) return;
    const xs = cells.map((c) => c[0]);
    const ys = cells.map((c) => c[1]);
    const [x0, y0] = [Math.min(...xs), Math.min(...ys)];
    const [w, h] = [Math.max(...xs) - x0 + 1, Math.max(...ys) - y0 + 1];
    const side = Math.min((WIDTH - 8) / w, (HEIGHT - 8) / h);
    const ox = (WIDTH - side * w) / 2;
    const oy = (HEIGHT - side * h) / 2;
    const at = (x: number, y: number) => [ox + (x - x0) * side, oy + (y - y0) * side] as const;
    ctx.clearRect(0, 0, WIDTH, HEIGHT);
    ctx.fillStyle = "rgba(244, 244, 245, 0.14)";
    for (const [x, y] of cells) ctx.fillRect(...at(x, y), side - 1, side - 1);
    ctx.fillStyle = "rgba(74, 222, 128, 0.45)";
    for (const [x, y] of trace) ctx.fillRect(...at(x, y), side - 1, side - 1);
    if (trace.length > 1) {
      ctx.strokeStyle = LEG_STYLES.builder.main;
      ctx.lineWidth = 2;
      ctx.lineJoin = "round";
      ctx.beginPath();
      trace.forEach(([x, y], i) => {
        const [px, py] = at(x, y);
        if (i) ctx.lineTo(px + side / 2, py + side / 2);
        else ctx.moveTo(px + side / 2, py + side / 2);
      });
      ctx.stroke();
    }
  }, [cells, trace]);
  return <canvas ref={ref} className="pm-door-preview" data-testid="door-trace-preview" width={WIDTH} height={HEIGHT} aria-hidden="true" />;
}
