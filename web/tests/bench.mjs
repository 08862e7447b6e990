// The page's time for one file in headless chromium: from choosing it to
// its download being ready (wall), and the worker's own time in the core.
//
//   node bench.mjs SITE FILE RUNS
// Prints one line per run: "wall SECONDS worker SECONDS".
import { resolve } from "node:path";
import { convert, launch } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, file, runs = "3"] = process.argv.slice(2);
const server = await serve(resolve(site));
for (let run = 0; run < Number(runs); ++run) {
    const session = await launch("en-US");
    try {
        const { page } = session;
        await page.goto(server.url, { waitUntil: "load" });
        await page.waitForSelector("body[data-ready]");
        await page.$eval("#tiles", (box) => box.checked && box.click());
        // The worker has loaded the core once the page has converted a file.
        const started = performance.now();
        const [outcome] = await convert(page, [resolve(file)], { timeout: 900000, bytes: false });
        const wall = (performance.now() - started) / 1000;
        if (outcome.state !== "saved") {
            throw new Error(`not converted: ${outcome.text}`);
        }
        console.log(`wall ${wall.toFixed(3)} worker ${(outcome.milliseconds / 1000).toFixed(3)}`);
    } finally {
        await session.close();
    }
}
server.close();
