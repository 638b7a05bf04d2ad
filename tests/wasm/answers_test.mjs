// The WebAssembly module's one entry answers as the line protocol does: each line its answer line,
// the id echoed, errors as answers with their status, a line over the limit refused unread, and
// a game kept from one call to the next.
//
//   node --no-experimental-fetch tests/wasm/answers_test.mjs build/wasm/apps/wasm/talvorn.js
import assert from "node:assert/strict";
import { createRequire } from "node:module";

// Emscripten's glue rethrows an uncaught error with its whole source line; say what failed instead.
process.on("uncaughtException", (e) => {
  console.error(e.message);
  process.exit(1);
});
const require = createRequire(import.meta.url);
const module = await require(process.argv[2])();
const answer = module.cwrap("talvorn_answer", "string", ["string"]);
const ask = (line) => JSON.parse(answer(line));

const refusals = [
  // line, status, what the error says
  ["not json", 400, /./],
  ["[1, 2]", 400, /must be a JSON object/],
  ['{"id": 7}', 400, /expected the name of a request/],
  ['{"id": 7, "request": "nope"}', 404, /no request named 'nope'/],
  ['{"request": "move", "levle": 3}', 400, /^levle: unknown field of the move request/],
  ['{"request": "move", "level": 100}', 400, /level/],
  ['{"request": "perfect"}', 404, /the perfect request needs tables/],
  ['{"request": "game/engine", "game": "0"}', 404, /./],
  [`{"request": "move", "position": "${"G".repeat(17000)}"}`, 400, /the line is longer than 16384 bytes/],
];
for (const [line, status, error] of refusals) {
  const got = ask(line);
  assert.equal(got.status, status, line.slice(0, 60));
  assert.match(got.error, error, line.slice(0, 60));
}

// A numeric id comes back as it was written.
assert.match(answer('{"id": 2.50, "request": "board"}'), /"id":2.50[,}]/);

// The engine answers with the move and count of evaluations of a fresh engine, every time.
const first = ask('{"id": "a", "request": "move", "level": 6}');
const again = ask('{"id": "b", "request": "move", "level": 6}');
assert.equal(first.id, "a");
assert.ok(first.found);
assert.equal(first.move.notation, again.move.notation);
assert.equal(first.evaluations, again.evaluations);

// A game lives from one call to the next, with its engine.
let game = ask('{"request": "game/new", "human": "geese", "level": 1}');
game = ask(JSON.stringify({ request: "game/move", game: game.game, move: game.legal[0].notation }));
assert.equal(game.to_move, "fox");
game = ask(JSON.stringify({ request: "game/engine", game: game.game }));
assert.equal(game.to_move, "geese");
assert.equal(game.move_list.length, 1);
assert.equal(ask(JSON.stringify({ request: "game/close", game: game.game })).status, undefined);
assert.equal(ask(JSON.stringify({ request: "game/state", game: game.game })).status, 404);
console.log("wasm answers test passed");
