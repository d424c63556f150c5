// The binding's moving lid and thermal walls, called as the page calls them, in a real browser.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { open } from "./browser.mjs";

let session, page;

before(async () => {
  session = await open();
  page = await session.browser.newPage();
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
