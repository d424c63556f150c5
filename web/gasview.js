"use strict";
// The page around the WebAssembly gas: it reads the controls, asks the gas for K steps per
// animation frame, and draws what comes back. Every number shown is computed by the gas in
// gas.js (the same C++ as the console program): pressures, block rows and their averages,
// hard-sphere theory, the checks of the settings. This file draws, plots, words and converts
// units for display.

// Layout of the arrays the binding fills (web/gasweb.cpp, enums frame, row, check, theory, sample).
const FRAME = { steps: 0, time: 1, P1: 2, P2: 3, Pvir: 4, collisions: 5, Ek: 6, kT: 7 };
const FRAME_SIZE = 8;
const ROW = { P1: 0, P2: 1, collisions: 2, Ek: 3, P1x: 4, P1y: 5, P1z: 6, Pvir: 7 };
const ROW_SIZE = 8;
const CHECK = { refused: 0, dense: 1, eta: 2, fluid: 3, coarse: 4, travel: 5 };
const CHECK_SIZE = 6;
const THEORY = { kT: 0, etabox: 1, bulk: 2, eta: 3, Z: 4, wall: 5, P1: 6, ideal: 7, reach: 8 };
const THEORY_SIZE = 9;
const SAMPLE_SIZE = 13;
const BINS = 40;
const GAUGE_STEPS = 500; // the gauges and the ratio show the average over about this many steps
const SLOW_FRAMES = 4;   // slow motion: one step every this many frames
const TRAIL = 40;        // frames of the highlighted sphere's trail, at most
const TRAIL_STEPS = 400; // and steps
const ALL_WALLS = 63, FLOOR = 16; // the binding's masks of thermal walls
const PISTON_SPEED = 5;  // the piston's speed, at most half a radius per step

const $ = (id) => document.getElementById(id);

// ---- words

let LANG = "en";

function say(key, values = {}) {
  const text = (STRINGS[LANG] && STRINGS[LANG][key]) ?? STRINGS.en[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (_, name) => (name in values ? values[name] : `{${name}}`));
}

function wordPage() {
  document.documentElement.lang = LANG;
  document.title = say("title");
  for (const el of document.querySelectorAll("[data-t]")) el.textContent = say(el.dataset.t);
}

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

// ---- the gas

class Gas {
  constructor(module) {
    this.m = module;
  }

  // Throws with the binding's reason if the parameters are refused.
  make(p) {
    const ok = this.m._gas_makewith(p.particles, p.radius, p.speed, p.dt, p.seed >>> 0, p.blocksteps,
      p.length, p.exact ? 1 : 0);
    if (!ok) throw new Error(this.m.UTF8ToString(this.m._gas_error()));
    this.n = this.m._gas_count();
    this.box = { x: this.m._gas_xmax(), y: this.m._gas_ymax(), z: this.m._gas_zmax() };
    this.R = this.m._gas_radius();
  }

  // The heap may move when it grows: views are made afresh for every read.
  doubles(pointer, count) {
    return new Float64Array(this.m.HEAPF64.buffer, pointer, count);
  }

  check(p) {
    const c = Array.from(this.doubles(this.m._gas_check(p.particles, p.radius, p.speed, p.dt, p.seed >>> 0,
      p.blocksteps, p.length, p.exact ? 1 : 0), CHECK_SIZE));
    return { refused: c[CHECK.refused] ? this.m.UTF8ToString(this.m._gas_error()) : "",
      dense: c[CHECK.dense] === 1, eta: c[CHECK.eta], fluid: c[CHECK.fluid],
      coarse: c[CHECK.coarse] === 1, travel: c[CHECK.travel] };
  }

  run(k) { return Array.from(this.doubles(this.m._gas_run(k), FRAME_SIZE)); }
  length() { return this.m._gas_zmax(); }
  volume() { return this.box.x * this.box.y * this.length(); }
  positions() {
    return [this.m._gas_x(), this.m._gas_y(), this.m._gas_z()].map((p) => this.doubles(p, this.n));
  }
  velocities() {
    return [this.m._gas_vx(), this.m._gas_vy(), this.m._gas_vz()].map((p) => this.doubles(p, this.n));
  }
  blocks() { return this.m._gas_blocks(); }
  block(b) { return Array.from(this.doubles(this.m._gas_block(b), ROW_SIZE)); }
  blockcsv(b) { return this.m.UTF8ToString(this.m._gas_blockcsv(b)); }
  csvheader() { return this.m.UTF8ToString(this.m._gas_csvheader()); }
  speeds() { return Array.from(this.doubles(this.m._gas_speeds(), 2 * BINS + 1)); }
  expect(n, radius, length, kT) {
    const t = this.doubles(this.m._gas_expect(n, radius, length, kT), THEORY_SIZE);
    return Object.fromEntries(Object.entries(THEORY).map(([name, i]) => [name, t[i]]));
  }
  sample(first) {
    const s = Array.from(this.doubles(this.m._gas_sample(first), SAMPLE_SIZE));
    const [blocks, P1, eP1, P2, eP2, Pvir, ePvir, ratio, eratio, kT, ekT, V, N] = s;
    return { blocks, P1, eP1, P2, eP2, Pvir, ePvir, ratio, eratio, kT, ekT, V, N };
  }
  counthits(on) { this.m._gas_counthits(on ? 1 : 0); }

  // The piston and the thermal walls, where the build of the gas has them.
  hasWalls() { return typeof this.m._gas_setpiston === "function"; }
  piston(z, speed) {
    if (!this.m._gas_setpiston(z, speed)) throw new Error(this.m.UTF8ToString(this.m._gas_error()));
  }
  walltemperature(kT, mask) {
    if (!this.m._gas_setwalltemperature(kT, mask)) throw new Error(this.m.UTF8ToString(this.m._gas_error()));
  }
  walls() {
    const [lid, lidspeed, kT, mask, volume, work, heat] = this.doubles(this.m._gas_walls(), 7);
    return { lid, lidspeed, kT, mask, volume, work, heat };
  }
  hits() { return Array.from(this.doubles(this.m._gas_hits(), 6)); }
}

// ---- the box, slanted: z runs to the right, y up, x into the page (up and to the right)

const SLANT = 0.45; // screen length of a unit of depth, per unit of height

// Speeds from sky blue (slow) through pale grey to orange (fast): Okabe and Ito's two hues
// that every common colour-vision deficiency tells apart, bright on the dark box.
const SPEED_COLOURS = [[86, 180, 233], [221, 221, 221], [230, 159, 0]];
const SHADES = 24;
const DEPTH_LAYERS = 64;
const BACKGROUND = 0xff241a14; // the box's background, #141a24, as one little-endian RGBA word

function speedColour(i) {
  const f = i / (SHADES - 1), half = f < 0.5 ? 0 : 1, u = f < 0.5 ? f * 2 : f * 2 - 1;
  const a = SPEED_COLOURS[half], b = SPEED_COLOURS[half + 1];
  return a.map((c, k) => Math.round(c + (b[k] - c) * u));
}

function sprite(rgb, size) {
  const c = document.createElement("canvas");
  c.width = c.height = size;
  const g = c.getContext("2d");
  const [r, gr, b] = rgb;
  const shade = g.createRadialGradient(size * 0.36, size * 0.34, size * 0.04, size / 2, size / 2, size / 2);
  shade.addColorStop(0, `rgb(${Math.min(255, r + 70)}, ${Math.min(255, gr + 70)}, ${Math.min(255, b + 70)})`);
  shade.addColorStop(0.5, `rgb(${r}, ${gr}, ${b})`);
  shade.addColorStop(1, `rgb(${r >> 2}, ${gr >> 2}, ${b >> 2})`);
  g.fillStyle = shade;
  g.beginPath();
  g.arc(size / 2, size / 2, size / 2, 0, 2 * Math.PI);
  g.fill();
  return c;
}

class BoxView {
  constructor(canvas) {
    this.c = canvas;
    this.g = canvas.getContext("2d");
    this.trail = [];
    this.size = 0;
    this.perframe = 1; // steps between two frames: the trail's reach in time
  }

  // The canvas at the screen's own pixels, so that it is sharp at any device pixel ratio.
  fit(box) {
    this.box = box;
    const ratio = window.devicePixelRatio || 1;
    const cssWidth = this.c.clientWidth || 800;
    const cssHeight = Math.max(120, Math.min(cssWidth * ((box.y + SLANT * box.x) / (box.z + SLANT * box.x)) + 24, 420));
    this.c.style.height = `${cssHeight}px`;
    this.c.width = Math.round(cssWidth * ratio);
    this.c.height = Math.round(cssHeight * ratio);
    const margin = 12 * ratio, W = this.c.width, H = this.c.height;
    this.s = Math.min((W - 2 * margin) / (box.z + SLANT * box.x), (H - 2 * margin) / (box.y + SLANT * box.x));
    this.ox = margin;
    this.oy = H - margin;
    this.ratio = ratio;
    this.sprites = null;
  }

  // Sprites drawn once at the spheres' size in device pixels: the browser then copies them
  // without scaling, which is most of the cost of a frame.
  spritesFor(R) {
    const size = Math.max(2, Math.round(2 * R * this.s));
    if (!this.sprites || this.size !== size) {
      this.size = size;
      this.sprites = Array.from({ length: SHADES }, (_, i) => sprite(speedColour(i), size));
      this.spritepixels = this.sprites.map((c) => this.pixellist(c.getContext("2d").getImageData(0, 0, size, size).data, size));
      this.marked = sprite([255, 255, 255], size);
    }
    return this.sprites;
  }

  // A sprite's covered pixels: their offsets in the canvas's pixels from its corner, colour
  // and coverage.
  pixellist(data, size) {
    const W = this.c.width, keep = [];
    for (let r = 0; r < size; ++r) {
      for (let c = 0; c < size; ++c) {
        const k = 4 * (r * size + c);
        if (data[k + 3] > 0) keep.push([r, c, data[k], data[k + 1], data[k + 2], data[k + 3] / 255]);
      }
    }
    const list = { count: keep.length, row: new Int32Array(keep.length), col: new Int32Array(keep.length),
      offset: new Int32Array(keep.length), rgb: new Float32Array(3 * keep.length), alpha: new Float32Array(keep.length) };
    keep.forEach(([r, c, red, green, blue, a], k) => {
      list.row[k] = r; list.col[k] = c; list.offset[k] = 4 * (r * W + c);
      list.rgb[3 * k] = red; list.rgb[3 * k + 1] = green; list.rgb[3 * k + 2] = blue; list.alpha[k] = a;
    });
    return list;
  }

  X(x, z) { return this.ox + (z + SLANT * x) * this.s; }
  Y(x, y) { return this.oy - (y + SLANT * x) * this.s; }

  face(x, length) {
    const b = this.box;
    this.g.strokeRect(this.X(x, 0), this.Y(x, b.y), length * this.s, b.y * this.s);
  }

  edges(length) {
    const g = this.g, b = this.box;
    g.beginPath();
    for (const [y, z] of [[0, 0], [b.y, 0], [0, length], [b.y, length]]) {
      g.moveTo(this.X(0, z), this.Y(0, y));
      g.lineTo(this.X(b.x, z), this.Y(b.x, y));
    }
    g.stroke();
  }

  // The spheres are blended into the canvas's pixels by this code rather than drawn one by one:
  // 2000 drawImage calls cost a software-rendering browser more than the gas's own steps.
  draw(gas, highlight) {
    const g = this.g, b = this.box, length = gas.length(), W = this.c.width, H = this.c.height;
    if (!this.pixels || this.pixels.width !== W || this.pixels.height !== H) {
      this.pixels = new ImageData(W, H);
      this.words = new Uint32Array(this.pixels.data.buffer);
    }
    const px = this.pixels.data;
    this.words.fill(BACKGROUND);
    const [x, y, z] = gas.positions();
    const [vx, vy, vz] = gas.velocities();
    const n = gas.n;
    let squares = 0;
    for (let i = 0; i < n; ++i) squares += vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i];
    const rms2 = squares / n || 1;
    this.spritesFor(gas.R);
    const size = this.size, half = size / 2, last = SHADES - 1;
    // Far spheres first, so that near ones cover them: a counting sort into layers of depth.
    const layers = DEPTH_LAYERS, counts = new Int32Array(layers + 1), layer = new Int32Array(n);
    for (let i = 0; i < n; ++i) {
      layer[i] = Math.min(layers - 1, Math.max(0, Math.floor((1 - x[i] / b.x) * layers)));
      counts[layer[i] + 1] += 1;
    }
    for (let l = 0; l < layers; ++l) counts[l + 1] += counts[l];
    const order = new Int32Array(n);
    for (let i = 0; i < n; ++i) order[counts[layer[i]]++] = i;
    for (let k = 0; k < n; ++k) {
      const i = order[k];
      const v2 = (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]) / rms2;
      const shade = Math.min(last, Math.floor((Math.sqrt(v2) / 2) * last));
      const fade = 1 - 0.4 * Math.min(Math.max(x[i] / b.x, 0), 1);
      const left = Math.round(this.X(x[i], z[i]) - half), top = Math.round(this.Y(x[i], y[i]) - half);
      const sp = this.spritepixels[shade], rgb = sp.rgb, alpha = sp.alpha;
      if (left >= 0 && top >= 0 && left + size <= W && top + size <= H) {
        const base = 4 * (top * W + left), offset = sp.offset;
        for (let k = 0; k < sp.count; ++k) {
          const d = base + offset[k], a = alpha[k] * fade;
          px[d] += (rgb[3 * k] - px[d]) * a;
          px[d + 1] += (rgb[3 * k + 1] - px[d + 1]) * a;
          px[d + 2] += (rgb[3 * k + 2] - px[d + 2]) * a;
        }
        continue;
      }
      for (let k = 0; k < sp.count; ++k) { // at the canvas's border: pixel by pixel
        const row = top + sp.row[k], col = left + sp.col[k];
        if (row < 0 || row >= H || col < 0 || col >= W) continue;
        const d = 4 * (row * W + col), a = alpha[k] * fade;
        px[d] += (rgb[3 * k] - px[d]) * a;
        px[d + 1] += (rgb[3 * k + 1] - px[d + 1]) * a;
        px[d + 2] += (rgb[3 * k + 2] - px[d + 2]) * a;
      }
    }
    g.putImageData(this.pixels, 0, 0);
    g.lineWidth = this.ratio;
    g.strokeStyle = "#6b778c";
    this.face(b.x, length);
    this.edges(length);
    if (highlight) this.mark(x[0], y[0], z[0]);
    else this.trail = [];
    g.strokeStyle = "#aab4c4";
    this.face(0, length);
    // the end wall z = length: the piston
    g.lineWidth = 4 * this.ratio;
    g.strokeStyle = "#e69f00";
    g.beginPath();
    g.moveTo(this.X(0, length), this.Y(0, 0));
    g.lineTo(this.X(0, length), this.Y(0, b.y));
    g.lineTo(this.X(b.x, length), this.Y(b.x, b.y));
    g.stroke();
  }

  mark(x, y, z) {
    const g = this.g;
    this.trail.push([this.X(x, z), this.Y(x, y)]);
    // a trail of frames far apart in time would join points the sphere never flew between
    const frames = Math.max(2, Math.min(TRAIL, Math.floor(TRAIL_STEPS / this.perframe)));
    while (this.trail.length > frames) this.trail.shift();
    g.strokeStyle = "#f0e442";
    g.lineWidth = 2 * this.ratio;
    g.beginPath();
    this.trail.forEach(([px, py], k) => (k ? g.lineTo(px, py) : g.moveTo(px, py)));
    g.stroke();
    const [px, py] = this.trail[this.trail.length - 1];
    const half = this.size / 2;
    g.drawImage(this.marked, Math.round(px - half), Math.round(py - half));
    g.beginPath();
    g.arc(px, py, half + 4 * this.ratio, 0, 2 * Math.PI);
    g.stroke();
  }
}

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
    g.textAlign = "center";
    g.fillText("0", cx - r, cy + 16);
    g.fillText(fmt(units.p(top), 3), cx + r, cy + 16);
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
  new ResizeObserver(() => {
    const w = el.clientWidth;
    if (w && Math.abs(w - u.width) > 1) u.setSize({ width: w, height: u.height });
  }).observe(el);
  return u;
}

// ---- the page

const FIELDS = ["particles", "radius", "speed", "dt", "length", "blocksteps", "seed"];

class Page {
  constructor(gas) {
    this.gas = gas;
    this.view = new BoxView($("box"));
    this.running = false;
    this.frames = [];      // animation frames of the last second, for the frame rate
    this.fps = 0;
    this.framecount = 0;   // frames drawn while running
    this.stepsdone = 0;
    this.requested = false;
    this.points = [];      // recorded points
    this.units = unitsFor("sim", 0.39);
    this.applied = {};     // the values the running gas was made with
    this.perframe = Number($("perframe").value);
    this.settle = Number($("settle").value);
    this.watch = null;     // the stopwatch: { from: [t, steps], to: [t, steps] | null }
    this.lastdraw = 0;
    this.lastplot = 0;
    this.frameno = 0;
  }

  // ---- settings

  // The value of a field, or an error in the page's language.
  field(id) {
    const input = $(id);
    const value = Number(input.value);
    const min = Number(input.min), max = Number(input.max);
    const integer = "integer" in input.dataset;
    if (input.value.trim() === "" || !Number.isFinite(value) || value < min || value > max ||
        (integer && !Number.isInteger(value))) {
      const name = input.closest("label").querySelector("span").textContent;
      return { error: say(integer ? "checkInteger" : "checkNumber", { name, min: input.min, max: input.max }) };
    }
    return { value };
  }

  fieldMessage(id, text) {
    $(`${id}-msg`).textContent = text;
    $(id).setAttribute("aria-invalid", text ? "true" : "false");
  }

  settings() {
    const p = {};
    for (const id of FIELDS) {
      const f = this.field(id);
      if (f.error) throw new Error(f.error);
      p[id] = f.value;
    }
    p.exact = $("exact").checked;
    return p;
  }

  // Checked as it changes: the field's own range, then the gas's own checks and warnings.
  oninput(id) {
    const f = this.field(id);
    this.fieldMessage(id, f.error || "");
    if (f.error) return;
    if (id === "perframe") this.perframe = f.value;
    else if (id === "settle") this.settle = f.value;
    else this.warn();
  }

  // A field that is left with a bad value takes back the running gas's value.
  onchange(id) {
    const f = this.field(id);
    if (f.error) {
      const kept = id === "perframe" ? this.perframe : id === "settle" ? this.settle : this.applied[id];
      $(id).value = kept;
      this.fieldMessage(id, say("refusedKept", { reason: f.error, value: kept }));
      return;
    }
    if (id !== "perframe" && id !== "settle") this.reset();
  }

  warn() {
    let p;
    try {
      p = this.settings();
    } catch {
      return;
    }
    const c = this.gas.check(p);
    const list = [];
    if (c.refused) list.push(c.refused);
    if (c.dense) list.push(say("warnDense", { n: p.particles, r: g6(p.radius), eta: g6(100 * c.eta), fluid: g6(100 * c.fluid) }));
    if (c.coarse) list.push(say("warnStep", { dt: g6(p.dt), travel: g6(c.travel), r: g6(p.radius) }));
    const ul = $("warnings");
    ul.replaceChildren(...list.map((text) => Object.assign(document.createElement("li"), { textContent: text })));
  }

  // A new gas from the controls; on a value the gas refuses, the old gas stays and the
  // fields take back its values.
  reset() {
    let p;
    try {
      p = this.settings();
      this.gas.make(p);
    } catch (e) {
      $("message").textContent = e.message;
      for (const [id, value] of Object.entries(this.applied)) {
        if (id === "exact") $(id).checked = value;
        else $(id).value = value;
      }
      this.warn();
      return false;
    }
    $("message").textContent = "";
    for (const id of FIELDS) this.fieldMessage(id, "");
    this.applied = { ...p };
    this.dt = p.dt;
    this.blocksteps = p.blocksteps;
    this.history = { t: [], P1: [], P2: [], Pvir: [], bP1: [], bP2: [], bPvir: [] };
    this.recent = [];
    this.recentsteps = 0;
    this.blockrows = [];
    this.blocklines = [];
    this.stepsdone = 0;
    this.changedat = 0;
    this.view.trail = [];
    this.view.fit(this.gas.box);
    this.units = unitsFor($("units").value, this.gas.R);
    this.gas.counthits($("counthits").checked);
    this.setupwalls();
    this.changedat = 0; // a new gas: its walls are as they are from its first step
    this.wordwalls();
    const th = this.gas.expect(this.gas.n, this.gas.R, this.gas.length(), (p.speed * p.speed) / 3 * 0.01);
    this.top = niceTop(1.5 * Math.max(Number.isFinite(th.P1) ? th.P1 : 0, th.ideal));
    $("blocks").textContent = "";
    $("whyexact").hidden = p.exact;
    this.watch = null;
    this.warn();
    this.show(this.gas.run(0), true);
    return true;
  }

  // ---- running

  start() {
    this.running = true;
    this.request();
  }

  pause() {
    this.running = false;
    $("fps").textContent = say("paused");
  }

  toggle() {
    if (this.running) this.pause();
    else this.start();
  }

  single() {
    this.pause();
    this.show(this.gas.run(1), true);
  }

  request() {
    if (!this.requested) {
      this.requested = true;
      requestAnimationFrame((t) => this.frame(t));
    }
  }

  frame(t) {
    this.requested = false;
    if (!this.running) {
      this.frames = [];
      return;
    }
    this.frames.push(t);
    while (this.frames.length && this.frames[0] < t - 1000) this.frames.shift();
    this.fps = this.frames.length;
    this.frameno += 1;
    const k = $("slow").checked ? (this.frameno % SLOW_FRAMES === 0 ? 1 : 0) : this.perframe;
    this.show(this.gas.run(k), false);
    this.framecount += 1;
    this.request();
  }

  // Averages of the last frames' steps for the gauges, weighted by their steps.
  smooth(f, k) {
    this.recent.push({ k, P1: f[FRAME.P1], P2: f[FRAME.P2], Pvir: f[FRAME.Pvir], collisions: f[FRAME.collisions] });
    this.recentsteps += k;
    while (this.recentsteps - this.recent[0].k >= GAUGE_STEPS) this.recentsteps -= this.recent.shift().k;
    const mean = (name) => this.recent.reduce((s, r) => s + r[name] * r.k, 0) / this.recentsteps;
    return { P1: mean("P1"), P2: mean("P2"), Pvir: mean("Pvir"), collisions: mean("collisions") };
  }

  show(f, all) {
    const k = f[FRAME.steps] - this.stepsdone;
    this.stepsdone = f[FRAME.steps];
    this.frame_ = f;
    if (k > 0) {
      this.now = this.smooth(f, k);
      const h = this.history;
      h.t.push(f[FRAME.time]);
      h.P1.push(f[FRAME.P1]); h.P2.push(f[FRAME.P2]); h.Pvir.push(f[FRAME.Pvir]);
      h.bP1.push(null); h.bP2.push(null); h.bPvir.push(null);
      if (h.t.length > 1500) for (const key of Object.keys(h)) h[key] = h[key].filter((_, i) => i % 2 === 0);
    } else if (all) {
      this.now = { P1: NaN, P2: NaN, Pvir: NaN, collisions: NaN };
    }
    this.newblocks();
    const u = this.units, now = this.now;
    if (Math.max(now.P1 || 0, now.P2 || 0, now.Pvir || 0) > this.top) this.top = niceTop(1.25 * Math.max(now.P1, now.P2, now.Pvir));
    $("P1").textContent = fmt(u.p(now.P1));
    $("P2").textContent = fmt(u.p(now.P2));
    $("Pvir").textContent = fmt(u.p(now.Pvir));
    $("ratio").textContent = fmt(now.P1 / now.P2);
    $("collisions").textContent = fmt(now.collisions);
    $("Ek").textContent = fmt(f[FRAME.Ek]);
    $("kTname").textContent = u.sim ? say("kT") : withUnit(say("T"), u.TUnit);
    $("kT").textContent = fmt(u.T(f[FRAME.kT]));
    $("V").textContent = fmt(u.V(this.gas.volume()));
    $("N").textContent = String(this.gas.n);
    $("clock").textContent = say("clock", { t: u.sim ? f[FRAME.time].toFixed(2) : `${fmt(u.t(f[FRAME.time]), 4)} ${u.tUnit}`, steps: f[FRAME.steps] });
    $("fps").textContent = this.running ? say("fps", { fps: this.fps }) : say("paused");
    this.view.perframe = $("slow").checked ? 1 : this.perframe;
    this.view.draw(this.gas, $("highlight").checked);
    dials($("dials"), { P1: now.P1, P2: now.P2, Pvir: now.Pvir }, this.top, u);
    $("dials").setAttribute("aria-label", say("dialsLabel", { top: fmt(u.p(this.top), 3) }));
    this.showhits();
    this.showwatch();
    this.showwalls();
    const clock = performance.now();
    if (this.hplot && (all || clock - this.lastplot > 250)) {
      this.lastplot = clock;
      this.plotHistory();
      this.plotSpeeds();
      this.explain();
    }
  }

  newblocks() {
    const lines = [];
    for (let b = this.blockrows.length; b < this.gas.blocks(); ++b) {
      const r = this.gas.block(b), span = this.blocksteps * this.dt;
      const row = { t0: b * span, t1: (b + 1) * span, P1: r[ROW.P1], P2: r[ROW.P2], Pvir: r[ROW.Pvir] };
      this.blockrows.push(row);
      const h = this.history;
      for (let i = 0; i < h.t.length; ++i) {
        if (h.t[i] > row.t0 && h.t[i] <= row.t1 + 1e-9) { h.bP1[i] = row.P1; h.bP2[i] = row.P2; h.bPvir[i] = row.Pvir; }
      }
      lines.push(this.gas.blockcsv(b));
    }
    if (lines.length) {
      this.blocklines.push(...lines);
      const pre = $("blocks");
      if (!pre.textContent) pre.textContent = this.gas.csvheader() + "\n";
      pre.textContent += lines.join("\n") + "\n";
    }
  }

  // ---- the piston and the heater

  pistonspeed() { return Math.min(PISTON_SPEED, (0.5 * this.gas.R) / this.dt); }

  // A new gas has its piston at the top and reflecting walls: the controls say so, and the
  // heater and what is held constant are applied to it again.
  setupwalls() {
    const has = this.gas.hasWalls();
    $("wallcontrols").hidden = !has;
    $("wallsmissing").hidden = has;
    for (const row of document.querySelectorAll(".wallsonly")) row.hidden = !has;
    if (!has) return;
    const slider = $("piston");
    slider.max = this.gas.length();
    slider.min = Math.min(this.gas.length(), Math.max(1, Math.ceil(8 * this.gas.R)));
    slider.value = this.gas.length();
    $("wallsmsg").textContent = "";
    this.applywalls();
  }

  hold() { return document.querySelector("input[name=hold]:checked").value; }

  // Holding the temperature makes every wall thermal; the floor heater makes the floor one.
  applywalls() {
    const hold = this.hold(), kT = Number($("wallT").value);
    const mask = hold === "T" ? ALL_WALLS : $("floor").checked ? FLOOR : 0;
    $("piston").disabled = hold === "V";
    $("floor").disabled = hold === "T";
    try {
      this.gas.walltemperature(mask ? kT : 0, mask);
      if (hold === "V") this.gas.piston(this.gas.length(), this.pistonspeed()); // stop where it is
      $("wallsmsg").textContent = "";
    } catch (e) {
      $("wallsmsg").textContent = e.message;
    }
    this.changed();
  }

  movepiston() {
    try {
      this.gas.piston(Number($("piston").value), this.pistonspeed());
      $("wallsmsg").textContent = "";
    } catch (e) {
      $("wallsmsg").textContent = e.message;
    }
    this.changed();
  }

  wordwalls() {
    const note = document.querySelector("[data-t=wallsNote]");
    if (note && this.dt) note.textContent = say("wallsNote", { speed: fmt(this.pistonspeed(), 3) });
  }

  // Recorded points average only the blocks wholly after the last change of the walls.
  changed() {
    this.changedat = this.gas.blocks() + 1;
  }

  // Dragging the orange end wall moves the slider, and letting go sends the piston there.
  dragpiston(canvas) {
    const z = (e) => {
      const v = this.view, r = canvas.getBoundingClientRect();
      const px = (e.clientX - r.left) * v.ratio;
      return (px - v.ox) / v.s - SLANT * v.box.x * 0.5;
    };
    canvas.addEventListener("pointerdown", (e) => {
      if (!this.gas.hasWalls() || $("piston").disabled) return;
      if (Math.abs(z(e) - this.gas.length()) > 3 + 20 / this.view.s) return;
      this.dragging = true;
      canvas.setPointerCapture(e.pointerId);
    });
    canvas.addEventListener("pointermove", (e) => {
      if (this.dragging) $("piston").value = z(e);
    });
    canvas.addEventListener("pointerup", () => {
      if (!this.dragging) return;
      this.dragging = false;
      this.movepiston();
    });
  }

  showwalls() {
    if (!this.gas.hasWalls()) return;
    const w = this.gas.walls(), u = this.units;
    if (w.lidspeed !== 0) this.changed();
    $("pistonshow").textContent = `z = ${fmt(w.lid, 4)}${w.lidspeed !== 0 ? ` → ${fmt(Number($("piston").value), 4)}` : ""}`;
    $("wallTshow").textContent = `${fmt(u.T(Number($("wallT").value)), 4)}${u.TUnit ? ` ${u.TUnit}` : ""}` +
      (w.mask ? "" : ` (${say("wallsOff")})`);
    $("work").textContent = fmt(w.work);
    $("heat").textContent = fmt(w.heat);
  }

  // ---- lesson tools

  showhits() {
    const on = $("counthits").checked;
    $("hits").hidden = !on;
    $("hitshead").hidden = !on;
    if (!on) return;
    const names = say("wallNames").split("|"), h = this.gas.hits();
    const rows = names.map((name, i) => `<tr><th>${say("wall")} ${name}</th><td>${h[i]}</td></tr>`);
    $("hits").innerHTML = rows.join("");
  }

  stopwatch(action) {
    const f = this.frame_, now = [f[FRAME.time], f[FRAME.steps]];
    if (action === "start") this.watch = { from: now, to: null };
    else if (action === "stop" && this.watch && !this.watch.to) this.watch.to = now;
    else if (action === "zero") this.watch = null;
    this.showwatch();
  }

  showwatch() {
    const u = this.units, w = this.watch;
    if (!w) {
      $("stopwatch").textContent = say("swShows", { t: u.sim ? "0.00" : `0 ${u.tUnit}`, steps: 0 });
      return;
    }
    const f = this.frame_, to = w.to || [f[FRAME.time], f[FRAME.steps]];
    const t = to[0] - w.from[0];
    $("stopwatch").textContent = say("swShows", { t: u.sim ? t.toFixed(2) : `${fmt(u.t(t), 4)} ${u.tUnit}`, steps: to[1] - w.from[1] });
  }

  // ---- recorded points and the laws

  record() {
    const first = this.changedat + this.settle;
    const s = this.gas.sample(first);
    if (!(s.blocks >= 2)) {
      const left = first + 2 - this.gas.blocks();
      $("recordmsg").textContent = say("recordWait", { left });
      return null;
    }
    const p = { ...s, radius: this.gas.R, dt: this.dt, exact: this.applied.exact, seed: this.applied.seed,
      first: first + 1, last: this.gas.blocks() };
    this.points.push(p);
    $("recordmsg").textContent = say("recorded", { k: this.points.length, blocks: s.blocks });
    this.showpoints();
    return p;
  }

  clearpoints() {
    this.points = [];
    $("recordmsg").textContent = "";
    this.showpoints();
  }

  showpoints() {
    const u = this.units;
    const pm = (v, e, conv) => `${fmt(conv(v), 5)} ± ${fmt(conv(v + e) - conv(v), 2)}`;
    const head = ["#", say("N"), withUnit("V", u.VUnit), withUnit(u.TName, u.TUnit), withUnit("P1", u.pUnit),
      withUnit("P2", u.pUnit), withUnit("Pvir", u.pUnit), "P1 / P2", say("blocksWord"), say("dynamics")];
    const rows = this.points.map((p, i) => [i + 1, p.N, fmt(u.V(p.V), 6), pm(p.kT, p.ekT, u.T), pm(p.P1, p.eP1, u.p),
      pm(p.P2, p.eP2, u.p), pm(p.Pvir, p.ePvir, u.p), pm(p.ratio, p.eratio, (x) => x), `${p.first}–${p.last}`,
      p.exact ? say("exactWord") : `${say("timestep")} ${p.dt}`]);
    $("points").innerHTML = `<thead><tr>${head.map((h) => `<th>${h}</th>`).join("")}</tr></thead><tbody>` +
      rows.map((r) => `<tr>${r.map((c) => `<td>${c}</td>`).join("")}</tr>`).join("") + "</tbody>";
    this.plotLaws();
  }

  // The points as CSV, in the simulation's units, every digit.
  pointscsv() {
    const head = "point,N,V,kT,kT_error,P1,P1_error,P2,P2_error,Pvir,Pvir_error,P1/P2,P1/P2_error,first_block,last_block,radius,dt,exact,seed";
    const rows = this.points.map((p, i) => [i + 1, p.N, p.V, p.kT, p.ekT, p.P1, p.eP1, p.P2, p.eP2, p.Pvir, p.ePvir,
      p.ratio, p.eratio, p.first, p.last, p.radius, p.dt, p.exact ? 1 : 0, p.seed].join(","));
    return [head, ...rows].join("\n") + "\n";
  }

  blockscsv() {
    return [this.gas.csvheader(), ...this.blocklines].join("\n") + "\n";
  }

  // ---- why the pressures differ

  explain() {
    const now = this.now, f = this.frame_;
    const th = this.gas.expect(this.gas.n, this.gas.R, this.gas.length(), f[FRAME.kT] || 1);
    const bulk = th.bulk / (this.gas.n / this.gas.volume());
    // measured: the blocks since the last change where there are any, else the recent frames
    const blocks = this.gas.sample(this.changedat + this.settle);
    const measured = blocks.blocks >= 1 ? blocks.ratio : now.P1 / now.P2;
    const theory = th.P1 / th.ideal;
    const three = (v) => (Number.isFinite(v) ? v.toFixed(3) : "–");
    const rows = [
      [say("whyBulk"), `× ${three(bulk)}`],
      [say("whyZ", { eta: fmt(th.eta, 3) }), `× ${three(th.Z)}`],
      [say("whyReach"), `× ${three(th.reach)}`],
      [`<b>${say("whyTheory")}</b>`, `<b>${three(theory)}</b>`],
      [say(blocks.blocks >= 1 ? "whyMeasuredBlocks" : "whyMeasured", { blocks: blocks.blocks }), three(measured)],
      [say(this.applied.exact ? "whyRestExact" : "whyRest"), `× ${three(measured / theory)}`],
    ];
    $("why").innerHTML = rows.map(([a, b]) => `<tr><td>${a}</td><td>${b}</td></tr>`).join("");
  }

  // ---- plots

  makePlots() {
    const u = this.units;
    const tAxis = withUnit(say("time"), u.tUnit || say("unitsShort"));
    const pAxis = withUnit("P", u.pUnit || say("unitsShort"));
    for (const p of [this.hplot, this.splot, ...(this.lawplots || [])]) p && p.destroy();
    $("chart").replaceChildren();
    $("speeds").replaceChildren();
    this.hplot = plot($("chart"), {
      height: 260,
      scales: { x: { time: false } },
      axes: [axis(tAxis), axis(pAxis)],
      series: [{ label: "t" },
        line("P1", COLOURS.P1, DASH.P1, 1), line("P2", COLOURS.P2, DASH.P2, 1), line("Pvir", COLOURS.Pvir, DASH.Pvir, 1),
        line(say("blockAvg", { name: "P1" }), COLOURS.P1, DASH.P1, 3.5), line(say("blockAvg", { name: "P2" }), COLOURS.P2, DASH.P2, 3.5),
        line(say("blockAvg", { name: "Pvir" }), COLOURS.Pvir, DASH.Pvir, 3.5)],
    }, [[], [], [], [], [], [], []]);
    this.splot = plot($("speeds"), {
      height: 200,
      scales: { x: { time: false } },
      axes: [axis(withUnit(say("speedAxis"), u.vUnit || say("unitsShort"))), axis(say("spheres"))],
      series: [{ label: "|v|" },
        { label: say("measured"), stroke: "#56b4e9", fill: "rgba(86, 180, 233, 0.45)", paths: uPlot.paths.bars({ size: [0.9] }), points: { show: false } },
        line(say("maxwell"), COLOURS.P1, [], 2.5)],
    }, [[], [], []]);
    $("chart").setAttribute("aria-label", say("historyLabel"));
    $("speeds").setAttribute("aria-label", say("speedsLabel"));
    this.lawplots = [["pv", "V", u.VUnit], ["pt", u.TName, u.TUnit], ["pn", "N", ""]].map(([id, x, unit]) => {
      $(id).replaceChildren();
      $(id).setAttribute("aria-label", say(`${id}Label`));
      const errors = () => this.errors[id] || {};
      return plot($(id), {
        height: 250,
        scales: { x: { time: false } },
        axes: [axis(withUnit(x, unit || (x === "N" ? "" : say("unitsShort")))), axis(pAxis)],
        series: [{ label: x },
          pointsOf("P1", COLOURS.P1, true, 8), pointsOf("P2", COLOURS.P2, false, 15), pointsOf("Pvir", COLOURS.Pvir, false, 11),
          line(say("theory"), "#1d2330", [], 2), line(say("ideal"), COLOURS.P2, [8, 5], 2)],
        hooks: { draw: [errorBars(errors)] },
      }, [[], [], [], [], [], []]);
    });
    this.errors = {};
    this.plotHistory();
    this.plotSpeeds();
    this.plotLaws();
  }

  plotHistory() {
    const h = this.history, p = this.units.p, c = (a) => a.map((v) => (v == null ? null : p(v)));
    this.hplot.setData([h.t.map(this.units.t), c(h.P1), c(h.P2), c(h.Pvir), c(h.bP1), c(h.bP2), c(h.bPvir)]);
  }

  plotSpeeds() {
    const s = this.gas.speeds(), top = s[2 * BINS];
    const x = Array.from({ length: BINS }, (_, b) => this.units.v(((b + 0.5) * top) / BINS));
    this.splot.setData([x, s.slice(0, BINS), s.slice(BINS, 2 * BINS)]);
  }

  // Each law's plot: the points that share the last point's other two quantities (the ones the
  // law holds constant), and the two theories drawn through its conditions, over the range of
  // the points.
  plotLaws() {
    if (!this.lawplots) return;
    const u = this.units, last = this.points[this.points.length - 1];
    if (!last) {
      for (const plotted of this.lawplots) plotted.setData([[], [], [], [], [], []]);
      return;
    }
    const near = (a, b, within) => Math.abs(a - b) <= within * Math.abs(b);
    const held = {
      pv: (p) => p.radius === last.radius && p.N === last.N && near(p.kT, last.kT, 0.05),
      pt: (p) => p.radius === last.radius && p.N === last.N && near(p.V, last.V, 1e-9),
      pn: (p) => p.radius === last.radius && near(p.V, last.V, 1e-9) && near(p.kT, last.kT, 0.05),
    };
    const area = this.gas.box.x * this.gas.box.y;
    const laws = {
      pv: { x: (p) => p.V, at: (x) => this.gas.expect(last.N, last.radius, x / area, last.kT), lo: 2.2 * last.radius * area, conv: u.V },
      pt: { x: (p) => p.kT, at: (x) => this.gas.expect(last.N, last.radius, last.V / area, x), lo: 0, conv: u.T },
      pn: { x: (p) => p.N, at: (x) => this.gas.expect(x, last.radius, last.V / area, last.kT), lo: 0, conv: (x) => x },
    };
    this.lawplots.forEach((plotted, k) => {
      const id = ["pv", "pt", "pn"][k], law = laws[id];
      const pts = this.points.filter(held[id]);
      const xs = pts.map(law.x);
      const lo = Math.max(law.lo, Math.min(...xs) * 0.5), hi = Math.max(...xs) * 1.25;
      const grid = Array.from({ length: 61 }, (_, i) => lo + ((hi - lo) * i) / 60);
      const all = [...grid.map((x) => ({ x, grid: true })), ...pts.map((p) => ({ x: law.x(p), p }))].sort((a, b) => a.x - b.x);
      const col = (f) => all.map(f);
      const theory = (a) => (a.grid ? u.p(law.at(a.x).P1) : null);
      const ideal = (a) => (a.grid ? u.p(law.at(a.x).ideal) : null);
      const val = (name) => (a) => (a.p ? u.p(a.p[name]) : null);
      const err = (name) => (a) => (a.p ? u.p(a.p[name] + a.p[`e${name}`]) - u.p(a.p[name]) : null);
      this.errors[id] = { 1: col(err("P1")), 2: col(err("P2")), 3: col(err("Pvir")) };
      plotted.setData([col((a) => law.conv(a.x)), col(val("P1")), col(val("P2")), col(val("Pvir")),
        col((a) => { const v = theory(a); return Number.isFinite(v) ? v : null; }), col(ideal)]);
    });
  }

  // ---- words and units changed

  relabel() {
    wordPage();
    this.units = unitsFor($("units").value, this.gas.R);
    $("unitnote").textContent = say(this.units.sim ? "simNote" : "argonNote");
    this.wordwalls();
    $("box").setAttribute("aria-label", say("boxLabel", { n: this.gas.n }));
    this.makePlots();
    this.showpoints();
    this.warn();
    this.show(this.frame_, true);
  }
}

function dataURL(text) {
  return `data:text/csv;charset=utf-8,${encodeURIComponent(text)}`;
}

createGas().then((module) => {
  const page = new Page(new Gas(module));
  window.gasPage = page; // for the browser tests: the frame rate, the run state, the points
  const asked = new URLSearchParams(location.search).get("lang");
  const preferred = (asked || navigator.language || "en").toLowerCase().startsWith("ru") ? "ru" : "en";
  LANG = preferred;
  $("lang").value = LANG;
  wordPage();
  for (const id of [...FIELDS, "perframe", "settle"]) {
    $(id).addEventListener("input", () => page.oninput(id));
    $(id).addEventListener("change", () => page.onchange(id));
  }
  $("exact").addEventListener("change", () => page.reset());
  $("start").addEventListener("click", () => page.start());
  $("pause").addEventListener("click", () => page.pause());
  $("single").addEventListener("click", () => page.single());
  $("reset").addEventListener("click", () => page.reset());
  $("record").addEventListener("click", () => page.record());
  $("clear").addEventListener("click", () => page.clearpoints());
  $("swstart").addEventListener("click", () => page.stopwatch("start"));
  $("swstop").addEventListener("click", () => page.stopwatch("stop"));
  $("swreset").addEventListener("click", () => page.stopwatch("zero"));
  $("counthits").addEventListener("change", () => page.gas.counthits($("counthits").checked));
  $("pointscsv").addEventListener("click", (e) => { e.currentTarget.href = dataURL(page.pointscsv()); });
  $("blockscsv").addEventListener("click", (e) => { e.currentTarget.href = dataURL(page.blockscsv()); });
  $("lang").addEventListener("change", () => { LANG = $("lang").value; page.relabel(); });
  $("units").addEventListener("change", () => page.relabel());
  // Space starts and pauses, S takes one step, R records: anywhere but in a field being typed in.
  document.addEventListener("keydown", (e) => {
    const tag = e.target.tagName;
    if (tag === "INPUT" && e.target.type !== "checkbox" && e.target.type !== "radio" || tag === "SELECT" || tag === "TEXTAREA") return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.code === "Space") { e.preventDefault(); page.toggle(); }
    else if (e.key === "s" || e.key === "S") page.single();
    else if (e.key === "r" || e.key === "R") page.record();
  });
  let width = window.innerWidth;
  window.addEventListener("resize", () => {
    if (window.innerWidth === width) return;
    width = window.innerWidth;
    $("dials").cssWidth = 0;
    page.view.fit(page.gas.box);
    page.show(page.frame_, true);
  });
  $("piston").addEventListener("change", () => page.movepiston());
  $("wallT").addEventListener("change", () => page.applywalls());
  $("wallT").addEventListener("input", () => page.showwalls());
  $("floor").addEventListener("change", () => page.applywalls());
  for (const r of document.querySelectorAll("input[name=hold]")) r.addEventListener("change", () => page.applywalls());
  page.dragpiston($("box"));
  if (page.reset()) {
    page.relabel();
    if (!new URLSearchParams(location.search).has("paused")) page.start();
  }
});
