// The lesson tests' hands on a page: its controls set as a user sets them, and its gas stepped
// in the page's own frames.
import assert from "node:assert/strict";

export const DEFAULTS = { particles: 2000, radius: 0.39, speed: 10, dt: 0.01, length: 100, blocksteps: 1000, seed: 1,
  settle: 1, perframe: 10, exact: false };

// A page of the gas opened paused in the browser of `session`, 1280 by 900 in British English,
// its console's errors and uncaught exceptions put in `problems`.
export async function pausedpage(session, problems) {
  const page = await session.browser.newPage({ viewport: { width: 1280, height: 900 }, locale: "en-GB" });
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(e.message));
  await page.goto(`${session.url}?paused`);
  await page.waitForFunction(() => window.gasPage && window.gasPage.gas.n > 0);
  return page;
}

export function hands(page) {
  // A field or slider set, and left (its change event).
  async function slide(id, value) {
    await page.fill(`#${id}`, String(value));
    await page.dispatchEvent(`#${id}`, "change");
  }

  // Pauses and sets the controls; each change of the gas's own builds a new gas.
  async function set(controls) {
    await page.click("#pause");
    for (const [id, value] of Object.entries(controls)) {
      if (typeof value === "boolean") {
        if ((await page.isChecked(`#${id}`)) !== value) await page.click(`#${id}`);
        continue;
      }
      await slide(id, value);
    }
    assert.equal(await page.textContent("#message"), "");
  }

  // A new gas from the controls, paused before its first step.
  async function fresh(controls) {
    await set(controls);
    await page.click("#reset");
  }

  // Steps on in the frames of `perframe` steps the running page takes, however fast the frames
  // come, until `done` holds after a frame: the gas and what the page makes of it are the same
  // on any machine. `done` is a function of the page, as source text.
  async function advanceuntil(done) {
    await page.evaluate((done) => {
      const p = window.gasPage, holds = new Function("p", `return ${done};`);
      while (!holds(p)) p.advance(p.perframe, false);
    }, done);
  }

  return { slide, set, fresh, advanceuntil };
}
