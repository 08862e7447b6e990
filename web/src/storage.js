// The converted files in the origin's private file system, kept only while
// the page offers them. Each visit names its files after itself and holds a
// lock of that name while it is open, so that a start removes what closed
// visits left and leaves the files of a tab still open alone.
const kFolder = "trallix";
const kLockPrefix = "trallix-visit-";
const kDayMs = 86400000;

// The visit's start and a random tail, with no "-": file names begin with it.
export const visit = `${Date.now()}_${Math.random().toString(36).slice(2, 10)}`;

export async function outputs() {
    const root = await navigator.storage.getDirectory();
    return root.getDirectoryHandle(kFolder, { create: true });
}

export function outputName(id) {
    return `${visit}-${id}`;
}

export async function removeOutput(name) {
    try {
        await (await outputs()).removeEntry(name);
    } catch {
        // never made (no private file system, or a failed run), or gone already
    }
}

// Held until the page goes; the browser lets it go then, even after a crash.
export function holdVisit() {
    navigator.locks?.request(kLockPrefix + visit, () => new Promise(() => {})).catch(() => {});
}

export async function removeEarlierVisits() {
    const held = navigator.locks
        ? new Set((await navigator.locks.query()).held.map((lock) => lock.name))
        : null;
    const folder = await outputs();
    const names = [];
    for await (const [name] of folder.entries()) {
        names.push(name);
    }
    for (const name of names) {
        const owner = name.split("-")[0];
        // Without locks, only a day tells that a visit has ended.
        const ended = held ? !held.has(kLockPrefix + owner) : Date.now() - parseInt(owner, 10) > kDayMs;
        if (owner !== visit && ended) {
            await folder.removeEntry(name, { recursive: true }).catch(() => {});
        }
    }
}
