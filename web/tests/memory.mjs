// The resident memory of chromium's renderer processes (the page and its
// worker), sampled from /proc until stopped: before, and at its peak.
import { readFileSync, readdirSync } from "node:fs";

function descendants(root) {
    const children = new Map();
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) {
            continue;
        }
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
            const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
            children.set(Number(entry), parent);
        } catch {
            // gone meanwhile
        }
    }
    const found = new Set([root]);
    for (let grew = true; grew;) {
        grew = false;
        for (const [pid, parent] of children) {
            if (found.has(parent) && !found.has(pid)) {
                found.add(pid);
                grew = true;
            }
        }
    }
    return [...found];
}

function renderers(root) {
    return descendants(root).filter((pid) => {
        try {
            return readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("--type=renderer");
        } catch {
            return false;  // gone meanwhile
        }
    });
}

function resident(pids) {
    let total = 0;
    for (const pid of pids) {
        try {
            const rss = readFileSync(`/proc/${pid}/status`, "latin1").match(/VmRSS:\s+(\d+)/);
            total += rss ? Number(rss[1]) * 1024 : 0;
        } catch {
            // gone meanwhile
        }
    }
    return total;
}

// The renderers are found again every second (a worker may get its own),
// their memory read every 200 ms.
export function rendererMemory(browserPid) {
    let pids = renderers(browserPid);
    const before = resident(pids);
    let peak = before;
    const find = setInterval(() => { pids = renderers(browserPid); }, 1000);
    const sample = setInterval(() => { peak = Math.max(peak, resident(pids)); }, 200);
    return {
        stop: () => {
            clearInterval(find);
            clearInterval(sample);
            peak = Math.max(peak, resident(pids));
            return { before, peak };
        },
    };
}

// The page's own memory as V8 counts it, the page's and its workers' alike:
// JavaScript heap used plus ArrayBuffers' backing stores, sampled every
// 250 ms; its peak.
export function pageMemory(page) {
    let peak = 0;
    let busy = false;
    const sample = async () => {
        if (busy) {
            return;
        }
        busy = true;
        try {
            let total = 0;
            for (const session of [page._client(), ...page.workers().map((worker) => worker.client)]) {
                const usage = await session.send("Runtime.getHeapUsage").catch(() => null);
                if (usage) {
                    total += usage.usedSize + (usage.backingStorageSize || 0);
                }
            }
            peak = Math.max(peak, total);
        } finally {
            busy = false;
        }
    };
    const timer = setInterval(sample, 250);
    return {
        stop: async () => {
            clearInterval(timer);
            await sample();
            return peak;
        },
    };
}
