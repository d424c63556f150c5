"use strict";
// The page around the WebAssembly gas: it reads the controls, asks the gas for K steps per
// animation frame, and draws what comes back (boxview.js, charts.js), in the words of
// strings.js. Every number shown is computed by the gas (gasapi.js): pressures, block rows and
// their averages, hard-sphere theory, the checks of the settings. This file runs the lesson's
// tools, records points and explains the pressures.

const GAUGE_STEPS = 500; // the gauges and the ratio show the average over about this many steps
const SLOW_FRAMES = 4;   // slow motion: one step every this many frames
const ALL_WALLS = 63, FLOOR = 16; // the binding's masks of thermal walls
const PISTON_CAP = 0.5;  // the piston's speed is at most this many radii per step
const SHOWN_BLOCKS = 1000; // block rows shown below, the last ones
const FRAME_BUDGET = 200; // ms a frame's steps may take: a gas whose steps grow slow (exact
                          // dynamics, dense and hot) takes fewer steps a frame, and the page answers

const $ = (id) => document.getElementById(id);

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
    this.pumpby = Number($("pumpby").value);
    this.pistonby = Number($("pistonspeed").value); // the piston's speed asked for
    this.told = new Map(); // the messages shown: each element's words, said again in another language
    this.watch = null;     // the stopwatch: { from: [t, steps], to: [t, steps] | null }
    this.lastplot = 0;
    this.frameno = 0;
  }

  // ---- settings

  // A message in the page's language: `words` gives its text now and again after a switch of
  // the language; none clears it.
  tell(id, words) {
    if (words) this.told.set(id, words);
    else this.told.delete(id);
    $(id).textContent = words ? words() : "";
  }

  retell() {
    for (const [id, words] of this.told) $(id).textContent = words();
  }

  // The value of a field, or its error: the words of it in the page's language.
  field(id) {
    const input = $(id);
    const value = Number(input.value);
    const min = Number(input.min), max = Number(input.max);
    const integer = "integer" in input.dataset;
    if (input.value.trim() === "" || !Number.isFinite(value) || value < min || value > max ||
        (integer && !Number.isInteger(value))) {
      const name = () => input.closest("label").querySelector("span").textContent;
      const lo = input.min, hi = input.max;
      return { error: () => say(integer ? "checkInteger" : "checkNumber", { name: name(), min: lo, max: hi }) };
    }
    return { value };
  }

  fieldMessage(id, words) {
    this.tell(`${id}-msg`, words);
    $(id).setAttribute("aria-invalid", words ? "true" : "false");
  }

  settings() {
    const p = {};
    for (const id of FIELDS) {
      const f = this.field(id);
      if (f.error) throw Object.assign(new Error(f.error()), { words: f.error });
      p[id] = f.value;
    }
    p.exact = $("exact").checked;
    return p;
  }

  // Checked as it changes: the field's own range, then the gas's own checks and warnings.
  oninput(id) {
    const f = this.field(id);
    this.fieldMessage(id, f.error);
    if (f.error) return;
    if (id === "perframe") this.perframe = f.value;
    else if (id === "settle") this.settle = f.value;
    else if (FIELDS.includes(id)) this.warn();
  }

  // A field that is left with a bad value takes back the running gas's value.
  onchange(id) {
    const f = this.field(id);
    if (f.error) {
      const own = { perframe: this.perframe, settle: this.settle, pumpby: this.pumpby, pistonspeed: this.pistonby };
      const kept = id in own ? own[id] : this.applied[id];
      $(id).value = kept;
      this.fieldMessage(id, () => say("refusedKept", { reason: f.error(), value: kept }));
      return;
    }
    if (id === "pumpby") this.pumpby = f.value;
    else if (id === "pistonspeed") {
      this.pistonby = f.value;
      this.newspeed();
    } else if (FIELDS.includes(id)) this.reset();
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
    if (c.refused) list.push(reason(c.refused));
    // English in the gas's own words, the command line's; other languages from their numbers
    if (LANG === "en") list.push(...c.words);
    else {
      if (c.dense) list.push(say("warnDense", { n: p.particles, r: g6(p.radius), eta: g6(100 * c.eta), fluid: g6(100 * c.fluid) }));
      if (c.coarse) list.push(say("warnStep", { dt: g6(p.dt), travel: g6(c.travel), r: g6(p.radius) }));
    }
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
      this.tell("message", e.words || (() => reason(e.message)));
      for (const [id, value] of Object.entries(this.applied)) {
        if (id === "exact") $(id).checked = value;
        else $(id).value = value;
      }
      this.warn();
      return false;
    }
    this.tell("message");
    for (const id of FIELDS) this.fieldMessage(id);
    this.applied = { ...p };
    this.dt = p.dt;
    this.blocksteps = p.blocksteps;
    this.history = { t: [], P1: [], P2: [], Pvir: [], bP1: [], bP2: [], bPvir: [] };
    this.recent = [];
    this.recentsteps = 0;
    this.blockrows = [];
    this.blocklines = [];
    this.driven = false; // the rows have the walls' columns
    this.stepsdone = 0;
    this.steptime = 0; // ms a step of this gas takes, measured as it runs
    this.changedat = 0;
    this.view.trail = [];
    this.view.fit(this.gas.box);
    $("box").setAttribute("aria-label", say("boxLabel", { n: this.gas.n }));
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
    this.count = this.gas.n;
    this.tell("pumpmsg");
    this.tell("recordmsg"); // it spoke of the old gas's blocks; its points stay
    this.now = { P1: NaN, P2: NaN, Pvir: NaN, collisions: NaN }; // no step taken yet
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
    this.advance(1, true);
  }

  // k steps, shown; a gas that cannot go on is paused with the reason.
  advance(k, full) {
    let f;
    const clock = performance.now();
    try {
      f = this.gas.run(k);
      if (k > 0) this.steptime = (performance.now() - clock) / k;
    } catch (e) {
      this.pause();
      this.tell("message", () => reason(e.message));
      return false;
    }
    this.show(f, full);
    return true;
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
    const affordable = this.steptime > 0 ? Math.max(1, Math.floor(FRAME_BUDGET / this.steptime)) : this.perframe;
    const k = $("slow").checked ? (this.frameno % SLOW_FRAMES === 0 ? 1 : 0) : Math.min(this.perframe, affordable);
    if (!this.advance(k, false)) return;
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
    if (this.gas.n !== this.count) this.pumped();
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
    this.showpump();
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
      const r = this.gas.block(b), t1 = r[ROW.end] * this.dt;
      const row = { t0: t1 - this.blocksteps * this.dt, t1, P1: r[ROW.P1], P2: r[ROW.P2], Pvir: r[ROW.Pvir] };
      this.blockrows.push(row);
      const h = this.history;
      for (let i = 0; i < h.t.length; ++i) {
        if (h.t[i] > row.t0 && h.t[i] <= row.t1 + 1e-9) { h.bP1[i] = row.P1; h.bP2[i] = row.P2; h.bPvir[i] = row.Pvir; }
      }
      lines.push(this.gas.blockcsv(b));
    }
    // walls that have moved or given heat add the columns gas prints for them: every row is
    // written again with them, once
    const driven = this.gas.driven();
    if (driven !== this.driven) {
      this.driven = driven;
      this.blocklines = Array.from({ length: this.gas.blocks() }, (_, b) => this.gas.blockcsv(b));
      if (this.blocklines.length) {
        const shown = this.blocklines.slice(-SHOWN_BLOCKS).map((line) => line + "\n");
        $("blocks").replaceChildren(this.gas.csvheader() + "\n", ...shown);
      }
      return;
    }
    if (lines.length) {
      this.blocklines.push(...lines);
      const pre = $("blocks");
      if (!pre.firstChild) pre.append(this.gas.csvheader() + "\n");
      // a text node a row, under the header: the browser lays out every row shown each time
      // one is added, so only the last rows stay (all of them are in the blocks' CSV)
      pre.append(...lines.map((line) => line + "\n"));
      while (pre.childNodes.length > SHOWN_BLOCKS + 1) pre.childNodes[1].remove();
    }
  }

  // ---- the piston and the heater

  // As asked, but at most half a radius a step: a sphere the lid meets then stays ahead of it.
  pistonspeed() { return Math.min(this.pistonby, (PISTON_CAP * this.gas.R) / this.dt); }

  // A new speed for the lid: one on its way goes on at it, from where it stands.
  newspeed() {
    this.wordwalls();
    if (this.gas.hasWalls() && this.gas.walls().lidspeed !== 0) this.movepiston();
  }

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
    this.pistonmin();
    slider.value = this.gas.length();
    this.tell("wallsmsg");
    this.applywalls();
  }

  // The slider reaches down to a few diameters above the floor; in exact dynamics no lower
  // than the gas takes the lid, where its spheres would fill the densest fluid and jam.
  pistonmin() {
    const slider = $("piston");
    let lowest = Math.max(1, Math.ceil(8 * this.gas.R));
    if (this.applied.exact) lowest = Math.max(lowest, Math.ceil(this.gas.walls().densest));
    slider.min = Math.min(Number(slider.max), lowest);
  }

  // A lid sent below the densest fluid's height makes a time-stepped gas overlap: said, as the
  // command line warns of it (a gas made too dense for its box is warned of with the settings).
  pistonwarning() {
    const slider = $("piston"), z = Number(slider.value), densest = this.gas.walls().densest, n = this.gas.n;
    const low = z < densest && z < Number(slider.max);
    return low ? () => say("warnPiston", { z: g6(z), n, densest: g6(densest) }) : null;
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
      if (hold === "V") { // stop where it is, and the slider says where
        this.gas.piston(this.gas.length(), this.pistonspeed());
        $("piston").value = this.gas.length();
      }
      this.tell("wallsmsg", this.pistonwarning());
    } catch (e) {
      this.tell("wallsmsg", () => reason(e.message));
    }
    this.changed();
  }

  movepiston() {
    try {
      this.gas.piston(Number($("piston").value), this.pistonspeed());
      this.tell("wallsmsg", this.pistonwarning());
    } catch (e) {
      this.tell("wallsmsg", () => reason(e.message));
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
    // a frame may close blocks after the lid stopped within it: the one it stopped in is out too
    else if (w.moved >= this.changedat) this.changedat = w.moved + 1;
    $("pistonshow").textContent = `z = ${fmt(w.lid, 4)}${w.lidspeed !== 0 ? ` → ${fmt(Number($("piston").value), 4)}` : ""}`;
    $("wallTshow").textContent = `${fmt(u.T(Number($("wallT").value)), 4)}${u.TUnit ? ` ${u.TUnit}` : ""}` +
      (w.mask ? "" : ` (${say("wallsOff")})`);
    $("work").textContent = fmt(w.work);
    $("heat").textContent = fmt(w.heat);
    $("pumpedE").textContent = fmt(w.pumped);
  }

  // ---- the pump

  // Another press adds to (or takes from) the count the pump works towards. In exact dynamics
  // it stops where the spheres would fill the densest hard-sphere fluid below the lid, as the
  // lid stops above it: more would jam. A time-stepped gas takes more, and is warned of the
  // overlaps, as for the lid.
  pump(sign) {
    const f = this.field("pumpby");
    this.fieldMessage("pumpby", f.error);
    if (f.error) return;
    const most = Number($("particles").max), now = this.gas.pumping();
    const densest = this.gas.hasWalls() ? this.gas.walls().densestcount : most;
    const jams = this.applied.exact && densest < most;
    const wanted = now + sign * f.value, top = jams ? densest : most;
    const target = sign > 0 ? Math.max(now, Math.min(top, wanted)) : Math.max(1, wanted);
    let words = null;
    if (target !== wanted) {
      words = sign < 0 ? () => say("pumpLeast", { n: target }) : jams
        ? () => say("pumpDensest", { n: target }) : () => say("pumpMost", { n: target });
    }
    try {
      this.gas.pump(target);
      if (!this.applied.exact && target > densest) {
        const z = g6(Math.min(this.gas.length(), Number($("piston").value))), stopped = words; // where the lid goes
        const overlap = () => say("warnPump", { n: target, z, most: densest });
        words = stopped ? () => `${stopped()}; ${overlap()}` : overlap;
      }
      if (this.gas.hasWalls()) this.tell("wallsmsg", this.pistonwarning());
    } catch (e) {
      words = () => reason(e.message);
    }
    this.tell("pumpmsg", words);
    this.advance(0, true);
  }

  // A gas with another count: the gauges' averages and the recorded points' blocks start
  // afresh, from the block the binding has just begun.
  pumped() {
    this.count = this.gas.n;
    this.recent = [];
    this.recentsteps = 0;
    this.now = { P1: NaN, P2: NaN, Pvir: NaN, collisions: NaN };
    this.changedat = this.gas.blocks();
    $("box").setAttribute("aria-label", say("boxLabel", { n: this.gas.n }));
    if (this.gas.hasWalls()) this.pistonmin();
  }

  showpump() {
    const waiting = this.gas.pumping() - this.gas.n;
    $("pumpshow").textContent = String(this.gas.n) + (waiting > 0 ? ` (${say("pumpWaiting", { n: waiting })})` : "");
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
      this.tell("recordmsg", () => say("recordWait", { left }));
      return null;
    }
    const p = { ...s, radius: this.gas.R, dt: this.dt, exact: this.applied.exact, seed: this.applied.seed,
      first: first + 1, last: this.gas.blocks() };
    this.points.push(p);
    const k = this.points.length;
    this.tell("recordmsg", () => say("recorded", { k, blocks: s.blocks }));
    this.showpoints();
    return p;
  }

  clearpoints() {
    this.points = [];
    this.tell("recordmsg");
    this.showpoints();
  }

  showpoints() {
    const u = this.units;
    // an error within rounding of the value (a temperature the reflecting walls keep) is none
    const pm = (v, e, conv) => {
      const err = conv(v + e) - conv(v);
      return `${fmt(conv(v), 5)} ± ${fmt(Math.abs(err) <= 1e-12 * Math.abs(conv(v)) ? 0 : err, 2)}`;
    };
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
    for (const p of [this.hplot, this.splot, ...(this.lawplots || [])]) unplot(p);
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
      pt: { x: (p) => p.kT, at: (x) => this.gas.expect(last.N, last.radius, last.V / area, x), origin: true, conv: u.T },
      pn: { x: (p) => p.N, at: (x) => this.gas.expect(x, last.radius, last.V / area, last.kT), origin: true, conv: (x) => x },
    };
    this.lawplots.forEach((plotted, k) => {
      const id = ["pv", "pt", "pn"][k], law = laws[id];
      const pts = this.points.filter(held[id]);
      const xs = pts.map(law.x);
      // P against T and against N are lines through the origin: drawn from it, to be seen so
      const lo = law.origin ? 0 : Math.max(law.lo, Math.min(...xs) * 0.5), hi = Math.max(...xs) * 1.25;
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
    // in the argon view the rows say their units; the energies stay in the gas's own
    const u = this.units, own = u.sim ? "" : say("unitsShort");
    for (const [key, unit] of [["P1", u.pUnit], ["P2", u.pUnit], ["Pvir", u.pUnit], ["V", u.VUnit], ["Ek", own],
      ["work", own], ["heat", own], ["pumpedE", own]]) {
      document.querySelector(`#nowpanel th[data-t=${key}]`).textContent = withUnit(say(key), unit);
    }
    $("unitnote").textContent = say(this.units.sim ? "simNote" : "argonNote");
    this.wordwalls();
    $("box").setAttribute("aria-label", say("boxLabel", { n: this.gas.n }));
    this.retell();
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
  for (const id of [...FIELDS, "perframe", "settle", "pumpby", "pistonspeed"]) {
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
  // A button or box reached by Tab keeps Space for itself (it presses, it ticks); after a click
  // on one, Space starts and pauses as everywhere else.
  let tabbed = false;
  document.addEventListener("pointerdown", () => { tabbed = false; }, true);
  document.addEventListener("keydown", (e) => {
    if (e.key === "Tab") tabbed = true;
    const tag = e.target.tagName;
    if (tag === "INPUT" && e.target.type !== "checkbox" && e.target.type !== "radio" || tag === "SELECT" || tag === "TEXTAREA") return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.code === "Space" && tabbed && e.target.matches("button, input")) return;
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
  $("pumpin").addEventListener("click", () => page.pump(1));
  $("pumpout").addEventListener("click", () => page.pump(-1));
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
