// The binding's moving lid and thermal walls, called as the page calls them, in a real browser.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { open, repo } from "./browser.mjs";
import { DEFAULTS, hands } from "./lesson.mjs";

const native = process.env.GAS_NATIVE || join(repo, "build", "gas");

let session, page, slide, fresh, advanceuntil;

before(async () => {
  session = await open();
  page = await session.browser.newPage();
  ({ slide, fresh, advanceuntil } = hands(page));
  await page.goto(session.url);
  await page.waitForFunction(() => window.gasPage && window.gasPage.stepsdone > 0);
  await page.click("#pause");
});

after(async () => {
  await session?.close();
});

// Runs in the page: a fresh gas, the calls, and what the binding reports after each.
function drive(calls) {
  return page.evaluate((calls) => {
    const m = window.gasPage.gas.m;
    const walls = () => Array.from(new Float64Array(m.HEAPF64.buffer, m._gas_walls(), 7));
    const frame = (k) => Array.from(new Float64Array(m.HEAPF64.buffer, m._gas_run(k), 8));
    m._gas_make(2000, 0.39, 10, 0.01, 3, 1000);
    const n = m._gas_count();
    const v = [m._gas_vx(), m._gas_vy(), m._gas_vz()].map((p) => new Float64Array(m.HEAPF64.buffer, p, n));
    let start = 0; // Ek of the new gas
    for (let i = 0; i < n; ++i) start += 0.5 * 0.01 * (v[0][i] ** 2 + v[1][i] ** 2 + v[2][i] ** 2);
    const out = [];
    for (const [name, a, b, steps] of calls) {
      const ok = name === "piston" ? m._gas_setpiston(a, b) : m._gas_setwalltemperature(a, b);
      const f = frame(steps);
      out.push({ ok, error: ok ? "" : m.UTF8ToString(m._gas_error()), walls: walls(), Ek: f[6], kT: f[7], start });
    }
    return out;
  }, calls);
}

test("the lid moves where it is sent, and the energy the gas gains is the work it did", async () => {
  const [down, up] = await drive([["piston", 60, 5, 1000], ["piston", 90, 10, 400]]);
  assert.equal(down.ok, 1);
  assert.equal(down.walls[0], 60); // arrived after 8 of its 10 time units
  assert.equal(down.walls[4], 10 * 10 * 60);
  assert.ok(down.walls[5] > 0, "compression does work on the gas");
  assert.ok(Math.abs(down.Ek - down.start - down.walls[5]) < 1e-9 * down.start);
  assert.ok(Math.abs(up.walls[0] - 90) < 1e-9);
  assert.ok(up.walls[5] < down.walls[5], "the gas does work on the lid pulled out");
  assert.ok(Math.abs(up.Ek - up.start - up.walls[5]) < 1e-9 * up.start);
});

test("thermal walls bring the gas to their temperature and tally the heat", async () => {
  const [hot, off] = await drive([["temperature", 1.0, 63, 3000], ["temperature", 0, 0, 10]]);
  assert.equal(hot.ok, 1);
  assert.equal(hot.walls[2], 1.0);
  assert.equal(hot.walls[3], 63);
  assert.ok(Math.abs(hot.kT - 1.0) < 0.1, `kT ${hot.kT} after 30 time units at walls of kT 1`);
  assert.ok(Math.abs(hot.Ek - hot.start - hot.walls[6]) < 1e-9 * hot.start);
  assert.equal(off.walls[3], 0);
});

test("a lid or a temperature out of range is refused with a reason", async () => {
  const cases = [
    [["piston", 0.5, 5, 1], /height/],
    [["piston", 101, 5, 1], /height/],
    [["piston", 50, 0, 1], /speed/],
    [["piston", 50, 100, 1], /speed/],
    [["temperature", -1, 16, 1], /temperature/],
    [["temperature", 1, 64, 1], /mask/],
  ];
  for (const [call, reason] of cases) {
    const [r] = await drive([call]);
    assert.equal(r.ok, 0, String(call));
    assert.match(r.error, reason);
    assert.equal(r.walls[0], 100); // the lid has not moved
    assert.equal(r.walls[3], 0);
  }
});

// Walls far colder than the gas can send a sphere back slower than exact dynamics resolve: the
// gas stops within an event, and the page is told so, every step after too, until a new gas.
test("an exact gas that cannot go on is refused step by step until a new gas is made", async () => {
  const r = await page.evaluate(() => {
    const m = window.gasPage.gas.m;
    m._gas_makewith(2000, 0.39, 10, 0.01, 1, 100, 100, 1);
    m._gas_setwalltemperature(1e-35, 63);
    let steps = 0;
    while (steps < 2000 && m._gas_run(10) !== 0) steps += 10;
    const error = m.UTF8ToString(m._gas_error());
    const again = m._gas_run(1);
    const pump = m._gas_pump(2001);
    m._gas_makewith(2000, 0.39, 10, 0.01, 1, 100, 100, 1);
    return { steps, error, again, pump, fresh: m._gas_run(10) !== 0 };
  });
  assert.ok(r.steps < 2000, "the cold walls stop the gas");
  assert.match(r.error, /cannot go on.*make a new gas/);
  assert.equal(r.again, 0);
  assert.equal(r.pump, 0);
  assert.ok(r.fresh, "a new gas runs");
});

// A lid sent below where the spheres fill the densest fluid jams an exact gas: its collisions
// between two steps grow without end, and the page would hang. Refused there, as the command
// line refuses it; the time step lets the spheres overlap (the page warns of it).
test("exact dynamics refuses a lid below the densest fluid's height; the time step takes it", async () => {
  const r = await page.evaluate(() => {
    const m = window.gasPage.gas.m;
    const walls = () => Array.from(new Float64Array(m.HEAPF64.buffer, m._gas_walls(), 9));
    const out = [];
    for (const exact of [1, 0]) {
      m._gas_makewith(2000, 0.39, 10, 0.01, 3, 1000, 100, exact);
      const densest = walls()[8];
      const low = m._gas_setpiston(densest - 0.01, 5);
      const error = low ? "" : m.UTF8ToString(m._gas_error());
      const speed = walls()[1]; // the lid's speed: it stays put when refused
      out.push({ exact, densest, low, error, speed, high: m._gas_setpiston(densest + 0.01, 5) });
    }
    return out;
  });
  // 2000 spheres of diameter 0.78 fill 49.4 % of a box 10 x 10 x z at z = 10.06
  const densest = (2000 * Math.PI * 0.78 ** 3) / 6 / (0.494 * 100);
  const [exact, stepped] = r;
  for (const c of r) assert.ok(Math.abs(c.densest / densest - 1) < 1e-12, `${c.densest} ${densest}`);
  assert.deepEqual([exact.low, exact.speed, exact.high], [0, 0, 1]);
  assert.match(exact.error, /exact dynamics.*at or above 10\.0597.*densest hard-sphere fluid/);
  assert.deepEqual([stepped.low, stepped.high], [1, 1]);
});

// A new gas has taken no step yet, and its energy is that of its velocities, not a step's tally.
test("a new gas reports its kinetic energy and temperature before its first step", async () => {
  const r = await page.evaluate(() => {
    const m = window.gasPage.gas.m;
    const out = [];
    for (const exact of [0, 1]) {
      m._gas_makewith(500, 0.39, 10, 0.01, 3, 1000, 100, exact);
      const f = Array.from(new Float64Array(m.HEAPF64.buffer, m._gas_run(0), 8));
      const n = m._gas_count();
      const v = [m._gas_vx(), m._gas_vy(), m._gas_vz()].map((p) => new Float64Array(m.HEAPF64.buffer, p, n));
      let Ek = 0;
      for (let i = 0; i < n; ++i) Ek += 0.5 * 0.01 * (v[0][i] ** 2 + v[1][i] ** 2 + v[2][i] ** 2);
      out.push({ Ek: f[6], kT: f[7], expected: Ek, n });
    }
    return out;
  });
  for (const c of r) {
    assert.ok(c.Ek > 0 && Math.abs(c.Ek / c.expected - 1) < 1e-12, JSON.stringify(c));
    assert.ok(Math.abs(c.kT / ((2 * c.expected) / (3 * c.n)) - 1) < 1e-12, JSON.stringify(c));
  }
});

// Small spheres that still collide often (a free path of about 14 in the box's 100): the energy
// the lid gives along z is shared among the three directions as it moves. Slow, some twenty
// times slower than the spheres move along z, it takes the gas along the adiabat, T V^(2/3)
// constant; at their own speed it heats the gas far more. The blocks shown and those of the
// blocks' CSV are those gas prints for the same lid, with the walls' columns.
test("the adiabat: a slow piston keeps T V^(2/3) within a few per cent, one as fast as the spheres heats far more", async () => {
  await page.check("input[name=hold][value=none]");
  const heated = [];
  for (const speed of [0.25, 5]) {
    await fresh({ ...DEFAULTS, radius: 0.1, perframe: 1000 });
    await slide("pistonspeed", speed);
    await slide("piston", 50);
    const time = 50 / speed, blocks = time / 10 + 1; // the lid's time, and a block more
    const args = ["--seed", 1, "--radius", 0.1, "--piston", `50:${time}`, "--blocks", blocks, "--format", "csv"].map(String);
    const running = promisify(execFile)(native, args, { encoding: "utf8" }); // beside the page's steps
    await advanceuntil(`p.gas.blocks() >= ${blocks}`);
    // every column, the lid's volume, kT, work and heat too
    const expected = (await running).stdout.trim().split("\n");
    const shown = (await page.textContent("#blocks")).trim().split("\n").slice(0, blocks + 1);
    assert.deepEqual(shown, expected, `gas ${args.join(" ")}`);
    assert.deepEqual((await page.evaluate(() => window.gasPage.blockscsv())).trim().split("\n").slice(0, blocks + 1), expected);
    assert.match(await page.textContent("[data-t=wallsNote]"), new RegExp(`^The piston moves at ${speed} units`));
    const Ek = Number(expected.at(-1).split(",")[5]), work = await page.evaluate(() => window.gasPage.gas.walls().work);
    heated.push(Ek / (Ek - work)); // reflecting walls: the gas gained the work alone
  }
  const [slow, fast] = heated, adiabat = 2 ** (2 / 3);
  assert.ok(slow > adiabat && slow < 1.05 * adiabat, `slow: T rose ${slow} times, the adiabat ${adiabat}`);
  assert.ok(fast > 1.5 * adiabat, `fast: T rose ${fast} times`);
  await slide("pistonspeed", 5);
});
