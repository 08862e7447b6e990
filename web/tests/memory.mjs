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

function renderersResident(root) {
    let total = 0;
    for (const pid of descendants(root)) {
        try {
            if (!readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("--type=renderer")) {
                continue;
            }
            const rss = readFileSync(`/proc/${pid}/status`, "latin1").match(/VmRSS:\s+(\d+)/);
            total += rss ? Number(rss[1]) * 1024 : 0;
        } catch {
            // gone meanwhile
        }
    }
    return total;
}

export function rendererMemory(browserPid) {
    const before = renderersResident(browserPid);
    let peak = before;
    const timer = setInterval(() => { peak = Math.max(peak, renderersResident(browserPid)); }, 50);
    return { stop: () => { clearInterval(timer); peak = Math.max(peak, renderersResident(browserPid)); return { before, peak }; } };
}
