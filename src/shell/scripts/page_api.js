// The page's command object, window.__VELMORA__, injected into the top frame of the app's pages
// before any page script runs. It never talks to the native side itself: it hands each request to
// the bridge script, which lives in a private script world the page cannot reach, through DOM
// events whose details are JSON texts (only strings cross between script worlds).
//
//   invoke(name, args)            -> Promise resolving with the command's JSON result, rejecting
//                                    with the command's error text (a string, exactly as sent)
//   listen(event, handler)        -> function that removes the handler; handler gets { event, payload }
//   message(text, { title, kind, buttons }) -> Promise<boolean>: true when the user chose OK / Yes
//   answerQuit(question, unsavedWork) -> Promise: answers the "quit-requested" event numbered
//                                    `question` with the texts of the work quitting would lose
//                                    (a question no handler takes is answered with none), and
//                                    the key presses received by then, from which the next
//                                    question counts
//   keysReceived()                -> the key presses this document has received; the quit
//                                    question says what count the keys the window handed it
//                                    make, so the page saves what is typed once the last of
//                                    them is in its field
//   keysHanded()                  -> Promise resolving with the count keysReceived() reaches once
//                                    the keys the window has handed so far are in, as the quit
//                                    question would await it: what saves typed text before it
//                                    acts (Publish) waits for those keys first
(() => {
  if (window.__VELMORA__) return;

  // Counted before any page script can see the key (this listener is the window's first, in the
  // capture phase), so no handler that stops a key hides it; keys a script makes are no presses.
  let keys = 0;
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.isTrusted) keys += 1;
    },
    true
  );
  // Keys that go to a frame of the page (an e-mail preview, an embedded player) reach its own
  // document only, and a frame without scripts cannot count them. The user's press on the page
  // while a frame has the focus ends them: the page tells the window its count as the press
  // reaches it, and the window passes over the keys it handed before that press. A frame's
  // scripts can neither send this nor make such a press.
  window.addEventListener(
    'mousedown',
    (event) => {
      if (event.isTrusted && document.activeElement instanceof HTMLIFrameElement)
        send({ kind: 'frame-left', keysReceived: keys }).catch(() => {});
    },
    true
  );

  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function send(request) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      window.dispatchEvent(
        new CustomEvent('velmora:request', { detail: JSON.stringify({ ...request, id }) })
      );
    });
  }

  window.addEventListener('velmora:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value ?? null);
    else waiting.reject(String(reply.error));
  });

  window.addEventListener('velmora:event', (event) => {
    if (typeof event.detail !== 'string') return;
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    const handlers = [...(listeners.get(message.event) ?? [])];
    // Nothing listens for the quit question before the interface has started, and nothing can
    // have been typed into it: quitting loses nothing, and the app need not wait for an answer.
    if (message.event === 'quit-requested' && handlers.length === 0) {
      answerQuit(message.payload?.question, []).catch(() => {});
      return;
    }
    for (const handler of handlers) {
      try {
        handler({ event: message.event, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  });

  function invoke(name, args) {
    return send({ kind: 'invoke', name: String(name), args: args ?? {} });
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return () => listeners.get(name)?.delete(handler);
  }

  function message(text, options = {}) {
    const { title = null, kind = 'info', buttons = 'ok' } = options ?? {};
    return send({ kind: 'message', text: String(text), title, level: kind, buttons });
  }

  function answerQuit(question, unsavedWork) {
    return send({
      kind: 'quit-answer',
      question,
      unsavedWork: Array.isArray(unsavedWork) ? unsavedWork.map(String) : [],
      keysReceived: keys,
    });
  }

  Object.defineProperty(window, '__VELMORA__', {
    value: Object.freeze({ invoke, listen, message, answerQuit, keysReceived: () => keys, keysHanded: () => send({ kind: 'keys-handed' }) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
