"use strict";
// Numbers as the page prints them, the units it shows them in, the gauges, and the helpers for
// the uPlot charts (its version locked in package-lock.json, copied beside the page).

// ---- units: the gas's own, or argon's for display

const ARGON = {
  diameter: 0.3405e-9, // m
  mass: 39.948 * 1.66053907e-27, // kg
  kelvin: 900, // one simulation unit of energy is k times this
};
const BOLTZMANN = 1.380649e-23;
const SIM_MASS = 0.01;

function unitsFor(kind, radius) {
  if (kind !== "argon") {
    const same = (x) => x;
    return { p: same, T: same, V: same, t: same, v: same,
      pUnit: "", TName: "kT", TUnit: "", VUnit: "", tUnit: "", vUnit: "", sim: true };
  }
  const length = ARGON.diameter / (2 * radius); // metres per unit of length
  const energy = BOLTZMANN * ARGON.kelvin;         // joules per unit of energy
  const time = length * Math.sqrt(ARGON.mass / SIM_MASS / energy); // seconds per unit of time
  return {
    p: (x) => (x * energy) / length ** 3 / 1000,
    T: (x) => x * ARGON.kelvin,
    V: (x) => x * length ** 3 * 1e27,
    t: (x) => (x * time) / 1e-12,
    v: (x) => (x * length) / time,
    pUnit: "kPa", TName: "T", TUnit: "K", VUnit: "nm³", tUnit: "ps", vUnit: "m/s", sim: false,
  };
}

function withUnit(name, unit) { return unit ? `${name} (${unit})` : name; }

// ---- gauges: half dials on fixed scales

// Okabe and Ito: vermillion, blue, bluish green; each pressure also has its own line style.
const COLOURS = { P1: "#d55e00", P2: "#0072b2", Pvir: "#009e73" };
const TEXT = { P1: "#a94a00", P2: "#005a8c", Pvir: "#00735a" };
const DASH = { P1: [], P2: [8, 5], Pvir: [2, 4] };

function niceTop(v) {
  if (!(v > 0)) return 1;
  const e = Math.pow(10, Math.floor(Math.log10(v)));
  for (const f of [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10]) if (f * e >= v * (1 - 1e-12)) return f * e;
  return 10 * e;
}

// As C's %g (and the command line's numbers): six significant digits, no trailing zeros.
function g6(x) {
  if (!Number.isFinite(x)) return String(x);
  if (x === 0) return "0";
  const e = Number(x.toExponential(5).split("e")[1]);
  if (e < -4 || e >= 6) {
    const [mantissa, exponent] = x.toExponential(5).split("e");
    const n = Number(exponent);
    return `${mantissa.replace(/\.?0+$/, "")}e${n < 0 ? "-" : "+"}${String(Math.abs(n)).padStart(2, "0")}`;
  }
  return x.toPrecision(6).replace(/(\.\d*?)0+$/, "$1").replace(/\.$/, "");
}

function fmt(v, digits = 5) { return Number.isFinite(v) ? Number(v.toPrecision(digits)).toString() : "–"; }

// A canvas at the screen's own pixels; its backing store is sized again only when its size on
// the screen or the pixel ratio changes, not every frame.
function sharpCanvas(canvas, cssHeight) {
  const ratio = window.devicePixelRatio || 1;
  // its width on the screen, read once and again on a resize: reading it every frame would make
  // the browser lay out the page every frame
  if (!canvas.cssWidth) canvas.cssWidth = canvas.clientWidth || 300;
  const w = canvas.cssWidth;
  const width = Math.round(w * ratio), height = Math.round(cssHeight * ratio);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.style.height = `${cssHeight}px`;
    canvas.width = width;
    canvas.height = height;
  }
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, cssHeight);
  return { g, W: w, H: cssHeight };
}

function dials(canvas, values, top, units) {
  const { g, W, H } = sharpCanvas(canvas, 130);
  const names = Object.keys(values), w = W / names.length;
  const r = Math.min(w / 2 - 12, H - 46);
  names.forEach((name, k) => {
    const cx = w * k + w / 2, cy = r + 8;
    const share = Math.min(Math.max(values[name] / top, 0), 1) || 0;
    const a = Math.PI * (1 + share);
    g.lineWidth = 10;
    g.strokeStyle = "#e3e6ec";
    g.beginPath();
    g.arc(cx, cy, r, Math.PI, 2 * Math.PI);
    g.stroke();
    g.strokeStyle = COLOURS[name];
    g.beginPath();
    g.arc(cx, cy, r, Math.PI, a);
    g.stroke();
    // ticks at tenths, longer at halves: the scale stays while the needle moves
    g.lineWidth = 1;
    g.strokeStyle = "#4a5262";
    for (let q = 0; q <= 10; ++q) {
      const b = Math.PI * (1 + q / 10), len = q % 5 ? 4 : 8;
      g.beginPath();
      g.moveTo(cx + (r + 6) * Math.cos(b), cy + (r + 6) * Math.sin(b));
      g.lineTo(cx + (r + 6 + len) * Math.cos(b), cy + (r + 6 + len) * Math.sin(b));
      g.stroke();
    }
    g.lineWidth = 2;
    g.strokeStyle = "#1d2330";
    g.beginPath();
    g.moveTo(cx, cy);
    g.lineTo(cx + (r - 4) * Math.cos(a), cy + (r - 4) * Math.sin(a));
    g.stroke();
    g.fillStyle = "#4a5262";
    g.font = "12px system-ui, sans-serif";
    // the scale's ends inside the dial's own width: a long top (in kPa) would run into the
    // next dial's 0
    g.textAlign = "left";
    g.fillText("0", cx - r - 5, cy + 16);
    g.textAlign = "right";
    g.fillText(fmt(units.p(top), 3), cx + r + 5, cy + 16);
    g.textAlign = "center";
    g.fillStyle = TEXT[name];
    g.font = "bold 14px system-ui, sans-serif";
    g.fillText(`${name} ${fmt(units.p(values[name]), 4)}`, cx, H - 18);
  });
  g.fillStyle = "#4a5262";
  g.font = "12px system-ui, sans-serif";
  g.textAlign = "center";
  g.fillText(withUnit(say("pressure"), units.pUnit || say("unitsSim")), W / 2, H - 3);
}

// ---- charts: uPlot

const AXIS = { stroke: "#1d2330", grid: { stroke: "#dde1e7" }, ticks: { stroke: "#b9c0cc" } };

function axis(label, extra = {}) {
  return { ...AXIS, label, labelSize: 22, size: 52, font: "12px system-ui, sans-serif",
    labelFont: "bold 13px system-ui, sans-serif", ...extra };
}

function line(label, colour, dash, width = 1.5) {
  return { label, stroke: colour, dash, width, points: { show: false }, spanGaps: true };
}

// Points without a line: P1 filled, P2 and Pvir as rings of their own sizes, so that points
// that fall together stay apart.
function pointsOf(label, colour, fill, size) {
  return { label, stroke: colour, fill: fill ? colour : "rgba(255, 255, 255, 0)", width: 2, paths: () => null,
    points: { show: true, size, stroke: colour, fill: fill ? colour : "rgba(255, 255, 255, 0)", width: 2 } };
}

// Error bars of the points series: each is drawn where a value has an error beside it.
function errorBars(errors) {
  return (u) => {
    const g = u.ctx, ratio = window.devicePixelRatio || 1;
    g.save();
    g.lineWidth = 1.5 * ratio;
    for (const [k, err] of Object.entries(errors())) {
      const series = u.series[k];
      if (!series.show) continue;
      g.strokeStyle = series.stroke();
      const xs = u.data[0], ys = u.data[k];
      for (let i = 0; i < xs.length; ++i) {
        if (ys[i] == null || err[i] == null) continue;
        const x = u.valToPos(xs[i], "x", true);
        const lo = u.valToPos(ys[i] - err[i], "y", true), hi = u.valToPos(ys[i] + err[i], "y", true);
        g.beginPath();
        g.moveTo(x, lo); g.lineTo(x, hi);
        g.moveTo(x - 4 * ratio, lo); g.lineTo(x + 4 * ratio, lo);
        g.moveTo(x - 4 * ratio, hi); g.lineTo(x + 4 * ratio, hi);
        g.stroke();
      }
    }
    g.restore();
  };
}

function plot(el, options, data) {
  const width = el.clientWidth || 320;
  const u = new uPlot({ width, height: options.height || 240, legend: { live: false }, ...options }, data, el);
  // follows its panel's width; ended with the plot (see unplot)
  u.resizing = new ResizeObserver(() => {
    const w = el.clientWidth;
    if (w && Math.abs(w - u.width) > 1) u.setSize({ width: w, height: u.height });
  });
  u.resizing.observe(el);
  return u;
}

function unplot(u) {
  if (!u) return;
  u.resizing.disconnect();
  u.destroy();
}
