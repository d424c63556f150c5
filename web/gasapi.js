"use strict";
// The gas of gas.js as the page calls it: the binding's C functions (web/gasweb.cpp) behind a
// class, and the layout of the arrays of doubles they fill. Every number the page shows is
// computed there, by the same C++ as the console program.

// Layout of the arrays the binding fills (web/gasweb.cpp, enums frame, row, check, theory, sample).
const FRAME = { steps: 0, time: 1, P1: 2, P2: 3, Pvir: 4, collisions: 5, Ek: 6, kT: 7 };
const FRAME_SIZE = 8;
const ROW = { P1: 0, P2: 1, collisions: 2, Ek: 3, P1x: 4, P1y: 5, P1z: 6, Pvir: 7, end: 8, count: 9 };
const ROW_SIZE = 10;
const CHECK = { refused: 0, dense: 1, eta: 2, fluid: 3, coarse: 4, travel: 5, reach: 6 };
const CHECK_SIZE = 7;
const THEORY = { kT: 0, etabox: 1, bulk: 2, eta: 3, Z: 4, wall: 5, P1: 6, ideal: 7, reach: 8 };
const THEORY_SIZE = 9;
const SAMPLE_SIZE = 13;
const BINS = 40;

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
    // the warnings in the command line's words, a line each
    const words = this.m.UTF8ToString(this.m._gas_warnings()).split("\n").filter((l) => l);
    return { refused: c[CHECK.refused] ? this.m.UTF8ToString(this.m._gas_error()) : "",
      dense: c[CHECK.dense] === 1, eta: c[CHECK.eta], fluid: c[CHECK.fluid],
      coarse: c[CHECK.coarse] === 1, travel: c[CHECK.travel], words };
  }

  // Spheres waiting to be pumped in may enter during a run: the count is read again after it.
  // Throws with the binding's reason if the gas cannot go on.
  run(k) {
    const frame = this.m._gas_run(k);
    if (!frame) throw new Error(this.m.UTF8ToString(this.m._gas_error()));
    const f = Array.from(this.doubles(frame, FRAME_SIZE));
    this.n = this.m._gas_count();
    return f;
  }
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
  // the walls have moved or given heat since the gas was made: the rows have their columns
  driven() { return this.m._gas_driven() === 1; }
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
  // densest: the lid's height below which the spheres would fill more of the box than the
  // densest hard-sphere fluid (exact dynamics refuses to send the lid lower); moved: the last
  // block (from 0) in which the lid moved, -1 if it has not; densestcount: the most spheres
  // that fill no more than the densest fluid below the lid, where it stands or is going
  // (exact dynamics refuses to pump in more)
  walls() {
    const [lid, lidspeed, kT, mask, volume, work, heat, pumped, densest, moved, densestcount] =
      this.doubles(this.m._gas_walls(), 11);
    return { lid, lidspeed, kT, mask, volume, work, heat, pumped, densest, moved, densestcount };
  }

  // The pump: the gas goes on with `count` spheres (or towards them, in exact mode, as the floor
  // has room); throws with the binding's reason if it cannot.
  pump(count) {
    const now = this.m._gas_pump(count);
    if (!now) throw new Error(this.m.UTF8ToString(this.m._gas_error()));
    this.n = this.m._gas_count();
  }
  pumping() { return this.m._gas_pumping(); }
  hits() { return Array.from(this.doubles(this.m._gas_hits(), 6)); }
}
