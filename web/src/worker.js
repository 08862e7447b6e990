// Converts one file at a time with the core as WebAssembly, off the page's
// thread. The core reads the input through WORKERFS (below, how); the
// output goes to the private file system or leaves in parts of kPartBytes
// as Blobs, so the module's memory holds at most one block and one part
// whatever the file's size. The table's searches (the conversion again,
// its output dropped) and the points it saves go the same way.
/* global TrallixCore, importScripts */
"use strict";
importScripts("trallix_web.js");

const kPartBytes = 4 << 20;
const kMapPoints = 20000;  // points kept for the map and its table
const kProgressMs = 100;

let core = null;
let job = null;
let forgetSlice = () => {};

// The output goes to a file of the origin's private file system where the
// browser has one, written synchronously from here and handed to the page
// as a File on the disk; elsewhere it leaves in Blob parts.
function flush() {
    if (job.used > 0) {
        postMessage({ type: "part", id: job.id, part: new Blob([job.buffer.subarray(0, job.used)]) });
        job.used = 0;
    }
}

function writeAt(offset, bytes) {
    for (let at = 0; job.handle && at < bytes.length;) {
        at += job.handle.write(bytes.subarray(at), { at: offset + at });
    }
}

function write(bytes) {
    if (job.search) {
        return;  // a search reads the file again and makes nothing
    }
    if (job.handle) {
        for (let at = 0; at < bytes.length;) {
            const put = job.handle.write(bytes.subarray(at), { at: job.written });
            at += put;
            job.written += put;
        }
        return;
    }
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
}

async function outputFile(name) {
    try {
        const root = await navigator.storage.getDirectory();
        const folder = await root.getDirectoryHandle("trallix", { create: true });
        const file = await folder.getFileHandle(name, { create: true });
        return { file, handle: await file.createSyncAccessHandle() };
    } catch {
        return null;  // no private file system here: Blob parts
    }
}

// The bar's share of the input's copy, which takes most of a large file's time.
const kCopyShare = 0.75;

function progress(done, total) {
    const now = performance.now();
    if (now - job.shown >= kProgressMs || done === total) {
        job.shown = now;
        const share = job.copied ? kCopyShare : 0;
        const fraction = total > 0 ? done / total : 0;
        postMessage({ type: "progress", id: job.id, done: share + (1 - share) * fraction, total: 1 });
    }
    return true;  // a cancel ends this worker
}

// The waypoints the core writes, as it tells them, for the map and its
// table; in a search, every one of them matched, the first matches kept
// with their numbers.
function point(latitude, longitude, name, label, description, category) {
    const search = job.search;
    if (search) {
        const texts = [name, label, description, category];
        if (texts.some((text) => text.toLowerCase().includes(search.query))) {
            if (search.matches.length < search.limit) {
                search.matches.push([search.seen, latitude, longitude, ...texts]);
            }
            ++search.count;
        }
        ++search.seen;
        return 1;
    }
    if (job.points.length < kMapPoints) {
        job.points.push([latitude, longitude, name, label, description, category]);
    }
    return job.points.length < kMapPoints ? 1 : 0;
}

// The input, where the browser has a private file system, is first copied
// into a file there, streamed with the event loop free so that what each
// chunk of the File makes is collected as it goes; the core then reads the
// copy straight into its memory. Elsewhere it reads the File in slices of
// kSliceBytes, each a new ArrayBuffer (FileReaderSync) that only a
// collection frees, and the collection that external memory asks for
// waits for a task this busy thread never ends: a burst of short-lived
// objects brings on a scavenge, which frees the slices read before it,
// every kCollectBytes read.
const kSliceBytes = 4 << 20;
const kCollectBytes = 16 << 20;
let input = null;  // { blob, handle } while a copy is being read

function readInput(workerfs) {
    const reader = new FileReaderSync();
    let slice = null;
    let sinceCollection = 0;
    workerfs.stream_ops.read = (stream, buffer, offset, length, position) => {
        const blob = stream.node.contents;
        if (position >= blob.size || length <= 0) {
            return 0;
        }
        if (input && input.blob === blob) {
            const want = Math.min(length, blob.size - position);
            return input.handle.read(buffer.subarray(offset, offset + want), { at: position });
        }
        if (!slice || slice.blob !== blob || position < slice.start ||
            position >= slice.start + slice.bytes.length) {
            slice = null;
            if (sinceCollection >= kCollectBytes) {
                sinceCollection = 0;
                let burst = [];
                for (let i = 0; i < 400000; ++i) {
                    burst.push({ i });
                }
                burst = null;
            }
            const bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(position, position + kSliceBytes)));
            sinceCollection += bytes.length;
            slice = { blob, start: position, bytes };
        }
        const from = position - slice.start;
        const got = Math.min(length, slice.bytes.length - from);
        buffer.set(slice.bytes.subarray(from, from + got), offset);
        return got;
    };
    return () => { slice = null; };
}

// The File's bytes in turn, into one buffer where its stream lets a reader
// bring its own (nothing left to collect), else in the stream's chunks.
function reading(blob) {
    let reader;
    try {
        reader = blob.stream().getReader({ mode: "byob" });
    } catch {
        const chunks = blob.stream().getReader();
        return { next: async () => (await chunks.read()).value || new Uint8Array(0) };
    }
    let buffer = new ArrayBuffer(1 << 20);
    return {
        next: async () => {
            const { done, value } = await reader.read(new Uint8Array(buffer));
            if (done || !value) {
                return new Uint8Array(0);
            }
            buffer = value.buffer;
            return value;
        },
    };
}

async function inputCopy(blob, name) {
    let folder = null;
    let handle = null;
    try {
        const root = await navigator.storage.getDirectory();
        folder = await root.getDirectoryHandle("trallix", { create: true });
        handle = await (await folder.getFileHandle(name, { create: true })).createSyncAccessHandle();
        const chunks = reading(blob);
        let at = 0;
        for (let chunk; (chunk = await chunks.next()).length > 0;) {
            for (let from = 0; from < chunk.length;) {
                const put = handle.write(chunk.subarray(from), { at });
                from += put;
                at += put;
            }
            if (performance.now() - job.shown >= kProgressMs) {
                job.shown = performance.now();
                postMessage({ type: "progress", id: job.id, done: kCopyShare * at / blob.size, total: 1 });
            }
        }
        if (at !== blob.size) {
            throw new Error("the copy came short");
        }
        return { blob, handle, remove: () => folder.removeEntry(name).catch(() => {}) };
    } catch {
        handle?.close();
        folder?.removeEntry(name).catch(() => {});
        return null;  // no room or no private file system: slices of the File
    }
}

async function start(language) {
    core = await TrallixCore({
        trallixWrite: (bytes) => write(bytes),
        // A file kept in the private file system takes a header written
        // last, so the core reads a GPX once; a search's output goes nowhere.
        trallixCanWriteAt: () => Boolean(job?.handle || job?.search),
        trallixWriteAt: (offset, bytes) => writeAt(offset, bytes),
        trallixProgress: progress,
        trallixPoint: point,
    });
    forgetSlice = readInput(core.WORKERFS);
    core.ccall("trallix_start", null, ["string"], [language]);
    postMessage({ type: "ready" });
}

// The page's options as trallix_convert takes them.
function optionBits(options) {
    return (options.utf8 ? 1 : 0) | (options["label-names"] ? 2 : 0) |
        (options.routes ? 4 : 0) | (options.tracks ? 8 : 0);
}

// The core's call for each kind of job, on the file mounted at `path`: a
// conversion, a search (the conversion again, its output dropped), or the
// chosen records saved.
function call(message, path, toUam) {
    if (message.type === "save") {
        const chosen = message.chosen;
        const at = core._malloc(Math.max(chosen.length, 1) * 4);
        try {
            core.HEAPU32.set(chosen, at / 4);
            return core.ccall("trallix_save_chosen", "string", ["string", "number", "number", "number", "number"],
                              [path, message.toGpx ? 1 : 0, optionBits(message.options), at, chosen.length]);
        } finally {
            core._free(at);
        }
    }
    return core.ccall("trallix_convert", "string", ["string", "number", "number"],
                      [path, toUam ? 1 : 0, optionBits(message.options)]);
}

async function convert(message) {
    const { id, output } = message;
    // A Blob (an output made in parts) gets a name to be mounted by.
    const file = message.file instanceof File ? message.file : new File([message.file], "records.uam");
    const started = performance.now();
    const searching = message.type === "search";
    const folder = "/input";
    core.FS.mkdir(folder);
    core.FS.mount(core.WORKERFS, { files: [file] }, folder);
    const path = `${folder}/${file.name}`;
    let result;
    let disk = null;
    try {
        // A file goes the way its first bytes say, told before anything is
        // copied; a search goes the way its file went.
        let toUam = message.toUam;
        if (message.type === "convert") {
            toUam = core.ccall("trallix_direction", "number", ["string"], [path]) === 1;
            forgetSlice();
            postMessage({ type: "direction", id, toUam });
        }
        disk = searching ? null : await outputFile(output);
        job = { id, buffer: disk || searching ? null : new Uint8Array(kPartBytes), used: 0, shown: 0, points: [],
                handle: disk?.handle, written: 0,
                search: searching ? { query: message.query, limit: message.limit, matches: [], count: 0, seen: 0 } : null };
        input = disk && message.type === "convert" ? await inputCopy(file, `${output}.input`) : null;
        job.copied = input !== null;
        result = JSON.parse(call(message, path, toUam));
        if (job.search) {
            result.matches = job.search.matches;
            result.count = job.search.count;
        }
        if (disk) {
            disk.handle.truncate(job.written);
            disk.handle.flush();
            disk.handle.close();
            job.handle = null;
            if (result.status === "saved") {
                result.file = await disk.file.getFile();
            }
        } else if (!searching) {
            flush();
        }
    } finally {
        job?.handle?.close();
        forgetSlice();
        if (input) {
            input.handle.close();
            input.remove();
            input = null;
        }
        core.FS.unmount(folder);
        core.FS.rmdir(folder);
    }
    result.milliseconds = performance.now() - started;
    result.heapBytes = core.HEAPU8.length;  // the module's memory, which only grows
    postMessage({ type: "done", id, result, points: job.points });
    job = null;
}

onmessage = (event) => {
    const message = event.data;
    if (message.type === "start") {
        start(message.language).catch((error) => postMessage({ type: "failed", error: String(error) }));
    } else if (["convert", "search", "save"].includes(message.type)) {
        convert(message).catch((error) => {
            job = null;
            postMessage({ type: "done", id: message.id, result: { status: "failed", reason: String(error.stack || error), warnings: [] }, points: [] });
        });
    }
};
