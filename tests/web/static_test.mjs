// The page as a folder of static files, with no server to answer its requests: served by a plain
// file server on loopback, it plays against the engine in its worker. A whole game clicked through,
// the worker's first ten engine moves against the native command's, the page offline once loaded;
// and the figures the README gives: the page's weight, the time to playable on a cold load, a
// level-1 and a level-6 move in the worker and in the native command.
//
//   TALVORN_WEB_DIR=build/wasm/web TALVORN_COMMAND=build/release/bin/talvorn \
//     node tests/web/static_test.mjs
import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import readline from "node:readline";
import zlib from "node:zlib";

const folder = process.env.TALVORN_WEB_DIR;
const command = process.env.TALVORN_COMMAND;
if (!folder || !command) throw new Error("set TALVORN_WEB_DIR and TALVORN_COMMAND");

const CHROMIUM_FLAGS = ["--disable-background-networking", "--disable-component-update",
                        "--disable-sync", "--no-first-run", "--disable-quic"];
const DEADLINE_MS = 240000;
const WAIT_MS = 30000;
// As in play_test.mjs: the fox, capturing greedily against level-1 geese, wins in seven moves.
const FOX_GAME = ".../..G/.G.G..G/..G...G/..G..G./F.G/..G f";
const ENGINE_MOVES = 10;

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8", ".wasm": "application/wasm", ".svg": "image/svg+xml",
  ".webmanifest": "application/manifest+json",
};

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"])
      .toString().trim();
}

// Files and nothing else: GET of a name in the folder, 404 for the rest, 405 for a POST (the
// page's request to /api/ among them), each as plain text, as any static host would answer.
function startFileServer() {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, "http://x").pathname;
    const file = path.join(folder, name === "/" ? "index.html" : path.basename(name));
    if (request.method !== "GET") {
      response.writeHead(405, { "Content-Type": "text/plain" }).end("method not allowed\n");
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" })
          .end(body);
    } catch (e) {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function stopFileServer(server) {
  server.closeAllConnections();
  return new Promise((resolve) => server.close(resolve));
}

// The native command's line protocol, one request at a time.
function startProtocol() {
  const child = spawn(command, ["protocol"], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  return {
    async ask(request) {
      const start = performance.now();
      child.stdin.write(JSON.stringify(request) + "\n");
      const { value } = await lines.next();
      return { answer: JSON.parse(value), ms: performance.now() - start };
    },
    stop() { child.stdin.end(); },
  };
}

async function waitForPlayer(page) {
  await page.waitForFunction(() => {
    if (document.getElementById("board").getAttribute("aria-busy") !== "false") return false;
    const status = document.getElementById("status").textContent;
    return status.includes("Your move") || status.includes("capture again") ||
           !document.getElementById("banner").hidden;
  }, null, { timeout: WAIT_MS });
}

const square = (page, name) => page.locator(`[data-square="${name}"]`);
const pageApi = (page, name, body) =>
  page.evaluate(([n, b]) => window.talvornTransport.api(n, b), [name, body]);

// Nothing goes anywhere but the file server, and nothing fails on the page.
function watch(page, base) {
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => {
    // The page's one try of the server, refused by the file server, is logged by Chromium.
    if (m.type() === "error" && !m.text().includes("405")) problems.push("console: " + m.text());
  });
  page.on("request", (r) => {
    if (!r.url().startsWith(base) && !r.url().startsWith("data:") && !r.url().startsWith("blob:"))
      problems.push("request outside the folder: " + r.url());
  });
  return problems;
}

// The fox from FOX_GAME against level-1 geese in the worker, the move with the most captures
// clicked jump by jump, to the fox's win.
async function wholeGame(page) {
  await page.selectOption("#human", "fox");
  await page.selectOption("#level", "1");
  await page.locator("details summary", { hasText: "Start from another position" }).click();
  await page.fill("#position", FOX_GAME);
  await page.getByRole("button", { name: "New game" }).click();
  await page.waitForFunction(
      (p) => document.getElementById("position-now").textContent === p, FOX_GAME);
  for (let turn = 0; turn < 40; ++turn) {
    await waitForPlayer(page);
    if (!(await page.locator("#banner").isHidden())) break;
    const position = await page.locator("#position-now").textContent();
    const { moves } = await pageApi(page, "moves", { position });
    const best = moves.reduce((a, b) => (b.captures > a.captures ? b : a));
    const squares = best.notation.split(/[-x]/);
    await square(page, squares[0]).click();
    for (let i = 1; i < squares.length; ++i) {
      await square(page, squares[i]).click();
      if (i + 1 < squares.length) {
        await page.waitForFunction(() => !document.getElementById("stop").hidden &&
            document.getElementById("board").getAttribute("aria-busy") === "false");
      }
    }
  }
  await page.locator("#banner").waitFor({ state: "visible", timeout: WAIT_MS });
  assert.match(await page.locator("#banner").textContent(), /You win\..*fewer than 8 geese remain/);
  assert.equal(await page.locator("#board .piece").count(), 8);
  assert.equal(await page.evaluate(() => window.talvornTransport.mode()), "worker");
}

// The person plays a legal move picked by the turn's number (never the same one back and forth,
// which would end the game by repetition); the engine's replies, ten of them.
async function engineMoves(ask, level) {
  let state = await ask({ request: "game/new", human: "geese", level });
  const played = [];
  while (played.length < ENGINE_MOVES && !state.outcome.over) {
    const pick = state.legal[(3 * played.length + 1) % state.legal.length];
    state = await ask({ request: "game/move", game: state.game, move: pick.notation });
    if (state.outcome.over) break;
    state = await ask({ request: "game/engine", game: state.game });
    played.push(state.last.notation);
  }
  return played;
}

async function sameEngineMoves(page, protocol) {
  for (const level of [1, 6]) {
    const inWorker = await engineMoves((r) => {
      const { request, ...body } = r;
      return pageApi(page, request, body);
    }, level);
    const native = await engineMoves(async (r) => (await protocol.ask(r)).answer, level);
    assert.equal(inWorker.length, ENGINE_MOVES, `level ${level}: ${inWorker.join(" ")}`);
    assert.deepEqual(inWorker, native, `level ${level}: the worker's moves are the command's`);
  }
}

// The perfect-play request needs the server's tables: the worker says so as the library does.
async function perfectNeedsTables(page, protocol) {
  const refusal = await page.evaluate(
      () => window.talvornTransport.api("perfect", {}).then(() => "", (e) => e.message));
  const { answer } = await protocol.ask({ request: "perfect" });
  assert.equal(refusal, answer.error);
  assert.match(refusal, /needs tables/);
}

// The rules the worker lists are the command's; a variant chosen on the page is played by the
// worker, on a board with the lines its rules have.
async function rulesInWorker(page, protocol) {
  const listed = await pageApi(page, "rules", {});
  const { id, ...native } = (await protocol.ask({ request: "rules" })).answer;
  assert.deepEqual(listed, native);
  await page.selectOption("#rule-preset", "seventeen");
  await page.selectOption("#rule-lines", "orthogonal");
  await page.selectOption("#human", "geese");
  await page.fill("#position", "");
  await page.getByRole("button", { name: "New game" }).click();
  const rules = "seventeen lines=orthogonal";
  await page.waitForFunction((t) => document.getElementById("game-rules").textContent === t, rules,
                             { timeout: WAIT_MS });
  await waitForPlayer(page);
  assert.equal(await page.locator("#board .piece").count(), 18);
  const board = await pageApi(page, "board", { rules });
  const drawn = await page.$$eval("#board .board-line", (ls) => ls.map((l) =>
      ["x1", "y1", "x2", "y2"].map((a) => Number(l.getAttribute(a)))));
  assert.equal(drawn.length, board.lines.length);
  assert.deepEqual(drawn.filter(([x1, y1, x2, y2]) => x1 !== x2 && y1 !== y2), []);
  await square(page, "c5").click();
  await square(page, "c4").click();
  await waitForPlayer(page);
  assert.match(await page.locator("#move-list li").first().textContent(), /^1\. c5-c4 \S+$/);
  await page.selectOption("#rule-preset", "standard");
}

// One run of each level's move from the start, in the worker and in the command, side by side.
async function moveTimes(page, protocol) {
  const rows = [];
  for (const level of [1, 6]) {
    const worker = await page.evaluate(async (l) => {
      const start = performance.now();
      const answer = await window.talvornTransport.api("move", { level: l });
      return { ms: performance.now() - start, evaluations: answer.evaluations, move: answer.move.notation };
    }, level);
    const native = await protocol.ask({ request: "move", level });
    assert.equal(worker.move, native.answer.move.notation);
    assert.equal(worker.evaluations, native.answer.evaluations);
    rows.push(`level ${level} move (${worker.move}, ${worker.evaluations} evaluations): ` +
              `worker ${worker.ms.toFixed(1)} ms, native ${native.ms.toFixed(1)} ms`);
  }
  return rows;
}

function weight() {
  const files = ["talvorn.wasm", "talvorn.js", "worker.js", "transport.js", "app.js", "index.html",
                 "style.css"];
  let decoded = 0;
  let gzipped = 0;
  const parts = files.map((name) => {
    const body = readFileSync(path.join(folder, name));
    const packed = zlib.gzipSync(body, { level: 9 }).length;
    decoded += body.length;
    gzipped += packed;
    return `${name} ${body.length} (${packed} gzip)`;
  });
  return [`weight: ${decoded} bytes decoded, ${gzipped} gzip -9: ${parts.join(", ")}`];
}

async function main() {
  assert.ok(statSync(path.join(folder, "talvorn.wasm")).size > 0);
  const files = await startFileServer();
  const base = `http://127.0.0.1:${files.address().port}/`;
  const protocol = startProtocol();
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: CHROMIUM_FLAGS });
  const figures = weight();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const problems = watch(page, base);
    const start = performance.now();
    await page.goto(base);
    await waitForPlayer(page);
    figures.push(`cold load to playable: ${(performance.now() - start).toFixed(0)} ms`);
    assert.equal(await page.locator("#board .piece").count(), 14);

    // The first engine move runs in the worker: the page keeps answering while it searches.
    await square(page, "d5").click();
    await square(page, "d4").click();
    assert.ok(await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(true)))));
    await waitForPlayer(page);
    assert.match(await page.locator("#move-list li").first().textContent(), /^1\. d5-d4 \S+$/);

    await wholeGame(page);
    await sameEngineMoves(page, protocol);
    await perfectNeedsTables(page, protocol);
    await rulesInWorker(page, protocol);
    figures.push(...await moveTimes(page, protocol));
    assert.deepEqual(problems, []);

    // Offline: once the service worker holds the folder, the page loads and plays without it.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null,
                               { timeout: WAIT_MS });
    const kept = await page.locator("#move-list").textContent();
    await stopFileServer(files);
    await context.setOffline(true);
    await page.reload();
    // The game on the page before the reload is rebuilt in the new worker from its moves.
    await page.waitForFunction((text) => document.querySelector("#move-list").textContent === text,
                               kept, { timeout: WAIT_MS });
    await page.selectOption("#human", "geese");
    await page.getByRole("button", { name: "New game" }).click();
    await waitForPlayer(page);
    await square(page, "c5").click();
    await square(page, "c4").click();
    await waitForPlayer(page);
    assert.match(await page.locator("#move-list li").first().textContent(), /^1\. c5-c4 \S+$/);
    assert.equal(await page.evaluate(() => window.talvornTransport.mode()), "worker");
  } finally {
    await browser.close();
    protocol.stop();
    if (files.listening) await stopFileServer(files);
  }
  for (const line of figures) console.log(line);
  console.log("static page test passed");
}

setTimeout(() => {
  console.error(`static page test: no result within ${DEADLINE_MS / 1000} s`);
  process.exit(1);
}, DEADLINE_MS).unref();

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
