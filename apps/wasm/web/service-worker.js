"use strict";
// Keeps the page's files, the engine among them, so that the page loads and plays offline once it
// has been loaded. The cache is named after the files' contents: a new build is a new cache, and
// the old one is dropped when the new one takes over.
const CACHE = "talvorn-@VERSION@";
const FILES = @FILES@;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES))
                      .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
                      .then((names) => Promise.all(
                          names.filter((n) => n.startsWith("talvorn-") && n !== CACHE)
                              .map((n) => caches.delete(n))))
                      .then(() => self.clients.claim()));
});

// The page's own files from the cache; everything else, the server's requests among them, goes to
// the network as if there were no service worker.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then((cache) =>
    cache.match(request, {ignoreSearch: true}).then((hit) => hit || fetch(request))));
});
