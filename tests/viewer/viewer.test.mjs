// End-to-end test of the log viewer in headless Chromium (the system's, driven by
// playwright-core): loads files the example host wrote, checks the rows, the decoding and
// the filters, and keeps a screenshot. Usage: node viewer.test.mjs <example host> <dir>
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [exampleHost, outDir] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const viewer = path.resolve(here, "../../tools/viewer/index.html");
const logs = path.join(outDir, "logs");
rmSync(logs, { recursive: true, force: true });
mkdirSync(logs, { recursive: true });
execFileSync(exampleHost, [logs], { stdio: "ignore" });
const pick = prefix => path.join(logs, readdirSync(logs).find(name => name.startsWith(prefix)));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      try {
        execFileSync("test", ["-x", path.join(dir, name)]);
        return path.join(dir, name);
      } catch { /* not here */ }
    }
  }
  throw new Error("no Chromium on PATH (set CHROMIUM)");
}

let passed = 0;
let failed = 0;
function check(what, condition, detail = "") {
  if (condition) passed++; else { failed++; console.log(`FAILED: ${what} ${detail}`); }
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--no-first-run"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 560 } });
  await page.goto(pathToFileURL(viewer).href);
  await page.setInputFiles("#files", [pick("events_"), pick("tokens_"), pick("audit_"), pick("recent")]);
  await page.waitForSelector("tr.record");
  const messages = async () => page.$$eval("tr.record td.msg", cells => cells.map(c => c.firstChild.textContent));
  let shown = await messages();
  check("every record is a row", shown.length === 9, JSON.stringify(shown));
  check("an XML record", shown.includes("upstream timeout after 3000 ms"));
  check("an encoded text record, decoded", shown.includes("session 7f3a9c issued"));
  check("an encoded plain line, decoded", shown.includes("user alice logged in from 10.0.0.7"));
  const days = await page.$$eval("tr.day td", cells => cells.map(c => c.textContent));
  check("a day row per banner or title", days.length === 4 && days.every(d => / [A-Z]{3} /.test(d)),
        JSON.stringify(days));
  // Merged in time order, each file's day header right before its first record of the day.
  const order = await page.$$eval("tr.day, tr.record", rows => rows.map(r =>
    r.classList.contains("day") ? { day: r.textContent.split("·").pop().trim() }
                                : { file: r.querySelector("td").textContent }));
  const misplaced = order.filter((r, i) => r.day !== undefined &&
                                           (order[i + 1] === undefined || order[i + 1].file !== r.day));
  check("each day header stands right before its file's first record", misplaced.length === 0,
        JSON.stringify(order));
  const colours = await page.$$eval("tr.record", rows => rows.map(r => r.style.background));
  check("colour types colour their rows", new Set(colours.filter(c => c)).size === 2, JSON.stringify(colours));
  await page.screenshot({ path: path.join(outDir, "viewer.png"), fullPage: true });

  await page.fill("#level", "4");
  shown = await messages();
  check("the level filter", shown.length === 1 && shown[0] === "upstream timeout after 3000 ms",
        JSON.stringify(shown));
  await page.fill("#level", "0");
  await page.fill("#text", "CACHE");
  shown = await messages();
  check("the text filter", shown.length === 1 && shown[0].startsWith("cache warmed"), JSON.stringify(shown));

  // A daily plain file has no banner: its records take the date of its name.
  await page.fill("#text", "");
  await page.setInputFiles("#files", [pick("app_")]);
  await page.waitForFunction(() => document.querySelectorAll("tr.record").length > 0 &&
                                   [...document.querySelectorAll("tr.record td:first-child")]
                                       .every(c => c.textContent.startsWith("app_")));
  const stamp = path.basename(pick("app_")).match(/(\d{4})(\d\d)(\d\d)\.log$/);
  const dates = await page.$$eval("tr.record td:nth-child(2)", cells => cells.map(c => c.textContent));
  check("a daily file's records are dated by its name",
        dates.length > 0 && dates.every(d => d === `${stamp[1]}-${stamp[2]}-${stamp[3]}`), JSON.stringify(dates));

  // A day's log at scale: a document of 1,000,000 records and a plain file of as many
  // lines (far more than a call's arguments can carry), spread over the day.
  const million = 1000000;
  const time = i => {
    const ms = Math.floor(i * 86400000 / million);
    const two = n => String(n).padStart(2, "0");
    return `${two(Math.floor(ms / 3600000))}:${two(Math.floor(ms / 60000) % 60)}:` +
           `${two(Math.floor(ms / 1000) % 60)}:${String(ms % 1000).padStart(3, "0")}`;
  };
  const xmlPath = path.join(logs, "day_20261222.xml");
  const plainPath = path.join(logs, "day_20261222.log");
  const xmlParts = ['<?xml version="1.0" encoding="UTF-8"?>\r\n<doc>\r\n<day>\r\n<title>\r\n' +
                    "<date>TUE 2026/12/22</date>\r\n</title>\r\n<log>\r\n"];
  const plainParts = [];
  for (let i = 0; i < million; i++) {
    xmlParts.push(`<ln>\r\n<tm>${time(i)}</tm>\r\n<lv>${i % 7}</lv>\r\n<dt>record ${i}</dt>\r\n</ln>\r\n`);
    plainParts.push(`${time(i)} |  line ${i}\r\n`);
  }
  xmlParts.push("</log>\r\n</day>\r\n</doc>\r\n");
  writeFileSync(xmlPath, xmlParts.join(""));
  writeFileSync(plainPath, plainParts.join(""));
  // The XML document last, for the filters.
  for (const [file, name] of [[plainPath, "plain file"], [xmlPath, "XML document"]]) {
    const started = Date.now();
    await page.setInputFiles("#files", [file]);
    await page.waitForFunction(([n, shownFile]) =>
      document.getElementById("status").textContent === `${n} records` &&
      document.querySelector("tr.record td")?.textContent === shownFile,
      [million, path.basename(file)], { timeout: 90000 });
    console.log(`${name} of 1,000,000 records shown in ${Date.now() - started} ms`);
    const rows = await page.$$eval("tr.record", r => r.length);
    check(`the ${name}: only the rows in view are in the page`, rows > 0 && rows < 500, String(rows));
    const note = await page.textContent("#chart-note");
    check(`the ${name}: the chart covers the day`, note.includes("over 1440 minutes"), note);
  }
  await page.$eval("#view", view => { view.scrollTop = view.scrollHeight; });
  await page.waitForFunction(() =>
    [...document.querySelectorAll("tr.record td.msg")].some(c => c.textContent === "record 999999"));
  check("scrolling to the end shows the last record", true);

  // The chart: an axis and a legend, a hover that names the minute and its counts, a click
  // that scrolls the table there, a drag that filters the table to a time range.
  const box = await page.$eval("#chart", c => { const r = c.getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width}; });
  const legend = await page.textContent("#chart-legend");
  check("the chart has a legend of the levels", ["0-1", "2-3", "4-5", "6+"].every(l => legend.includes(l)), legend);
  await page.mouse.move(box.x + box.width * 0.5, box.y + 30);
  const hover = await page.textContent("#chart-hover");
  const hovered = hover.match(/^2026-12-22 (\d\d:\d\d)(?:-\d\d:\d\d)?: (\d+) records/);
  check("hovering a column names its minutes and counts", hovered && Number(hovered[2]) > 0, hover);
  await page.mouse.click(box.x + box.width * 0.5, box.y + 30);
  await page.waitForFunction(minute =>
    [...document.querySelectorAll("tr.record td:nth-child(3)")].some(c => c.textContent.startsWith(minute)),
    hovered ? hovered[1] : "none");
  check("a click scrolls the table to that minute",
        await page.$eval("#view", v => v.scrollTop > 0));
  await page.mouse.move(box.x + box.width * 0.25, box.y + 30);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.4, box.y + 30, { steps: 5 });
  await page.mouse.move(box.x + box.width * 0.5, box.y + 30, { steps: 5 });
  await page.mouse.up();
  const picked = (await page.textContent("#range")).match(/^range 2026-12-22 (\d\d):(\d\d) to 2026-12-22 (\d\d):(\d\d)$/);
  check("a drag picks a time range", picked !== null, await page.textContent("#range"));
  if (picked) {
    const from = Number(picked[1]) * 60 + Number(picked[2]);
    const to = Number(picked[3]) * 60 + Number(picked[4]);
    let expected = 0;
    for (let i = 0; i < million; i++) {
      const minute = Math.floor(Math.floor(i * 86400000 / million) / 60000);
      if (minute >= from && minute <= to) expected++;
    }
    await page.waitForFunction(n => document.getElementById("status").textContent === `${n} records`, expected);
    const times = await page.$$eval("tr.record td:nth-child(3)", cells => cells.map(c => c.textContent));
    const inRange = times.every(t => {
      const minute = Number(t.slice(0, 2)) * 60 + Number(t.slice(3, 5));
      return minute >= from && minute <= to;
    });
    check("the table holds the range's records only", times.length > 0 && inRange && expected > 100000,
          `${expected} expected, shown ${JSON.stringify(times.slice(0, 3))}`);
    await page.screenshot({ path: path.join(outDir, "viewer-chart.png") });
  }
  check("the range can be cleared", await page.isVisible("#range-clear"));
  await page.click("#range-clear");
  await page.waitForFunction(n => document.getElementById("status").textContent === `${n} records`, million);
  await page.fill("#level", "6");
  await page.waitForFunction(() => document.getElementById("status").textContent === "142857 records");
  check("the level filter at scale", true);
  await page.fill("#level", "0");
  await page.fill("#text", "record 99999");
  await page.waitForFunction(() => document.getElementById("status").textContent === "11 records");
  shown = await messages();
  check("the text filter at scale", shown.includes("record 999999") && shown.includes("record 99999"),
        JSON.stringify(shown));
  await page.fill("#text", "");
  await page.screenshot({ path: path.join(outDir, "viewer-day.png") });
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
