// Converts one file at a time with the core as WebAssembly, off the page's
// thread. The input is read lazily from the File (WORKERFS); the output
// leaves in parts of kPartBytes as Blobs, so the module's memory holds at
// most one block and one part whatever the file's size.
/* global TrallixCore, importScripts */
"use strict";
importScripts("trallix_web.js");

const kPartBytes = 4 << 20;
const kMapPoints = 20000;  // points kept for the map and its table
const kProgressMs = 100;

let core = null;
let job = null;

function flush() {
    if (job.used > 0) {
        postMessage({ type: "part", id: job.id, part: new Blob([job.buffer.subarray(0, job.used)]) });
        job.used = 0;
    }
}

function write(bytes) {
    let at = 0;
    while (at < bytes.length) {
        const take = Math.min(bytes.length - at, kPartBytes - job.used);
        job.buffer.set(bytes.subarray(at, at + take), job.used);
        job.used += take;
        at += take;
        if (job.used === kPartBytes) {
            flush();
        }
    }
    if (job.scan) {
        job.scan.feed(bytes);
    }
}

function progress(done, total) {
    const now = performance.now();
    if (now - job.shown >= kProgressMs || done === total) {
        job.shown = now;
        postMessage({ type: "progress", id: job.id, done, total });
    }
    return true;  // a cancel ends this worker
}

function point(latitude, longitude, name, label, description, category) {
    if (job.points.length < kMapPoints) {
        job.points.push([latitude, longitude, name, label, description, category]);
    }
    return job.points.length < kMapPoints ? 1 : 0;
}

// The waypoints of the GPX the core writes, for the map: its own writer's
// lines, read until the map has its points.
class GpxScan {
    constructor() {
        this.decoder = new TextDecoder();
        this.text = "";
    }
    feed(bytes) {
        if (job.points.length >= kMapPoints) {
            this.feed = () => {};
            return;
        }
        this.text += this.decoder.decode(bytes, { stream: true });
        let end;
        while ((end = this.text.indexOf("</wpt>")) >= 0) {
            const start = this.text.lastIndexOf("<wpt ", end);
            if (start >= 0) {
                this.take(this.text.slice(start, end));
            }
            this.text = this.text.slice(end + 6);
        }
    }
    take(block) {
        const attribute = (name) => parseFloat((block.match(new RegExp(` ${name}="([^"]*)"`)) || [])[1]);
        const element = (name) => unescape((block.match(new RegExp(`<${name}>([^<]*)</${name}>`)) || [])[1] || "");
        const name = element("name");
        const label = block.includes("<label_text>") ? element("label_text") : name;
        point(attribute("lat"), attribute("lon"), name, label, element("desc"), element("type"));
    }
}

function unescape(text) {
    return text.replace(/&(lt|gt|amp|quot|apos|#(\d+));/g, (_m, name, code) =>
        code ? String.fromCodePoint(parseInt(code, 10))
             : { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" }[name]);
}

async function start(language) {
    core = await TrallixCore({
        trallixWrite: (bytes) => write(bytes),
        trallixProgress: progress,
        trallixPoint: point,
    });
    core.ccall("trallix_start", null, ["string"], [language]);
    postMessage({ type: "ready" });
}

function convert({ id, file, toUam, utf8 }) {
    job = { id, buffer: new Uint8Array(kPartBytes), used: 0, shown: 0, points: [],
            scan: toUam ? null : new GpxScan() };
    const folder = "/input";
    core.FS.mkdir(folder);
    core.FS.mount(core.WORKERFS, { files: [file] }, folder);
    const started = performance.now();
    let result;
    try {
        result = JSON.parse(core.ccall("trallix_convert", "string", ["string", "number", "number"],
                                       [`${folder}/${file.name}`, toUam ? 1 : 0, utf8 ? 1 : 0]));
        flush();
        if (toUam && result.status === "saved") {
            core.ccall("trallix_gpx_points", "number", ["string"], [`${folder}/${file.name}`]);
        }
    } finally {
        core.FS.unmount(folder);
        core.FS.rmdir(folder);
    }
    result.milliseconds = performance.now() - started;
    postMessage({ type: "done", id, result, points: job.points });
    job = null;
}

onmessage = (event) => {
    const message = event.data;
    if (message.type === "start") {
        start(message.language).catch((error) => postMessage({ type: "failed", error: String(error) }));
    } else if (message.type === "convert") {
        try {
            convert(message);
        } catch (error) {
            postMessage({ type: "done", id: message.id, result: { status: "failed", reason: String(error.stack || error), warnings: [] }, points: [] });
        }
    }
};
