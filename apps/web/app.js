"use strict";
// The page's game: the server keeps the game and its engine; this script draws the board, turns
// clicks and keys into moves, and animates what the server answers.
(() => {
  const SVG = "http://www.w3.org/2000/svg";
  const CELL = 100;  // one grid cell in the board's user units (the board is 7 x 7 cells)
  const STEP_MS = 300;
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)").matches;

  const $ = (id) => document.getElementById(id);
  const ui = {
    board: $("board"), status: $("status"), banner: $("banner"), error: $("error"),
    stop: $("stop"), setup: $("setup"), human: $("human"), level: $("level"),
    position: $("position"), foxWinsBelow: $("fox-wins-below"), undo: $("undo"),
    hint: $("hint"), reply: $("reply"),
    meaning: $("meaning"), ranking: document.querySelector("#ranking tbody"),
    rankingBox: $("ranking-box"), moveList: $("move-list"), copy: $("copy"),
    download: $("download"), copied: $("copied"), newGame: $("new-game"),
    positionNow: $("position-now"),
  };

  const view = {
    geometry: null,   // squares with their grid cells, and the lines between them
    game: null,       // the server's state of the game
    selected: null,   // the square of the piece the player picked
    hint: null,       // the turn the engine suggested, as its actions
    hintText: "",
    busy: false,
    focus: 16,        // the square that holds the keyboard focus
    layers: {},
    squareNodes: [],
    pieceNodes: new Map(),  // square -> the piece drawn there
  };

  // ---- the server

  // The server's requests, or the page's own engine when no server answers (transport.js).
  function api(name, body) {
    return window.talvornTransport.api(name, body);
  }

  // ---- geometry

  function centre(square) {
    const s = view.geometry.squares[square];
    return [(s.column - 0.5) * CELL, (s.row - 0.5) * CELL];
  }

  function squareAt(column, row) {
    return view.geometry.squares.findIndex((s) => s.column === column && s.row === row);
  }

  function node(name, attributes, parent) {
    const element = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes || {})) element.setAttribute(key, value);
    if (parent) parent.appendChild(element);
    return element;
  }

  function place(element, square) {
    const [x, y] = centre(square);
    element.style.transform = `translate(${x}px, ${y}px)`;
  }

  function drawBoard() {
    const svg = ui.board;
    svg.replaceChildren();
    const m = 12;  // margin of the cross around the outer points
    const a = 2 * CELL - m, b = 5 * CELL + m, lo = m, hi = 7 * CELL - m;
    node("polygon", {
      class: "board-shape",
      points: [[a, lo], [b, lo], [b, a], [hi, a], [hi, b], [b, b], [b, hi], [a, hi], [a, b],
               [lo, b], [lo, a], [a, a]].map((p) => p.join(",")).join(" "),
    }, svg);
    const lines = node("g", {"aria-hidden": "true"}, svg);
    for (const [s, t] of view.geometry.lines) {
      const [x1, y1] = centre(s), [x2, y2] = centre(t);
      node("line", {class: "board-line", x1, y1, x2, y2}, lines);
    }
    const labels = node("g", {"aria-hidden": "true"}, svg);
    view.geometry.squares.forEach((s, i) => {
      const [x, y] = centre(i);
      node("circle", {class: "point", cx: x, cy: y, r: 7}, labels);
    });
    // Column letters above each column's first square and row numbers left of each row's, just
    // outside the cross: names at the points themselves would crowd the pieces and the lines.
    const outside = (first) => (first === 1 ? m : 2 * CELL - m) - 15;
    for (let k = 1; k <= 7; ++k) {
      const column = view.geometry.squares.filter((s) => s.column === k);
      const row = view.geometry.squares.filter((s) => s.row === k);
      const top = Math.min(...column.map((s) => s.row));
      const left = Math.min(...row.map((s) => s.column));
      node("text", {class: "coord", x: (k - 0.5) * CELL, y: outside(top)}, labels).textContent =
          column[0].name[0];
      node("text", {class: "coord", x: outside(left), y: (k - 0.5) * CELL}, labels).textContent =
          row[0].name.slice(1);
    }
    view.layers.marks = node("g", {"aria-hidden": "true"}, svg);
    view.layers.pieces = node("g", {"aria-hidden": "true"}, svg);
    view.layers.targets = node("g", {"aria-hidden": "true"}, svg);
    const squares = node("g", {role: "row"}, svg);
    view.squareNodes = view.geometry.squares.map((s, i) => {
      const [x, y] = centre(i);
      const g = node("g", {class: "square", role: "gridcell", tabindex: i === view.focus ? 0 : -1,
                           "data-square": s.name}, squares);
      node("circle", {class: "hit", cx: x, cy: y, r: 48}, g);
      node("circle", {class: "select-ring", cx: x, cy: y, r: 45}, g);
      node("circle", {class: "focus-ring", cx: x, cy: y, r: 49}, g);
      g.addEventListener("click", () => { moveFocus(i); activate(i); });
      return g;
    });
    svg.addEventListener("keydown", onBoardKey);
  }

  // ---- keyboard

  const ARROWS = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};

  function moveFocus(square) {
    view.squareNodes[view.focus].setAttribute("tabindex", "-1");
    view.focus = square;
    view.squareNodes[square].setAttribute("tabindex", "0");
  }

  function onBoardKey(event) {
    const direction = ARROWS[event.key];
    if (direction) {
      event.preventDefault();
      const s = view.geometry.squares[view.focus];
      for (let c = s.column + direction[0], r = s.row + direction[1];
           c >= 1 && c <= 7 && r >= 1 && r <= 7; c += direction[0], r += direction[1]) {
        const next = squareAt(c, r);
        if (next >= 0) {
          moveFocus(next);
          view.squareNodes[next].focus();
          return;
        }
      }
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      activate(view.focus);
    } else if (event.key === "Escape") {
      view.selected = null;
      render();
    }
  }

  // ---- drawing the game

  function sideName(side) {
    return side === "fox" ? "the fox" : "the geese";
  }

  function humanToMove() {
    const g = view.game;
    return g && !g.outcome.over && g.to_move === g.human;
  }

  function drawPieces() {
    const layer = view.layers.pieces;
    layer.replaceChildren();
    view.pieceNodes.clear();
    [...view.game.squares].forEach((mark, square) => {
      if (mark === ".") return;
      const g = node("g", {class: "piece"}, layer);
      if (mark === "F") {
        node("circle", {class: "fox-body", r: 38}, g);
        const t = node("text", {class: "fox-mark", y: 14}, g);
        t.textContent = "F";
      } else {
        node("circle", {class: "goose-body", r: 32}, g);
      }
      place(g, square);
      view.pieceNodes.set(square, g);
    });
  }

  function drawLastTurn() {
    const layer = view.layers.marks;
    layer.replaceChildren();
    const last = view.game.last;
    if (!last || last.actions.length === 0) return;
    const first = last.actions[0];
    const [fx, fy] = centre(first.from);
    node("rect", {class: "last-from", x: fx - 30, y: fy - 30, width: 60, height: 60}, layer);
    const points = [centre(first.from), ...last.actions.map((a) => centre(a.to))];
    node("polyline", {class: "last-path", points: points.map((p) => p.join(",")).join(" ")}, layer);
    for (const a of last.actions) {
      if (a.over === null) continue;
      const [x, y] = centre(a.over);
      node("path", {class: "taken", d: `M${x - 18},${y - 18}L${x + 18},${y + 18}M${x + 18},${y - 18}L${x - 18},${y + 18}`}, layer);
    }
  }

  function legalFrom(square) {
    return view.game.legal.filter((a) => a.from === square);
  }

  function drawTargets() {
    const layer = view.layers.targets;
    layer.replaceChildren();
    if (view.selected !== null) {
      for (const a of legalFrom(view.selected)) {
        const [x, y] = centre(a.to);
        node("circle", {class: "target-ring", cx: x, cy: y, r: 26}, layer);
        node("circle", {class: "target-dot", cx: x, cy: y, r: 8}, layer);
      }
    }
    if (view.hint) {
      const squares = [view.hint[0].from, ...view.hint.map((a) => a.to)];
      for (const s of squares) {
        const [x, y] = centre(s);
        node("circle", {class: "hint-ring", cx: x, cy: y, r: 42}, layer);
      }
    }
  }

  function labelSquares() {
    const g = view.game;
    const targets = new Set(view.selected === null ? [] : legalFrom(view.selected).map((a) => a.to));
    view.squareNodes.forEach((element, square) => {
      const mark = g.squares[square];
      let label = view.geometry.squares[square].name + ", " +
                  (mark === "F" ? "fox" : mark === "G" ? "goose" : "empty");
      if (square === view.selected) label += ", chosen";
      if (targets.has(square)) label += ", a target: press Enter to move here";
      element.setAttribute("aria-label", label);
      element.classList.toggle("selected", square === view.selected);
    });
  }

  function drawBanner() {
    const g = view.game;
    ui.banner.hidden = !g.outcome.over;
    ui.banner.className = "banner";
    if (!g.outcome.over) return;
    const winner = g.outcome.winner;
    let verdict = "A draw.";
    if (winner !== "draw") {
      const won = winner === g.human;
      verdict = won ? "You win." : "You lose.";
      ui.banner.classList.add(won ? "won" : "lost");
    } else {
      ui.banner.classList.add("draw");
    }
    ui.banner.replaceChildren(document.createTextNode("Game over. " + verdict));
    const detail = document.createElement("span");
    detail.className = "detail";
    detail.textContent = g.outcome.text;
    ui.banner.appendChild(detail);
  }

  function drawStatus() {
    const g = view.game;
    if (g.outcome.over) {
      ui.status.textContent = "Choose New game to play again.";
    } else if (view.busy && g.to_move !== g.human) {
      ui.status.textContent = `The engine (${sideName(g.engine)}) is thinking…`;
    } else if (g.to_move === g.human && view.hint) {
      ui.status.textContent = view.hintText;
    } else if (g.to_move === g.human) {
      const reply = g.engine_reply;
      const before = reply && !g.in_capture ? `The engine played ${reply.played}. ` : "";
      ui.status.textContent = g.in_capture
          ? "The fox may capture again: pick a target, or stop here."
          : `${before}Your move: you play ${sideName(g.human)}. Pick a piece, then a target.`;
    } else {
      ui.status.textContent = `The engine (${sideName(g.engine)}) is to move.`;
    }
  }

  function drawMoves() {
    const g = view.game;
    ui.moveList.replaceChildren();
    for (const line of g.move_list) {
      const li = document.createElement("li");
      li.textContent = line;
      ui.moveList.appendChild(li);
    }
    if (g.in_capture && g.last) {
      const li = document.createElement("li");
      li.textContent = `(${g.last.notation} so far)`;
      ui.moveList.appendChild(li);
    }
    ui.moveList.scrollTop = ui.moveList.scrollHeight;
    ui.positionNow.textContent = g.position;
  }

  function drawReply() {
    const reply = view.game.engine_reply;
    ui.ranking.replaceChildren();
    if (!reply) {
      ui.reply.textContent = "No move yet.";
      ui.meaning.textContent = "";
      return;
    }
    ui.reply.textContent =
        `The engine (${sideName(reply.side)}) played ${reply.played}, score ${reply.score}.`;
    ui.meaning.textContent = `Score ${reply.score}: ${reply.score_meaning}. ` +
        `Level ${reply.level}, ${reply.evaluations} positions evaluated.`;
    fillRanking(reply);
  }

  function fillRanking(answer) {
    ui.ranking.replaceChildren();
    answer.ranked.forEach((m, i) => {
      const tr = document.createElement("tr");
      for (const text of [String(i + 1), m.notation, String(m.score)]) {
        const td = document.createElement("td");
        td.textContent = text;
        tr.appendChild(td);
      }
      ui.ranking.appendChild(tr);
    });
  }

  function drawButtons() {
    const g = view.game;
    if (!g) return;
    const mine = g.turns.some((t) => t.side === g.human) || g.in_capture;
    ui.undo.disabled = view.busy || !mine;
    ui.hint.disabled = view.busy || !humanToMove();
    ui.stop.hidden = !(humanToMove() && g.in_capture);
    ui.newGame.disabled = false;
  }

  function render() {
    if (!view.game) return;
    const g = view.game;
    if (humanToMove() && g.in_capture) view.selected = g.legal.length ? g.legal[0].from : null;
    drawPieces();
    drawLastTurn();
    drawTargets();
    labelSquares();
    drawBanner();
    drawStatus();
    drawMoves();
    drawReply();
    drawButtons();
  }

  // ---- animation

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function animate(actions) {
    if (reducedMotion) return;
    for (const a of actions) {
      const piece = view.pieceNodes.get(a.from);
      if (!piece) return;
      place(piece, a.to);
      view.pieceNodes.delete(a.from);
      view.pieceNodes.set(a.to, piece);
      if (a.over !== null && view.pieceNodes.has(a.over)) {
        view.pieceNodes.get(a.over).classList.add("gone");
        view.pieceNodes.delete(a.over);
      }
      await pause(STEP_MS);
    }
  }

  // ---- playing

  function showError(error) {
    ui.error.hidden = !error;
    ui.error.textContent = error ? String(error.message || error) : "";
  }

  function setBusy(busy) {
    view.busy = busy;
    ui.board.setAttribute("aria-busy", String(busy));
  }

  async function busyWith(work) {
    setBusy(true);
    drawButtons();
    showError(null);
    try {
      await work();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
      render();
    }
  }

  async function engineTurn() {
    setBusy(true);
    drawStatus();
    drawButtons();
    const state = await api("game/engine", {game: view.game.game});
    await animate(state.last ? state.last.actions : []);
    view.game = state;
  }

  async function playAction(action) {
    await busyWith(async () => {
      const state = await api("game/move", {game: view.game.game, move: action.notation});
      view.selected = null;
      view.hint = null;
      await animate([action]);
      view.game = state;
      render();
      if (!state.outcome.over && state.to_move !== state.human) await engineTurn();
    });
  }

  function activate(square) {
    if (view.busy || !humanToMove()) return;
    const g = view.game;
    if (view.selected !== null) {
      const move = legalFrom(view.selected).find((a) => a.to === square);
      if (move) {
        playAction(move);
        return;
      }
    }
    if (g.in_capture) return;  // the fox stays chosen until it stops
    view.selected = legalFrom(square).length && view.selected !== square ? square : null;
    render();
  }

  async function startGame(event) {
    if (event) event.preventDefault();
    const previous = view.game;
    await busyWith(async () => {
      const request = {human: ui.human.value, level: Number(ui.level.value)};
      const position = ui.position.value.trim();
      if (position) request.position = position;
      const below = Number(ui.foxWinsBelow.value);
      if (below) request.fox_wins_below = below;
      const state = await api("game/new", request);
      if (previous) api("game/close", {game: previous.game}).catch(() => {});
      view.game = state;
      view.selected = null;
      view.hint = null;
      render();
      if (state.to_move !== state.human && !state.outcome.over) await engineTurn();
    });
  }

  ui.setup.addEventListener("submit", startGame);

  ui.stop.addEventListener("click", () => busyWith(async () => {
    view.game = await api("game/stop", {game: view.game.game});
    view.selected = null;
    render();
    if (!view.game.outcome.over) await engineTurn();
  }));

  ui.undo.addEventListener("click", () => busyWith(async () => {
    view.game = await api("game/undo", {game: view.game.game});
    view.selected = null;
    view.hint = null;
  }));

  ui.hint.addEventListener("click", () => busyWith(async () => {
    const answer = await api("game/hint", {game: view.game.game});
    const h = answer.answer;
    view.hint = hintActions(answer.hint);
    view.hintText = `Hint: ${answer.hint}. Score ${h.score}: ${h.score_meaning}.` +
        tablesText(answer.perfect, answer.perfect_note);
  }));

  // What the server's perfect-play tables say about the person's position, if it has any.
  function tablesText(perfect, note) {
    if (!perfect) return note ? ` Not in the tables: ${note}.` : "";
    const moves = perfect.moves > 0 ? ` in ${perfect.moves} move${perfect.moves === 1 ? "" : "s"}` : "";
    const value = {win: `you win${moves}`, loss: `you lose${moves}`, draw: "a draw"}[perfect.value];
    const move = perfect.move ? `; their move ${perfect.move.notation}` : "";
    return ` The tables: ${value} with best play${move}.`;
  }

  // The squares of a turn written "d2xd4xf4" or "c5-c4", as actions for the hint marks.
  function hintActions(notation) {
    const names = notation.split(/[-x]/);
    const index = (name) => view.geometry.squares.findIndex((s) => s.name === name);
    const actions = [];
    for (let i = 1; i < names.length; ++i) actions.push({from: index(names[i - 1]), to: index(names[i])});
    return actions;
  }

  ui.copy.addEventListener("click", async () => {
    const text = view.game ? view.game.move_list.join("\n") : "";
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      const area = document.createElement("textarea");
      area.value = text;
      document.body.appendChild(area);
      area.select();
      document.execCommand("copy");
      area.remove();
    }
    ui.copied.textContent = text ? "The moves are copied." : "No moves yet.";
  });

  ui.download.addEventListener("click", () => busyWith(async () => {
    const answer = await api("game/record", {game: view.game.game});
    const url = URL.createObjectURL(new Blob([answer.record], {type: "text/plain"}));
    const link = document.createElement("a");
    link.href = url;
    link.download = "talvorn-game.txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }));

  async function load() {
    try {
      view.geometry = await api("board", {});
      drawBoard();
      await startGame();
    } catch (e) {
      ui.status.textContent = "The server cannot be reached.";
      showError(e);
    }
  }

  load();
})();
