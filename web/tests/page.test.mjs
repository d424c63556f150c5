// The page in a real browser: Debian's Chromium, headless, driven by playwright-core.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { open, repo } from "./browser.mjs";

const native = process.env.GAS_NATIVE || join(repo, "build", "gas");
const shots = join(repo, "build-web");

let session, page;
const problems = []; // console errors and uncaught exceptions of the page
const elsewhere = []; // requests for anything but the page's own folder

before(async () => {
  session = await open();
  page = await session.browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("request", (r) => r.url().startsWith(session.url) || r.url().startsWith("data:") || elsewhere.push(r.url()));
  await page.goto(session.url);
  await page.waitForFunction(() => window.gasPage && window.gasPage.stepsdone > 0);
});

after(async () => {
  await session?.close();
});

const steps = () => page.evaluate(() => window.gasPage.stepsdone);

// Sets the controls (each change builds a new gas) and waits for `rows` closed blocks.
async function run(controls, rows) {
  await page.click("#pause");
  for (const [id, value] of Object.entries(controls)) {
    await page.fill(`#${id}`, String(value));
    await page.dispatchEvent(`#${id}`, "change");
  }
  assert.equal(await page.textContent("#message"), "");
  await page.click("#start");
  await page.waitForFunction((n) => window.gasPage.blockrows.length >= n, rows, { timeout: 60000 });
  await page.click("#pause");
  return (await page.textContent("#blocks")).trim().split("\n");
}

const DEFAULTS = { particles: 2000, radius: 0.39, speed: 10, dt: 0.01, blocksteps: 1000, seed: 1, perframe: 10 };

test("the page loads from its own folder alone, without a console error, and the gas runs", async () => {
  const first = await steps();
  await page.waitForFunction((s) => window.gasPage.stepsdone >= s + 50, first);
  assert.match(await page.textContent("#clock"), /^t = \d+\.\d\d \(step \d+\)$/);
  assert.deepEqual(problems, []);
  assert.deepEqual(elsewhere, []);
});

test("the block values are the native program's, digit for digit", async () => {
  // Frames that do not divide the blocks: a block closes in the middle of a frame.
  const cases = [
    { seed: 7, blocks: 3, steps: 500, particles: 2000, radius: 0.39, speed: 10, dt: 0.01, perframe: 70 },
    { seed: 12345, blocks: 2, steps: 300, particles: 500, radius: 0.6, speed: 4, dt: 0.02, perframe: 64 },
  ];
  for (const c of cases) {
    const args = ["--seed", c.seed, "--blocks", c.blocks, "--steps", c.steps, "--particles", c.particles,
      "--radius", c.radius, "--speed", c.speed, "--dt", c.dt, "--format", "csv"].map(String);
    const expected = execFileSync(native, args, { encoding: "utf8" }).trim().split("\n");
    const shown = await run({ particles: c.particles, radius: c.radius, speed: c.speed, dt: c.dt,
      blocksteps: c.steps, seed: c.seed, perframe: c.perframe }, c.blocks);
    assert.equal(expected.length, c.blocks + 1, `gas ${args.join(" ")}`);
    assert.deepEqual(shown.slice(0, c.blocks + 1), expected, `gas ${args.join(" ")}`);
  }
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

test("a bad value is refused with a message and the gas is kept", async () => {
  await run({ ...DEFAULTS }, 0);
  const before = await page.evaluate(() => window.gasPage.gas.n);
  await page.fill("#particles", "0");
  await page.dispatchEvent("#particles", "change");
  assert.match(await page.textContent("#message"), /spheres must be/);
  assert.equal(await page.evaluate(() => window.gasPage.gas.n), before);
  await page.fill("#particles", "2000");
  await page.dispatchEvent("#particles", "change");
  assert.equal(await page.textContent("#message"), "");
});

test("pause stops the clock and start sets it going again", async () => {
  await run({ ...DEFAULTS }, 0);
  await page.click("#start");
  await page.waitForFunction(() => window.gasPage.stepsdone >= 100);
  await page.click("#pause");
  const stopped = await steps();
  const clock = await page.textContent("#clock");
  await page.waitForTimeout(500);
  assert.equal(await steps(), stopped);
  assert.equal(await page.textContent("#clock"), clock);
  await page.click("#start");
  await page.waitForFunction((s) => window.gasPage.stepsdone > s, stopped);
});

test("a screenshot shows the spheres", async () => {
  await page.click("#start");
  await page.waitForTimeout(300);
  if (!existsSync(shots)) mkdirSync(shots);
  const png = await page.screenshot({ path: join(shots, "screenshot.png"), fullPage: true });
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
});
