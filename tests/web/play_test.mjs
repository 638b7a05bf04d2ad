// The page of `talvorn serve` played in Chromium: a game clicked through to its end, with a capture
// sequence jump by jump, the banner, the move list, the record download, keyboard play, and the
// page at desktop and phone widths; the game kept over a reload, a restarted server and a server
// that gave it up; a move dragged; the dark colours; the review of a game.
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

// A variant small enough to solve in seconds (at most 6 geese, the fox wins below 3), where the
// fox on a3 wins at once by taking b3 and c4; the recorded game of it starts with 6 geese.
const VARIANT = ["--geese", "6", "--fox-wins-below", "3"];
const REVIEW_RECORD = new URL("../data/review-game.rec", import.meta.url);
const DOUBLE_TAKE = ".../.../FG...../..G..../......./..G/..G f";

// Every server the test starts, so that none outlives it, whatever fails.
const servers = new Set();
process.on("exit", () => { for (const s of servers) s.kill("SIGKILL"); });

function startServer(...options) {
  const port = options[0] === "--port" ? [] : ["--port", "0"];
  const server = spawn(command, ["serve", ...port, ...options],
                       { stdio: ["ignore", "pipe", "inherit"] });
  servers.add(server);
  server.on("exit", () => servers.delete(server));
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
  assert.equal(await page.locator("#move-order").textContent(),
               "Each line: the fox's move, then the geese's.");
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
  await page.selectOption("#rule-fox-wins-below", "3");
  await page.getByRole("button", { name: "New game" }).click();
  await page.waitForFunction(
      (p) => document.getElementById("position-now").textContent === p, DOUBLE_TAKE);
  assert.equal(await page.locator("#game-rules").textContent(), "standard fox-wins-below=3");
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

  // The game's review is asked under its rules, and shows what the server answers.
  const sent = page.waitForRequest("**/api/review");
  await page.getByRole("button", { name: "Review this game" }).click();
  const asked = (await sent).postDataJSON();
  assert.deepEqual(asked, { position: DOUBLE_TAKE, moves: ["a3xc3xc5"],
                            rules: "standard fox-wins-below=3" });
  await page.locator(".review-move").first().waitFor({ timeout: WAIT_MS });
  const served = await api(new URL(page.url()).origin + "/", "review", asked);
  assert.deepEqual(await page.$$eval(".review-move", (b) => b.map((e) => e.className)),
                   served.moves.map((m) => `review-move mark-${m.mark}`));
  await page.getByRole("button", { name: "Back to the game" }).click();
}

// ---- the rules

const options = (page, selector) => page.$$eval(`${selector} option`, (o) => o.map((e) => e.value));
const gameRulesShown = (page) => page.locator("#game-rules").textContent();

async function waitForRules(page, text) {
  await page.waitForFunction((t) => document.getElementById("game-rules").textContent === t, text,
                             { timeout: WAIT_MS });
  await waitForPlayer(page);
}

// The controls are the server's rules request: its presets and rules with their values. A change
// waits for New game; the header says the rules the server's game has, kept over a reload.
async function rulesChoice(page, base, device = "desktop") {
  await waitForPlayer(page);
  const listed = await api(base, "rules", {});
  assert.deepEqual(await options(page, "#rule-preset"), listed.presets.map((p) => p.name));
  for (const rule of listed.rules) {
    assert.deepEqual(await options(page, `#rule-${rule.name}`), rule.values, rule.name);
    assert.ok((await page.locator(`label[for="rule-${rule.name}"]`).textContent())
        .startsWith(rule.about), rule.name);
  }
  assert.equal(await gameRulesShown(page), listed.default);
  await page.selectOption("#rule-preset", "seventeen");
  for (const [name, value] of Object.entries(listed.presets.find((p) => p.name === "seventeen").rules))
    assert.equal(await page.locator(`#rule-${name}`).inputValue(), value, name);
  await page.selectOption("#rule-captures", "compulsory");
  await page.selectOption("#level", "1");
  assert.ok(await page.locator("#pending").isVisible());
  const pendingRules = await page.$$eval(".rule-controls .row.pending select", (s) => s.map((e) => e.id));
  assert.deepEqual(pendingRules.sort(), ["rule-captures", "rule-geese", "rule-goose-steps", "rule-preset"]);
  assert.equal(await gameRulesShown(page), listed.default);
  await page.screenshot({ path: path_(`${device}-rules.png`), fullPage: true });
  await page.getByRole("button", { name: "New game" }).click();
  await waitForRules(page, "seventeen captures=compulsory");
  assert.equal(await pieceCount(page), 18);
  assert.ok(await page.locator("#pending").isHidden());
  await playStep(page, "c5", "c4");
  await page.screenshot({ path: path_(`${device}-seventeen.png`), fullPage: true });
  const lines = await moveLines(page);
  assert.match(lines[0], /^1\. c5-c4 \S+$/);
  assert.equal(new URLSearchParams(new URL(page.url()).hash.slice(1)).get("rules"),
               "seventeen captures=compulsory");
  await page.reload();
  await waitForRules(page, "seventeen captures=compulsory");
  assert.deepEqual(await moveLines(page), lines);
  assert.equal(await page.locator("#rule-preset").inputValue(), "seventeen");
  assert.equal(await page.locator("#rule-captures").inputValue(), "compulsory");
  assert.ok(await page.locator("#pending").isHidden());
}

// Orthogonal lines draw no diagonal; a fox that chooses its start is placed by a click on an
// empty square, any the server's moves list.
async function linesAndPlacement(page, base) {
  const rules = "standard lines=orthogonal fox-start=choose first=fox";
  await page.selectOption("#rule-preset", "standard");
  await page.selectOption("#rule-lines", "orthogonal");
  await page.selectOption("#rule-fox-start", "choose");
  await page.selectOption("#rule-first", "fox");
  await page.selectOption("#human", "fox");
  await page.getByRole("button", { name: "New game" }).click();
  await waitForRules(page, rules);
  const board = await api(base, "board", { rules });
  const drawn = await page.$$eval("#board .board-line", (ls) => ls.map((l) =>
      ["x1", "y1", "x2", "y2"].map((a) => Number(l.getAttribute(a)))));
  assert.equal(drawn.length, board.lines.length);
  assert.deepEqual(drawn.filter(([x1, y1, x2, y2]) => x1 !== x2 && y1 !== y2), []);
  const start = await page.locator("#position-now").textContent();
  assert.equal(start, board.start.replace(/ g$/, " f"));
  const placements = (await api(base, "moves", { rules, position: start })).moves.map((m) => m.notation);
  assert.deepEqual((await targets(page)).sort(), placements.sort());
  assert.match(await page.locator("#status").textContent(), /place the fox/);
  await page.screenshot({ path: path_("desktop-placement.png"), fullPage: true });
  await square(page, "d4").click();
  await waitForPlayer(page);
  assert.match((await moveLines(page))[0], /^1\. d4 \S+$/);
  assert.match(await square(page, "d4").getAttribute("aria-label"), /fox/);
}

// The engine's fox takes three geese in a row; its ranked capture shows the chain it played.
async function rankedChain(page) {
  await page.selectOption("#human", "geese");
  await page.selectOption("#level", "1");
  await page.locator("details summary", { hasText: "Start from another position" }).click();
  await page.fill("#position", "GGG/GGG/GGG..../......./..F..G./.GG/... g");
  await page.getByRole("button", { name: "New game" }).click();
  await page.waitForFunction(() => document.getElementById("position-now").textContent.endsWith(" g") &&
                                   document.getElementById("board").getAttribute("aria-busy") === "false");
  await playStep(page, "a3", "a4");
  const played = (await page.locator("#reply").textContent()).match(/played (\S+),/)[1];
  assert.match(played, /x.*x/, "the engine's fox took more than one goose");
  await page.locator("#ranking-box summary").click();
  const rows = await page.locator("#ranking tbody tr td:nth-child(2)").allTextContents();
  assert.ok(rows.includes(`${played.split("x").slice(0, 2).join("x")} (played on: ${played})`),
            rows.join(" / "));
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

  // A finger drags the goose on a5 to a4, a square the fox cannot have reached.
  const touch = await page.context().newCDPSession(page);
  const centre = async (name) => {
    const box = await square(page, name).locator(".hit").boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  const from = await centre("a5"), to = await centre("a4");
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [from] });
  for (let k = 1; k <= 5; ++k) {
    const at = { x: from.x + ((to.x - from.x) * k) / 5, y: from.y + ((to.y - from.y) * k) / 5 };
    await touch.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [at] });
  }
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await page.waitForFunction(() => document.querySelectorAll("#move-list li").length === 2, null,
                             { timeout: WAIT_MS });
  await waitForPlayer(page);
  assert.match((await page.locator("#move-list li").nth(1).textContent()), /^2\. a5-a4 \S+$/);
}

// ---- the game kept

const moveLines = (page) => page.locator("#move-list li").allTextContents();

async function playStep(page, from, to) {
  await square(page, from).click();
  await square(page, to).click();
  await waitForPlayer(page);
}

// A reload resumes the game from the address and the page's storage, and the address alone (in
// another browser) rebuilds it.
async function reloadResumes(page, browser) {
  await waitForPlayer(page);
  await playStep(page, "c5", "c4");
  await playStep(page, "e5", "e4");
  let lines = await moveLines(page);
  let position = await page.locator("#position-now").textContent();
  assert.match(page.url(), /#.*moves=c5-c4/);
  await page.reload();
  await waitForPlayer(page);
  assert.deepEqual(await moveLines(page), lines);
  assert.equal(await page.locator("#position-now").textContent(), position);
  // Undo keeps the keyboard on itself while it has more to take back.
  await page.getByRole("button", { name: "Undo" }).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelectorAll("#move-list li").length === 1);
  await waitForPlayer(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), "undo");
  await playStep(page, "e5", "e4");
  lines = await moveLines(page);
  position = await page.locator("#position-now").textContent();
  assert.equal(lines.length, 2);

  const elsewhere = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const shared = await elsewhere.newPage();
    await shared.goto(page.url());
    await waitForPlayer(shared);
    assert.deepEqual(await moveLines(shared), lines);
    assert.equal(await shared.locator("#position-now").textContent(), position);
  } finally {
    await elsewhere.close();
  }
}

// The server stops while the person moves and comes back on the same port: the page says what
// happens in plain words, keeps trying, and the game goes on, rebuilt from its moves.
async function restartedServer(page, started) {
  const base = await started.url;
  const port = new URL(base).port;
  await page.goto(base);
  await waitForPlayer(page);
  await playStep(page, "c5", "c4");
  await stopServer(started.server);
  await square(page, "e5").click();
  await square(page, "e4").click();
  await page.waitForFunction(() => !document.getElementById("connection").hidden, null,
                             { timeout: WAIT_MS });
  assert.equal(await page.locator("#connection").textContent(),
               "The server is not answering; retrying…");
  await page.screenshot({ path: path_("desktop-retrying.png") });
  const again = startServer("--port", port);
  started.server = again.server;
  assert.equal(await again.url, base);
  await page.waitForFunction(() => document.querySelectorAll("#move-list li").length === 2, null,
                             { timeout: WAIT_MS });
  await waitForPlayer(page);
  assert.match((await moveLines(page))[1], /^2\. e5-e4 /);
  assert.ok(await page.locator("#error").isHidden());
  assert.ok(await page.locator("#connection").isHidden());
  const shown = await page.locator("body").textContent();
  assert.doesNotMatch(shown, /Failed to fetch|[0-9a-f]{32}/);
}

// A server that keeps one game gives the page's up to another client's; the page's next move
// rebuilds it and nobody notices.
async function givenUpGame(page, base) {
  await page.goto(base);
  await waitForPlayer(page);
  await playStep(page, "c5", "c4");
  const before = await moveLines(page);
  await api(base, "game/new", { human: "fox" });
  await playStep(page, "e5", "e4");
  const after = await moveLines(page);
  assert.equal(after.length, 2);
  assert.equal(after[0], before[0]);
  assert.match(after[1], /^2\. e5-e4 \S+$/);
  assert.ok(await page.locator("#error").isHidden());
}

// A goose dragged from c5 to c4 with the mouse plays c5-c4.
async function dragAndDrop(page) {
  await waitForPlayer(page);
  const centre = async (name) => {
    const box = await square(page, name).locator(".hit").boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
  };
  const [fx, fy] = await centre("c5");
  const [tx, ty] = await centre("c4");
  await page.mouse.move(fx, fy);
  await page.mouse.down();
  await page.mouse.move((fx + tx) / 2, (fy + ty) / 2, { steps: 4 });
  await page.mouse.move(tx, ty, { steps: 4 });
  await page.screenshot({ path: path_("desktop-drag.png") });
  await page.mouse.up();
  await waitForPlayer(page);
  assert.match((await moveLines(page))[0], /^1\. c5-c4 \S+$/);
}

// ---- the look

// The contrast of each selector's first element's text on the first background behind it.
// In SVG the colours are fills, and `on` names the shape behind.
async function contrasts(page, selectors, on = null) {
  return page.evaluate(([selectors, on]) => {
    const rgb = (text) => text.match(/[\d.]+/g).map(Number);
    const light = ([r, g, b]) => {
      const c = [r, g, b].map((v) => v / 255).map((v) => v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    const behind = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const colour = rgb(getComputedStyle(e).backgroundColor);
        if (colour.length < 4 || colour[3] > 0) return colour;
      }
      return [255, 255, 255];
    };
    const out = {};
    for (const selector of selectors) {
      const element = document.querySelector(selector);
      const style = getComputedStyle(element);
      const fg = light(rgb(on ? style.fill : style.color));
      const bg = light(on ? rgb(getComputedStyle(document.querySelector(on)).fill) : behind(element));
      out[on ? selector.slice(1) : selector] = (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
    }
    return out;
  }, [selectors, on]);
}

// The cells read as seven rows of a grid; small text reaches a contrast of 7:1 on what is behind
// it (WCAG AAA); the board does not move when the status grows.
async function lookAndContrast(page, theme) {
  await waitForPlayer(page);
  const rows = await page.$$eval("#board [role=row]", (rows) => rows.map((r) =>
      [...r.querySelectorAll("[role=gridcell]")].map((c) => c.dataset.square).join(" ")));
  assert.equal(rows.length, 7);
  assert.equal(rows[0], "c1 d1 e1");
  assert.equal(rows[3], "a4 b4 c4 d4 e4 f4 g4");
  const ratios = await contrasts(page, ["#status", ".note", "h1 .subtitle", "#meaning",
                                         "#move-list", "label"]);
  for (const [selector, ratio] of Object.entries(ratios))
    assert.ok(ratio >= 7, `${theme}: ${selector} has a contrast of ${ratio.toFixed(2)}`);
  // The board's coordinates are drawn in SVG: their fill on the board's.
  const { coord } = await contrasts(page, [".coord"], ".board-shape");
  assert.ok(coord >= 7, `${theme}: the board's coordinates have a contrast of ${coord.toFixed(2)}`);
  await page.getByRole("button", { name: "Flip board" }).click();
  const flipped = await page.$$eval("#board [role=row]", (rows) => rows.map((r) =>
      [...r.querySelectorAll("[role=gridcell]")].map((c) => c.dataset.square).join(" ")));
  assert.equal(flipped[0], "e7 d7 c7");
  await page.screenshot({ path: path_(`desktop-flipped-${theme}.png`) });
  await square(page, "d4").focus();
  await page.keyboard.press("ArrowDown");  // down the screen: towards row 1 once flipped
  assert.equal(await page.evaluate(() => document.activeElement.dataset.square), "d3");
  await page.getByRole("button", { name: "Flip board" }).click();

  // A level chosen for the next game is marked, and the mark goes when the game starts.
  assert.ok(await page.locator("#pending").isHidden());
  await page.selectOption("#level", "2");
  assert.ok(await page.locator("#pending").isVisible());
  assert.ok(await page.locator("#level").evaluate((e) => e.closest(".row").classList.contains("pending")));
  await page.selectOption("#level", "6");
  assert.ok(await page.locator("#pending").isHidden());

  const top = (await page.locator("#board").boundingBox()).y;
  await page.getByRole("button", { name: "Hint" }).click();
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Hint:"));
  assert.equal((await page.locator("#board").boundingBox()).y, top, "the hint moved the board");
  assert.equal(await page.evaluate(() => document.activeElement.id), "hint");
}

// The dark colours follow the system, and the switch overrides it for good.
async function darkMode(browser, base) {
  const dark = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: "dark" });
  try {
    const page = await dark.newPage();
    await page.goto(base);
    await lookAndContrast(page, "dark");
    const paper = () => page.evaluate(() => getComputedStyle(document.body.parentElement).backgroundColor);
    assert.equal(await paper(), "rgb(22, 25, 29)");
    await square(page, "c5").click();
    await page.screenshot({ path: path_("desktop-dark.png") });
    await page.selectOption("#theme", "light");
    assert.equal(await paper(), "rgb(250, 247, 239)");
    await page.reload();
    await waitForPlayer(page);
    assert.equal(await paper(), "rgb(250, 247, 239)");
    await page.selectOption("#theme", "system");
  } finally {
    await dark.close();
  }
  const phone = await browser.newContext({
    viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
    colorScheme: "dark", reducedMotion: "reduce",
  });
  try {
    const page = await phone.newPage();
    await page.goto(base);
    await waitForPlayer(page);
    // Sounds are off unless asked for, and cannot be asked for when motion is to be reduced.
    assert.equal(await page.locator("#sound").isChecked(), false);
    assert.equal(await page.locator("#sound").isDisabled(), true);
    await page.screenshot({ path: path_("phone-dark.png"), fullPage: true });
  } finally {
    await phone.close();
  }
}

// ---- review

const valueText = (v) => (v && v.value ? `${v.value}${v.moves ? ` in ${v.moves}` : ""}` : "not known");
const otherSide = (side) => (side === "fox" ? "geese" : "fox");

// The squares of a position as the page labels them.
async function labelledSquares(page) {
  return page.$$eval("#board .square", (nodes) => nodes.map((n) => {
    const label = n.getAttribute("aria-label");
    return [n.dataset.square, label.includes("fox") ? "F" : label.includes("goose") ? "G" : "."];
  }));
}

async function expectedSquares(base, position, rules) {
  const { squares } = await api(base, "moves", { position, rules });
  const board = await api(base, "board", {});
  return board.squares.map((s) => [s.name, squares[s.square]]);
}

// The recorded game of the solved variant, uploaded: every mark, value and best move the page
// shows is the one `talvorn review --json` prints for the same record and tables, and the board
// starts from the record's own start.
async function reviewRecord(page, base, printed, device = "desktop") {
  const record = readFileSync(REVIEW_RECORD, "utf8");
  const gameRules = await gameRulesShown(page);
  const sent = page.waitForRequest("**/api/review");
  await page.setInputFiles("#review-file", { name: "review-game.rec", mimeType: "text/plain",
                                              buffer: Buffer.from(record) });
  assert.equal((await sent).postDataJSON().record, record);
  await page.locator(".review-move").first().waitFor({ timeout: WAIT_MS });
  assert.equal(await gameRulesShown(page), printed.rules);
  const items = await page.$$eval(".review-move", (b) => b.map((e) => [e.className, e.textContent]));
  assert.deepEqual(items.map(([c]) => c), printed.moves.map((m) => `review-move mark-${m.mark}`));
  items.forEach(([, text], i) => {
    const m = printed.moves[i];
    assert.ok(text.startsWith(`${m.number}. ${m.side}: ${m.move} (`), text);
  });
  assert.equal(await page.locator("#value-graph .graph-dot").count(),
               printed.moves.filter((m) => m.after && m.after.value).length);
  const marks = [...new Set(printed.moves.map((m) => `.review-move.mark-${m.mark}`))];
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const [selector, ratio] of Object.entries(await contrasts(page, marks)))
      assert.ok(ratio >= 7, `${scheme}: ${selector} has a contrast of ${ratio.toFixed(2)}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
  const summary = await page.locator("#review-summary p").allTextContents();
  for (const side of ["geese", "fox"]) {
    const said = summary.find((p) => p.startsWith(side === "fox" ? "The fox:" : "The geese:"));
    // Each count the command prints, in its order, whatever the words for it.
    assert.deepEqual(said.match(/\d+(\.\d+)?/g), Object.values(printed.summary[side]).map(String), said);
  }
  assert.deepEqual(await labelledSquares(page), await expectedSquares(base, printed.start, printed.rules));
  for (let i = 0; i < printed.moves.length; ++i) {
    const m = printed.moves[i];
    await page.locator(".review-move").nth(i).click();
    const detail = await page.locator("#review-detail").textContent();
    assert.ok(detail.includes(`Before: ${valueText(m.before)} for ${m.side}; ` +
                              `after: ${valueText(m.after)} for ${otherSide(m.side)}.`), detail);
    // A move of the best value is not shown another; any other is, with the tables' best.
    const better = m.mark !== "best" && m.best && m.best.move !== m.move;
    assert.equal(detail.includes(`Best: ${m.best.move} (${valueText(m.best)}).`), Boolean(better), detail);
    assert.equal(await page.locator("#board .best-path").count(), better ? 1 : 0);
    assert.deepEqual(await labelledSquares(page), await expectedSquares(base, m.position, printed.rules));
    if (i === 10) await page.screenshot({ path: path_(`${device}-review.png`), fullPage: true });
  }
  await page.getByRole("button", { name: "Back to the game" }).click();
  assert.ok(await page.locator("#review").isHidden());
  assert.equal(await gameRulesShown(page), gameRules);
}

// A record dropped on the page is reviewed as one chosen with the file input.
async function reviewDropped(page, printed) {
  const record = readFileSync(REVIEW_RECORD, "utf8");
  const sent = page.waitForRequest("**/api/review");
  const dropped = await page.evaluateHandle((text) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([text], "dropped.txt", { type: "text/plain" }));
    return transfer;
  }, record);
  await page.dispatchEvent("main", "drop", { dataTransfer: dropped });
  assert.equal((await sent).postDataJSON().record, record);
  await page.locator(".review-move").first().waitFor({ timeout: WAIT_MS });
  assert.equal(await page.locator(".review-move").count(), printed.moves.length);
  await page.getByRole("button", { name: "Back to the game" }).click();
}

// A server without tables refuses the review; the page shows its words alone.
async function reviewRefused(page, base, device = "desktop") {
  await page.goto(base);
  await waitForPlayer(page);
  await playStep(page, "c5", "c4");
  const sent = page.waitForRequest("**/api/review");
  await page.getByRole("button", { name: "Review this game" }).click();
  const asked = (await sent).postDataJSON();
  assert.equal(asked.position, ".../.F./......./......./GGGGGGG/GGG/GGG g");
  assert.equal(asked.moves[0], "c5-c4");
  const response = await fetch(base + "api/review", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(asked) });
  assert.equal(response.status, 404);
  const { error } = await response.json();
  assert.match(error, /tables/);
  await page.waitForFunction((t) => document.getElementById("review-status").textContent === t, error);
  assert.ok(await page.locator("#value-graph").isHidden());
  await page.screenshot({ path: path_(`${device}-review-refused.png`) });
  await page.getByRole("button", { name: "Back to the game" }).click();
}

async function stopServer(server) {
  if (server.exitCode !== null || server.signalCode !== null) return;
  const exited = new Promise((resolve) => server.once("exit", (code) => resolve(code)));
  server.kill("SIGTERM");
  const status = await exited;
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
      const printed = JSON.parse(execFileSync(
          command, ["review", REVIEW_RECORD.pathname, "--tables", tables, "--json"]).toString());
      assert.equal(printed.outside_tables, 0);
      const solved = startServer("--tables", tables);
      try {
        const solvedBase = await solved.url;
        const variantPage = await desktop.newPage();
        const variantProblems = watch(variantPage, solvedBase);
        await variantPage.goto(solvedBase);
        await tablesHint(variantPage);
        await reviewRecord(variantPage, solvedBase, printed);
        await reviewDropped(variantPage, printed);
        assert.deepEqual(variantProblems, []);
        const phoneReview = await browser.newContext({
          viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
        });
        const phonePage = await phoneReview.newPage();
        await phonePage.goto(solvedBase);
        await waitForPlayer(phonePage);
        await reviewRecord(phonePage, solvedBase, printed, "phone");
        await phoneReview.close();
      } finally {
        await stopServer(solved.server);
      }
    } finally {
      rmSync(tables, { recursive: true, force: true });
    }

    const fresh = () => browser.newContext({ viewport: { width: 1280, height: 800 } });
    const kept = await fresh();
    await reloadResumes(await kept.newPage().then(async (p) => { await p.goto(base); return p; }),
                       browser);
    await kept.close();

    const dragging = await fresh();
    const dragPage = await dragging.newPage();
    await dragPage.goto(base);
    await dragAndDrop(dragPage);
    await lookAndContrast(dragPage, "light");
    await rankedChain(dragPage);
    await dragging.close();

    await darkMode(browser, base);

    const reviewing = await fresh();
    const reviewPage = await reviewing.newPage();
    const reviewProblems = watch(reviewPage, base);
    await reviewRefused(reviewPage, base);
    // The refusal the review test asks for is the one failed load.
    assert.deepEqual(reviewProblems.filter((p) => !p.includes("status of 404")), []);
    await reviewing.close();

    const choosing = await fresh();
    const rulesPage = await choosing.newPage();
    const rulesProblems = watch(rulesPage, base);
    await rulesPage.goto(base);
    await rulesChoice(rulesPage, base);
    await linesAndPlacement(rulesPage, base);
    assert.deepEqual(rulesProblems, []);
    await choosing.close();

    const restarting = await fresh();
    const restarted = startServer();
    try {
      await restartedServer(await restarting.newPage(), restarted);
    } finally {
      await stopServer(restarted.server);
      await restarting.close();
    }

    const oneGame = startServer("--max-games", "1");
    const giving = await fresh();
    try {
      await givenUpGame(await giving.newPage(), await oneGame.url);
    } finally {
      await stopServer(oneGame.server);
      await giving.close();
    }

    const mobile = await browser.newContext({
      viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
    });
    const small = await mobile.newPage();
    const smallProblems = watch(small, base);
    await small.goto(base);
    await phone(small);
    assert.deepEqual(smallProblems, []);
    await reviewRefused(await mobile.newPage(), base, "phone");
    const phoneRules = await mobile.newPage();
    await phoneRules.goto(base);
    await rulesChoice(phoneRules, base, "phone");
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
