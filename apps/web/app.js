"use strict";
// The page's game: the server keeps the game and its engine; this script draws the board, turns
// clicks, drags and keys into moves, and animates what the server answers. The game also lives in
// the address (start and moves, so that it can be shared) and in localStorage, so that a reload,
// a restarted server or a server that gave the game up to a newer one never loses it.
(() => {
  const SVG = "http://www.w3.org/2000/svg";
  const CELL = 100;  // one grid cell in the board's user units (the board is 7 x 7 cells)
  const STEP_MS = 300;
  const DRAG_START = 12;  // user units a pointer moves before a press becomes a drag
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  const STORE_GAME = "talvorn.game";
  const STORE_THEME = "talvorn.theme";
  const STORE_SOUND = "talvorn.sound";

  const $ = (id) => document.getElementById(id);
  const ui = {
    board: $("board"), status: $("status"), banner: $("banner"), error: $("error"),
    connection: $("connection"),
    stop: $("stop"), setup: $("setup"), human: $("human"), level: $("level"),
    position: $("position"), ruleControls: $("rule-controls"), gameRules: $("game-rules"),
    legendBelow: $("legend-below"), undo: $("undo"),
    hint: $("hint"), reply: $("reply"), pending: $("pending"),
    meaning: $("meaning"), ranking: document.querySelector("#ranking tbody"),
    rankingBox: $("ranking-box"), moveList: $("move-list"), moveOrder: $("move-order"),
    copy: $("copy"), download: $("download"), copied: $("copied"), newGame: $("new-game"),
    positionNow: $("position-now"), flip: $("flip"), theme: $("theme"), sound: $("sound"),
    review: $("review"), reviewGame: $("review-game"), reviewFile: $("review-file"),
    reviewClose: $("review-close"), reviewStatus: $("review-status"), graph: $("value-graph"),
    reviewList: $("review-list"), reviewSummary: $("review-summary"),
    reviewDetail: $("review-detail"), reviewBody: $("review-body"),
  };

  const view = {
    geometry: null,   // squares with their grid cells, and the lines between them
    rules: null,      // the server's rules: each with its values, the presets, the default
    boards: new Map(),  // rules text -> the server's board under them
    boardRules: null,   // the rules whose board is drawn
    ruleSelects: new Map(),  // rule name -> its control
    game: null,       // the server's state of the game
    selected: null,   // the square of the piece the player picked
    hint: null,       // the turn the engine suggested, as its actions
    hintText: "",
    busy: false,
    flipped: false,
    focus: 16,        // the square that holds the keyboard focus
    layers: {},
    squareNodes: [],
    pieceNodes: new Map(),  // square -> the piece drawn there
    drag: null,       // a press on a piece that may become a drag
    review: null,     // the review shown instead of the game: its answer and positions
  };

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // ---- the server

  // A request that could not reach the server is tried again a few times, waiting longer each
  // time: a server being restarted answers again within seconds.
  const RETRY_MS = [300, 600, 1200, 2400, 4800];

  // An answer that refuses the request, with its HTTP status (the worker gives the same status).
  const ServerError = window.talvornTransport.ServerError;

  // The server's requests, or the page's own engine when no server answers (transport.js).
  function postOnce(name, body) {
    return window.talvornTransport.api(name, body);
  }

  // Every request to the server goes through here, with the request's name and body.
  async function api(name, body) {
    for (let attempt = 0;; ++attempt) {
      try {
        const data = await postOnce(name, body);
        showConnection(null);
        return data;
      } catch (e) {
        if (e instanceof ServerError) {
          showConnection(null);
          throw e;
        }
        if (attempt >= RETRY_MS.length) {
          showConnection(null);
          throw new ServerError("The server is not answering. Your game is kept in this page: " +
                                "reload it once the server is back.", 0);
        }
        showConnection("The server is not answering; retrying…");
        await pause(RETRY_MS[attempt]);
      }
    }
  }

  function showConnection(text) {
    ui.connection.hidden = !text;
    ui.connection.textContent = text || "";
  }

  // ---- the game kept in the address and in localStorage

  function savedGameOf(g) {
    return {
      start: g.start, human: g.human, level: g.level, rules: gameRules(g),
      moves: g.turns.map((t) => t.notation),
      partial: g.in_capture && g.last ? g.last.notation : null,
    };
  }

  function addressOf(saved) {
    const p = new URLSearchParams();
    p.set("human", saved.human);
    p.set("level", String(saved.level));
    if (saved.rules !== view.rules.default) p.set("rules", saved.rules);
    p.set("start", saved.start);
    if (saved.moves.length) p.set("moves", saved.moves.join(" "));
    if (saved.partial) p.set("partial", saved.partial);
    return "#" + p.toString();
  }

  function gameFromAddress() {
    if (location.hash.length < 2) return null;
    const p = new URLSearchParams(location.hash.slice(1));
    if (!p.get("start")) return null;
    const moves = (p.get("moves") || "").split(" ").filter(Boolean);
    const saved = {
      start: p.get("start"), moves, partial: p.get("partial") || null,
      rules: p.get("rules") || view.rules.default,
    };
    // An address from before the rules were kept whole: its threshold alone.
    if (p.has("below") && !p.has("rules")) saved.fox_wins_below = Number(p.get("below"));
    if (p.has("human")) saved.human = p.get("human");
    if (p.has("level")) saved.level = Number(p.get("level"));
    return saved;
  }

  function storedGame() {
    try {
      return JSON.parse(localStorage.getItem(STORE_GAME) || "null");
    } catch (e) {
      return null;
    }
  }

  const sameGame = (a, b) => a && b && a.start === b.start && a.human === b.human &&
      a.level === b.level && a.rules === b.rules && a.fox_wins_below === b.fox_wins_below &&
      a.moves.join(" ") === b.moves.join(" ") && (a.partial || null) === (b.partial || null);

  function keepGame() {
    const g = view.game;
    if (!g) return;
    const saved = savedGameOf(g);
    try {
      localStorage.setItem(STORE_GAME, JSON.stringify({...saved, id: g.game}));
    } catch (e) {
      // A page without storage still keeps the game in its address.
    }
    const address = addressOf(saved);
    if (location.hash !== address) history.replaceState(null, "", address);
  }

  // The game again on the server, from its start and moves: the server no longer holds it.
  async function rebuild(saved) {
    const request = {human: saved.human, level: saved.level, position: saved.start,
                     moves: saved.moves};
    if (saved.rules) request.rules = saved.rules;
    else if (saved.fox_wins_below) request.fox_wins_below = saved.fox_wins_below;
    let state = await api("game/new", request);
    if (saved.partial) state = await api("game/move", {game: state.game, move: saved.partial});
    return state;
  }

  // A request on the game; a game the server answers it does not know is rebuilt and asked again.
  async function gameApi(name, body) {
    try {
      return await api(name, {...body, game: view.game.game});
    } catch (e) {
      if (!(e instanceof ServerError) || e.status !== 404) throw e;
      view.game = await rebuild(savedGameOf(view.game));
      return api(name, {...body, game: view.game.game});
    }
  }

  // ---- the rules, as the server lists them

  const gameRules = (g) => (g && g.rules) || view.rules.default;

  // A rules text ("seventeen captures=compulsory") as its preset and each rule's value, by the
  // presets' settings the server gave.
  function rulesValues(text) {
    const [name, ...changes] = text.trim().split(/\s+/);
    const preset = view.rules.presets.find((p) => p.name === name) || view.rules.presets[0];
    const values = {...preset.rules};
    for (const change of changes) {
      const equals = change.indexOf("=");
      if (equals > 0) values[change.slice(0, equals)] = change.slice(equals + 1);
    }
    return {preset: preset.name, values};
  }

  function ruleRow(id, text, values, title) {
    const row = document.createElement("div");
    row.className = "row";
    const label = document.createElement("label");
    label.htmlFor = id;
    label.append(text + " ");
    const mark = document.createElement("span");
    mark.className = "pending-mark";
    mark.textContent = "(next game)";
    label.appendChild(mark);
    const select = document.createElement("select");
    select.id = id;
    if (title) select.title = title;
    for (const value of values) addChoice(select, value);
    row.append(label, select);
    ui.ruleControls.appendChild(row);
    return select;
  }

  function addChoice(select, value) {
    if ([...select.options].some((o) => o.value === value)) return;
    const option = document.createElement("option");
    option.value = option.textContent = value;
    select.appendChild(option);
  }

  // One control for the preset and one for each rule, as the server names them.
  function buildRuleControls() {
    view.presetSelect = ruleRow("rule-preset", "preset", view.rules.presets.map((p) => p.name));
    view.presetSelect.addEventListener("change", () => {
      fillRules(view.presetSelect.value);
      drawPending();
    });
    for (const rule of view.rules.rules) {
      const select = ruleRow("rule-" + rule.name, rule.about, rule.values, rule.takes);
      select.addEventListener("change", drawPending);
      view.ruleSelects.set(rule.name, select);
    }
    fillRules(view.rules.default);
  }

  function fillRules(text) {
    const {preset, values} = rulesValues(text);
    view.presetSelect.value = preset;
    for (const [name, select] of view.ruleSelects) {
      addChoice(select, values[name]);
      select.value = values[name];
    }
  }

  // The rules chosen: the preset, then each rule set otherwise.
  function chosenRules() {
    const preset = view.rules.presets.find((p) => p.name === view.presetSelect.value);
    const changes = [...view.ruleSelects].filter(([name, select]) => select.value !== preset.rules[name])
        .map(([name, select]) => `${name}=${select.value}`);
    return [preset.name, ...changes].join(" ");
  }

  // The board of the rules (its lines), asked of the server once for each rules text.
  async function useBoard(text) {
    if (!view.boards.has(text)) view.boards.set(text, await api("board", {rules: text}));
    showBoard(text);
  }

  function showBoard(text) {
    if (view.boardRules === text || !view.boards.has(text)) return;
    view.geometry = view.boards.get(text);
    view.boardRules = text;
    drawBoard();
  }

  // ---- geometry

  function cell(column, row) {
    const c = view.flipped ? 8 - column : column, r = view.flipped ? 8 - row : row;
    return [(c - 0.5) * CELL, (r - 0.5) * CELL];
  }

  function centre(square) {
    const s = view.geometry.squares[square];
    return cell(s.column, s.row);
  }

  function squareAt(column, row) {
    return view.geometry.squares.findIndex((s) => s.column === column && s.row === row);
  }

  function squareNamed(name) {
    return view.geometry.squares.findIndex((s) => s.name === name);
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
    drawCoordinates(labels, m);
    view.layers.turn = node("g", {class: "turn-badge", "aria-hidden": "true"}, svg);
    view.layers.marks = node("g", {"aria-hidden": "true"}, svg);
    view.layers.pieces = node("g", {"aria-hidden": "true"}, svg);
    view.layers.targets = node("g", {"aria-hidden": "true"}, svg);
    drawSquares(svg);
  }

  // Column letters above each column's first square and row numbers left of each row's, just
  // outside the cross: names at the points themselves would crowd the pieces and the lines.
  function drawCoordinates(labels, m) {
    const outside = (first) => (first === 1 ? m : 2 * CELL - m) - 15;
    for (let k = 1; k <= 7; ++k) {
      const column = view.geometry.squares.filter((s) => s.column === k);
      const row = view.geometry.squares.filter((s) => s.row === k);
      const edge = (values) => view.flipped ? 8 - Math.max(...values) : Math.min(...values);
      const top = edge(column.map((s) => s.row));
      const left = edge(row.map((s) => s.column));
      const [x] = cell(k, 1), [, y] = cell(1, k);
      node("text", {class: "coord", x, y: outside(top)}, labels).textContent = column[0].name[0];
      node("text", {class: "coord", x: outside(left), y}, labels).textContent = row[0].name.slice(1);
    }
  }

  // The squares as a grid of seven rows, top row first as the board is drawn, for screen readers.
  function drawSquares(svg) {
    const rows = [1, 2, 3, 4, 5, 6, 7];
    if (view.flipped) rows.reverse();
    view.squareNodes = [];
    rows.forEach((r, index) => {
      const row = node("g", {role: "row", "aria-rowindex": index + 1}, svg);
      const squares = view.geometry.squares.map((s, i) => [s, i]).filter(([s]) => s.row === r);
      if (view.flipped) squares.reverse();
      for (const [s, i] of squares) {
        const [x, y] = centre(i);
        const g = node("g", {class: "square", role: "gridcell", tabindex: i === view.focus ? 0 : -1,
                             "data-square": s.name,
                             "aria-colindex": view.flipped ? 8 - s.column : s.column}, row);
        node("circle", {class: "hit", cx: x, cy: y, r: 48}, g);
        node("circle", {class: "select-ring", cx: x, cy: y, r: 45}, g);
        node("circle", {class: "focus-ring", cx: x, cy: y, r: 49}, g);
        g.addEventListener("click", () => {
          if (view.drag && view.drag.moved) return;
          moveFocus(i);
          activate(i);
        });
        view.squareNodes[i] = g;
      }
    });
  }

  // ---- keyboard

  const ARROWS = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};

  function moveFocus(square) {
    view.squareNodes[view.focus].setAttribute("tabindex", "-1");
    view.focus = square;
    view.squareNodes[square].setAttribute("tabindex", "0");
  }

  function onBoardKey(event) {
    const arrow = ARROWS[event.key];
    if (arrow) {
      event.preventDefault();
      const direction = view.flipped ? [-arrow[0], -arrow[1]] : arrow;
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

  // ---- dragging a piece (mouse, pen or touch)

  function boardPoint(event) {
    const point = new DOMPoint(event.clientX, event.clientY);
    return point.matrixTransform(ui.board.getScreenCTM().inverse());
  }

  function squareNear(point) {
    let best = -1, distance = CELL / 2;
    view.geometry.squares.forEach((s, i) => {
      const [x, y] = centre(i);
      const d = Math.hypot(point.x - x, point.y - y);
      if (d < distance) [best, distance] = [i, d];
    });
    return best;
  }

  function onPointerDown(event) {
    if (view.review || view.busy || !humanToMove() || event.button > 0) return;
    const point = boardPoint(event);
    const from = squareNear(point);
    if (from < 0 || !legalFrom(from).length || !view.pieceNodes.has(from)) return;
    view.drag = {from, start: point, moved: false, pointer: event.pointerId};
  }

  function onPointerMove(event) {
    const drag = view.drag;
    if (!drag || drag.pointer !== event.pointerId) return;
    const point = boardPoint(event);
    if (!drag.moved) {
      if (Math.hypot(point.x - drag.start.x, point.y - drag.start.y) < DRAG_START) return;
      drag.moved = true;
      ui.board.setPointerCapture(event.pointerId);
      view.selected = drag.from;
      render();
      view.pieceNodes.get(drag.from).classList.add("dragged");
    }
    view.pieceNodes.get(drag.from).style.transform = `translate(${point.x}px, ${point.y}px)`;
  }

  function onPointerUp(event) {
    const drag = view.drag;
    if (!drag || drag.pointer !== event.pointerId) return;
    // The click that follows the release is the drag's, not a press of its own.
    setTimeout(() => { view.drag = null; }, 0);
    if (!drag.moved) return;
    const to = squareNear(boardPoint(event));
    const move = legalFrom(drag.from).find((a) => a.to === to);
    const piece = view.pieceNodes.get(drag.from);
    piece.classList.remove("dragged");
    if (move) {
      view.pieceNodes.delete(drag.from);
      view.pieceNodes.set(to, piece);
      place(piece, to);
      playAction(move, false);
    } else {
      place(piece, drag.from);
    }
  }

  function onPointerCancel() {
    if (!view.drag) return;
    const piece = view.pieceNodes.get(view.drag.from);
    if (piece) {
      piece.classList.remove("dragged");
      place(piece, view.drag.from);
    }
    view.drag = null;
  }

  // ---- drawing the game

  function sideName(side) {
    return side === "fox" ? "the fox" : "the geese";
  }

  function humanToMove() {
    const g = view.game;
    return g && !g.outcome.over && g.to_move === g.human;
  }

  function drawPieces(squares) {
    const layer = view.layers.pieces;
    layer.replaceChildren();
    view.pieceNodes.clear();
    [...squares].forEach((mark, square) => {
      if (mark === ".") return;
      const g = node("g", {class: "piece"}, layer);
      if (mark === "F") {
        node("circle", {class: "fox-body", r: 38}, g);
        node("text", {class: "fox-mark", y: 14}, g).textContent = "F";
      } else {
        node("circle", {class: "goose-body", r: 32}, g);
      }
      place(g, square);
      view.pieceNodes.set(square, g);
    });
  }

  function drawPath(layer, actions, kind) {
    if (!actions || actions.length === 0) return;
    const first = actions[0];
    // A placement starts off the board: only where the fox was put is marked.
    const placed = first.from < 0;
    const [fx, fy] = centre(placed ? first.to : first.from);
    node("rect", {class: `${kind}-from`, x: fx - 30, y: fy - 30, width: 60, height: 60}, layer);
    const points = [...(placed ? [] : [centre(first.from)]), ...actions.map((a) => centre(a.to))];
    node("polyline", {class: `${kind}-path`, points: points.map((p) => p.join(",")).join(" ")}, layer);
    for (const a of actions) {
      if (a.over === null || a.over === undefined) continue;
      const [x, y] = centre(a.over);
      node("path", {class: "taken", d: `M${x - 18},${y - 18}L${x + 18},${y + 18}M${x + 18},${y - 18}L${x - 18},${y + 18}`}, layer);
    }
  }

  function legalFrom(square) {
    return view.game.legal.filter((a) => a.from === square);
  }

  // The fox's first turn when it chooses its start: each empty square it may be put on.
  const PLACING = -1;
  const placing = () => humanToMove() && legalFrom(PLACING).length > 0;

  // A step's target is a ring; a capture's is a ring with a cross over the goose it takes, so
  // the two differ in shape and not only in colour.
  function drawTargets() {
    const layer = view.layers.targets;
    layer.replaceChildren();
    if (view.selected !== null) {
      for (const a of legalFrom(view.selected)) {
        const [x, y] = centre(a.to);
        if (a.over === null) {
          node("circle", {class: "target-ring", cx: x, cy: y, r: 26}, layer);
          node("circle", {class: "target-dot", cx: x, cy: y, r: 8}, layer);
        } else {
          node("rect", {class: "capture-target", x: x - 27, y: y - 27, width: 54, height: 54,
                        transform: `rotate(45 ${x} ${y})`}, layer);
          const [ox, oy] = centre(a.over);
          node("path", {class: "capture-over", d: `M${ox - 14},${oy - 14}L${ox + 14},${oy + 14}M${ox + 14},${oy - 14}L${ox - 14},${oy + 14}`}, layer);
        }
      }
    }
    if (view.hint) {
      const squares = [view.hint[0].from, ...view.hint.map((a) => a.to)].filter((s) => s >= 0);
      for (const s of squares) {
        const [x, y] = centre(s);
        node("circle", {class: "hint-ring", cx: x, cy: y, r: 42}, layer);
      }
    }
  }

  // Whose turn it is, in the empty corner of the cross, where the eye already is.
  function drawTurnBadge(side, text) {
    const layer = view.layers.turn;
    layer.replaceChildren();
    if (!side) return;
    node("rect", {class: "badge", x: 4, y: 4, width: 150, height: 100, rx: 12}, layer);
    if (side === "fox") {
      node("circle", {class: "fox-body", cx: 38, cy: 42, r: 22}, layer);
      node("text", {class: "fox-mark", x: 38, y: 50}, layer).textContent = "F";
    } else {
      node("circle", {class: "goose-body", cx: 38, cy: 42, r: 18}, layer);
    }
    node("text", {class: "badge-side", x: 66, y: 51}, layer).textContent = side;
    node("text", {class: "badge-text", x: 16, y: 88}, layer).textContent = text;
  }

  function turnText() {
    const g = view.game;
    if (g.outcome.over) return ["", ""];
    return [g.to_move, g.to_move === g.human ? "to move: you" : "to move: engine"];
  }

  function labelSquares(squares) {
    const targets = new Map(view.selected === null || view.review ? []
        : legalFrom(view.selected).map((a) => [a.to, a]));
    view.squareNodes.forEach((element, square) => {
      const mark = squares[square];
      let label = view.geometry.squares[square].name + ", " +
                  (mark === "F" ? "fox" : mark === "G" ? "goose" : "empty");
      if (square === view.selected && !view.review) label += ", chosen";
      if (targets.has(square)) {
        label += targets.get(square).over === null ? ", a target: press Enter to move here"
            : ", a target, capturing: press Enter to jump here";
      }
      element.setAttribute("aria-label", label);
      element.classList.toggle("selected", square === view.selected && !view.review);
    });
  }

  function drawBanner() {
    const g = view.game;
    ui.banner.hidden = !g.outcome.over || Boolean(view.review);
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
          : placing() ? `${before}Your move: place the fox on an empty square.`
          : `${before}Your move: you play ${sideName(g.human)}. Pick a piece, then a target, or drag it.`;
    } else {
      ui.status.textContent = `The engine (${sideName(g.engine)}) is to move.`;
    }
  }

  function drawRules(text, foxWinsBelow) {
    ui.gameRules.textContent = text;
    ui.legendBelow.textContent = String(foxWinsBelow);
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
    // A game need not start with the geese: each line is numbered as in a record, first the side
    // that moved first.
    const first = g.turns.length ? g.turns[0].side : g.to_move;
    ui.moveOrder.textContent = first === "fox" ? "Each line: the fox's move, then the geese's."
        : "Each line: the geese's move, then the fox's.";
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

  // A ranked capture is its first jump as the engine scores it; the turn played shows the chain
  // that jump began.
  function rankedText(m, reply) {
    const played = reply.played || "";
    if (m.captured !== null && m.captured !== undefined && played.startsWith(m.notation) &&
        played.length > m.notation.length) {
      return `${m.notation} (played on: ${played})`;
    }
    return m.notation;
  }

  function fillRanking(answer) {
    ui.ranking.replaceChildren();
    (answer.ranked || []).forEach((m, i) => {
      const tr = document.createElement("tr");
      for (const text of [String(i + 1), rankedText(m, answer), String(m.score)]) {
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
    ui.reviewGame.disabled = view.busy || g.turns.length === 0;
  }

  // A side or level chosen for the next game is marked until New game starts it.
  function drawPending() {
    const g = view.game;
    const human = g && ui.human.value !== g.human;
    const level = g && Number(ui.level.value) !== g.level;
    ui.human.closest(".row").classList.toggle("pending", Boolean(human));
    ui.level.closest(".row").classList.toggle("pending", Boolean(level));
    let rules = false;
    if (g && view.presetSelect) {
      const now = rulesValues(gameRules(g)), next = rulesValues(chosenRules());
      view.presetSelect.closest(".row").classList.toggle("pending", now.preset !== next.preset);
      for (const [name, select] of view.ruleSelects) {
        const changed = now.values[name] !== next.values[name];
        select.closest(".row").classList.toggle("pending", changed);
        rules = rules || changed;
      }
    }
    ui.pending.hidden = !(human || level || rules);
  }

  function render() {
    if (!view.game) return;
    if (view.review) {
      drawReview();
      return;
    }
    const g = view.game;
    if (humanToMove() && g.in_capture) view.selected = g.legal.length ? g.legal[0].from : null;
    if (placing()) view.selected = PLACING;
    showBoard(gameRules(g));
    drawRules(gameRules(g), g.fox_wins_below);
    drawPieces(g.squares);
    view.layers.marks.replaceChildren();
    drawPath(view.layers.marks, g.last ? g.last.actions : null, "last");
    drawTargets();
    drawTurnBadge(...turnText());
    labelSquares(g.squares);
    drawBanner();
    drawStatus();
    drawMoves();
    drawReply();
    drawButtons();
    drawPending();
    keepGame();
  }

  // ---- sound and animation

  let audio = null;

  function soundOn() {
    return ui.sound.checked && !reducedMotion;
  }

  // A short tone for a step, a lower one for a capture.
  function playSound(capture) {
    if (!soundOn()) return;
    audio = audio || new AudioContext();
    const tone = audio.createOscillator(), gain = audio.createGain();
    tone.frequency.value = capture ? 220 : 520;
    gain.gain.setValueAtTime(0.15, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.15);
    tone.connect(gain).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.16);
  }

  async function animate(actions) {
    for (const a of actions) {
      playSound(a.over !== null);
      if (reducedMotion) continue;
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

  // The control the person used keeps the keyboard focus once the work is done, even though it
  // was disabled meanwhile.
  async function busyWith(work) {
    const used = document.activeElement;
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
      if (used instanceof HTMLButtonElement && document.activeElement !== used) {
        (used.disabled ? ui.hint.disabled ? ui.newGame : ui.hint : used).focus();
      }
    }
  }

  async function engineTurn() {
    setBusy(true);
    drawStatus();
    drawButtons();
    const state = await gameApi("game/engine", {});
    await animate(state.last ? state.last.actions : []);
    view.game = state;
  }

  async function playAction(action, animated = true) {
    await busyWith(async () => {
      const state = await gameApi("game/move", {move: action.notation});
      view.selected = null;
      view.hint = null;
      if (animated) await animate([action]);
      else playSound(action.over !== null);
      view.game = state;
      render();
      if (!state.outcome.over && state.to_move !== state.human) await engineTurn();
    });
  }

  function activate(square) {
    if (view.review || view.busy || !humanToMove()) return;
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

  function fillSetup(g) {
    ui.human.value = g.human;
    ui.level.value = String(g.level);
    fillRules(gameRules(g));
  }

  async function begin(state) {
    const previous = view.game;
    if (previous && previous.game !== state.game) api("game/close", {game: previous.game}).catch(() => {});
    view.game = state;
    view.selected = null;
    view.hint = null;
    await useBoard(gameRules(state));
    render();
    if (state.to_move !== state.human && !state.outcome.over) await engineTurn();
  }

  async function startGame(event) {
    if (event) event.preventDefault();
    closeReview();
    await busyWith(async () => {
      const request = {human: ui.human.value, level: Number(ui.level.value)};
      const position = ui.position.value.trim();
      if (position) request.position = position;
      request.rules = chosenRules();
      await begin(await api("game/new", request));
    });
  }

  // The game this page had: the one in its address, else the one it last kept. A game the server
  // still holds goes on as it is; any other is rebuilt from its moves.
  async function resumeGame() {
    const wanted = gameFromAddress() || storedGame();
    if (!wanted) return false;
    const stored = storedGame();
    await busyWith(async () => {
      let state = null;
      if (stored && stored.id && sameGame(stored, {...stored, ...wanted})) {
        state = await api("game/state", {game: stored.id}).catch((e) => {
          if (e instanceof ServerError && e.status === 404) return null;
          throw e;
        });
      }
      if (!state) state = await rebuild(wanted);
      fillSetup(state);
      await begin(state);
    });
    return Boolean(view.game);
  }

  ui.setup.addEventListener("submit", startGame);
  ui.human.addEventListener("change", drawPending);
  ui.level.addEventListener("change", drawPending);

  ui.stop.addEventListener("click", () => busyWith(async () => {
    view.game = await gameApi("game/stop", {});
    view.selected = null;
    render();
    if (!view.game.outcome.over) await engineTurn();
  }));

  ui.undo.addEventListener("click", () => busyWith(async () => {
    view.game = await gameApi("game/undo", {});
    view.selected = null;
    view.hint = null;
  }));

  ui.hint.addEventListener("click", () => busyWith(async () => {
    const answer = await gameApi("game/hint", {});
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

  // The squares of a turn written "d2xd4xf4" or "c5-c4", as actions for the marks on the board.
  function turnActions(notation) {
    const names = notation.split(/[-x]/);
    const capture = notation.includes("x");
    if (names.length === 1) return [{from: PLACING, to: squareNamed(names[0]), over: null}];
    const actions = [];
    for (let i = 1; i < names.length; ++i) {
      const from = squareNamed(names[i - 1]), to = squareNamed(names[i]);
      const a = view.geometry.squares[from], b = view.geometry.squares[to];
      const over = capture ? squareAt((a.column + b.column) / 2, (a.row + b.row) / 2) : null;
      actions.push({from, to, over});
    }
    return actions;
  }
  const hintActions = (notation) => turnActions(notation).map(({from, to}) => ({from, to}));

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
    const answer = await gameApi("game/record", {});
    const url = URL.createObjectURL(new Blob([answer.record], {type: "text/plain"}));
    const link = document.createElement("a");
    link.href = url;
    link.download = "talvorn-game.txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }));

  // ---- the look: flip, theme, sound

  ui.flip.addEventListener("click", () => {
    view.flipped = !view.flipped;
    ui.flip.setAttribute("aria-pressed", String(view.flipped));
    drawBoard();
    render();
  });

  // "system" follows the browser's scheme, now and whenever it changes.
  const systemDark = window.matchMedia("(prefers-color-scheme: dark)");
  function applyTheme(theme) {
    const dark = theme === "dark" || (theme !== "light" && systemDark.matches);
    document.documentElement.dataset.theme = dark ? "dark" : "light";
  }

  function remember(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch (e) {
      // Without storage the choice holds for this page only.
    }
  }

  function recall(key) {
    try {
      return localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  }

  ui.theme.value = recall(STORE_THEME) || "system";
  applyTheme(ui.theme.value);
  systemDark.addEventListener("change", () => applyTheme(ui.theme.value));
  ui.theme.addEventListener("change", () => {
    applyTheme(ui.theme.value);
    remember(STORE_THEME, ui.theme.value);
  });

  ui.sound.checked = recall(STORE_SOUND) === "on";
  ui.sound.disabled = reducedMotion;
  ui.sound.addEventListener("change", () => remember(STORE_SOUND, ui.sound.checked ? "on" : "off"));

  // ---- review

  // What each of the server's marks is called in the move list; the colour follows the mark.
  const MARK_WORDS = {
    best: "best", keeps_win: "keeps the win", keeps_loss: "keeps the loss", win_to_draw: "win to draw",
    win_to_loss: "win to loss", draw_to_loss: "draw to loss", forced: "forced",
    outside_tables: "outside the tables",
  };

  // A value of the tables as a height for the graph, from the geese's view: a win high, a loss
  // low, nearer the edge the fewer moves it takes.
  function graphHeight(value, side) {
    if (!value || !value.value) return null;
    const sign = {win: 1, draw: 0, loss: -1}[value.value];
    if (sign === undefined) return null;
    const near = sign === 0 ? 0 : sign * (0.6 + 0.4 / (1 + (value.moves || 0) / 10));
    return side === "geese" ? near : -near;
  }

  const other = (side) => (side === "fox" ? "geese" : "fox");

  // The squares of the position before each move and after the last, as the server plays them.
  async function reviewBoards(start, moves, rules) {
    let {position, squares} = await api("moves", {position: start, rules});
    const boards = [squares];
    for (const m of moves) {
      ({position, squares} = await api("play", {position, move: m.move, rules}));
      boards.push(squares);
    }
    return boards;
  }

  async function openReview(request, start) {
    view.review = {answer: null, at: 0, squares: []};
    ui.review.hidden = false;
    ui.reviewBody.hidden = true;
    ui.reviewStatus.textContent = "Reviewing…";
    ui.reviewList.replaceChildren();
    ui.reviewSummary.replaceChildren();
    ui.graph.replaceChildren();
    ui.reviewDetail.textContent = "";
    try {
      const answer = await api("review", request);
      const begin = answer.start || answer.position || start || view.geometry.start;
      const rules = answer.rules || view.rules.default;
      view.review = {answer, at: 0, squares: await reviewBoards(begin, answer.moves, rules)};
      await useBoard(rules);
      drawRules(rules, answer.fox_wins_below);
      ui.reviewStatus.textContent = answer.outside_tables
          ? `${answer.outside_tables} of the moves are outside the tables.` : "";
      ui.reviewBody.hidden = false;
      drawReviewList();
      drawSummary(answer.summary);
      drawGraph();
      render();
      ui.reviewList.querySelector("button")?.focus();
    } catch (e) {
      // What review needs (tables, a record it can read) is the server's to say.
      ui.reviewStatus.textContent = e.message;
      view.review = null;
      render();
    }
  }

  function closeReview() {
    if (!view.review) return;
    view.review = null;
    showBoard(gameRules(view.game));
    ui.review.hidden = true;
    render();
  }

  function drawReviewList() {
    const {answer} = view.review;
    ui.reviewList.replaceChildren();
    answer.moves.forEach((m, i) => {
      const li = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.className = `review-move mark-${m.mark}`;
      button.dataset.index = String(i);
      const words = MARK_WORDS[m.mark] || m.mark;
      button.textContent = `${m.number}. ${m.side}: ${m.move} (${words})`;
      button.addEventListener("click", () => showReviewMove(i));
      button.addEventListener("keydown", onReviewKey);
      li.appendChild(button);
      ui.reviewList.appendChild(li);
    });
  }

  function onReviewKey(event) {
    const step = {ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1}[event.key];
    if (!step) return;
    event.preventDefault();
    const count = view.review.answer.moves.length;
    showReviewMove(Math.max(0, Math.min(count - 1, view.review.at + step)));
  }

  function showReviewMove(i) {
    view.review.at = i;
    drawReview();
    const button = ui.reviewList.querySelector(`[data-index="${i}"]`);
    button.focus();
    button.scrollIntoView({block: "nearest"});
  }

  function drawSummary(summary) {
    ui.reviewSummary.replaceChildren();
    for (const side of ["geese", "fox"]) {
      const counts = summary && summary[side];
      if (!counts) continue;
      const p = document.createElement("p");
      const words = (k) => MARK_WORDS[k] || k.replace(/_/g, " ");
      const said = (v) => (v !== null && typeof v === "object"
          ? Object.entries(v).map(([k, w]) => `${words(k)} ${said(w)}`).join(", ") : String(v));
      const parts = Object.entries(counts).map(([k, v]) => `${words(k)} ${said(v)}`);
      p.textContent = `${side === "fox" ? "The fox" : "The geese"}: ${parts.join(", ")}.`;
      ui.reviewSummary.appendChild(p);
    }
  }

  function drawGraph() {
    const {answer} = view.review;
    const svg = ui.graph;
    svg.replaceChildren();
    const n = answer.moves.length;
    const width = 600, height = 120, mid = height / 2;
    const pad = 10;
    const x = (i) => pad + (n === 0 ? 0 : (i / n) * (width - 2 * pad));
    const y = (h) => mid - h * (mid - 8);
    node("line", {class: "graph-axis", x1: 0, y1: mid, x2: width, y2: mid}, svg);
    node("text", {class: "graph-label", x: 4, y: 14}, svg).textContent = "geese win";
    node("text", {class: "graph-label", x: 4, y: height - 4}, svg).textContent = "fox wins";
    const heights = [graphHeight(answer.moves[0]?.before, answer.moves[0]?.side)];
    for (const m of answer.moves) heights.push(graphHeight(m.after, other(m.side)));
    let d = "";
    heights.forEach((h, i) => {
      if (h === null) return;
      d += `${d && heights[i - 1] !== null ? "L" : "M"}${x(i)},${y(h)}`;
    });
    node("path", {class: "graph-line", d}, svg);
    answer.moves.forEach((m, i) => {
      const h = heights[i + 1];
      if (h === null) return;
      const dot = node("circle", {class: `graph-dot mark-${m.mark}`, cx: x(i + 1), cy: y(h), r: 5}, svg);
      dot.addEventListener("click", () => showReviewMove(i));
    });
    view.layers.graphAt = node("line", {class: "graph-at", x1: 0, y1: 0, x2: 0, y2: height}, svg);
    view.layers.graphX = x;
  }

  // Another move the tables rank above the one played: a move of equal value is as good.
  const betterMove = (m) => Boolean(m.best && m.best.move && m.best.move !== m.move && m.mark !== "best");

  // The position before the chosen move, the move played and, where it differs, the best move.
  function drawReview() {
    const {answer, at, squares} = view.review;
    const m = answer.moves[at];
    if (!m) {
      drawPieces(squares[0] || view.game.squares);
      return;
    }
    drawPieces(squares[at]);
    const marks = view.layers.marks;
    marks.replaceChildren();
    view.layers.targets.replaceChildren();
    drawPath(marks, turnActions(m.move), "last");
    if (betterMove(m)) drawPath(marks, turnActions(m.best.move), "best");
    drawTurnBadge(m.side, `move ${m.number}`);
    labelSquares(squares[at]);
    ui.banner.hidden = true;
    for (const b of ui.reviewList.querySelectorAll("button")) {
      b.setAttribute("aria-current", b.dataset.index === String(at) ? "true" : "false");
    }
    const x = view.layers.graphX((at + 1));
    view.layers.graphAt.setAttribute("x1", x);
    view.layers.graphAt.setAttribute("x2", x);
    const value = (v) => (v && v.value ? `${v.value}${v.moves ? ` in ${v.moves}` : ""}` : "not known");
    const best = betterMove(m) ? ` Best: ${m.best.move} (${value(m.best)}).` : "";
    const slower = m.slower_by ? ` ${m.slower_by} moves slower than best.` : "";
    ui.reviewDetail.textContent = `Move ${m.number}, ${m.side}: ${m.move} ` +
        `(${MARK_WORDS[m.mark] || m.mark}). Before: ${value(m.before)} for ${m.side}; ` +
        `after: ${value(m.after)} for ${other(m.side)}.${best}${slower}`;
    ui.status.textContent = `Review: move ${m.number} of the ${m.side === "fox" ? "fox" : "geese"}.`;
  }

  ui.reviewGame.addEventListener("click", () => {
    const g = view.game;
    openReview({position: g.start, moves: g.turns.map((t) => t.notation), rules: gameRules(g)},
               g.start);
  });

  ui.reviewClose.addEventListener("click", closeReview);

  // A record as the command writes it, read no further than a request may carry.
  const RECORD_BYTES = 16384;

  async function reviewRecordFile(file) {
    if (!file) return;
    const text = await file.slice(0, RECORD_BYTES + 1).text();
    openReview({record: text}, null);
  }

  ui.reviewFile.addEventListener("change", () => reviewRecordFile(ui.reviewFile.files[0]));
  document.addEventListener("dragover", (event) => {
    if (event.dataTransfer && [...event.dataTransfer.types].includes("Files")) event.preventDefault();
  });
  document.addEventListener("drop", (event) => {
    if (!event.dataTransfer || !event.dataTransfer.files.length) return;
    event.preventDefault();
    reviewRecordFile(event.dataTransfer.files[0]);
  });

  // ---- start

  async function load() {
    try {
      view.rules = await api("rules", {});
      buildRuleControls();
      await useBoard(view.rules.default);
      ui.board.addEventListener("keydown", onBoardKey);
      ui.board.addEventListener("pointerdown", onPointerDown);
      ui.board.addEventListener("pointermove", onPointerMove);
      ui.board.addEventListener("pointerup", onPointerUp);
      ui.board.addEventListener("pointercancel", onPointerCancel);
      if (!(await resumeGame())) await startGame();
    } catch (e) {
      ui.status.textContent = "The server cannot be reached.";
      showError(e);
    }
  }

  load();
})();
