// The page kept by its service worker (sw.js) for use with no network after
// the first visit. A changed site installs beside the page in use and
// serves the next visit.
export async function keepOffline() {
    if (!("serviceWorker" in navigator)) {
        return;
    }
    try {
        await navigator.serviceWorker.register("sw.js");
        await navigator.serviceWorker.ready;
        document.body.dataset.offline = "ready";  // every file kept (for the tests)
    } catch {
        // not kept (a private window may refuse): the page works online all the same
    }
}
