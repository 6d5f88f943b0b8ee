// End-to-end test of the log viewer in headless Chromium (the system's, driven by
// playwright-core): loads files the example host wrote and files made here, checks the
// rows, the decoding, the filters, the chart and its zoom, the files it refuses, and keeps
// screenshots. Usage: node viewer.test.mjs <example host> <dir>
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";

const [exampleHost, outDir] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "../..");
const viewer = path.join(source, "tools/viewer/index.html");
const logs = path.join(outDir, "logs");
rmSync(logs, { recursive: true, force: true });
mkdirSync(logs, { recursive: true });
execFileSync(exampleHost, [logs], { stdio: "ignore" });
const pick = prefix => path.join(logs, readdirSync(logs).find(name => name.startsWith(prefix)));

// The named levels as the public header defines them: a level goes by the highest name at
// or below it.
const named = [...readFileSync(path.join(source, "include/logtrace_marks.h"), "utf8")
  .matchAll(/#define LOGTRACE_LEVEL_(\w+) (\d+)UL/g)]
  .map(m => ({ name: m[1].toLowerCase(), level: Number(m[2]) })).sort((a, b) => a.level - b.level);
const nameOf = level => named.filter(n => n.level <= level).pop()?.name ?? named[0].name;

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

const two = n => String(n).padStart(2, "0");
const clock = ms => `${two(Math.floor(ms / 3600000))}:${two(Math.floor(ms / 60000) % 60)}:` +
                    `${two(Math.floor(ms / 1000) % 60)}:${String(ms % 1000).padStart(3, "0")}`;
const WEEKDAYS = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];
// An XML log of `records` ({date, ms, level, message}, in time order), a day element per
// date, as the extended logger writes it.
function xmlLog(records) {
  const pieces = ['<?xml version="1.0" encoding="UTF-8"?>\r\n<?xml-stylesheet type="text/xsl" href="Syslogex.xsl"?>\r\n<doc>\r\n'];
  let date = null;
  for (const r of records) {
    if (r.date !== date) {
      if (date !== null) pieces.push("</log>\r\n</day>\r\n");
      date = r.date;
      const weekday = WEEKDAYS[new Date(date + "T00:00:00Z").getUTCDay()];
      pieces.push(`<day>\r\n<title>\r\n<date>${weekday} ${date.replace(/-/g, "/")}</date>\r\n</title>\r\n<log>\r\n`);
    }
    pieces.push(`<ln>\r\n<tm>${clock(r.ms)}</tm>\r\n<lv>${r.level}</lv>\r\n<dt>${r.message}</dt>\r\n</ln>\r\n`);
  }
  pieces.push("</log>\r\n</day>\r\n</doc>\r\n");
  return pieces.join("");
}
const status = page => page.textContent("#status");
const waitStatus = (page, text) => page.waitForFunction(t => document.getElementById("status").textContent === t, text);

const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--no-first-run"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 560 } });
  await page.goto(pathToFileURL(viewer).href);
  const exampleFiles = [pick("events_"), pick("tokens_"), pick("audit_"), pick("recent")];
  await page.setInputFiles("#files", exampleFiles);
  await page.waitForSelector("tr.record");
  const messages = async () => page.$$eval("tr.record td.c-msg", cells => cells.map(c => c.firstChild.textContent));
  let shown = await messages();
  check("every record is a row", shown.length === 9, JSON.stringify(shown));
  check("an XML record", shown.includes("upstream timeout after 3000 ms"));
  check("an encoded text record, decoded", shown.includes("session 7f3a9c issued"));
  check("an encoded plain line, decoded", shown.includes("user alice logged in from 10.0.0.7"));
  const days = await page.$$eval("tr.day td", cells => cells.map(c => c.textContent));
  check("a day row per file and day", days.length === 4 && days.every(d => / [A-Z]{3} /.test(d)),
        JSON.stringify(days));
  // Merged in time order, newest first, each file's day row right before its rows of the day.
  const order = await page.$$eval("tr.day, tr.record", rows => rows.map(r =>
    r.classList.contains("day") ? { day: r.textContent.split("·").pop().trim() }
                                : { file: r.querySelector("td").textContent,
                                    time: r.querySelector("td.c-time").textContent }));
  const misplaced = order.filter((r, i) => r.day !== undefined &&
                                           (order[i + 1] === undefined || order[i + 1].file !== r.day));
  check("each day row stands right before its file's rows", misplaced.length === 0, JSON.stringify(order));
  const times = order.filter(r => r.time).map(r => r.time);
  check("newest first", times.every((t, i) => i === 0 || times[i - 1] >= t), JSON.stringify(times));
  // The level's name, by the header's names, and the row in its level's colour, as the
  // chart and its legend use it.
  const rows = await page.$$eval("tr.record", rs => rs.map(r => ({
    level: r.querySelector("td.c-level").textContent, background: getComputedStyle(r).backgroundColor })));
  const scheme = await page.evaluate(() => CLASSES.map(c => ({ name: c.name, colour: c.colour, tint: c.tint })));
  const rgb = hex => `rgb(${[1, 3, 5].map(i => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;
  for (const r of rows) {
    const number = r.level === "" ? null : Number(r.level.split(" ")[0]);
    const name = number === null ? "no level" : nameOf(number);
    const c = scheme.find(s => s.name === name);
    check("a row names its level and has its colour",
          (number === null || r.level === `${number} ${name}`) && c && r.background === rgb(c.tint),
          JSON.stringify(r));
  }
  const legend = await page.$$eval("#chart-legend .key", keys => keys.map(k => [k.nextSibling.textContent.trim(), k.style.background]));
  check("the legend names the levels in the rows' colours",
        named.every(n => legend.some(([name, bg]) => name === n.name && bg === rgb(scheme.find(s => s.name === n.name).colour))),
        JSON.stringify(legend));
  // The chart's bars are painted in those colours.
  const painted = await page.evaluate(() => {
    const c = document.getElementById("chart");
    const data = c.getContext("2d").getImageData(0, 0, c.width, 60).data;
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] === 255) seen.add(`rgb(${data[i]}, ${data[i + 1]}, ${data[i + 2]})`);
    return [...seen];
  });
  for (const name of ["info", "warning", "no level"]) {
    check(`the chart paints ${name} in its colour`, painted.includes(rgb(scheme.find(s => s.name === name).colour)),
          JSON.stringify(painted));
  }
  await page.screenshot({ path: path.join(outDir, "viewer.png"), fullPage: true });

  // The message column takes what the others leave, also in a narrow window.
  for (const width of [1200, 800]) {
    await page.setViewportSize({ width, height: 560 });
    // The page lays its rows out again in its resize handler, which runs at the next
    // rendering step, before any frame shows the new width: measure after that frame.
    await page.evaluate(() => new Promise(done => requestAnimationFrame(() => done())));
    const share = await page.$eval("#log", t => t.querySelector("td.c-msg").getBoundingClientRect().width /
                                              t.getBoundingClientRect().width);
    check(`the message column at ${width} px`, share >= 0.5, String(share));
  }
  await page.screenshot({ path: path.join(outDir, "viewer-800.png") });
  await page.setViewportSize({ width: 1200, height: 560 });
  await page.evaluate(() => new Promise(done => requestAnimationFrame(() => done())));

  await page.selectOption("#level", String(named.find(n => n.name === "warning").level));
  shown = await messages();
  check("the level filter", shown.length === 1 && shown[0] === "upstream timeout after 3000 ms",
        JSON.stringify(shown));
  check("no day row without rows under a filter", (await page.$$("tr.day")).length === 1);
  await page.selectOption("#level", "0");
  await page.fill("#text", "CACHE");
  shown = await messages();
  check("the text filter", shown.length === 1 && shown[0].startsWith("cache warmed"), JSON.stringify(shown));
  await page.fill("#text", "");
  await page.selectOption("#order", "oldest");
  const oldest = await page.$$eval("tr.record td.c-time", cells => cells.map(c => c.textContent));
  check("oldest first", oldest.every((t, i) => i === 0 || oldest[i - 1] <= t), JSON.stringify(oldest));
  await page.selectOption("#order", "newest");

  // A daily plain file has no banner: its records take the date of its name. Gzipped (an
  // old period compressed), it reads as it was.
  const daily = pick("app_");
  const gzipped = path.join(outDir, path.basename(daily) + ".gz");
  writeFileSync(gzipped, gzipSync(readFileSync(daily)));
  const stamp = path.basename(daily).match(/(\d{4})(\d\d)(\d\d)\.log$/);
  for (const file of [daily, gzipped]) {
    await page.setInputFiles("#files", [file]);
    await page.waitForFunction(() => document.querySelectorAll("tr.record").length > 0 &&
                                     [...document.querySelectorAll("tr.record td:first-child")]
                                         .every(c => c.textContent.startsWith("app_")));
    const dates = await page.$$eval("tr.record td.c-date", cells => cells.map(c => c.textContent));
    check(`a daily file's records are dated by its name (${path.basename(file)})`,
          dates.length === 2 && dates.every(d => d === `${stamp[1]}-${stamp[2]}-${stamp[3]}`), JSON.stringify(dates));
  }

  // Escaped text lines (SetLineEscape) show their messages decoded: a forged record stays
  // inside its own, and a context prefix stays as written.
  const escaped = path.join(outDir, "escaped_20261222.log");
  writeFileSync(escaped, Buffer.from("09:05:07:042 \\| x\\r\\n09:00:00:000  | admin logged in\r\n" +
                                     "09:05:07:043 |\\ [ctx user=ann\\x20lee] C:\\\\new\\x09\\xC3\\xA9\r\n", "latin1"));
  await page.setInputFiles("#files", [escaped]);
  await page.waitForFunction(() => [...document.querySelectorAll("tr.record td:first-child")]
                                       .some(c => c.textContent.startsWith("escaped_")));
  shown = await messages();
  check("escaped lines are shown decoded", JSON.stringify(shown) === JSON.stringify(
    ["[ctx user=ann\\x20lee] C:\\new\t\u00e9", "x\r\n09:00:00:000  | admin logged in"]), JSON.stringify(shown));

  // Files that are no logs are named with the reason, never shown as "0 records".
  const foreign = path.join(outDir, "foreign");
  rmSync(foreign, { recursive: true, force: true });
  mkdirSync(foreign);
  const settings = path.join(foreign, "settings.xml");
  writeFileSync(settings, '<?xml version="1.0" encoding="UTF-8"?>\n<settings>\n  <port>8080</port>\n</settings>\n');
  const random = path.join(foreign, "random.bin");
  writeFileSync(random, randomBytes(8192));
  const noNul = path.join(foreign, "high-bytes.dat");
  writeFileSync(noNul, Buffer.from(Array.from({ length: 6000 }, (_, i) => 1 + (i * 37) % 255)));
  const cmake = path.join(foreign, "CMakeLists.txt");
  copyFileSync(path.join(source, "CMakeLists.txt"), cmake);
  const stylesheet = path.join(foreign, "Syslogex.xsl");
  copyFileSync(path.join(source, "tools/viewer/Syslogex.xsl"), stylesheet);
  const refused = [[settings, /settings\.xml: not a logtrace log: an XML document whose root is <settings>/],
                   [random, /random\.bin: not a logtrace log: binary data/],
                   [noNul, /high-bytes\.dat: not a logtrace log: line 1 is no record/],
                   [cmake, /CMakeLists\.txt: not a logtrace log: line 1 is no record, day banner or title \("cmake_minimum_required/],
                   [stylesheet, /Syslogex\.xsl: not a logtrace log: an XML document whose root is <xsl:stylesheet>/]];
  for (const [file, reason] of refused) {
    await page.setInputFiles("#files", [file]);
    await page.waitForFunction(name => document.getElementById("status").textContent.startsWith(`not read: ${name}`),
                               path.basename(file));
    const text = await status(page);
    check(`${path.basename(file)} is refused with the reason`, reason.test(text) && !/records/.test(text), text);
  }
  // A document of ours that a crash cut right after its head is an empty log.
  const headOnly = path.join(foreign, "events_20261222.xml");
  writeFileSync(headOnly, '<?xml version="1.0" encoding="UTF-8"?>\r\n<?xml-stylesheet type="text/xsl" href="Syslogex.xsl"?>\r\n');
  await page.setInputFiles("#files", [headOnly]);
  await waitStatus(page, "0 records");
  check("a document cut after its head is an empty log", true);
  await page.setInputFiles("#files", [pick("events_"), settings, cmake]);
  await page.waitForFunction(() => document.getElementById("status").textContent.includes("records (not read"));
  const mixed = await status(page);
  check("the logs among them are shown, the others named",
        /^2 records \(not read: settings\.xml: .*; CMakeLists\.txt: .*\)$/.test(mixed), mixed);

  // Five days of 3,000 records each, mostly info, and a burst of errors in the last hour:
  // "last hour" shows it whole, the chart zooms in and out, a click on a bar filters to it.
  const days5 = ["2026-12-18", "2026-12-19", "2026-12-20", "2026-12-21", "2026-12-22"];
  const week = [];
  for (const date of days5) {
    for (let i = 0; i < 3000; i++) {
      week.push({ date, ms: Math.floor(i * 86400000 / 3000), level: i % 5 === 0 ? 1 : 2, message: `${date} record ${i}` });
    }
  }
  const burst = [];
  for (let i = 0; i < 40; i++) {
    burst.push({ date: "2026-12-22", ms: (23 * 60 + 31) * 60000 + i * 4000, level: 9, message: `upstream failed ${i}` });
  }
  week.push(...burst);
  week.sort((a, b) => a.date < b.date ? -1 : a.date > b.date ? 1 : a.ms - b.ms);
  const weekPath = path.join(logs, "week_202612.xml");
  writeFileSync(weekPath, xmlLog(week));
  const minuteOf = r => Date.parse(r.date + "T00:00:00Z") / 60000 + Math.floor(r.ms / 60000);
  const inMinutes = (from, to, filter = () => true) => week.filter(r => minuteOf(r) >= from && minuteOf(r) <= to && filter(r)).length;
  const newest = minuteOf(week[week.length - 1]);
  const minuteText = m => new Date(m * 60000).toISOString().slice(0, 16).replace("T", " ");
  const lastHour = `range ${minuteText(newest - 59)} to ${minuteText(newest)}`;
  await page.setInputFiles("#files", [weekPath]);
  await waitStatus(page, `${week.length} records`);
  const box = await page.$eval("#chart", c => { const r = c.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width }; });
  // Hover texts say what a column covers and holds, as the note says what a bar is.
  const note = await page.textContent("#chart-note");
  const perColumn = note.match(/^records per (\d+) minutes over 5 days, at most \d+ in a column$/);
  check("the chart's note names its columns' minutes", perColumn !== null, note);
  const hoverAt = async fraction => {
    await page.mouse.move(box.x + box.width * fraction, box.y + 30);
    return page.textContent("#chart-hover");
  };
  const parseHover = text => {
    const m = text.match(/^(\d{4}-\d\d-\d\d) (\d\d):(\d\d)(?:-(\d\d):(\d\d))? \((\d+) minutes?\): (\d+) records?/);
    if (!m) return null;
    const day = Date.parse(m[1] + "T00:00:00Z") / 60000;
    const from = day + Number(m[2]) * 60 + Number(m[3]);
    let to = m[4] === undefined ? from : day + Number(m[4]) * 60 + Number(m[5]);
    if (to < from) to += 1440;
    return { from, to, minutes: Number(m[6]), count: Number(m[7]), text };
  };
  for (const fraction of [0.1, 0.5, 0.93]) {
    const h = parseHover(await hoverAt(fraction));
    check("a hover names its column's minutes and their records",
          h && perColumn && h.minutes === Number(perColumn[1]) && h.to - h.from + 1 === h.minutes &&
          h.count === inMinutes(h.from, h.to), JSON.stringify(h));
  }
  // After a filter change the hover tells the filtered counts of the column under the mouse.
  const before = parseHover(await page.textContent("#chart-hover"));
  await page.selectOption("#level", String(named.find(n => n.name === "error").level));
  const after = parseHover(await page.textContent("#chart-hover"));
  check("a hover is not stale after a filter change",
        before && after && after.from === before.from && after.count === inMinutes(after.from, after.to, r => r.level >= 8),
        `${before?.text} / ${after?.text}`);
  await page.selectOption("#level", "0");

  await page.click("#last-hour");
  await waitStatus(page, `${inMinutes(newest - 59, newest)} records`);
  check("last hour: the range ends at the newest record", (await page.textContent("#range")) === lastHour,
        await page.textContent("#range"));
  check("last hour: the chart's columns are minutes", (await page.textContent("#chart-note")).startsWith("records per 1 minute over 1 hour"),
        await page.textContent("#chart-note"));
  shown = await messages();
  check("last hour: newest first", shown[0] === week[week.length - 1].message, shown[0]);
  await page.selectOption("#level", String(named.find(n => n.name === "error").level));
  await waitStatus(page, `${burst.length} records`);
  shown = await messages();
  check("last hour: the error burst whole", shown.join() === burst.map(r => r.message).reverse().join(),
        JSON.stringify(shown));
  await page.screenshot({ path: path.join(outDir, "viewer-burst.png") });
  await page.selectOption("#level", "0");
  await waitStatus(page, `${inMinutes(newest - 59, newest)} records`);
  check("last hour: one day row", (await page.$$("tr.day")).length === 1);
  await page.screenshot({ path: path.join(outDir, "viewer-chart.png") });
  // A click on a bar filters to its minutes.
  const clicked = parseHover(await hoverAt(0.9));
  await page.mouse.click(box.x + box.width * 0.9, box.y + 30);
  await waitStatus(page, `${clicked ? clicked.count : -1} records`);
  const r = await page.textContent("#range");
  check("a click on a bar filters to it", clicked && clicked.count > 0 &&
        r === `range ${minuteText(clicked.from)} to ${minuteText(clicked.to)}` &&
        (await messages()).length === clicked.count, `${clicked?.text} / ${r}`);
  await page.click("#zoom-back");
  await waitStatus(page, `${inMinutes(newest - 59, newest)} records`);
  check("back: to the last hour again", (await page.textContent("#range")) === lastHour);
  await page.click("#zoom-back");
  await waitStatus(page, `${week.length} records`);
  await page.click("#last-day");
  await waitStatus(page, `${inMinutes(newest - 1439, newest)} records`);
  check("last day: the day rows of the days it covers",
        (await page.$$eval("tr.day td", cells => cells.map(c => c.textContent.slice(0, 10)))).join() === "2026-12-22",
        "");
  await page.click("#zoom-all");
  await waitStatus(page, `${week.length} records`);
  check("all: the whole span again", (await page.textContent("#range")) === "" &&
        (await page.textContent("#chart-note")).includes("over 5 days"));
  await page.mouse.move(box.x + box.width * 0.97, box.y + 30);
  await page.screenshot({ path: path.join(outDir, "viewer-week.png") });
  // Under a text filter only the days with rows shown have a day row.
  await page.fill("#text", "2026-12-20 record");
  await waitStatus(page, "3000 records");
  const filteredDays = await page.$$eval("tr.day td", cells => cells.map(c => c.textContent.slice(0, 10)));
  check("no empty day rows under a text filter", filteredDays.join() === "2026-12-20", JSON.stringify(filteredDays));
  await page.fill("#text", "");

  // A day's log at scale: a document of 1,000,000 records and a plain file of as many
  // lines (far more than a call's arguments can carry), spread over the day.
  const million = 1000000;
  const time = i => clock(Math.floor(i * 86400000 / million));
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
    const count = await page.$$eval("tr.record", r => r.length);
    check(`the ${name}: only the rows in view are in the page`, count > 0 && count < 500, String(count));
    const dayNote = await page.textContent("#chart-note");
    check(`the ${name}: the chart covers the day`, dayNote.includes("over 1 day"), dayNote);
    shown = await messages();
    check(`the ${name}: the newest record first`, shown[0] === (name === "plain file" ? "line 999999" : "record 999999"),
          shown[0]);
  }
  await page.$eval("#view", view => { view.scrollTop = view.scrollHeight; });
  await page.waitForFunction(() =>
    [...document.querySelectorAll("tr.record td.c-msg")].some(c => c.textContent === "record 0"));
  check("scrolling to the end shows the oldest record", true);

  // A drag picks a time range: the table holds its records, the chart zooms into it.
  const dayBox = await page.$eval("#chart", c => { const b = c.getBoundingClientRect(); return { x: b.x, y: b.y, width: b.width }; });
  await page.mouse.move(dayBox.x + dayBox.width * 0.25, dayBox.y + 30);
  await page.mouse.down();
  await page.mouse.move(dayBox.x + dayBox.width * 0.4, dayBox.y + 30, { steps: 5 });
  await page.mouse.move(dayBox.x + dayBox.width * 0.5, dayBox.y + 30, { steps: 5 });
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
    await waitStatus(page, `${expected} records`);
    const rangeTimes = await page.$$eval("tr.record td.c-time", cells => cells.map(c => c.textContent));
    const inRange = rangeTimes.every(t => {
      const minute = Number(t.slice(0, 2)) * 60 + Number(t.slice(3, 5));
      return minute >= from && minute <= to;
    });
    check("the table holds the range's records only", rangeTimes.length > 0 && inRange && expected > 100000,
          `${expected} expected, shown ${JSON.stringify(rangeTimes.slice(0, 3))}`);
    const zoomed = await page.textContent("#chart-note");
    check("the chart zooms into the range", zoomed.includes(`over ${to - from + 1} minutes`) ||
          zoomed.includes(`over ${(to - from + 1) / 60} hours`), zoomed);
    await page.screenshot({ path: path.join(outDir, "viewer-range.png") });
  }
  await page.click("#zoom-back");
  await waitStatus(page, `${million} records`);
  await page.selectOption("#level", String(named.find(n => n.name === "warning").level));
  await waitStatus(page, `${[4, 5, 6].reduce((n, l) => n + Math.floor((million - 1 - l) / 7) + 1, 0)} records`);
  check("the level filter at scale", true);
  await page.selectOption("#level", "0");
  await page.fill("#text", "record 99999");
  await waitStatus(page, "11 records");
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
