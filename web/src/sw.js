// Keeps the site for use with no network: every file of this build, put in a
// cache named after it as the worker installs. A build with other files has
// another name, so its worker installs beside the one in use, takes over at
// once and drops the older cache; the page then in use goes on, and the
// next visit opens the new build.
/* global kVersion, kFiles */
"use strict";
const kCache = `trallix-${kVersion}`;

self.addEventListener("install", (event) => {
    // Past the browser's HTTP cache, which may still hold the older build.
    const requests = kFiles.map((file) => new Request(file, { cache: "reload" }));
    event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(requests)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names.filter((name) => name.startsWith("trallix-") && name !== kCache)
            .map((name) => caches.delete(name))))
        .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
    const url = new URL(event.request.url);
    // Other hosts (the base map's tiles) are asked as without this worker.
    if (event.request.method !== "GET" || url.origin !== self.location.origin) {
        return;
    }
    const scope = new URL(self.registration.scope);
    const key = url.pathname === scope.pathname ? new URL("index.html", scope).href : event.request;
    event.respondWith(caches.open(kCache)
        .then((cache) => cache.match(key, { ignoreSearch: true }))
        .then((kept) => kept || fetch(event.request)));
});
