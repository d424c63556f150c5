// The page's speed in headless Chromium: the cost of one step of the default gas in
// WebAssembly, and the frame rate the running page keeps at several steps per frame.
// Run after building the page: node web/bench.mjs (or npm run bench --prefix web).
import { open } from "./tests/browser.mjs";

const session = await open();
try {
  const page = await session.browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(`${session.url}?paused`);
  await page.waitForFunction(() => window.gasPage && window.gasPage.gas.n > 0);

  // As bench/gas_bench's BM_BlockStep: seed 1, 500 steps to settle, then steps through the
  // experiment's block; five runs of 2000 steps, the median.
  const costs = await page.evaluate(() => {
    const gas = window.gasPage.gas;
    gas.make({ particles: 2000, radius: 0.39, speed: 10, dt: 0.01, seed: 1, blocksteps: 1000000 });
    gas.run(500);
    const runs = [];
    for (let r = 0; r < 5; ++r) {
      const t0 = performance.now();
      gas.run(2000);
      runs.push(((performance.now() - t0) * 1000) / 2000);
    }
    return runs;
  });
  costs.sort((a, b) => a - b);
  console.log(`step of the default gas in WebAssembly: median ${costs[2].toFixed(1)} us ` +
    `(runs ${costs.map((c) => c.toFixed(1)).join(", ")})`);

  // The running page, drawing every frame: frames in 5 s for each number of steps per frame.
  for (const perframe of [10, 20, 50, 100]) {
    await page.click("#pause");
    await page.fill("#perframe", String(perframe));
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
