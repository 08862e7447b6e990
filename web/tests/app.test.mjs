// The page as an app in Debian's chromium: kept for use with no network
// (the browser's offline emulation, then the server stopped) and
// installable; a changed site served at the next visit; no request to any
// other host until the base map is switched on, the switch and the credit;
// the converted files in the private file system only while listed;
// the direction told by the bytes; the language switch, the options' names,
// the focus after Cancel, a name for each result and the offer to convert
// again. Screenshots of the desktop and a phone in both languages.
//
//   node app.test.mjs SITE WORK
// WORK holds what scripts/web-checks.sh made with the programs: example.uam,
// example.gpx, example-utf8.gpx, example.back.uam and large.uam. The
// screenshots go to WORK/screen-{desktop,phone}-{en,pl}.png.
import assert from "node:assert/strict";
import { copyFileSync, cpSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { convert, launch, setOffline } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, work] = process.argv.slice(2).map((path) => resolve(path));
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
const same = (outcome, file) => bytesOf(outcome).equals(readFileSync(join(work, file)));

// Every request the page and its workers make to a host other than the
// page's own, by URL.
function watchHosts(page, origin) {
    const others = [];
    page.on("request", (request) => {
        const url = request.url();
        if (/^https?:/.test(url) && new URL(url).origin !== origin) {
            others.push(url);
        }
    });
    return others;
}

async function open(page, url) {
    await page.goto(url, { waitUntil: "load" });
    await page.waitForSelector("body[data-ready]");
}

// The files the page keeps in the origin's private file system.
const stored = (page) => page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle("trallix", { create: true });
    const names = [];
    for await (const [name] of folder.entries()) {
        names.push(name);
    }
    return names.sort();
});

// Whether a file the service worker does not keep can be had: never offline.
const reachable = (page) => page.evaluate(() => fetch(`unkept.txt?${Math.random()}`).then(() => true, () => false));

const outlineDrawn = (page) => page.$$eval("#map .leaflet-outline-pane path", (paths) => paths.length > 0);
const credit = (page) => page.$eval("#map .leaflet-control-attribution", (box) => box.textContent);

copyFileSync(join(work, "example-utf8.gpx"), join(work, "babel.xml"));
copyFileSync(join(work, "example.uam"), join(work, "punkty.gpx"));
copyFileSync(join(work, "example.uam"), join(work, "poland.uam"));
writeFileSync(join(work, "bad.uam"), "not a waypoint file\n".repeat(20));

// A copy of the site of our own, so that it can change and stop.
const served = mkdtempSync(join(tmpdir(), "trallix-site-"));
cpSync(site, served, { recursive: true });
let server = await serve(served);
const origin = new URL(server.url).origin;

{
    const session = await launch("en-US");
    const { page } = session;
    const others = watchHosts(page, origin);
    try {
        await check("installable: chromium finds no fault in the manifest, its icon or the service worker", async () => {
            await open(page, server.url);
            await page.waitForSelector("body[data-offline=ready]", { timeout: 10000 });
            const cdp = await page.createCDPSession();
            const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
            assert.deepEqual(installabilityErrors, []);
            const { url, errors } = await cdp.send("Page.getAppManifest");
            assert.match(url, /manifest\.webmanifest$/);
            assert.deepEqual(errors, []);
        });

        await check("kept from the first visit: with the network off the first result converts and has its outline", async () => {
            await setOffline(page, true);
            assert.equal(await reachable(page), false);
            const [gpx] = await convert(page, [join(work, "example.uam")]);
            assert.equal(gpx.state, "saved", gpx.text);
            assert.ok(same(gpx, "example.gpx"), "GPX differs");
            await page.waitForFunction(() => document.querySelector("#map .leaflet-outline-pane path"), { timeout: 5000 });
        });

        await check("offline, a reload opens the page from its service worker and it converts both ways", async () => {
            await open(page, server.url);
            const [back] = await convert(page, [join(work, "example-utf8.gpx")]);
            assert.equal(back.state, "saved", back.text);
            assert.ok(same(back, "example.back.uam"), "UAM differs");
            assert.ok(await outlineDrawn(page));
        });

        await check("with the server stopped, a reload opens the page, and it converts", async () => {
            await setOffline(page, false);
            server.close();
            await open(page, server.url);
            assert.equal(await reachable(page), false);
            const [gpx] = await convert(page, [join(work, "example.uam")], { utf8: true });
            assert.equal(gpx.state, "saved", gpx.text);
            assert.ok(same(gpx, "example-utf8.gpx"), "GPX differs");
        });

        await check("with nothing chosen, no request went to another host; the credit names only the outline", async () => {
            assert.deepEqual(others, []);
            assert.equal(await page.$eval("#tiles", (box) => box.checked), false);
            const text = await credit(page);
            assert.match(text, /Natural Earth/);
            assert.doesNotMatch(text, /OpenStreetMap/);
        });

        await check("the base map comes on when switched on, credited, and the choice is remembered", async () => {
            await page.click("#tiles");
            await page.waitForFunction(() => document.querySelector("#map .leaflet-tile"), { timeout: 5000 });
            assert.ok(others.length > 0 && others.every((url) => url.startsWith("https://tile.openstreetmap.org/")),
                      others.join(" "));
            assert.match(await credit(page), /OpenStreetMap contributors/);
            await open(page, server.url);
            assert.equal(await page.$eval("#tiles", (box) => box.checked), true);
            await page.click("#tiles");
            await open(page, server.url);
            assert.equal(await page.$eval("#tiles", (box) => box.checked), false);
            others.length = 0;
            await convert(page, [join(work, "example.uam")]);
            assert.doesNotMatch(await credit(page), /OpenStreetMap/);
            assert.deepEqual(others, []);
        });

        await check("a changed site is what the next visit opens", async () => {
            server = await serve(served, new URL(server.url).port);
            const before = await page.evaluate(() => caches.keys());
            assert.equal(before.length, 1);
            // A new build: another page and so another service worker.
            const index = join(served, "index.html");
            writeFileSync(index, readFileSync(index, "utf8").replace("<body>", '<body data-build="next">'));
            const worker = join(served, "sw.js");
            writeFileSync(worker, readFileSync(worker, "utf8").replace(/^const kVersion = "[^"]*"/, 'const kVersion = "next"'));
            // This visit finds it and keeps it; the page in use stays as it came.
            await open(page, server.url);
            assert.equal(await page.$eval("body", (body) => body.dataset.build), undefined);
            await page.waitForFunction(async () => (await caches.keys()).join() === "trallix-next", { timeout: 20000 });
            await open(page, server.url);
            assert.equal(await page.$eval("body", (body) => body.dataset.build), "next");
        });
    } finally {
        await session.close();
        server.close();
    }
}

// The site as built, served again from the start.
rmSync(served, { recursive: true, force: true });
server = await serve(site);

{
    const session = await launch("en-US");
    const { page, browser } = session;
    try {
        await open(page, server.url);
        await check("the direction comes from the bytes: a GPX named babel.xml and a UAM named punkty.gpx", async () => {
            const [uam] = await convert(page, [join(work, "babel.xml")]);
            assert.equal(uam.state, "saved", uam.text);
            assert.equal(uam.name, "babel.xml.uam");
            assert.ok(same(uam, "example.back.uam"), "UAM differs");
            const [gpx] = await convert(page, [join(work, "punkty.gpx")]);
            assert.equal(gpx.state, "saved", gpx.text);
            assert.equal(gpx.name, "punkty.gpx.gpx");
            assert.ok(same(gpx, "example.gpx"), "GPX differs");
        });

        await check("each result has its own name, and the files are kept while listed", async () => {
            const outcomes = await convert(page, [join(work, "poland.uam"), join(work, "poland.uam"), join(work, "poland.uam")]);
            assert.deepEqual(outcomes.map((outcome) => outcome.name), ["poland.gpx", "poland (2).gpx", "poland (3).gpx"]);
            // One file for each result listed, no copy of an input.
            assert.equal((await stored(page)).length, 5);
        });

        await check("clearing empties the list and the private file system, and frees the names", async () => {
            await page.click("#clear");
            assert.equal(await page.$$eval("#list > li", (items) => items.length), 0);
            assert.deepEqual(await stored(page), []);
            assert.equal(await page.$eval("#view", (view) => view.hidden), true);
            assert.equal(await page.evaluate(() => document.activeElement.id), "files");
            const [again] = await convert(page, [join(work, "poland.uam")]);
            assert.equal(again.name, "poland.gpx");
        });

        await check("a start removes the files of a visit that has ended, not those of a tab still open", async () => {
            const kept = await stored(page);
            assert.equal(kept.length, 1);
            const second = await browser.newPage();
            await open(second, server.url);
            assert.deepEqual(await stored(second), kept);
            await page.close();
            const third = await browser.newPage();
            await open(third, server.url);
            assert.deepEqual(await stored(third), []);
            await second.close();
            await third.close();
        });
    } finally {
        await session.close();
    }
}

{
    const session = await launch("en-US");
    const { page } = session;
    try {
        await open(page, server.url);
        await check("the options are named in words, the converter's flag after them", async () => {
            const labels = await page.$$eval("fieldset .option label[for]:not([for=tiles])", (all) =>
                all.map((label) => label.textContent.trim()));
            assert.deepEqual(labels, ["Keep Polish letters (UTF-8) --utf8", "Point names from labels --label-names",
                                      "Include route points --routes", "Include track points --tracks"]);
        });

        await check("a changed option offers to convert the last file again, which then has its own name", async () => {
            const [plain] = await convert(page, [join(work, "poland.uam")]);
            assert.equal(plain.name, "poland.gpx");
            assert.equal(await page.$eval("#again", (offer) => offer.hidden), true);
            await page.click("#utf8");
            assert.equal(await page.$eval("#again", (offer) => offer.hidden), false);
            assert.match(await page.$eval("#again-button", (button) => button.textContent), /poland\.uam/);
            const before = await page.$$eval("#list > li", (items) => items.length);
            await page.click("#again-button");
            await page.waitForFunction((count) => {
                const items = document.querySelectorAll("#list > li");
                return items.length > count && items[count].dataset.state === "saved";
            }, { timeout: 60000 }, before);
            const name = await page.$eval("#list > li:last-child a.download", (link) => link.download);
            assert.equal(name, "poland (2).gpx");
            assert.equal(await page.$eval("#again", (offer) => offer.hidden), true);
            await page.click("#utf8");
        });

        await check("after Cancel the focus is back on the file chooser", async () => {
            await page.$("#files").then((input) => input.uploadFile(join(work, "large.uam")));
            const item = await page.waitForSelector("#list > li[data-state=converting]");
            const cancel = await item.$("button.cancel");
            await cancel.focus();
            await page.keyboard.press("Enter");
            assert.equal(await item.evaluate((li) => li.dataset.state), "cancelled");
            assert.equal(await page.evaluate(() => document.activeElement.id), "files");
        });

        await page.setViewport({ width: 1280, height: 800 });
        await page.screenshot({ path: join(work, "screen-desktop-en.png") });

        await check("the language switch beside the title turns the page and the core's reasons to Polish, remembered", async () => {
            const group = await page.$eval("#languages", (box) => box.previousElementSibling.id);
            assert.equal(group, "title");
            await page.click("#languages [data-language=pl]");
            await page.waitForFunction(() => document.documentElement.lang === "pl");
            assert.match(await page.$eval("#private", (p) => p.textContent), /nie opuszczają/);
            assert.equal(await page.$eval("#languages [data-language=pl]", (b) => b.getAttribute("aria-pressed")), "true");
            const [bad] = await convert(page, [join(work, "bad.uam")]);
            assert.match(bad.text, /Błędny format pliku \*\.UAM: to nie jest plik UAM/);
            await open(page, server.url);
            assert.equal(await page.evaluate(() => document.documentElement.lang), "pl");
        });

        await convert(page, [join(work, "poland.uam")]);
        await page.screenshot({ path: join(work, "screen-desktop-pl.png"), fullPage: true });
        await page.setViewport({ width: 375, height: 667, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
        await page.screenshot({ path: join(work, "screen-phone-pl.png") });
        await page.click("#languages [data-language=en]");
        await page.waitForFunction(() => document.documentElement.lang === "en");
        await page.screenshot({ path: join(work, "screen-phone-en.png") });
        await check("back to English, remembered too", async () => {
            await open(page, server.url);
            assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
            const [bad] = await convert(page, [join(work, "bad.uam")]);
            assert.match(bad.text, /Wrong format of the \*\.UAM file: not a UAM file/);
        });
    } finally {
        await session.close();
    }
}

server.close();
const kept = JSON.parse(readFileSync(join(site, "sw.js"), "utf8").match(/^const kFiles = (.*);$/m)[1]);
const bytes = kept.reduce((sum, file) => sum + statSync(join(site, file)).size, 0);
console.log(`     the service worker keeps ${kept.length} files, ${(bytes / 1024).toFixed(0)} KiB ` +
            `(trallix_web.wasm ${(statSync(join(site, "trallix_web.wasm")).size / 1024).toFixed(0)} KiB)`);
if (failures.length > 0) {
    console.log(`${failures.length} failed: ${failures.join("; ")}`);
    process.exit(1);
}
console.log("all passed");
