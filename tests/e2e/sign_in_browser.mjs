// Plays the system browser on the sign-in page for the end-to-end sign-in test: opens the
// address the app asked the desktop to open, presses the demo button for an account (the first
// one, or the id given second), and prints where the page sends the browser (the app's callback
// address). The form's hidden fields (the return address and the sign-in's state) go back as the
// page wrote them.
const [address, accountId] = process.argv.slice(2);
const unescape = (text) => text.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

const page = await fetch(address);
const html = await page.text();
const hidden = [...html.matchAll(/<input type="hidden" name="([^"]+)" value="([^"]*)">/g)].map(([, name, value]) => [name, unescape(value)]);
const account = accountId ?? /<option value="([^"]+)"/.exec(html)?.[1];
if (!page.ok || !hidden.some(([name]) => name === 'redirect_url') || !account) {
	console.error(`no sign-in form at ${address} (status ${page.status})`);
	process.exit(1);
}
const reply = await fetch(new URL('/sign-in/demo', address), {
	method: 'POST',
	redirect: 'manual',
	headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
	body: new URLSearchParams([...hidden, ['account', unescape(account)]])
});
if (reply.status !== 303) {
	console.error(`the demo sign-in answered ${reply.status}`);
	process.exit(1);
}
console.log(reply.headers.get('location'));
