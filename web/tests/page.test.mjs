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
// large.gpx's size in large.gpx.size. The screenshots go to WORK/page.png
// and WORK/far.png.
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

async function withPage(language, body) {
    const session = await launch(language);
    try {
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
            const labels = await page.$$eval("#table tbody tr td:nth-child(2)", (cells) => cells.map((cell) => cell.textContent));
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
                rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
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
    });
}

server.close();
if (failures.length > 0) {
    console.log(`${failures.length} failed: ${failures.join("; ")}`);
    process.exit(1);
}
console.log("all passed");
