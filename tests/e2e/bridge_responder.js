// A stand-in for the interface's assistant request handler, installed into the page by the bridge
// test: it records every "desktop-mcp-request", asks whether the request is still active, and
// answers with a desktop context for the signed-in account, unless told to hold its answers.
// The interface answers these requests itself; the responder takes them over before the page's
// command object hands them on (a capturing listener on the window runs first), so this test
// decides every answer. Runs as the body of an async function in the page; returns true once
// installed.
const bridge = window.__VELMORA__;
const responder = { requests: [], hold: false };
window.__bridgeResponder = responder;
async function answer(payload) {
  const seen = { payload, activeOnArrival: null };
  responder.requests.push(seen);
  seen.activeOnArrival = await bridge.invoke('mcp_request_active', { id: payload.id });
  if (responder.hold) return;
  const session = await bridge.invoke('get_auth_session', {});
  await bridge.invoke('mcp_respond', {
    id: payload.id,
    result: {
      accountId: session.account?.id ?? null,
      contextRevision: 1,
      pendingEdits: false,
      savedRevision: 3,
      selectedIds: [],
      subject: null,
      view: 'library',
    },
  });
}
window.addEventListener(
  'velmora:event',
  (event) => {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (message?.event !== 'desktop-mcp-request') return;
    event.stopImmediatePropagation();
    void answer(message.payload);
  },
  true,
);
return true;
