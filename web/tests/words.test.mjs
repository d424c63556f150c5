// The page's words: every message in the page's language, said again after a switch, and a
// name of its own for every control, in a real browser.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { open } from "./browser.mjs";
import { DEFAULTS, hands, pausedpage } from "./lesson.mjs";

let session, page, slide, set, fresh;
const problems = [];

before(async () => {
  session = await open();
  page = await pausedpage(session, problems);
  ({ slide, set, fresh } = hands(page));
});

after(async () => {
  await session?.close();
});

// Every message is said again in the other language when the switch changes it: the page's
// own and, where it knows them, the gas's reasons for refusing.
test("messages change language with the switch: the page's own and the gas's reasons", async () => {
  // one message in each place, made in this order: a new gas clears those of the old one
  const cases = [
    { id: "message", make: () => set({ radius: 0.6, length: 1 }).catch(() => {}),
      en: "radius must be below half the box's edge 1", ru: "радиус должен быть меньше половины ребра ящика 1" },
    { id: "particles-msg", make: () => slide("particles", 0),
      en: "spheres: a whole number from 1 to 20000, please: kept 2000", ru: "шаров: нужно целое число от 1 до 20000: оставлено 2000" },
    { id: "recordmsg", make: () => page.click("#record"),
      en: "Recording needs two closed blocks after the settling ones: 3 more to go.", ru: "Для записи нужны два закрытых блока после блоков установления: осталось 3." },
    { id: "wallsmsg", make: () => slide("piston", 5), en: /^piston at z = 5: 20000 spheres would fill/, ru: /^поршень при z = 5: 20000 шаров заняли бы/ }, // after the pump
    { id: "pumpmsg", make: async () => { await slide("pumpby", 20000); await page.click("#pumpin"); },
      en: /^the pump stops at 20000 spheres, the most/, ru: /^насос останавливается на 20000 шарах: больше страница/ },
  ];
  await fresh({ ...DEFAULTS });
  for (const c of cases) await c.make();
  const said = [];
  for (const lang of ["en", "ru", "en"]) {
    await page.selectOption("#lang", lang);
    said.push(await page.evaluate((ids) => ids.map((id) => document.getElementById(id).textContent), cases.map((c) => c.id)));
  }
  const fits = (text, want) => (typeof want === "string" ? text === want : want.test(text));
  cases.forEach((c, i) => assert.ok(fits(said[0][i], c.en) && fits(said[1][i], c.ru) && said[2][i] === said[0][i],
    `${c.id}: ${said.map((s) => s[i]).join(" | ")}`));
  assert.deepEqual(problems, []);
});

// Each control has a name of its own for a screen reader, the same as its words where they
// are enough, in both languages; the stopwatch's reading says what it counts.
test("every control has a name of its own, and the stopwatch says what it shows", async () => {
  for (const lang of ["en", "ru"]) {
    await page.selectOption("#lang", lang);
    const names = await page.evaluate(() => [...document.querySelectorAll("button, input, select, output, a.button")]
      .filter((e) => e.getClientRects().length).map((e) => {
        const button = e.tagName === "BUTTON" || e.tagName === "A";
        const label = e.getAttribute("aria-label") || (e.labels && e.labels[0] ? e.labels[0].textContent : button ? e.textContent : "");
        return [button ? "button" : e.type || e.tagName, label.replace(/\s+/g, " ").trim(), e.id || e.name];
      }));
    const nameless = names.filter(([, name]) => !name).map(([, , id]) => id);
    assert.deepEqual(nameless, [], `${lang}: no name`);
    const buttons = names.filter(([kind]) => kind === "button").map(([, name]) => name);
    const twice = buttons.filter((name, i) => buttons.indexOf(name) !== i);
    assert.deepEqual(twice, [], `${lang}: buttons of the same name`);
  }
  await page.selectOption("#lang", "en");
  assert.match(await page.textContent("#stopwatch"), /^Δt = \d+\.\d\d \(\d+ steps\)$/);
});
