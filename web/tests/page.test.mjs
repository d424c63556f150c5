// The page in a real browser: Debian's Chromium, headless, driven by playwright-core.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { open, repo } from "./browser.mjs";
import { DEFAULTS, hands } from "./lesson.mjs";

const native = process.env.GAS_NATIVE || join(repo, "build", "gas");
// The lessons' screenshots: build-web/shots, or the folder GAS_SHOTS names (docs/ for the
// classroom page). Where the gas has a piston, its lessons' pictures replace the others.
const shots = process.env.GAS_SHOTS || join(repo, "build-web", "shots");
mkdirSync(shots, { recursive: true });

let session, page, set, fresh, advanceuntil, slide;
const problems = []; // console errors and uncaught exceptions of the page
const elsewhere = []; // requests for anything but the page's own folder

function watch(p) {
  p.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  p.on("pageerror", (e) => problems.push(e.message));
  p.on("request", (r) => r.url().startsWith(session.url) || r.url().startsWith("data:") || elsewhere.push(r.url()));
}

before(async () => {
  session = await open();
  page = await session.browser.newPage({ viewport: { width: 1280, height: 900 }, locale: "en-GB" });
  watch(page);
  ({ set, fresh, advanceuntil, slide } = hands(page));
  await page.goto(session.url);
  await page.waitForFunction(() => window.gasPage && window.gasPage.stepsdone > 0);
});

after(async () => {
  await session?.close();
});

const steps = () => page.evaluate(() => window.gasPage.stepsdone);

// Sets the controls and runs until `rows` blocks have closed.
async function run(controls, rows) {
  await set(controls);
  await page.click("#start");
  await page.waitForFunction((n) => window.gasPage.blockrows.length >= n, rows, { timeout: 60000 });
  await page.click("#pause");
  return (await page.textContent("#blocks")).trim().split("\n");
}

async function record() {
  await page.click("#record");
  return page.evaluate(() => window.gasPage.points.at(-1));
}

// The point Record adds, after `blocks` blocks of a new gas with the given settings.
async function point(controls, blocks) {
  await fresh({ ...DEFAULTS, perframe: 500, ...controls });
  await advanceuntil(`p.gas.blocks() >= ${blocks}`);
  return record();
}

test("the page loads from its own folder alone, without a console error, and the gas runs", async () => {
  const first = await steps();
  await page.waitForFunction((s) => window.gasPage.stepsdone >= s + 50, first);
  assert.match(await page.textContent("#clock"), /^t = \d+\.\d\d \(step \d+\)$/);
  assert.deepEqual(problems, []);
  assert.deepEqual(elsewhere, []);
});

test("a button or a box reached by Tab keeps Space for itself; after a click Space starts and pauses", async () => {
  await run({ ...DEFAULTS }, 0);
  const state = () => page.evaluate(() => [document.activeElement.id, window.gasPage.running]);
  await page.focus("#perframe");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Space");
  assert.deepEqual(await state(), ["slow", false]);
  assert.equal(await page.isChecked("#slow"), true);
  await page.keyboard.press("Space");
  assert.equal(await page.isChecked("#slow"), false);
  await page.click("#clear");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Space");
  assert.deepEqual(await state(), ["record", false]);
  assert.match(await page.textContent("#recordmsg"), /more to go/);
  // clicked with the mouse, the box keeps its tick and Space runs the gas
  await page.click("#counthits");
  await page.keyboard.press("Space");
  assert.deepEqual(await state(), ["counthits", true]);
  assert.equal(await page.isChecked("#counthits"), true);
  await page.keyboard.press("Space");
  assert.deepEqual(await state(), ["counthits", false]);
  await page.uncheck("#counthits");
});

test("the block values are the native program's, digit for digit", async () => {
  // Frames that do not divide the blocks: a block closes in the middle of a frame.
  const cases = [
    { seed: 7, blocks: 3, steps: 500, particles: 2000, radius: 0.39, speed: 10, dt: 0.01, length: 100, perframe: 70 },
    { seed: 12345, blocks: 2, steps: 300, particles: 500, radius: 0.6, speed: 4, dt: 0.02, length: 37.5, perframe: 64 },
    { seed: 5, blocks: 2, steps: 200, particles: 300, radius: 0.5, speed: 3, dt: 0.01, length: 40, perframe: 90, exact: true },
  ];
  for (const c of cases) {
    const args = ["--seed", c.seed, "--blocks", c.blocks, "--steps", c.steps, "--particles", c.particles,
      "--radius", c.radius, "--speed", c.speed, "--dt", c.dt, "--box", 10, 10, c.length, "--format", "csv",
      ...(c.exact ? ["--exact"] : [])].map(String);
    const expected = execFileSync(native, args, { encoding: "utf8" }).trim().split("\n");
    const shown = await run({ particles: c.particles, radius: c.radius, speed: c.speed, dt: c.dt, length: c.length,
      blocksteps: c.steps, seed: c.seed, perframe: c.perframe, exact: Boolean(c.exact) }, c.blocks);
    assert.equal(expected.length, c.blocks + 1, `gas ${args.join(" ")}`);
    assert.deepEqual(shown.slice(0, c.blocks + 1), expected, `gas ${args.join(" ")}`);
  }
});

// Laying out every row shown each time one is added made a long lesson's frames ever slower.
test("the last 1000 block rows are shown, and the blocks' CSV holds them all", async () => {
  const shown = await run({ ...DEFAULTS, blocksteps: 1, perframe: 1000 }, 1500);
  const csv = (await page.evaluate(() => window.gasPage.blockscsv())).trim().split("\n");
  const n = csv.length - 1;
  assert.ok(n >= 1500, `${n} blocks`);
  assert.equal(shown.length, 1001);
  assert.equal(shown[0], csv[0]);
  assert.deepEqual(shown.slice(1), csv.slice(n - 999));
  assert.match(shown[1], new RegExp(`^${n - 999},`));
  await run({ ...DEFAULTS }, 0);
});

test("a recorded point and its CSV carry the run averages gas prints for the same settings", async () => {
  // Record leaves out the settling blocks, as --settle does.
  const c = { seed: 9, particles: 1500, radius: 0.45, speed: 8, dt: 0.01, length: 80, blocksteps: 400, settle: 2 };
  const p = await point(c, 6);
  const args = ["--seed", c.seed, "--particles", c.particles, "--radius", c.radius, "--speed", c.speed, "--dt", c.dt,
    "--box", 10, 10, c.length, "--steps", c.blocksteps, "--settle", c.settle, "--blocks", p.last - c.settle,
    "--format", "json"].map(String);
  const a = JSON.parse(execFileSync(native, args, { encoding: "utf8" })).averages;
  const href = await page.evaluate(() => {
    document.getElementById("pointscsv").click();
    return document.getElementById("pointscsv").href;
  });
  const csv = decodeURIComponent(href.slice(href.indexOf(",") + 1)).trim().split("\n");
  const head = csv[0].split(","), row = Object.fromEntries(csv.at(-1).split(",").map((v, i) => [head[i], Number(v)]));
  for (const name of ["P1", "P2", "Pvir", "P1/P2"]) {
    assert.equal(row[name], a[name].mean, `${name} of gas ${args.join(" ")}`);
    assert.equal(row[`${name}_error`], a[name].error, `${name} error of gas ${args.join(" ")}`);
  }
  assert.equal(row.first_block, c.settle + 1);
  assert.equal(row.V, 10 * 10 * c.length);
  assert.equal(row.N, c.particles);
  // reflecting walls keep kT and P2 but for rounding: the table shows no error for them
  const cells = await page.$$eval("#points tbody tr:last-child td", (tds) => tds.map((td) => td.textContent));
  assert.ok(p.ekT < 1e-12 * p.kT, `kT ${p.kT} ± ${p.ekT}`);
  assert.match(cells[3], /± 0$/);
  assert.match(cells[5], /± 0$/);
});

// P1 / P2 of the second block (the first still carries the initial drift).
async function ratio(radius) {
  const rows = await run({ ...DEFAULTS, radius, perframe: 200 }, 2);
  const [, P1, P2] = rows[2].split(",").map(Number);
  return P1 / P2;
}

test("smaller spheres bring the wall pressure down to the formula's", async () => {
  const big = await ratio(0.39);
  const small = await ratio(0.05);
  // 0.39: the spheres' own volume and their reach at the walls make P1 a quarter higher;
  // 0.05: an almost ideal gas, and what is left is the time step's few per cent.
  assert.ok(big > 1.2 && big < 1.35, `P1 / P2 = ${big} at radius 0.39`);
  assert.ok(Math.abs(small - 1) < 0.05, `P1 / P2 = ${small} at radius 0.05`);
});

// Within k standard errors of each other.
function agree(a, ea, b, eb, k = 3) {
  return Math.abs(a - b) <= k * Math.hypot(ea, eb);
}

test("Boyle: halving the volume at constant temperature doubles P1, P1 V constant within its error", async () => {
  // Small spheres, nearly ideal; the same seed gives both gases the same velocities, so the
  // same temperature.
  const gas = { seed: 3, radius: 0.05, dt: 0.005, blocksteps: 1000 };
  const points = [];
  for (const length of [100, 75, 50]) points.push(await point({ ...gas, length }, 6));
  const [a, , b] = points;
  assert.ok(Math.abs(a.kT / b.kT - 1) < 1e-9, `kT ${a.kT}, ${b.kT}`);
  assert.ok(b.P1 > 1.9 * a.P1, `P1 ${a.P1} -> ${b.P1}`);
  assert.ok(agree(a.P1 * a.V, a.eP1 * a.V, b.P1 * b.V, b.eP1 * b.V), `P1 V: ${a.P1 * a.V} ± ${a.eP1 * a.V}, ${b.P1 * b.V} ± ${b.eP1 * b.V}`);
  await page.locator("#lawspanel").screenshot({ path: join(shots, "classroom-boyle.png") });
});

test("Gay-Lussac: heating at constant volume raises P1 in proportion to kT", async () => {
  // Exact dynamics: no time step, whose error would grow with the speed.
  const gas = { seed: 3, exact: true, blocksteps: 1000 };
  await page.click("#clear");
  const points = [];
  for (const speed of [10, 12.5, 14.142135623730951]) points.push(await point({ ...gas, speed }, 5));
  const [a, , b] = points;
  assert.ok(b.kT > 1.9 * a.kT, `kT ${a.kT} -> ${b.kT}`);
  assert.ok(agree(a.P1 / a.kT, a.eP1 / a.kT, b.P1 / b.kT, b.eP1 / b.kT), `P1 / kT: ${a.P1 / a.kT}, ${b.P1 / b.kT}`);
  // P against T and against N pass through the origin, and their plots show it
  const from = await page.evaluate(() => window.gasPage.lawplots.slice(1).map((u) => [u.scales.x.min, u.scales.y.min]));
  assert.deepEqual(from, [[0, 0], [0, 0]]);
  await page.locator("#lawspanel").screenshot({ path: join(shots, "classroom-gaylussac.png") });
});

// ---- the same lessons live, with the piston and the thermal walls

const hasWalls = () => page.evaluate(() => window.gasPage.gas.hasWalls());

// n steps in the page's frames, as advanceuntil takes them; the last frame may be shorter.
async function advance(n) {
  await page.evaluate((n) => {
    const p = window.gasPage;
    for (let left = n; left > 0; left -= p.perframe) p.advance(Math.min(p.perframe, left), false);
  }, n);
}

// Steps on until the lid stands still and `blocks` blocks have closed after the last change
// and the settling ones; then records.
async function recordafter(blocks) {
  await advanceuntil(`p.gas.walls().lidspeed === 0 && p.gas.blocks() >= p.changedat + p.settle + ${blocks}`);
  return record();
}

// A frame of more steps than a block closes several blocks: those the lid moved in stay out of
// the point, though the lid stopped within the frame, before the frame's last blocks closed.
test("a recorded point leaves out every block the lid moved in, however many blocks a frame closes", async (t) => {
  if (!(await hasWalls())) return t.skip("this build of the gas has no piston");
  await page.check("input[name=hold][value=none]");
  await fresh({ ...DEFAULTS, radius: 0.05, dt: 0.005, blocksteps: 100, settle: 0, perframe: 700 });
  await advance(350);
  // 50 at 5 a time unit: the lid moves in steps 351 ... 2350, the last of them in block 24
  await slide("piston", 50);
  await advance(2800);
  const p = await record();
  assert.equal(p.first, 25);
  assert.equal(p.V, 10 * 10 * 50);
});

test("Boyle with the piston: compressing at constant temperature, P1 V stays within its error", async (t) => {
  if (!(await hasWalls())) return t.skip("this build of the gas has no piston");
  await page.click("#clear");
  // From the first step the walls hold kT = 0.33; two settling blocks after each change bring
  // the gas to the walls' temperature, and eight blocks give each point its error.
  await fresh({ ...DEFAULTS, seed: 3, radius: 0.05, dt: 0.005, settle: 2, perframe: 500 });
  await slide("wallT", 0.33);
  await page.check("input[name=hold][value=T]");
  const a = await recordafter(8);
  await slide("piston", 50);
  const b = await recordafter(8);
  await page.locator("#stage").screenshot({ path: join(shots, "classroom-piston.png") });
  assert.equal(b.V, 10 * 10 * 50);
  assert.ok(Math.abs(a.kT / 0.33 - 1) < 0.03 && Math.abs(b.kT / 0.33 - 1) < 0.03, `kT ${a.kT}, ${b.kT}`);
  assert.ok(b.P1 > 1.8 * a.P1, `P1 ${a.P1} -> ${b.P1}`);
  const pv = (p) => [p.P1 * p.V / p.kT, Math.hypot(p.eP1 / p.P1, p.ekT / p.kT) * p.P1 * p.V / p.kT];
  assert.ok(agree(...pv(a), ...pv(b)), `P1 V / kT: ${pv(a)}, ${pv(b)}`);
  await page.locator("#lawspanel").screenshot({ path: join(shots, "classroom-boyle.png") });
  await page.check("input[name=hold][value=none]");
});

test("Gay-Lussac with the heater: at constant volume P1 follows the walls' kT", async (t) => {
  if (!(await hasWalls())) return t.skip("this build of the gas has no thermal walls");
  await page.click("#clear");
  await fresh({ ...DEFAULTS, seed: 3, exact: true, settle: 2, perframe: 500 });
  await page.check("input[name=hold][value=T]");
  const points = [];
  for (const kT of [0.33, 0.5, 0.66]) {
    await slide("wallT", kT);
    points.push(await recordafter(4));
  }
  const [a, , b] = points;
  assert.ok(b.kT > 1.8 * a.kT, `kT ${a.kT} -> ${b.kT}`);
  const per = (p) => [p.P1 / p.kT, Math.hypot(p.eP1 / p.P1, p.ekT / p.kT) * p.P1 / p.kT];
  assert.ok(agree(...per(a), ...per(b)), `P1 / kT: ${per(a)}, ${per(b)}`);
  await page.locator("#lawspanel").screenshot({ path: join(shots, "classroom-gaylussac.png") });
  await page.check("input[name=hold][value=none]");
  await run({ ...DEFAULTS }, 0);
});

// The command line refuses such a lid in exact dynamics, where the spheres would jam and the
// page hang, and warns of it with the time step, where they overlap.
test("the piston pushed all the way: exact dynamics stops it short of jamming, the time step warns", async (t) => {
  if (!(await hasWalls())) return t.skip("this build of the gas has no piston");
  const densest = (2000 * Math.PI * 0.78 ** 3) / 6 / (0.494 * 100); // 49.4 % of the box filled
  await run({ ...DEFAULTS, exact: true }, 0);
  await slide("piston", 1);
  assert.equal(Number(await page.inputValue("#piston")), Math.ceil(densest));
  assert.equal(await page.textContent("#wallsmsg"), "");
  assert.equal(await page.evaluate(() => Math.abs(window.gasPage.gas.walls().lidspeed)), 5);
  await run({ ...DEFAULTS }, 0);
  await slide("piston", 1);
  assert.equal(Number(await page.inputValue("#piston")), 4); // eight radii above the floor
  assert.match(await page.textContent("#wallsmsg"), /^piston at z = 4: 2000 spheres .* densest hard-sphere fluid \(below z = 10\.0597\)/);
  await slide("piston", 50);
  assert.equal(await page.textContent("#wallsmsg"), "");
  await run({ ...DEFAULTS }, 0);
});

test("why P1 > P2: the factors follow the radius, and exact dynamics leaves only the edges", async () => {
  const factors = async () => page.evaluate(() => {
    window.gasPage.explain();
    return [...document.querySelectorAll("#why tr td:last-child")].map((td) => Number(td.textContent.replace("× ", "")));
  });
  await fresh({ ...DEFAULTS, radius: 0.2, perframe: 200 });
  await advanceuntil("p.gas.blocks() >= 1");
  const small = await factors();
  await fresh({ ...DEFAULTS, radius: 0.39, perframe: 200, exact: true });
  await advanceuntil("p.gas.blocks() >= 4");
  const big = await factors();
  const [bulk, Z, reach, theory, measured, rest] = big;
  // bigger spheres: denser bulk, larger Z, less of the walls within reach
  assert.ok(big[0] > small[0] && big[1] > small[1] && big[2] < small[2], `${small} -> ${big}`);
  assert.ok(Math.abs(bulk * Z * reach / theory - 1) < 2e-3, `${bulk} ${Z} ${reach} ${theory}`);
  // what exact dynamics leaves is the edges' per cent or two
  assert.ok(rest > 0.99 && rest < 1.04, `measured ${measured}, theory ${theory}`);
  await page.locator("#whypanel").screenshot({ path: join(shots, "classroom-why.png") });
});

test("a bad value is shown as it is typed, refused on leaving the field, and the gas kept", async () => {
  await run({ ...DEFAULTS }, 0);
  const cases = [
    { id: "particles", bad: "0", good: "1500" },
    { id: "radius", bad: "5", good: "0.3" },
    { id: "dt", bad: "-1", good: "0.005" },
    { id: "length", bad: "", good: "90" },
    { id: "perframe", bad: "2.5", good: "20" },
  ];
  for (const c of cases) {
    const kept = await page.inputValue(`#${c.id}`);
    const before = await page.evaluate(() => [window.gasPage.gas.n, window.gasPage.gas.R]);
    await page.fill(`#${c.id}`, c.bad); // an input event: checked at once
    assert.notEqual(await page.textContent(`#${c.id}-msg`), "", c.id);
    assert.equal(await page.getAttribute(`#${c.id}`, "aria-invalid"), "true", c.id);
    await page.dispatchEvent(`#${c.id}`, "change");
    assert.equal(await page.inputValue(`#${c.id}`), kept, `${c.id} restored`);
    assert.match(await page.textContent(`#${c.id}-msg`), new RegExp(`kept ${kept}$`), c.id);
    assert.deepEqual(await page.evaluate(() => [window.gasPage.gas.n, window.gasPage.gas.R]), before, c.id);
    await page.fill(`#${c.id}`, c.good);
    await page.dispatchEvent(`#${c.id}`, "change");
    assert.equal(await page.textContent(`#${c.id}-msg`), "", `${c.id} fixed`);
  }
  assert.equal(await page.evaluate(() => window.gasPage.gas.n), 1500);
  assert.match(await page.getAttribute("#box", "aria-label"), /: 1500 spheres/); // the new gas's
  assert.equal(await page.evaluate(() => window.gasPage.perframe), 20);
  await run({ ...DEFAULTS }, 0);
});

test("the command line's warnings are shown, with its numbers, and go when the value is fixed", async () => {
  const cases = [
    { controls: { radius: 4.9 }, args: ["--radius", "4.9"] },
    { controls: { dt: 0.1 }, args: ["--dt", "0.1"] },
  ];
  for (const c of cases) {
    await run({ ...DEFAULTS, ...c.controls }, 0);
    const said = spawnSync(native, [...c.args, "--blocks", "1", "--steps", "1"], { encoding: "utf8" }).stderr;
    const numbers = (text) => text.match(/\d+(\.\d+)?(e[+-]\d+)?/g).sort();
    const warning = said.trim().split("\n").find((l) => l.startsWith("gas: warning:"));
    const shown = await page.textContent("#warnings li");
    assert.deepEqual(numbers(shown), numbers(warning), `${shown} | ${warning}`);
    // the same words, the parameter named as the page names it
    const label = { "--radius": "radius", "--dt": "time step" };
    assert.equal(shown, warning.replace(/^gas: warning: (--\w+)/, (_, option) => label[option]));
  }
  await run({ ...DEFAULTS }, 0);
  assert.equal(await page.locator("#warnings li").count(), 0);
});

test("pause stops the clock, start sets it going, Space toggles and S takes one step", async () => {
  await run({ ...DEFAULTS }, 0);
  await page.click("#start");
  await page.waitForFunction(() => window.gasPage.stepsdone >= 100);
  await page.click("#pause");
  const stopped = await steps();
  const clock = await page.textContent("#clock");
  await page.waitForTimeout(500);
  assert.equal(await steps(), stopped);
  assert.equal(await page.textContent("#clock"), clock);
  await page.keyboard.press("s");
  assert.equal(await steps(), stopped + 1);
  await page.keyboard.press("Space");
  await page.waitForFunction((s) => window.gasPage.stepsdone > s + 1, stopped);
  await page.keyboard.press("Space");
  assert.equal(await page.evaluate(() => window.gasPage.running), false);
  // slow motion: one step every fourth frame, however many steps a frame has
  await page.check("#slow");
  const [s0, f0] = await page.evaluate(() => [window.gasPage.stepsdone, window.gasPage.framecount]);
  await page.click("#start");
  await page.waitForFunction((f) => window.gasPage.framecount >= f + 40, f0);
  await page.click("#pause");
  const [s1, f1] = await page.evaluate(() => [window.gasPage.stepsdone, window.gasPage.framecount]);
  assert.ok(Math.abs((s1 - s0) - (f1 - f0) / 4) <= 1, `${s1 - s0} steps in ${f1 - f0} frames`);
  await page.uncheck("#slow");
  await page.click("#start");
  await page.waitForFunction((s) => window.gasPage.stepsdone > s, await steps());
});

// Steps made 20 ms slow each (as a dense, hot gas in exact dynamics makes them): a frame of 30
// would take 0.6 s; the page takes as many as fit its frame's budget, and goes on drawing.
test("a gas whose steps grow slow takes fewer steps a frame, and the page keeps answering", async () => {
  await run({ ...DEFAULTS, perframe: 30 }, 0);
  const [steps, frames] = await page.evaluate(async () => {
    const p = window.gasPage, gas = p.gas;
    gas.run = (k) => {
      const f = Object.getPrototypeOf(gas).run.call(gas, k);
      for (const until = performance.now() + 20 * k; performance.now() < until;);
      return f;
    };
    const wait = (ms) => new Promise((done) => setTimeout(done, ms));
    p.start();
    const f0 = p.framecount;
    while (p.framecount < f0 + 1) await wait(20); // the first frame finds the steps slow
    const [s1, f1] = [p.stepsdone, p.framecount];
    await wait(1000);
    const [s2, f2] = [p.stepsdone, p.framecount];
    p.pause();
    delete gas.run;
    return [s2 - s1, f2 - f1];
  });
  assert.ok(frames >= 2 && steps <= 10 * frames, `${steps} steps in ${frames} frames`);
});

test("the gauges keep their scale while the gas runs steadily", async () => {
  await run({ ...DEFAULTS, perframe: 50 }, 1);
  const before = await page.evaluate(() => [window.gasPage.top, document.getElementById("dials").getAttribute("aria-label")]);
  await page.click("#start");
  await page.waitForFunction((s) => window.gasPage.stepsdone >= s + 2000, await steps());
  await page.click("#pause");
  const after = await page.evaluate(() => [window.gasPage.top, document.getElementById("dials").getAttribute("aria-label")]);
  assert.deepEqual(after, before);
});

test("the hits on the walls are counted, and the stopwatch measures the time between", async () => {
  await run({ ...DEFAULTS, perframe: 100 }, 0);
  await page.check("#counthits");
  await page.click("#swstart");
  await page.click("#start");
  await page.waitForFunction(() => window.gasPage.stepsdone >= 1000);
  await page.click("#swstop");
  await page.click("#pause");
  const [hits, done] = await page.evaluate(() => [window.gasPage.gas.hits(), window.gasPage.stepsdone]);
  // P1 on a wall = the momentum of its hits over its area and the time: 2 m <|v|> hits / (A t);
  // the z walls are a tenth of the others' area, and take about a tenth of the hits.
  const x = hits[0] + hits[1], z = hits[4] + hits[5];
  assert.ok(x > 10000 && Math.abs(z / x - 0.1) < 0.02, `hits ${hits}`);
  const [t, n] = (await page.textContent("#stopwatch")).match(/[\d.]+/g).map(Number);
  assert.ok(n > 0 && n <= done && Math.abs(t - n * 0.01) < 0.006, `stopwatch ${t} ${n}`);
  await page.uncheck("#counthits");
});

test("in Russian when the browser asks for it, with a switch back to English", async () => {
  const ru = await session.browser.newPage({ viewport: { width: 800, height: 700 }, locale: "ru-RU" });
  watch(ru);
  await ru.goto(`${session.url}?paused`);
  await ru.waitForFunction(() => window.gasPage && window.gasPage.gas.n > 0);
  assert.equal(await ru.getAttribute("html", "lang"), "ru");
  assert.equal(await ru.textContent("#start"), "пуск");
  await ru.selectOption("#lang", "en");
  assert.equal(await ru.textContent("#start"), "start");
  assert.equal(await ru.getAttribute("html", "lang"), "en");
  await ru.close();
});

test("the argon view shows kelvin and kilopascals, and the gas is unchanged", async () => {
  await run({ ...DEFAULTS }, 0);
  const before = await page.evaluate(() => window.gasPage.frame_);
  await page.selectOption("#units", "argon");
  const kT = Number(await page.textContent("#kT"));
  assert.ok(Math.abs(kT / (before[7] * 900) - 1) < 1e-4, `T = ${kT} K`);
  assert.match(await page.textContent("#kTname"), /\(K\)/);
  // every row says its unit; the energies stay the gas's own
  const rows = await page.$$eval("#nowpanel th", (ths) => Object.fromEntries(ths.map((th) => [th.dataset.t, th.textContent])));
  for (const key of ["P1", "P2", "Pvir"]) assert.match(rows[key], /\(kPa\)$/, key);
  assert.match(rows.V, /\(nm³\)$/);
  for (const key of ["Ek", "work", "heat", "pumpedE"]) assert.match(rows[key], /\(sim\. units\)$/, key);
  // the dials' scales end within their own dials: no ink where two dials meet, along the row
  // of the scales' numbers (a top of 22400 kPa ran into the next dial's 0)
  const ink = await page.evaluate(() => {
    const c = document.getElementById("dials"), ratio = c.width / c.clientWidth, w = c.clientWidth / 3;
    const r = Math.min(w / 2 - 12, 130 - 46), row = r + 8 + 16; // the numbers' baseline
    const g = c.getContext("2d");
    let found = 0;
    for (const x of [w, 2 * w]) {
      const px = g.getImageData(Math.round(x * ratio) - 1, Math.round((row - 10) * ratio), 3, Math.round(13 * ratio)).data;
      for (let i = 3; i < px.length; i += 4) found += px[i] > 0 ? 1 : 0;
    }
    return found;
  });
  assert.equal(ink, 0);
  assert.deepEqual(await page.evaluate(() => window.gasPage.frame_), before);
  await page.selectOption("#units", "sim");
});

test("a phone's 390 px need no sideways scrolling; a projector's 1920 px are filled", async () => {
  for (const [width, height] of [[390, 844], [1920, 1080]]) {
    const p = await session.browser.newPage({ viewport: { width, height } });
    watch(p);
    await p.goto(`${session.url}?paused`);
    await p.waitForFunction(() => window.gasPage && window.gasPage.gas.n > 0);
    const [scroll, right] = await p.evaluate(() => [document.documentElement.scrollWidth,
      Math.max(...[...document.querySelectorAll(".panel")].map((e) => e.getBoundingClientRect().right))]);
    assert.ok(scroll <= width, `${width} px: scroll width ${scroll}`);
    assert.ok(right > width - 40, `${width} px: panels end at ${right}`);
    await p.close();
  }
});

test("canvases are sharp at a device pixel ratio of 2 and every picture has a name", async () => {
  const p = await session.browser.newPage({ viewport: { width: 1000, height: 800 }, deviceScaleFactor: 2 });
  watch(p);
  await p.goto(`${session.url}?paused`);
  await p.waitForFunction(() => window.gasPage && window.gasPage.gas.n > 0);
  const sizes = await p.evaluate(() => [...document.querySelectorAll("canvas")].filter((c) => c.clientWidth > 0)
    .map((c) => [c.width / c.clientWidth, c.height / c.clientHeight]));
  assert.ok(sizes.length >= 7, `${sizes.length} canvases`);
  for (const [w, h] of sizes) assert.ok(Math.abs(w - 2) < 0.05 && Math.abs(h - 2) < 0.05, `${sizes}`);
  const unnamed = await p.evaluate(() => [...document.querySelectorAll("#box, #dials, .plot")]
    .filter((e) => !(e.getAttribute("aria-label") || "").trim()).map((e) => e.id));
  assert.deepEqual(unnamed, []);
  await p.close();
});

test("all text has a contrast of at least 4.5 : 1", async () => {
  const low = await page.evaluate(() => {
    const rgb = (c) => c.match(/[\d.]+/g).map(Number);
    const lum = ([r, g, b]) => {
      const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const background = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const c = rgb(getComputedStyle(e).backgroundColor);
        if (c.length < 4 || c[3] > 0.5) return c.slice(0, 3);
      }
      return [255, 255, 255];
    };
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!n.textContent.trim() || !el.getClientRects().length || el.closest("[hidden]")) continue;
      const a = lum(rgb(getComputedStyle(el).color)), b = lum(background(el));
      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      if (ratio < 4.5) found.push(`${n.textContent.trim().slice(0, 30)}: ${ratio.toFixed(2)}`);
    }
    return found;
  });
  assert.deepEqual(low, []);
});

test("a screenshot shows the spheres", async () => {
  await page.evaluate(() => window.scrollTo(0, 0)); // the box's place is then its place in the page
  await page.click("#start");
  await page.waitForTimeout(300);
  const png = await page.screenshot({ path: join(repo, "build-web", "screenshot.png"), fullPage: true });
  const box = await page.locator("#box").boundingBox();
  // The browser decodes the picture; the box, dark but for the spheres, must hold many colours.
  const check = await session.browser.newPage();
  const { colours, lit } = await check.evaluate(async ([data, box]) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const c = new OffscreenCanvas(image.width, image.height);
    const g = c.getContext("2d");
    g.drawImage(image, 0, 0);
    const px = g.getImageData(box.x, box.y, box.width, box.height).data;
    const seen = new Set();
    let bright = 0;
    for (let i = 0; i < px.length; i += 4) {
      seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
      if (px[i] + px[i + 1] + px[i + 2] > 200) bright += 1;
    }
    return { colours: seen.size, lit: bright / (px.length / 4) };
  }, [png.toString("base64"), box]);
  await check.close();
  assert.ok(colours > 500, `${colours} colours in the box`);
  assert.ok(lit > 0.05 && lit < 0.9, `${lit} of the box lit`);
  assert.deepEqual(problems, []);
  assert.deepEqual(elsewhere, []);
});
