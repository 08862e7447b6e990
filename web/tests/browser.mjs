// Debian's chromium, headless, driven through puppeteer-core; no browser is
// downloaded. A fresh profile for each launch.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

export async function launch(language) {
    const profile = mkdtempSync(join(tmpdir(), "trallix-chromium-"));
    const browser = await puppeteer.launch({
        executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
        headless: true,
        args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               // No name resolves but this machine's: a request meant for another
               // host (the base map's tiles) is seen by the tests, never sent.
               "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
               `--user-data-dir=${profile}`, `--lang=${language}`],
        env: { ...process.env, LANGUAGE: language, LANG: `${language.replace("-", "_")}.UTF-8` },
    });
    const page = await browser.newPage();
    await page.setExtraHTTPHeaders({ "Accept-Language": language });
    await page.evaluateOnNewDocument((lang) => {
        Object.defineProperty(navigator, "language", { get: () => lang });
        Object.defineProperty(navigator, "languages", { get: () => [lang] });
    }, language);
    return {
        browser, page,
        close: async () => {
            await browser.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

// The browser's own offline emulation, for the page and for its service
// worker, whose requests are its own.
export async function setOffline(page, offline) {
    await page.setOfflineMode(offline);
    const worker = await page.browser().waitForTarget((target) => target.type() === "service_worker");
    const cdp = await worker.createCDPSession();
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions",
                   { offline, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
}

// Converts `files` in the page; resolves with each item's state, its text
// and, where it saved, the download's name and bytes.
// `options` sets the page's boxes by id ("utf8", "label-names", …): the
// ones named on, the rest off.
export async function convert(page, files, { timeout = 120000, bytes = true, ...options } = {}) {
    const before = await page.$$eval("#list > li", (items) => items.length);
    for (const id of ["utf8", "label-names", "routes", "tracks"]) {
        await page.$eval(`#${id}`, (box, wanted) => box.checked !== wanted && box.click(), Boolean(options[id]));
    }
    const input = await page.$("#files");
    await input.uploadFile(...files);
    await page.waitForFunction((count) => {
        const items = [...document.querySelectorAll("#list > li")].slice(count);
        return items.length > 0 && items.every((item) => !["converting", undefined].includes(item.dataset.state));
    }, { timeout, polling: 100 }, before);
    return page.$$eval("#list > li", async (items, count, fetchBytes) => Promise.all(items.slice(count).map(async (item) => {
        const link = item.querySelector("a.download");
        const outcome = { state: item.dataset.state, text: item.innerText, milliseconds: Number(item.dataset.milliseconds),
                          bytes: Number(item.dataset.bytes), heapBytes: Number(item.dataset.heapBytes) };
        if (link && !fetchBytes) {
            outcome.name = link.download;
        } else if (link) {
            const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
            outcome.name = link.download;
            outcome.size = bytes.length;
            let binary = "";
            for (let i = 0; i < bytes.length && bytes.length < (64 << 20); i += 0x8000) {
                binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            }
            outcome.base64 = bytes.length < (64 << 20) ? btoa(binary) : null;
        }
        return outcome;
    })), before, bytes);
}
