// A stand-in for the interface's assistant request handler, installed into the page by the bridge
// test: it records every "desktop-mcp-request", asks whether the request is still active, and
// answers with a desktop context for the signed-in account, unless told to hold its answers.
// Runs as the body of an async function in the page; returns true once installed.
const bridge = window.__VELMORA__;
const responder = { requests: [], hold: false };
window.__bridgeResponder = responder;
bridge.listen('desktop-mcp-request', async ({ payload }) => {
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
});
return true;
