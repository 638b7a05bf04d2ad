"use strict";
// Where the page's requests go. The server that served the page answers them when there is one
// (it holds the perfect-play tables); a folder of static files has none, and then the engine runs
// in a worker of the page itself, the same requests answered by the same code built for the
// browser. The choice is made once, by the first request, and kept for the page's life.
window.talvornTransport = (() => {
  let mode = null;  // "server" or "worker", once the first request has told
  let worker = null;
  let nextId = 1;
  const waiting = new Map();  // request id -> {resolve, reject}

  // A request refused by whoever answers it, with the HTTP status of the refusal. A request that
  // reached nobody is a plain network error instead, so the page can try it again.
  class ServerError extends Error {
    constructor(message, status) {
      super(message);
      this.status = status;
    }
  }

  async function postToServer(name, body) {
    return fetch("/api/" + name, {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify(body || {}),
    });
  }

  async function fromServer(response) {
    let data;
    try {
      data = await response.json();
    } catch (e) {
      throw new ServerError("the server sent no answer (HTTP " + response.status + ")", response.status);
    }
    if (!response.ok) throw new ServerError(data.error || "HTTP " + response.status, response.status);
    return data;
  }

  function isServerAnswer(response) {
    return (response.headers.get("Content-Type") || "").startsWith("application/json");
  }

  function startWorker() {
    worker = new Worker("worker.js");
    worker.onmessage = (event) => {
      const {id, answer, failure} = event.data;
      const pending = waiting.get(id);
      waiting.delete(id);
      if (failure) pending.reject(new ServerError(failure, 500));
      else if (answer.error) pending.reject(new ServerError(answer.error, answer.status || 400));
      else pending.resolve(answer);
    };
    worker.onerror = (event) => {
      const error = new ServerError("the page's engine failed to start: " + (event.message || "no reason given"), 500);
      for (const pending of waiting.values()) pending.reject(error);
      waiting.clear();
    };
    // The folder's files kept for playing offline; a page served by a server needs it online.
    if ("serviceWorker" in navigator) {
      navigator.serviceWorker.register("service-worker.js").catch(() => {});
    }
  }

  function fromWorker(name, body) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      waiting.set(id, {resolve, reject});
      worker.postMessage({id, name, body: body || {}});
    });
  }

  async function choose(name, body) {
    let response = null;
    try {
      response = await postToServer(name, body);
    } catch (e) {
      response = null;  // nothing answers: the static folder, offline
    }
    if (response && isServerAnswer(response)) {
      mode = "server";
      return fromServer(response);
    }
    mode = "worker";
    startWorker();
    return fromWorker(name, body);
  }

  async function api(name, body) {
    if (mode === "server") return fromServer(await postToServer(name, body));
    if (mode === "worker") return fromWorker(name, body);
    return choose(name, body);
  }

  return {api, ServerError, mode: () => mode};
})();
