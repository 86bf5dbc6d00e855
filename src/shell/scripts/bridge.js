// The native bridge, run in a private script world of the top frame only, so page scripts and
// frames of other origins never see the token it carries. Each request is posted to the app's
// own scheme as the token, the page's request number and the request, one a line; the native side
// answers with the reply envelope as JSON text, the request number inside, which is handed to the
// page's command object as it came. Events come as the answer to a request the bridge keeps open
// at all times, one event message (JSON text) a line. The native side fills in the expected
// origin, the token and the two addresses before injecting this file.
(() => {
  const token = '__VELMORA_BRIDGE_TOKEN__';
  const origin = '__VELMORA_PAGE_ORIGIN__';
  const address = '__VELMORA_BRIDGE_URL__';
  const eventsAddress = '__VELMORA_EVENTS_URL__';
  if (window.top !== window || window.location.origin !== origin) return;

  function answer(text) {
    window.dispatchEvent(new CustomEvent('velmora:reply', { detail: text }));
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
      const response = await fetch(address, {
        method: 'POST',
        body: `${token}\n${id}\n${event.detail}`,
        cache: 'no-store',
      });
      if (!response.ok) throw new Error(`The app refused the request (${response.status})`);
      answer(await response.text());
    } catch (error) {
      answer(JSON.stringify({ id, ok: false, error: String(error?.message ?? error) }));
    }
  });

  async function receiveEvents() {
    for (;;) {
      let text;
      try {
        const response = await fetch(eventsAddress, { method: 'POST', body: `${token}\n`, cache: 'no-store' });
        if (!response.ok) throw new Error(`events refused (${response.status})`);
        text = await response.text();
      } catch {
        // The app refused or is going away; ask again shortly rather than in a tight loop.
        await new Promise((resolve) => setTimeout(resolve, 1000));
        continue;
      }
      for (const line of text.split('\n')) {
        if (line) window.dispatchEvent(new CustomEvent('velmora:event', { detail: line }));
      }
    }
  }
  void receiveEvents();
})();
