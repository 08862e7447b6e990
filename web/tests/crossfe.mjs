// The page's runner for tests/crossfe/check.py: converts each job's file in
// the page, in English, and writes what a user gets of it.
//
//   node crossfe.mjs SITE JOBS.json RESULTS.json
// JOBS is a list of {id, file, options} (options: the page's boxes by id,
// "utf8", "label-names", "routes", "tracks"); each result has the item's
// state, its reason (the text after the status's own words), its warnings,
// the points on the map and in the table, and the download's bytes in
// base64, in a file beside RESULTS named after the id.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { convert, launch } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, jobsPath, resultsPath] = process.argv.slice(2).map((path) => resolve(path));
const server = await serve(site);
const session = await launch("en-US");
const results = {};
try {
    const { page } = session;
    await page.goto(server.url, { waitUntil: "load" });
    await page.waitForSelector("body[data-ready]");
    await page.$eval("#tiles", (box) => box.checked && box.click());
    for (const job of JSON.parse(readFileSync(jobsPath, "utf8"))) {
        const [outcome] = await convert(page, [job.file], job.options);
        const item = (await page.$$("#list > li")).at(-1);
        const status = await item.$eval("p.status", (p) => p.textContent);
        const result = {
            state: outcome.state,
            reason: outcome.state === "saved" ? null : status.slice(status.indexOf(": ") + 2),
            warnings: await item.$$eval("ul.warnings li", (entries) => entries.map((li) => li.textContent)),
            points: await page.$eval("#map", (map) => Number(map.dataset.points)),
            rows: await page.$$eval("#table tbody tr", (rows) => rows.length),
        };
        if (outcome.base64 !== undefined) {
            result.output = join(dirname(resultsPath), `${job.id}.page`);
            writeFileSync(result.output, Buffer.from(outcome.base64, "base64"));
        }
        results[job.id] = result;
    }
} finally {
    await session.close();
    server.close();
}
writeFileSync(resultsPath, JSON.stringify(results, null, 1));
