// The site in Debian's chromium: the example converted both ways byte for
// byte like the programs, a GPX in ISO-8859-2 like gpx2uam, a file without
// the signature in Polish and in English, a cancelled large file, the map's
// points, a screenshot, and the 1M-record file within its memory.
//
//   node page.test.mjs SITE WORK
// WORK holds what scripts/web-checks.sh made with the programs:
// example.uam, example.gpx (uam2gpx), example-utf8.gpx (uam2gpx --utf8),
// example-labels.gpx (uam2gpx --utf8 --label-names),
// example.back.uam (gpx2uam of example-utf8.gpx), szlak.gpx (one track of
// three points) and szlak.uam (gpx2uam --tracks), jeziora.gpx (Polish
// letters in ISO-8859-2) and jeziora.uam (gpx2uam), far.gpx (two points in
// the grid, one outside) and far.uam (gpx2uam), large.uam (1M records) and
// large.gpx's size in large.gpx.size, many.uam (30,000 records, the one
// labelled "Igła w stogu" the 25,001st), example-part.uam and
// example-back-part.uam (example.uam and example.back.uam without their
// 2nd, 5th and 23rd records) with example-part.gpx (uam2gpx) and
// example-back-part.gpx (uam2gpx --utf8). The screenshots go to
// WORK/page.png, WORK/far.png and WORK/{desktop,phone}-{en,pl}.png.
import assert from "node:assert/strict";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { convert, launch } from "./browser.mjs";
import { serve } from "./serve.mjs";
import { pageMemory, rendererMemory } from "./memory.mjs";

const [site, work] = process.argv.slice(2).map((path) => resolve(path));
const server = await serve(site);
const failures = [];
async function check(name, body) {
    try {
        await body();
        console.log(`ok   ${name}`);
    } catch (error) {
        failures.push(name);
        console.log(`FAIL ${name}\n${error.stack || error}`);
    }
}
const bytesOf = (outcome) => Buffer.from(outcome.base64, "base64");

// What axe finds wrong in the page as it is, each rule with the places it
// found; its script goes in through the browser's own tools, as the page's
// policy takes no script from elsewhere.
const axeSource = readFileSync(new URL("../node_modules/axe-core/axe.min.js", import.meta.url), "utf8");
async function axeViolations(page) {
    await page.evaluate(axeSource);
    return page.evaluate(async () => (await window.axe.run(document)).violations.map((violation) =>
        `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`));
}

async function withPage(language, body, viewport = { width: 1280, height: 800 }) {
    const session = await launch(language);
    try {
        await session.page.setViewport(viewport);
        const errors = [];
        session.page.on("pageerror", (error) => errors.push(String(error)));
        session.page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
        session.page.on("requestfailed", (request) => errors.push(`request failed: ${request.url()}`));
        await session.page.goto(server.url, { waitUntil: "load" });
        await session.page.waitForSelector("body[data-ready]");
        // The tile server is out of reach here: the page works without it.
        await session.page.$eval("#tiles", (box) => box.checked && box.click());
        await body(session.page, errors);
    } finally {
        await session.close();
    }
}

// Names as users have them: the converters' rule gives trasa.gpx.
copyFileSync(join(work, "example.uam"), join(work, "trasa.uam"));
copyFileSync(join(work, "example-utf8.gpx"), join(work, "trasa.gpx"));
writeFileSync(join(work, "bad.uam"), "not a waypoint file\n".repeat(20));

const onlyLarge = process.env.TRALLIX_WEB_LARGE === "only";
if (!onlyLarge) {
    await withPage("en-US", async (page, errors) => {
        await check("the example converts to the GPX of uam2gpx, plain, --utf8 and --label-names", async () => {
            const [plain] = await convert(page, [join(work, "trasa.uam")]);
            assert.equal(plain.state, "saved", plain.text);
            assert.equal(plain.name, "trasa.gpx");
            assert.ok(bytesOf(plain).equals(readFileSync(join(work, "example.gpx"))), "plain GPX differs");
            const [utf8] = await convert(page, [join(work, "trasa.uam")], { utf8: true });
            assert.ok(bytesOf(utf8).equals(readFileSync(join(work, "example-utf8.gpx"))), "UTF-8 GPX differs");
            const [labels] = await convert(page, [join(work, "trasa.uam")], { utf8: true, "label-names": true });
            assert.ok(bytesOf(labels).equals(readFileSync(join(work, "example-labels.gpx"))),
                      "GPX named by labels differs");
        });
        await check("the map shows one marker per point, and the table lists them", async () => {
            const points = await page.$eval("#map", (map) => Number(map.dataset.points));
            const expected = (readFileSync(join(work, "example.gpx"), "latin1").match(/<wpt /g) || []).length;
            assert.equal(points, expected);
            assert.equal(await page.$$eval("#table tbody tr", (rows) => rows.length), expected);
            const paths = await page.$$eval("#map .leaflet-overlay-pane canvas", (canvases) => canvases.length);
            assert.ok(paths > 0, "no canvas layer");
            await page.type("#search", "Wawel");
            assert.ok((await page.$$eval("#table tbody tr", (rows) => rows.length)) >= 1);
            await page.$eval("#search", (search) => { search.value = ""; search.dispatchEvent(new Event("input")); });
        });
        await check("a GPX converts to the UAM of gpx2uam", async () => {
            const [back] = await convert(page, [join(work, "trasa.gpx")]);
            assert.equal(back.state, "saved", back.text);
            assert.equal(back.name, "trasa.uam");
            assert.ok(bytesOf(back).equals(readFileSync(join(work, "example.back.uam"))), "UAM differs");
        });
        await check("a GPX of a track alone fails, and converts with --tracks to the UAM of gpx2uam", async () => {
            const [refused] = await convert(page, [join(work, "szlak.gpx")]);
            assert.equal(refused.state, "failed", refused.text);
            assert.match(refused.text, /only 3 track points: --tracks takes them/);
            assert.equal(refused.name, undefined);
            const [taken] = await convert(page, [join(work, "szlak.gpx")], { tracks: true });
            assert.equal(taken.state, "saved", taken.text);
            assert.ok(bytesOf(taken).equals(readFileSync(join(work, "szlak.uam"))), "UAM differs");
            assert.equal(await page.$eval("#map", (map) => Number(map.dataset.points)), 3);
            const labels = await page.$$eval("#table tbody tr td:nth-child(3)", (cells) => cells.map((cell) => cell.textContent));
            assert.deepEqual(labels, ["Szlak 1", "Brama", "Szlak 3"]);
        });
        await check("a GPX in ISO-8859-2 converts to the UAM of gpx2uam", async () => {
            const [iso] = await convert(page, [join(work, "jeziora.gpx")]);
            assert.equal(iso.state, "saved", iso.text);
            assert.equal(iso.name, "jeziora.uam");
            assert.ok(bytesOf(iso).equals(readFileSync(join(work, "jeziora.uam"))), "UAM differs");
        });
        await check("a GPX converts to the UAM of gpx2uam again", async () => {
            const [back] = await convert(page, [join(work, "trasa.gpx")]);
            assert.ok(bytesOf(back).equals(readFileSync(join(work, "example.back.uam"))), "UAM differs");
        });
        await check("a click on a point shows its name, label, description and category", async () => {
            // The map shows the last file's points: the GPX written with --utf8.
            const gpx = readFileSync(join(work, "example-utf8.gpx"), "utf8");
            const [, lat, lon] = gpx.match(/<wpt lat="([^"]+)" lon="([^"]+)">/);
            const element = await page.$("#map");
            await element.scrollIntoView();
            const box = await element.boundingBox();
            const at = await page.$eval("#map", (map, latitude, longitude) =>
                map.leafletMap.latLngToContainerPoint([latitude, longitude]), Number(lat), Number(lon));
            await page.mouse.click(box.x + at.x, box.y + at.y);
            const popup = await page.waitForSelector(".leaflet-popup-content", { timeout: 5000 });
            const text = await popup.evaluate((content) => content.innerText);
            for (const tag of ["name", "desc", "type", "label_text"]) {
                const value = gpx.match(new RegExp(`<${tag}>([^<]*)</${tag}>`))[1];
                assert.ok(text.includes(value), `the popup lacks ${value}: ${text}`);
            }
            await page.keyboard.press("Escape");
            await page.evaluate(() => window.scrollTo(0, 0));
            await page.screenshot({ path: join(work, "page.png"), fullPage: true });
        });
        await check("a GPX with a point outside the grid: the map and the table hold the 2 points saved", async () => {
            const [saved] = await convert(page, [join(work, "far.gpx")]);
            assert.equal(saved.state, "saved", saved.text);
            const uam = bytesOf(saved);
            assert.ok(uam.equals(readFileSync(join(work, "far.uam"))), "UAM differs");
            assert.equal(uam.readUIntLE(4, 3), 2);
            assert.match(saved.text, /outside/);
            const table = async () => page.$$eval("#table tbody tr", (rows) =>
                rows.map((row) => [...row.cells].slice(1).map((cell) => cell.textContent)));
            assert.equal(await page.$eval("#map", (map) => Number(map.dataset.points)), 2);
            assert.deepEqual(await table(), [
                ["Rynek & Sukiennice", "Rynek & Sukiennice", "Kraków <centrum>", "Zabytek"],
                ["Zamek", "Plac Zamkowy", "Warszawa", "Zamek & muzeum"],
            ]);
            await page.evaluate(() => window.scrollTo(0, 0));
            await page.screenshot({ path: join(work, "far.png"), fullPage: true });
            // And back: the names uam2gpx gives, the texts as its GPX holds them.
            const [gpx] = await convert(page, [join(work, "far.uam")], { utf8: true });
            assert.equal(gpx.state, "saved", gpx.text);
            assert.equal(await page.$eval("#map", (map) => Number(map.dataset.points)), 2);
            assert.deepEqual(await table(), [
                ["Za0001", "Rynek & Sukiennice", "Kraków <centrum>", "Zabytek"],
                ["Za0002", "Plac Zamkowy", "Warszawa", "Zamek & muzeum"],
            ]);
        });
        // The text of the map's popup that names `name`; one that has just
        // closed may still be fading out beside it.
        const popupWith = async (name) => (await page.waitForFunction((wanted) =>
            [...document.querySelectorAll(".leaflet-popup-content")].find((content) => content.innerText.includes(wanted))
                ?.innerText, { timeout: 5000 }, name)).jsonValue();
        await check("a row click shows its point in the middle of the map, with its details", async () => {
            await convert(page, [join(work, "trasa.uam")]);
            const row = (await page.$$("#table tbody tr"))[9];
            const [latitude, longitude, name] = await row.evaluate((tr) =>
                [Number(tr.dataset.latitude), Number(tr.dataset.longitude), tr.cells[1].textContent]);
            const before = await page.$eval("#map", (map) => map.leafletMap.getCenter());
            assert.ok(Math.abs(before.lat - latitude) > 0.01 || Math.abs(before.lng - longitude) > 0.01,
                      "the point is in the middle already");
            await (await row.$("td:nth-child(3)")).click();
            const center = await page.$eval("#map", (map) => map.leafletMap.getCenter());
            assert.ok(Math.abs(center.lat - latitude) < 1e-6 && Math.abs(center.lng - longitude) < 1e-6,
                      `the map's middle ${center.lat} ${center.lng}, the point ${latitude} ${longitude}`);
            await popupWith(name);
        });
        await check("the keyboard reaches a point's details from the table", async () => {
            await page.focus("#search");
            await page.keyboard.press("Tab");  // the table's box
            await page.keyboard.press("Tab");  // its first row
            const focused = () => page.evaluate(() => [document.activeElement.tagName, document.activeElement.rowIndex]);
            const [tag, row] = await focused();
            assert.equal(tag, "TR");
            await page.keyboard.press("ArrowDown");
            await page.keyboard.press("ArrowDown");
            assert.deepEqual(await focused(), ["TR", row + 2]);
            const texts = await page.evaluate(() => [...document.activeElement.cells].slice(1).map((cell) => cell.textContent));
            await page.keyboard.press("Enter");
            const shown = await popupWith(texts[0]);
            for (const text of texts.filter(Boolean)) {
                assert.ok(shown.includes(text), `the details lack ${text}: ${shown}`);
            }
            const labels = await page.$$eval("#table tbody input[type=checkbox]", (boxes) => boxes.map((box) => box.getAttribute("aria-label")));
            assert.equal(labels[row + 1], `Keep ${texts[0]}`);
            await page.keyboard.press("Escape");
            await page.waitForFunction(() => !document.querySelector(".leaflet-popup"), { timeout: 5000 });
        });
        // The points left out: the 2nd, 5th and 23rd, as the references lack them.
        const untick = async () => {
            for (const index of [1, 4, 22]) {
                await page.$eval(`#table tbody tr[data-index="${index}"] input`, (box) => box.click());
            }
            assert.match(await page.$eval("#choice-note", (note) => note.textContent), /^20 of 23 points kept$/);
        };
        const saveChoice = async (button) => {
            const before = await page.$$eval("#choice-files a", (links) => links.length);
            await page.click(button);
            await page.waitForFunction((count) => document.querySelectorAll("#choice-files a").length > count,
                                       { timeout: 60000 }, before);
            return page.$eval("#choice-files li:last-child a", async (link) => {
                const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
                return { name: link.download, base64: btoa(String.fromCharCode(...bytes)) };
            });
        };
        await check("the points kept of a UAM save as the UAM and GPX of just those records", async () => {
            await convert(page, [join(work, "trasa.uam")]);
            await untick();
            const uam = await saveChoice("#save-uam");
            // Named after its result, which has a number where trasa was converted before.
            assert.match(uam.name, /^trasa( \(\d+\))?-20\.uam$/);
            assert.ok(bytesOf(uam).equals(readFileSync(join(work, "example-part.uam"))), "UAM differs");
            const gpx = await saveChoice("#save-gpx");
            assert.equal(gpx.name, uam.name.replace(/\.uam$/, ".gpx"));
            assert.ok(bytesOf(gpx).equals(readFileSync(join(work, "example-part.gpx"))), "GPX differs");
        });
        await check("the points kept of a GPX save as the records gpx2uam writes, and their GPX", async () => {
            await convert(page, [join(work, "trasa.gpx")], { utf8: true });
            await untick();
            const uam = await saveChoice("#save-uam");
            assert.ok(bytesOf(uam).equals(readFileSync(join(work, "example-back-part.uam"))), "UAM differs");
            const gpx = await saveChoice("#save-gpx");
            assert.ok(bytesOf(gpx).equals(readFileSync(join(work, "example-back-part.gpx"))), "GPX differs");
        });
        await check("a search finds a point beyond the first 20,000 of a file", async () => {
            const [many] = await convert(page, [join(work, "many.uam")], { bytes: false });
            assert.equal(many.state, "saved", many.text);
            assert.equal(await page.$$eval("#table tbody tr", (rows) => rows.length), 1000);
            await page.type("#search", "w stogu");
            await page.waitForFunction(() => document.querySelectorAll("#table tbody tr").length === 1,
                                       { timeout: 60000, polling: 100 });
            const [index, label] = await page.$eval("#table tbody tr", (row) => [row.dataset.index, row.cells[2].textContent]);
            assert.equal(index, "25000");
            assert.equal(label, "Igla w stogu");
            // Unticked there, it stays out of what is saved.
            await page.$eval("#table tbody tr input", (box) => box.click());
            assert.match(await page.$eval("#choice-note", (note) => note.textContent), /^29,999 of 30,000 points kept$/);
            await page.$eval("#search", (search) => { search.value = ""; search.dispatchEvent(new Event("input")); });
        });
        await check("a file without the signature says so in English", async () => {
            const [bad] = await convert(page, [join(work, "bad.uam")]);
            assert.equal(bad.state, "wrong-format");
            assert.match(bad.text, /Wrong format of the \*\.UAM file: not a UAM file/);
            assert.equal(bad.name, undefined);
        });
        await check("cancel stops a large file and leaves no download", async () => {
            await page.$eval("#utf8", (box) => box.checked && box.click());
            const input = await page.$("#files");
            await input.uploadFile(join(work, "large.uam"));
            const item = await page.waitForSelector("#list > li[data-state=converting]");
            await page.waitForFunction((li) => li.querySelector("progress")?.value > 0.02, { polling: 50 }, item);
            await item.$eval("button.cancel", (button) => button.click());
            assert.equal(await item.evaluate((li) => li.dataset.state), "cancelled");
            assert.equal(await item.$("a.download"), null);
            // The next file still converts after the cancelled one.
            const [after] = await convert(page, [join(work, "trasa.uam")]);
            assert.equal(after.state, "saved");
        });
        await check("the page logs no errors", async () => assert.deepEqual(errors, []));
    });

    await withPage("pl-PL", async (page) => {
        await check("a file without the signature says so in Polish", async () => {
            const [bad] = await convert(page, [join(work, "bad.uam")]);
            assert.equal(bad.state, "wrong-format");
            assert.match(bad.text, /Błędny format pliku \*\.UAM: to nie jest plik UAM/);
            assert.match(await page.$eval("#private", (p) => p.textContent), /nie opuszczają/);
        });
    });

    // A phone's screen, and the desktop's, in both languages.
    for (const [language, name, kept] of [["en-US", "en", /^23 of 23 points kept$/], ["pl-PL", "pl", /^Zaznaczono 23 z 23 punktów$/]]) {
        await withPage(language, async (page) => {
            await check(`on a phone (${name}) the result comes into view and the table fits`, async () => {
                await page.evaluate(() => window.scrollTo(0, 0));
                const [result] = await convert(page, [join(work, "trasa.uam")]);
                assert.equal(result.state, "saved", result.text);
                const top = await page.$eval("#list > li:last-child", (item) => item.getBoundingClientRect().top);
                const height = await page.evaluate(() => window.innerHeight);
                assert.ok(top >= 0 && top < height, `the result's top at ${top} of ${height}`);
                const box = await page.$eval(".table-box", (element) => [element.scrollWidth, element.clientWidth]);
                assert.ok(box[0] <= box[1], `the table is ${box[0]} wide in ${box[1]}`);
                const clipped = await page.$$eval("#table th, #table tbody tr:nth-child(-n+5) td", (cells) => {
                    const right = document.querySelector(".table-box").getBoundingClientRect().right;
                    return cells.filter((cell) => cell.scrollWidth > cell.clientWidth ||
                                                  cell.getBoundingClientRect().right > right + 0.5)
                        .map((cell) => cell.textContent);
                });
                assert.deepEqual(clipped, []);
                assert.match(await page.$eval("#choice-note", (note) => note.textContent), kept);
                assert.deepEqual(await axeViolations(page), []);
                await page.screenshot({ path: join(work, `phone-${name}.png`), fullPage: true });
            });
        }, { width: 375, height: 667, isMobile: true, hasTouch: true });
        await withPage(language, async (page) => {
            await check(`the desktop (${name}): axe finds nothing wrong with a result, a screenshot`, async () => {
                await convert(page, [join(work, "trasa.uam")]);
                await page.$eval("#table tbody tr:nth-child(4) td:nth-child(2)", (cell) => cell.click());
                await page.waitForFunction(() => getComputedStyle(document.querySelector(".leaflet-popup")).opacity === "1");
                await page.$eval("#table tbody tr:nth-child(2) input", (box) => box.click());
                assert.deepEqual(await axeViolations(page), []);
                await page.evaluate(() => window.scrollTo(0, 0));
                await page.screenshot({ path: join(work, `desktop-${name}.png`), fullPage: true });
            });
        });
    }
}

if (process.env.TRALLIX_WEB_LARGE !== "0") {
    await withPage("en-US", async (page) => {
        await check("the 1M-record file converts with the module's memory bounded", async () => {
            const watch = rendererMemory(page.browser().process().pid);
            const own = pageMemory(page);
            const [large] = await convert(page, [join(work, "large.uam")], { timeout: 900000, bytes: false });
            const renderer = watch.stop();
            const heaps = await own.stop();
            assert.equal(large.state, "saved", large.text);
            assert.equal(large.bytes, Number(readFileSync(join(work, "large.gpx.size"), "latin1")));
            const mib = (bytes) => (bytes / 1048576).toFixed(0);
            const ownBytes = heaps + large.heapBytes;
            console.log(`     1M records: ${(large.milliseconds / 1000).toFixed(2)} s in the worker; the page's ` +
                        `own memory at most ${mib(ownBytes)} MiB (JavaScript heaps and buffers ${mib(heaps)} MiB, ` +
                        `the module's ${mib(large.heapBytes)} MiB); chromium's renderers ` +
                        `${mib(renderer.before)} MiB before, ${mib(renderer.peak)} MiB at most`);
            writeFileSync(join(work, "large.seconds"), String(large.milliseconds / 1000));
            // The module holds one block and the output goes to the disk as
            // it is written: its memory stays within the goal whatever the
            // file. The input is copied through one reused buffer, so the
            // heaps (the page's map included) stay far under the file's size.
            assert.ok(large.heapBytes <= 64 * 1048576, `the module's memory reached ${mib(large.heapBytes)} MiB`);
            assert.ok(heaps <= 128 * 1048576, `the page's JavaScript heaps reached ${mib(heaps)} MiB`);
        });
        await check("a search covers all 1M points within the page's memory", async () => {
            // The example's points that match, each a 23rd of the file.
            const gpx = readFileSync(join(work, "example.gpx"), "utf8").split("<wpt ").slice(1);
            const hits = gpx.map((point) => /wawel/i.test(point.replace(/<name>[^<]*<\/name>/, "")));
            let expected = 0;
            for (let i = 0; i < 1000000; ++i) {
                expected += hits[i % hits.length] ? 1 : 0;
            }
            const own = pageMemory(page);
            const started = Date.now();
            await page.type("#search", "wawel");
            await page.waitForFunction(() => /matching/.test(document.querySelector("#table-note").textContent),
                                       { timeout: 300000, polling: 200 });
            const seconds = (Date.now() - started) / 1000;
            const heaps = await own.stop();
            const note = await page.$eval("#table-note", (element) => element.textContent);
            assert.equal(note, `The first 1,000 of ${expected.toLocaleString("en-US")} matching points are listed.`);
            console.log(`     the search of 1M points: ${seconds.toFixed(1)} s, the page's JavaScript heaps at most ` +
                        `${(heaps / 1048576).toFixed(0)} MiB`);
            assert.ok(heaps <= 128 * 1048576, `the page's JavaScript heaps reached ${(heaps / 1048576).toFixed(0)} MiB`);
        });
    });
}

server.close();
if (failures.length > 0) {
    console.log(`${failures.length} failed: ${failures.join("; ")}`);
    process.exit(1);
}
console.log("all passed");
