// The native bridge, run in a private script world of the top frame only. The command handler is
// registered in this world alone, so page scripts and frames of other origins cannot call it.
// The native side fills in the expected origin and a per-process token before injecting this file.
(() => {
  const token = '__VELMORA_BRIDGE_TOKEN__';
  const origin = '__VELMORA_PAGE_ORIGIN__';
  const handler = window.webkit?.messageHandlers?.velmora;
  if (!handler || window.top !== window || window.location.origin !== origin) return;

  function answer(id, reply) {
    window.dispatchEvent(
      new CustomEvent('velmora:reply', { detail: JSON.stringify({ ...reply, id }) })
    );
  }

  window.addEventListener('velmora:request', async (event) => {
    if (typeof event.detail !== 'string' || window.location.origin !== origin) return;
    let id;
    try {
      id = JSON.parse(event.detail).id;
    } catch {
      return;
    }
    if (!Number.isSafeInteger(id)) return;
    try {
      // The native side always resolves, with the reply envelope as JSON text, so that an error
      // text reaches the page exactly as written.
      const reply = await handler.postMessage({ token, request: event.detail });
      answer(id, JSON.parse(reply));
    } catch (error) {
      answer(id, { ok: false, error: String(error?.message ?? error) });
    }
  });
})();
