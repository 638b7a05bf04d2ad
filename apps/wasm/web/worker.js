"use strict";
// The page's engine when no server answers: the request library built for the browser, one
// request at a time, so that a search never holds up the page.
importScripts("talvorn.js");

const answerLine = createTalvorn().then((module) =>
  module.cwrap("talvorn_answer", "string", ["string"]));

// A request as the line protocol takes it; the answer as the server would send it, an error as
// its one line.
self.onmessage = async (event) => {
  const {id, name, body} = event.data;
  try {
    const answer = JSON.parse((await answerLine)(JSON.stringify({...body, request: name})));
    delete answer.id;
    self.postMessage({id, answer});
  } catch (e) {
    self.postMessage({id, failure: "the page's engine failed: " + e.message});
  }
};
