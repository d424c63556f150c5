// The particle pump in a real browser: the binding's count and energy bookkeeping, and the
// lesson it serves, pressure in proportion to the number of spheres at constant V and T.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { open, repo } from "./browser.mjs";
import { hands, pausedpage } from "./lesson.mjs";

// The lesson's screenshot, where page.test.mjs puts the others (GAS_SHOTS=$PWD/docs for the
// classroom page).
const shots = process.env.GAS_SHOTS || join(repo, "build-web", "shots");
mkdirSync(shots, { recursive: true });

let session, page, advanceuntil;
const problems = [];

before(async () => {
  session = await open();
  page = await pausedpage(session, problems);
  ({ advanceuntil } = hands(page));
});

after(async () => {
  await session?.close();
});

// Runs in the page: a fresh gas from `make` (the arguments of gas_makewith), then the calls,
// each ["pump", count, steps] or ["walls", kT, mask, steps], and after each the count, the
// energies and whether the spheres kept from before are where they were.
function drive(make, calls) {
  return page.evaluate(([make, calls]) => {
    const m = window.gasPage.gas.m;
    const view = (p, n) => new Float64Array(m.HEAPF64.buffer, p, n);
    const walls = () => Array.from(view(m._gas_walls(), 8));
    const state = () => {
      const n = m._gas_count();
      return [m._gas_x(), m._gas_y(), m._gas_z(), m._gas_vx(), m._gas_vy(), m._gas_vz()].map((p) => Array.from(view(p, n)));
    };
    const made = m._gas_makewith(...make);
    const first = state();
    let start = 0; // Ek of the new gas
    for (let i = 0; i < first[3].length; ++i) start += 0.5 * 0.01 * (first[3][i] ** 2 + first[4][i] ** 2 + first[5][i] ** 2);
    const out = [];
    for (const [name, a, b, steps] of calls) {
      let result;
      if (name === "pump") {
        const before = state();
        result = m._gas_pump(a);
        const now = state(), kept = Math.min(before[0].length, now[0].length);
        const same = now.every((axis, k) => axis.slice(0, kept).every((x, i) => Object.is(x, before[k][i])));
        const R = m._gas_radius();
        const floor = now[2].slice(kept).every((z, i) => z === R && now[5][kept + i] > 0);
        out.push({ result, same, floor, kept });
      } else {
        result = m._gas_setwalltemperature(a, b);
        out.push({ result });
      }
      const f = Array.from(view(m._gas_run(name === "pump" ? b : steps), 8));
      Object.assign(out.at(-1), { n: m._gas_count(), target: m._gas_pumping(), Ek: f[6], walls: walls(), start,
        error: result ? "" : m.UTF8ToString(m._gas_error()) });
    }
    return { made, out };
  }, [make, calls]);
}

// Ek now = Ek at the start + the work and heat of the walls + what the pump brought in.
function balanced(r) {
  const [, , , , , work, heat, pumped] = r.walls;
  return Math.abs(r.Ek - (r.start + work + heat + pumped)) < 1e-9 * r.start;
}

test("the pump keeps the spheres it leaves, adds new ones at the floor, and the energy adds up", async () => {
  const { made, out } = await drive([2000, 0.39, 10, 0.01, 3, 1000, 100, 0],
    [["walls", 0.5, 63, 300], ["pump", 3500, 300], ["pump", 800, 200], ["pump", 800, 10]]);
  assert.equal(made, 1);
  const [, up, down, same] = out;
  assert.deepEqual([up.result, up.n, up.kept, up.same, up.floor], [3500, 3500, 2000, true, true]);
  assert.ok(up.walls[7] > 0, "the new spheres brought energy in");
  assert.deepEqual([down.result, down.n, down.kept, down.same], [800, 800, 800, true]);
  assert.ok(down.walls[7] < up.walls[7], "the spheres taken out took theirs away");
  assert.deepEqual([same.result, same.n], [800, 800]);
  for (const r of out) assert.ok(balanced(r), JSON.stringify(r));
});

test("in exact mode new spheres wait for room at the floor, and a gas too dense is refused", async () => {
  const frames = Array.from({ length: 40 }, () => ["walls", 0.4, 16, 50]);
  const { out } = await drive([2000, 0.39, 10, 0.01, 3, 1000, 100, 1], [["pump", 2600, 50], ...frames]);
  const [first] = out, last = out.at(-1);
  assert.ok(first.n > 2000 && first.n < 2600 && first.target === 2600, `${first.n} of ${first.target} at once`);
  assert.ok(first.same && first.floor);
  assert.equal(last.n, 2600);
  for (const r of out) assert.ok(balanced(r), JSON.stringify(r));
  // the throw of a gas that cannot be placed is caught, and the old gas kept
  const refused = await page.evaluate(() => {
    const m = window.gasPage.gas.m;
    m._gas_makewith(500, 0.39, 10, 0.01, 3, 1000, 100, 1);
    const ok = m._gas_makewith(2000, 2.4, 10, 0.01, 3, 1000, 100, 1);
    return [ok, m.UTF8ToString(m._gas_error()), m._gas_count()];
  });
  assert.deepEqual([refused[0], refused[2]], [0, 500]);
  assert.match(refused[1], /too dense/);
  assert.deepEqual(problems, []);
});

// Steps on in the page's frames until `blocks` blocks have closed since the last change after
// the settling ones, and records a point: the same point on any machine.
async function point(blocks) {
  await page.click("#pause");
  await advanceuntil(`p.gas.blocks() >= p.changedat + p.settle + ${blocks}`);
  await page.click("#record");
  return page.evaluate(() => window.gasPage.points.at(-1));
}

async function set(id, value) {
  await page.fill(`#${id}`, String(value));
  await page.dispatchEvent(`#${id}`, "change");
}

test("pumping spheres in at constant volume and temperature raises P1 in proportion to N", async () => {
  await page.click("#pause");
  for (const [id, value] of [["radius", 0.15], ["blocksteps", 500], ["perframe", 500], ["settle", 1], ["seed", 5]]) {
    await set(id, value);
  }
  await page.check("input[name=hold][value=T]");
  const low = await point(12);
  await set("pumpby", 2000);
  await page.click("#pumpin");
  assert.equal(await page.evaluate(() => window.gasPage.gas.n), 4000);
  assert.match(await page.textContent("#pumpshow"), /^4000$/);
  const high = await point(12);
  assert.deepEqual([low.N, high.N], [2000, 4000]);
  for (const p of [low, high]) assert.ok(Math.abs(p.kT / 0.33 - 1) < 0.02, `kT ${p.kT} at walls of kT 0.33`);
  // P1 per sphere and per unit of kT is the same, up to the hard spheres' own volume (their
  // theory's factor, 1.6 % at the larger N)
  const theory = await page.evaluate(([a, b]) => {
    const g = window.gasPage.gas;
    const at = (p) => g.expect(p.N, 0.15, p.V / 100, p.kT).P1 / (p.N * p.kT);
    return at(b) / at(a);
  }, [low, high]);
  const ratio = (high.P1 / (high.N * high.kT)) / (low.P1 / (low.N * low.kT));
  const error = ratio * Math.hypot(high.eP1 / high.P1, low.eP1 / low.P1, high.ekT / high.kT, low.ekT / low.kT);
  assert.ok(Math.abs(ratio - theory) < 3 * error + 0.005, `P1 / (N kT) rose by ${ratio}, theory ${theory} ± ${error}`);
  assert.ok(error < 0.02, `error ${error}`);
  await page.locator("#lawspanel").screenshot({ path: join(shots, "classroom-pump.png") });
  assert.deepEqual(problems, []);
});

test("a press beyond the most spheres, or the last one, is said and stops there", async () => {
  await page.click("#pause");
  await set("particles", 300);
  await set("pumpby", 20000);
  await page.click("#pumpin");
  assert.equal(await page.evaluate(() => window.gasPage.gas.n), 20000);
  assert.match(await page.textContent("#pumpmsg"), /stops at 20000 spheres/);
  await page.click("#pumpout");
  assert.equal(await page.evaluate(() => window.gasPage.gas.n), 1);
  assert.match(await page.textContent("#pumpmsg"), /at least 1 sphere/);
  await set("pumpby", 200);
  await page.click("#pumpin");
  assert.equal(await page.textContent("#pumpmsg"), "");
  assert.deepEqual(problems, []);
});

// Exact dynamics jams beyond the densest hard-sphere fluid (49.4 % of the box filled): the pump
// stops there, below the lid where it stands or where it is going, as the lid stops above it.
// A time-stepped gas takes the spheres and is warned of their overlaps, and the lid's warning
// counts them.
test("the pump stops an exact gas at the densest fluid; a time-stepped one is told of the overlaps", async () => {
  await page.click("#pause");
  for (const [id, value] of [["particles", 2000], ["radius", 0.39], ["pumpby", 20000]]) await set(id, value);
  const cases = [
    { exact: true, lid: 100, n: 19881, said: /^the pump stops at 19881 spheres: more would fill more of the box below the piston than the densest hard-sphere fluid \(49\.4 %\)/ },
    { exact: true, lid: 50, n: 9940, said: /^the pump stops at 9940 spheres: more would fill/ },
    { exact: false, lid: 100, n: 20000, said: /; 20000 spheres fill more of the box below z = 100 than the densest hard-sphere fluid \(more than 19881\): they overlap/ },
  ];
  for (const c of cases) {
    await page.setChecked("#exact", c.exact);
    await page.click("#reset");
    await set("piston", c.lid); // sent there: the pump stops below where the lid is going
    for (let press = 0; press < 2; ++press) {
      await page.click("#pumpin");
      assert.equal(await page.evaluate(() => window.gasPage.gas.pumping()), c.n, `press ${press + 1}`);
      assert.match(await page.textContent("#pumpmsg"), c.said);
    }
  }
  await set("pumpby", 200);
  await page.click("#reset");
  await set("piston", 4);
  assert.match(await page.textContent("#wallsmsg"), /^piston at z = 4: 2000 spheres would fill/);
  await page.click("#pumpin");
  assert.match(await page.textContent("#wallsmsg"), /^piston at z = 4: 2200 spheres would fill/);
  assert.match(await page.textContent("#pumpmsg"), /^2200 spheres fill more of the box below z = 4 than the densest/);
  await page.setChecked("#exact", false);
  assert.deepEqual(problems, []);
});
