"use strict";
// The page around the WebAssembly gas: it reads the controls, asks the gas for K steps per
// animation frame, and draws what comes back. Every number shown is computed by the gas in
// gas.js (the same C++ as the console program); this file only draws, plots and averages the
// frames for the gauges.

// Layout of the arrays the binding fills (web/gasweb.cpp, enums frame and row).
const FRAME = { steps: 0, time: 1, P1: 2, P2: 3, Pvir: 4, collisions: 5, Ek: 6, kT: 7 };
const FRAME_SIZE = 8;
const ROW = { P1: 0, P2: 1, collisions: 2, Ek: 3, P1x: 4, P1y: 5, P1z: 6, Pvir: 7 };
const ROW_SIZE = 8;
const BINS = 40;
const GAUGE_STEPS = 500; // the gauges show the average over about this many steps

const $ = (id) => document.getElementById(id);

// Controls of the gas itself (a change makes a new gas) and their allowed values.
const CONTROLS = [
  { id: "particles", integer: true },
  { id: "radius" },
  { id: "speed" },
  { id: "dt" },
  { id: "blocksteps", integer: true },
  { id: "seed", integer: true },
];

function readControl(id, integer) {
  const input = $(id);
  const value = Number(input.value);
  const min = Number(input.min), max = Number(input.max);
  if (input.value.trim() === "" || !Number.isFinite(value) || value < min || value > max ||
      (integer && !Number.isInteger(value))) {
    const kind = integer ? "a whole number" : "a number";
    const name = input.closest("label").firstChild.textContent.trim();
    throw new Error(`${name} must be ${kind} from ${input.min} to ${input.max}, not "${input.value}"`);
  }
  return value;
}

class Gas {
  constructor(module) {
    this.m = module;
  }

  // Throws with the binding's reason if the parameters are refused.
  make(p) {
    const ok = this.m._gas_make(p.particles, p.radius, p.speed, p.dt, p.seed >>> 0, p.blocksteps);
    if (!ok) throw new Error(this.m.UTF8ToString(this.m._gas_error()));
    this.n = this.m._gas_count();
    this.box = { x: this.m._gas_xmax(), y: this.m._gas_ymax(), z: this.m._gas_zmax() };
    this.R = this.m._gas_radius();
  }

  // The heap may move when it grows: views are made afresh for every read.
  doubles(pointer, count) {
    return new Float64Array(this.m.HEAPF64.buffer, pointer, count);
  }

  run(k) { return Array.from(this.doubles(this.m._gas_run(k), FRAME_SIZE)); }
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
}

// ---- the box, slanted: z runs to the right, y up, x into the page (up and to the right)

const SLANT = 0.45; // screen length of a unit of depth, per unit of height

function sprite(hue) {
  const size = 64, c = document.createElement("canvas");
  c.width = c.height = size;
  const g = c.getContext("2d");
  const shade = g.createRadialGradient(size * 0.36, size * 0.34, size * 0.04, size / 2, size / 2, size / 2);
  shade.addColorStop(0, `hsl(${hue}, 90%, 88%)`);
  shade.addColorStop(0.45, `hsl(${hue}, 80%, 55%)`);
  shade.addColorStop(1, `hsl(${hue}, 85%, 22%)`);
  g.fillStyle = shade;
  g.beginPath();
  g.arc(size / 2, size / 2, size / 2, 0, 2 * Math.PI);
  g.fill();
  return c;
}

// From blue (at rest) to red (twice the root-mean-square speed and more).
const SPRITES = Array.from({ length: 24 }, (_, i) => sprite(220 - (220 * i) / 23));

class BoxView {
  constructor(canvas) {
    this.c = canvas;
    this.g = canvas.getContext("2d");
  }

  fit(box) {
    const margin = 12, W = this.c.width, H = this.c.height;
    this.s = Math.min((W - 2 * margin) / (box.z + SLANT * box.x), (H - 2 * margin) / (box.y + SLANT * box.x));
    this.ox = margin;
    this.oy = H - margin;
    this.box = box;
  }

  X(x, z) { return this.ox + (z + SLANT * x) * this.s; }
  Y(x, y) { return this.oy - (y + SLANT * x) * this.s; }

  face(x) {
    const g = this.g, b = this.box;
    g.strokeRect(this.X(x, 0), this.Y(x, b.y), b.z * this.s, b.y * this.s);
  }

  edges() {
    const g = this.g, b = this.box;
    g.beginPath();
    for (const [y, z] of [[0, 0], [b.y, 0], [0, b.z], [b.y, b.z]]) {
      g.moveTo(this.X(0, z), this.Y(0, y));
      g.lineTo(this.X(b.x, z), this.Y(b.x, y));
    }
    g.stroke();
  }

  draw(gas) {
    const g = this.g, b = this.box;
    g.clearRect(0, 0, this.c.width, this.c.height);
    g.lineWidth = 1;
    g.strokeStyle = "#4a5568";
    this.face(b.x);
    this.edges();
    const [x, y, z] = gas.positions();
    const [vx, vy, vz] = gas.velocities();
    const n = gas.n;
    // Far spheres first, so that near ones cover them.
    const order = Array.from({ length: n }, (_, i) => i).sort((i, j) => x[j] - x[i]);
    let squares = 0;
    for (let i = 0; i < n; ++i) squares += vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i];
    const rms2 = squares / n || 1;
    const r = Math.max(gas.R * this.s, 0.8);
    const last = SPRITES.length - 1;
    for (const i of order) {
      const v2 = (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]) / rms2;
      const hue = Math.min(last, Math.floor((Math.sqrt(v2) / 2) * last));
      g.globalAlpha = 1 - 0.45 * Math.min(Math.max(x[i] / b.x, 0), 1);
      g.drawImage(SPRITES[hue], this.X(x[i], z[i]) - r, this.Y(x[i], y[i]) - r, 2 * r, 2 * r);
    }
    g.globalAlpha = 1;
    g.strokeStyle = "#8b96a8";
    this.face(0);
  }
}

// ---- plots

const COLOURS = { P1: "#c0392b", P2: "#2364aa", Pvir: "#2e8b57" };

function niceTop(v) {
  if (!(v > 0)) return 1;
  const e = Math.pow(10, Math.floor(Math.log10(v)));
  for (const f of [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10]) if (f * e >= v) return f * e;
  return 10 * e;
}

function fmt(v) { return Number.isFinite(v) ? v.toPrecision(5) : "–"; }

function dials(canvas, values, top) {
  const g = canvas.getContext("2d"), W = canvas.width, H = canvas.height;
  g.clearRect(0, 0, W, H);
  const names = Object.keys(values), w = W / names.length;
  const r = Math.min(w / 2 - 14, H - 34);
  g.font = "12px system-ui, sans-serif";
  names.forEach((name, k) => {
    const cx = w * k + w / 2, cy = r + 10;
    const share = Math.min(Math.max(values[name] / top, 0), 1) || 0;
    const a = Math.PI * (1 + share);
    g.lineWidth = 12;
    g.strokeStyle = "#e3e6ec";
    g.beginPath();
    g.arc(cx, cy, r, Math.PI, 2 * Math.PI);
    g.stroke();
    g.strokeStyle = COLOURS[name];
    g.beginPath();
    g.arc(cx, cy, r, Math.PI, a);
    g.stroke();
    g.lineWidth = 2;
    g.strokeStyle = "#1d2330";
    g.beginPath();
    g.moveTo(cx, cy);
    g.lineTo(cx + (r - 4) * Math.cos(a), cy + (r - 4) * Math.sin(a));
    g.stroke();
    g.fillStyle = "#556";
    g.textAlign = "center";
    g.fillText("0", cx - r, cy + 14);
    g.fillText(top.toPrecision(2), cx + r, cy + 14);
    g.fillStyle = COLOURS[name];
    g.font = "bold 13px system-ui, sans-serif";
    g.fillText(`${name} ${fmt(values[name])}`, cx, H - 4);
    g.font = "12px system-ui, sans-serif";
  });
}

function chart(canvas, history, blocks, now) {
  const g = canvas.getContext("2d"), W = canvas.width, H = canvas.height;
  const left = 44, bottom = 20, top = 8;
  g.clearRect(0, 0, W, H);
  const t1 = Math.max(now, 1e-9);
  let high = 0;
  for (const h of history) high = Math.max(high, h.P1, h.P2, h.Pvir || 0);
  high = niceTop(high * 1.05);
  const X = (t) => left + ((W - left - 6) * t) / t1;
  const Y = (p) => H - bottom - ((H - bottom - top) * p) / high;
  g.strokeStyle = "#c9ced8";
  g.fillStyle = "#556";
  g.font = "11px system-ui, sans-serif";
  g.lineWidth = 1;
  for (let k = 0; k <= 4; ++k) {
    const p = (high * k) / 4;
    g.beginPath();
    g.moveTo(left, Y(p));
    g.lineTo(W - 6, Y(p));
    g.stroke();
    g.textAlign = "right";
    g.fillText(p.toPrecision(2), left - 4, Y(p) + 4);
  }
  g.textAlign = "left";
  g.fillText("0", left, H - 5);
  g.textAlign = "right";
  g.fillText(`t = ${t1.toFixed(1)}`, W - 6, H - 5);
  g.fillText("thin: each frame; thick: block averages", W - 8, top + 12);
  for (const name of ["P1", "P2", "Pvir"]) {
    if (!history.length || history[0][name] === undefined) continue;
    g.strokeStyle = COLOURS[name];
    g.globalAlpha = 0.45;
    g.beginPath();
    history.forEach((h, i) => (i ? g.lineTo(X(h.t), Y(h[name])) : g.moveTo(X(h.t), Y(h[name]))));
    g.stroke();
    g.globalAlpha = 1;
    g.lineWidth = 3;
    for (const b of blocks) {
      if (b[name] === undefined) continue;
      g.beginPath();
      g.moveTo(X(b.t0), Y(b[name]));
      g.lineTo(X(b.t1), Y(b[name]));
      g.stroke();
    }
    g.lineWidth = 1;
  }
}

function histogram(canvas, speeds) {
  const g = canvas.getContext("2d"), W = canvas.width, H = canvas.height;
  const left = 8, bottom = 18;
  g.clearRect(0, 0, W, H);
  const counts = speeds.slice(0, BINS), expected = speeds.slice(BINS, 2 * BINS), vtop = speeds[2 * BINS];
  const high = Math.max(1, ...counts, ...expected) * 1.1;
  const w = (W - 2 * left) / BINS;
  const Y = (c) => H - bottom - ((H - bottom - 6) * c) / high;
  g.fillStyle = "#9fb3d1";
  counts.forEach((c, b) => g.fillRect(left + b * w + 1, Y(c), w - 2, H - bottom - Y(c)));
  g.strokeStyle = "#c0392b";
  g.lineWidth = 2;
  g.beginPath();
  expected.forEach((c, b) => (b ? g.lineTo(left + (b + 0.5) * w, Y(c)) : g.moveTo(left + 0.5 * w, Y(c))));
  g.stroke();
  g.fillStyle = "#556";
  g.font = "11px system-ui, sans-serif";
  g.textAlign = "left";
  g.fillText("speed 0", left, H - 4);
  g.textAlign = "right";
  g.fillText(`${fmt(vtop)}`, W - left, H - 4);
  g.fillText("bars: the gas; line: Maxwell–Boltzmann at its temperature", W - left, 14);
}

// ---- the page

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
  }

  // A new gas from the controls; on a bad value the old gas stays and the reason is shown.
  reset() {
    let p;
    try {
      p = Object.fromEntries(CONTROLS.map((c) => [c.id, readControl(c.id, c.integer)]));
      this.gas.make(p);
    } catch (e) {
      $("message").textContent = e.message;
      return false;
    }
    $("message").textContent = "";
    this.dt = p.dt;
    this.blocksteps = p.blocksteps;
    this.history = [];
    this.recent = [];
    this.recentsteps = 0;
    this.blockrows = [];
    this.stepsdone = 0;
    this.view.fit(this.gas.box);
    $("blocks").textContent = "";
    this.show(this.gas.run(0));
    return true;
  }

  start() {
    this.running = true;
    this.request();
  }

  pause() {
    this.running = false;
    $("fps").textContent = "paused";
  }

  request() {
    if (!this.requested) {
      this.requested = true;
      requestAnimationFrame((t) => this.frame(t));
    }
  }

  frame(t) {
    this.requested = false;
    this.frames.push(t);
    while (this.frames.length && this.frames[0] < t - 1000) this.frames.shift();
    this.fps = this.frames.length;
    if (!this.running) {
      this.frames = [];
      return;
    }
    let k;
    try {
      k = readControl("perframe", true);
    } catch (e) {
      $("message").textContent = e.message;
      this.running = false;
      return;
    }
    this.show(this.gas.run(k));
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

  show(f) {
    const k = f[FRAME.steps] - this.stepsdone;
    this.stepsdone = f[FRAME.steps];
    const now = k > 0 ? this.smooth(f, k) : { P1: NaN, P2: NaN, Pvir: NaN, collisions: NaN };
    if (k > 0) {
      this.history.push({ t: f[FRAME.time], P1: f[FRAME.P1], P2: f[FRAME.P2], Pvir: f[FRAME.Pvir] });
      if (this.history.length > 1500) this.history = this.history.filter((_, i) => i % 2 === 0);
    }
    this.newblocks();
    $("P1").textContent = fmt(now.P1);
    $("P2").textContent = fmt(now.P2);
    $("Pvir").textContent = fmt(now.Pvir);
    $("ratio").textContent = fmt(now.P1 / now.P2);
    $("collisions").textContent = fmt(now.collisions);
    $("Ek").textContent = fmt(f[FRAME.Ek]);
    $("kT").textContent = fmt(f[FRAME.kT]);
    $("clock").textContent = `t = ${f[FRAME.time].toFixed(2)} (step ${f[FRAME.steps]})`;
    $("fps").textContent = this.running ? `${this.fps} frames/s` : "paused";
    this.view.draw(this.gas);
    const top = niceTop(1.2 * Math.max(now.P1 || 0, now.P2 || 0, now.Pvir || 0));
    dials($("dials"), { P1: now.P1, P2: now.P2, Pvir: now.Pvir }, top);
    chart($("chart"), this.history, this.blockrows, f[FRAME.time]);
    histogram($("speeds"), this.gas.speeds());
  }

  newblocks() {
    const lines = [];
    for (let b = this.blockrows.length; b < this.gas.blocks(); ++b) {
      const r = this.gas.block(b), span = this.blocksteps * this.dt;
      this.blockrows.push({ t0: b * span, t1: (b + 1) * span, P1: r[ROW.P1], P2: r[ROW.P2], Pvir: r[ROW.Pvir] });
      lines.push(this.gas.blockcsv(b));
    }
    if (lines.length) {
      const pre = $("blocks");
      if (!pre.textContent) pre.textContent = this.gas.csvheader() + "\n";
      pre.textContent += lines.join("\n") + "\n";
    }
  }
}

createGas().then((module) => {
  const page = new Page(new Gas(module));
  window.gasPage = page; // for the browser tests: the frame rate and the run state
  for (const c of CONTROLS) $(c.id).addEventListener("change", () => page.reset());
  $("start").addEventListener("click", () => page.start());
  $("pause").addEventListener("click", () => page.pause());
  $("reset").addEventListener("click", () => page.reset());
  if (page.reset() && !new URLSearchParams(location.search).has("paused")) page.start();
});
