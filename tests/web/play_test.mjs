// The page of `talvorn serve` played in Chromium: a game clicked through to its end, with a capture
// sequence jump by jump, the banner, the move list, the record download, keyboard play, and the
// page at desktop and phone widths.
//
//   TALVORN_COMMAND=build/release/bin/talvorn TALVORN_SCREENSHOTS=build/release/web \
//     node tests/web/play_test.mjs
import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

const command = process.env.TALVORN_COMMAND;
if (!command) throw new Error("set TALVORN_COMMAND to the talvorn program");
const shots = process.env.TALVORN_SCREENSHOTS || ".";
mkdirSync(shots, { recursive: true });

// Chromium without the background services that would reach the network.
const CHROMIUM_FLAGS = ["--disable-background-networking", "--disable-component-update",
                        "--disable-sync", "--no-first-run", "--disable-quic"];
const DEADLINE_MS = 240000;
const WAIT_MS = 30000;

// A fox to move that, capturing greedily against the geese at level 1, wins in seven moves, the
// last of them a triple capture.
const FOX_GAME = ".../..G/.G.G..G/..G...G/..G..G./F.G/..G f";

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"])
      .toString().trim();
}

// A variant small enough to solve in a second (at most 4 geese, the fox wins below 3), where the
// fox on a3 wins at once by taking b3 and c4.
const VARIANT = ["--geese", "4", "--fox-wins-below", "3"];
const DOUBLE_TAKE = ".../.../FG...../..G..../......./..G/..G f";

function startServer(...options) {
  const server = spawn(command, ["serve", "--port", "0", ...options],
                       { stdio: ["ignore", "pipe", "inherit"] });
  const url = new Promise((resolve, reject) => {
    let text = "";
    server.stdout.on("data", (chunk) => {
      text += chunk;
      const match = text.match(/http:\/\/\S+\//);
      if (match) resolve(match[0]);
    });
    server.on("exit", (code) => reject(new Error(`talvorn serve exited with ${code}`)));
    setTimeout(() => reject(new Error("talvorn serve printed no address")), WAIT_MS).unref();
  });
  return { server, url };
}

async function api(base, name, body) {
  const response = await fetch(base + "api/" + name, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${name}: HTTP ${response.status}`);
  return response.json();
}

// Every request the page makes goes to the server itself, and nothing fails to load.
function watch(page, base) {
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  page.on("request", (r) => {
    if (!r.url().startsWith(base) && !r.url().startsWith("data:") && !r.url().startsWith("blob:"))
      problems.push("request outside the server: " + r.url());
  });
  return problems;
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

async function targets(page) {
  return page.$$eval(".square", (nodes) => nodes
      .filter((n) => n.getAttribute("aria-label").includes("a target"))
      .map((n) => n.dataset.square));
}

async function pieceCount(page) {
  return page.locator("#board .piece").count();
}

// Geese at level 6, the usual start: the person moves by keyboard, asks for a hint, takes back.
async function keyboardAndHelpers(page) {
  await waitForPlayer(page);
  assert.equal(await pieceCount(page), 14);
  // The board is one stop for Tab; arrows move the focus, Enter picks.
  await square(page, "d4").focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.square), "d5");
  await page.keyboard.press("Enter");
  assert.match(await square(page, "d5").getAttribute("aria-label"), /goose, chosen/);
  assert.deepEqual((await targets(page)).sort(), ["d4"]);
  await page.keyboard.press("ArrowUp");
  await page.screenshot({ path: path_("desktop-keyboard.png") });
  await page.keyboard.press("Enter");
  await waitForPlayer(page);
  const firstLine = await page.locator("#move-list li").first().textContent();
  assert.match(firstLine, /^1\. d5-d4 \S+$/);
  assert.match(await page.locator("#reply").textContent(), /The engine \(the fox\) played/);
  assert.match(await page.locator("#meaning").textContent(), /Score -?\d+: .*view/);
  await page.locator("#ranking-box summary").click();
  assert.ok(await page.locator("#ranking tbody tr").count() >= 1);

  await page.getByRole("button", { name: "Hint" }).click();
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Hint:"));
  assert.ok(await page.locator(".hint-ring").count() >= 2);

  await page.getByRole("button", { name: "Undo" }).click();
  await page.waitForFunction(() => document.querySelectorAll("#move-list li").length === 0);
  assert.equal(await page.locator("#position-now").textContent(),
               ".../.F./......./......./GGGGGGG/GGG/GGG g");
}

// The fox from FOX_GAME, clicking the move with the most captures each turn, jump by jump.
async function foxGame(page, base) {
  await page.selectOption("#human", "fox");
  await page.selectOption("#level", "1");
  await page.locator("details summary", { hasText: "Start from another position" }).click();
  await page.fill("#position", FOX_GAME);
  await page.getByRole("button", { name: "New game" }).click();
  await page.waitForFunction(
      (p) => document.getElementById("position-now").textContent === p, FOX_GAME);
  let chainShot = false;
  for (let turn = 0; turn < 40; ++turn) {
    await waitForPlayer(page);
    if (!(await page.locator("#banner").isHidden())) break;
    const position = await page.locator("#position-now").textContent();
    const { moves } = await api(base, "moves", { position });
    const best = moves.reduce((a, b) => (b.captures > a.captures ? b : a));
    const path = best.notation.split(/[-x]/);
    await square(page, path[0]).click();
    for (let i = 1; i < path.length; ++i) {
      assert.ok((await targets(page)).includes(path[i]), `${path[i]} is offered as a target`);
      await square(page, path[i]).click();
      if (i + 1 < path.length) {
        await page.waitForFunction(() => !document.getElementById("stop").hidden &&
                                         document.getElementById("board").getAttribute("aria-busy") === "false");
        if (!chainShot) {
          await page.screenshot({ path: path_("desktop-capture.png") });
          chainShot = true;
        }
      }
    }
  }
  await page.locator("#banner").waitFor({ state: "visible", timeout: WAIT_MS });
  const banner = await page.locator("#banner").textContent();
  assert.match(banner, /You win\./);
  assert.match(banner, /fewer than 8 geese remain/);
  const lines = await page.locator("#move-list li").allTextContents();
  assert.ok(lines.length >= 3, lines.join(" / "));
  assert.ok(lines.some((l) => /\w\dx\w\dx\w\d/.test(l)), "a capture sequence is in the list");
  assert.ok(lines.every((l, i) => l.startsWith(`${i + 1}. `)));
  assert.equal(await pieceCount(page), 8);  // the fox and 7 geese
  assert.ok(await page.locator(".taken").count() >= 2);

  await page.getByRole("button", { name: "Copy moves" }).click();
  await page.waitForFunction(() => document.getElementById("copied").textContent !== "");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), lines.join("\n"));

  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "Download record" }).click(),
  ]);
  const record = readFileSync(await download.path(), "utf8");
  assert.match(record, /^# talvorn game record\n/);
  assert.match(record, /\nfox human\n/);
  assert.match(record, /\ngeese engine 1\n/);
  assert.match(record, /\nresult fox-win few-geese\n/);
  for (const line of lines) assert.ok(record.includes("\n" + line + "\n"), line);
  await page.screenshot({ path: path_("desktop-end.png"), fullPage: true });
}

// A variant game on a server with its tables: the hint gives the tables' value and move.
async function tablesHint(page) {
  await waitForPlayer(page);
  await page.selectOption("#human", "fox");
  await page.selectOption("#level", "1");
  await page.locator("details summary", { hasText: "Start from another position" }).click();
  await page.fill("#position", DOUBLE_TAKE);
  await page.fill("#fox-wins-below", "3");
  await page.getByRole("button", { name: "New game" }).click();
  await page.waitForFunction(
      (p) => document.getElementById("position-now").textContent === p, DOUBLE_TAKE);
  await waitForPlayer(page);
  await page.getByRole("button", { name: "Hint" }).click();
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Hint:"));
  assert.match(await page.locator("#status").textContent(),
               /The tables: you win in 1 move with best play; their move a3xc3xc5\.$/);
  await page.screenshot({ path: path_("desktop-tables-hint.png") });
  await square(page, "a3").click();
  await square(page, "c3").click();
  await page.waitForFunction(() => !document.getElementById("stop").hidden &&
                                   document.getElementById("board").getAttribute("aria-busy") === "false");
  await square(page, "c5").click();
  await page.locator("#banner").waitFor({ state: "visible", timeout: WAIT_MS });
  assert.match(await page.locator("#banner").textContent(), /You win\..*fewer than 3 geese remain/);
}

async function phone(page) {
  await waitForPlayer(page);
  const board = await page.locator("#board").boundingBox();
  assert.ok(board.width >= 300 && board.x >= 0 && board.x + board.width <= 390, JSON.stringify(board));
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390));
  await square(page, "c5").tap();
  assert.deepEqual((await targets(page)).sort(), ["b4", "c4", "d4"]);
  await page.screenshot({ path: path_("phone-select.png") });
  await square(page, "c4").tap();
  await waitForPlayer(page);
  assert.match(await page.locator("#move-list li").first().textContent(), /^1\. c5-c4 /);
  await page.screenshot({ path: path_("phone-game.png"), fullPage: true });
}

async function stopServer(server) {
  server.kill("SIGTERM");
  const status = await new Promise((resolve) => server.once("exit", (code) => resolve(code)));
  assert.equal(status, 0, "talvorn serve stops cleanly on SIGTERM");
}

function path_(name) {
  return path.join(shots, name);
}

async function main() {
  const { server, url } = startServer();
  const base = await url;
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: CHROMIUM_FLAGS });
  try {
    const desktop = await browser.newContext({
      viewport: { width: 1280, height: 800 }, acceptDownloads: true,
      permissions: ["clipboard-read", "clipboard-write"],
    });
    const page = await desktop.newPage();
    const problems = watch(page, base);
    await page.goto(base);
    await keyboardAndHelpers(page);
    await foxGame(page, base);
    assert.deepEqual(problems, []);

    const tables = mkdtempSync(path.join(os.tmpdir(), "talvorn-tables-"));
    try {
      execFileSync(command, ["solve", ...VARIANT, "--jobs", "2", "--tables", tables],
                   { stdio: ["ignore", "ignore", "inherit"] });
      const solved = startServer("--tables", tables);
      try {
        const variantPage = await desktop.newPage();
        const variantProblems = watch(variantPage, await solved.url);
        await variantPage.goto(await solved.url);
        await tablesHint(variantPage);
        assert.deepEqual(variantProblems, []);
      } finally {
        await stopServer(solved.server);
      }
    } finally {
      rmSync(tables, { recursive: true, force: true });
    }

    const mobile = await browser.newContext({
      viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
    });
    const small = await mobile.newPage();
    const smallProblems = watch(small, base);
    await small.goto(base);
    await phone(small);
    assert.deepEqual(smallProblems, []);
  } finally {
    await browser.close();
    await stopServer(server);
  }
  console.log(`page test passed; screenshots in ${shots}`);
}

setTimeout(() => {
  console.error(`page test: no result within ${DEADLINE_MS / 1000} s`);
  process.exit(1);
}, DEADLINE_MS).unref();

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
