// The page's speed in headless Chromium, beside the native program's in the same run: the
// cost of one step of the default gas in WebAssembly and natively, and the frame rate the
// running page keeps at several steps per frame.
// Run after building the page and the program: node web/bench.mjs [path/to/gas]
// (default build/gas; or npm run bench --prefix web).
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { open, repo } from "./tests/browser.mjs";

const native = process.argv[2] || process.env.GAS_NATIVE || join(repo, "build", "gas");
if (!existsSync(native)) {
  console.error(`bench: no native program at ${native} (build it, or name it: node web/bench.mjs path/to/gas)`);
  process.exit(2);
}

// The native step: a run of 500 + 5000 steps less a run of 500, both of one block from seed 1,
// so that start-up, placement and the settling steps cancel; the median of five.
function nativeStep() {
  const time = (steps) => {
    const t0 = process.hrtime.bigint();
    execFileSync(native, ["--seed", "1", "--blocks", "1", "--steps", String(steps)], { stdio: "ignore" });
    return Number(process.hrtime.bigint() - t0) / 1e3;
  };
  const runs = [];
  for (let r = 0; r < 5; ++r) runs.push((time(5500) - time(500)) / 5000);
  return runs.sort((a, b) => a - b);
}

const session = await open();
try {
  const page = await session.browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(`${session.url}?paused`);
  await page.waitForFunction(() => window.gasPage && window.gasPage.gas.n > 0);

  // The same gas and steps in WebAssembly: seed 1, 500 steps to settle, then steps through
  // the experiment's block; five runs of 5000 steps, the median. Runs alternate with the
  // native ones, so that both see the same load of the machine.
  const wasm = [], cpu = [];
  for (let r = 0; r < 5; ++r) {
    wasm.push(await page.evaluate(() => {
      const gas = window.gasPage.gas;
      gas.make({ particles: 2000, radius: 0.39, speed: 10, dt: 0.01, seed: 1, blocksteps: 1000000, length: 100, exact: false });
      gas.run(500);
      const t0 = performance.now();
      gas.run(5000);
      return ((performance.now() - t0) * 1000) / 5000;
    }));
    cpu.push(nativeStep()[2]);
  }
  wasm.sort((a, b) => a - b);
  cpu.sort((a, b) => a - b);
  const list = (xs) => xs.map((c) => c.toFixed(1)).join(", ");
  console.log(`step of the default gas in WebAssembly: median ${wasm[2].toFixed(1)} us (runs ${list(wasm)})`);
  console.log(`step of the default gas natively (${native}): median ${cpu[2].toFixed(1)} us (runs ${list(cpu)})`);
  console.log(`WebAssembly / native: ${(wasm[2] / cpu[2]).toFixed(2)}`);

  // The running page, drawing every frame: frames in 5 s for each number of steps per frame.
  for (const perframe of [10, 20, 50, 100]) {
    await page.click("#pause");
    await page.fill("#perframe", String(perframe));
    await page.dispatchEvent("#perframe", "change");
    await page.click("#reset");
    await page.click("#start");
    await page.waitForTimeout(1000);
    const [f0, t0] = await page.evaluate(() => [window.gasPage.framecount, performance.now()]);
    await page.waitForTimeout(5000);
    const [f1, t1] = await page.evaluate(() => [window.gasPage.framecount, performance.now()]);
    const fps = ((f1 - f0) * 1000) / (t1 - t0);
    console.log(`${perframe} steps per frame: ${fps.toFixed(1)} frames/s, ${(fps * perframe).toFixed(0)} steps/s`);
  }
} finally {
  await session.close();
}
