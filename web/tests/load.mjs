// The page's load in headless chromium, each run in a fresh profile: the
// first visit (from the request to the page ready, and to every file kept
// by its service worker), then a reload with the network off, by chromium's
// emulation for the page and its service worker.
//
//   node load.mjs SITE RUNS
// Prints one line per run: "first MS kept MS offline MS".
import { resolve } from "node:path";
import { launch, setOffline } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, runs = "3"] = process.argv.slice(2);
const server = await serve(resolve(site));
for (let run = 0; run < Number(runs); ++run) {
    const session = await launch("en-US");
    try {
        const { page } = session;
        let started = performance.now();
        await page.goto(server.url, { waitUntil: "load" });
        await page.waitForSelector("body[data-ready]");
        const first = performance.now() - started;
        await page.waitForSelector("body[data-offline=ready]");
        const kept = performance.now() - started;
        await setOffline(page, true);
        started = performance.now();
        await page.goto(server.url, { waitUntil: "load" });
        await page.waitForSelector("body[data-ready]");
        const offline = performance.now() - started;
        console.log(`first ${first.toFixed(0)} kept ${kept.toFixed(0)} offline ${offline.toFixed(0)}`);
    } finally {
        await session.close();
    }
}
server.close();
