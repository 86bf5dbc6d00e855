import { afterEach, describe, expect, it, vi } from 'vitest';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { CarouselConflictError, CarouselPlanError, createCarouselService, newIdempotencyKey } from './client';
import { emptyCarousel } from './document';
import { fixtureIds } from '../../../../stand-in/state';

const session = useStandIn();
const service = () =>
	createCarouselService({ apiBaseUrl: `${session.standIn.apiOrigin}/api`, authHeaders: () => ({ Authorization: `Bearer ${session.token}` }) });

afterEach(() => {
	vi.useRealTimers();
});

describe('carousel drafts', () => {
	it('reads none, saves version 1, and refuses a stale version with a conflict', async () => {
		const client = service();
		expect(await client.load(fixtureIds.story)).toBeNull();
		const saved = await client.save(fixtureIds.story, 0, emptyCarousel());
		expect(saved.version).toBe(1);
		expect((await client.load(fixtureIds.story))?.version).toBe(1);
		const stale = client.save(fixtureIds.story, 0, emptyCarousel());
		await expect(stale).rejects.toBeInstanceOf(CarouselConflictError);
		await expect(stale).rejects.toThrow('The carousel draft was changed elsewhere.');
	});

	it.each([
		{ name: 'the nested message', status: 400, body: { error: { message: 'Bad slide', code: 'bad' } }, message: 'Bad slide', code: 'bad' },
		{ name: 'a flat message', status: 422, body: { message: 'Flat', code: 'flat' }, message: 'Flat', code: 'flat' },
		{ name: 'the 429 text', status: 429, body: {}, message: 'Too many requests, please try again later.', code: undefined },
		{ name: 'the status text', status: 503, body: 'down', message: 'Service Unavailable', code: undefined }
	])('a failure carries $name', async ({ status, body, message, code }) => {
		await session.control.failNext({ origin: 'api', method: 'GET', pathPattern: '/instagram-carousel$', status, body });
		await expect(service().load(fixtureIds.story)).rejects.toMatchObject({ message, status, code });
	});

	it('sends the bearer and credentials', async () => {
		await service().load(fixtureIds.story);
		const [request] = await session.control.requests();
		expect(request.authorization).toBe(true);
	});
});

describe('waitForPlan', () => {
	it('polls while the plan is queued or generating, at the given interval', async () => {
		await session.control.carouselPlanScript({ statuses: ['queued', 'generating', 'generating', 'ready'] });
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		const waiting = service().waitForPlan(fixtureIds.story, newIdempotencyKey(), { pollMs: 1000, selectedMediaIds: [...fixtureIds.media] });
		for (let step = 0; step < 3; step++) {
			await vi.waitFor(async () => expect((await session.control.requests()).filter((r) => r.path.startsWith('/api/ai/')).length).toBe(step + 1));
			await vi.advanceTimersByTimeAsync(1000);
		}
		const plan = await waiting;
		expect(plan.status).toBe('ready');
		expect(plan.document?.slides.length).toBeGreaterThan(1);
		const requests = (await session.control.requests()).filter((r) => r.path.startsWith('/api/ai/'));
		expect(requests.map((r) => r.method)).toEqual(['POST', 'GET', 'GET', 'GET']);
		expect(requests[0].body).toMatchObject({ stackId: fixtureIds.story, selectedMediaIds: fixtureIds.media });
	});

	it.each([
		{ code: 'rate_limited', text: 'Too many carousel generations right now. Please try again in a few minutes.' },
		{ code: 'invalid_selection', text: 'The AI did not keep your photo selection and order. Please try generating again.' },
		{ code: 'weird', text: 'Carousel generation failed. Try again.' }
	])('a failed plan with $code says so', async ({ code, text }) => {
		await session.control.carouselPlanScript({ statuses: ['failed'], errorCode: code });
		const failure = service().waitForPlan(fixtureIds.story, newIdempotencyKey());
		await expect(failure).rejects.toBeInstanceOf(CarouselPlanError);
		await expect(failure).rejects.toThrow(text);
	});

	it('times out and is cancelled with the reason', async () => {
		await session.control.carouselPlanScript({ statuses: ['queued'] });
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		const slow = service().waitForPlan(fixtureIds.story, newIdempotencyKey(), { pollMs: 500, timeoutMs: 1200 });
		const timedOut = expect(slow).rejects.toThrow('Plan generation timed out');
		await vi.advanceTimersByTimeAsync(1300);
		await timedOut;

		const controller = new AbortController();
		const cancelled = service().waitForPlan(fixtureIds.story, newIdempotencyKey(), { pollMs: 500, signal: controller.signal });
		const rejected = expect(cancelled).rejects.toThrow('Generation cancelled');
		controller.abort();
		await rejected;
	});

	it.each([
		{ pollMs: 249, timeoutMs: 1000 },
		{ pollMs: Number.NaN, timeoutMs: 1000 },
		{ pollMs: 500, timeoutMs: 0 },
		{ pollMs: 500, timeoutMs: Number.POSITIVE_INFINITY }
	])('refuses polling every $pollMs ms for $timeoutMs ms', async (options) => {
		await expect(service().waitForPlan(fixtureIds.story, 'k', options)).rejects.toThrow('Invalid plan timeout or polling interval');
	});
});
