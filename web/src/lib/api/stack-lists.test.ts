// Stack summary paging and the account progress store against the stand-in.

import { describe, expect, it } from 'vitest';
import { fixtureIds, fixtureTime } from '../../../stand-in/state';
import { accountProgress } from './account-progress.svelte';
import { recordStores } from './record-stores.svelte';
import type { Account } from './records';
import { listAllStackSummaries, listSpaces, listStackSummaries } from './stack-lists';
import { useStandIn } from './stand-in.test-support';

const session = useStandIn();

function stories(count: number) {
	return Array.from({ length: count }, (_, index) => ({
		id: `bulk-${String(index).padStart(3, '0')}`,
		uid: fixtureIds.ada,
		type: 'story',
		stackId: fixtureIds.space,
		sorting: 10 + index,
		title: `Story ${index}`,
		updatedAt: fixtureTime,
		expiresAt: null
	}));
}

describe('stack lists', () => {
	it('pages 250 summaries in three requests', async () => {
		await session.control.reset({ empty: true });
		await session.control.seed({ account: [{ id: fixtureIds.ada, name: 'Ada' }], stack: stories(250) });
		const rows = await listAllStackSummaries({ type: 'story' });
		expect(rows).toHaveLength(250);
		const requests = await session.control.requests();
		expect(requests.map((entry) => entry.query.offset)).toEqual(['0', '100', '200']);
		expect(requests[0].query).toEqual({ view: 'summary', limit: '100', type: 'story', offset: '0' });
	});

	it('stops when a page adds nothing new, however the service answers', async () => {
		const page = stories(100).map((stack) => ({ stackId: stack.id }));
		await session.control.failNext({ pathPattern: '^/api/stack$', status: 200, body: { data: page }, times: 0 });
		expect(await listAllStackSummaries()).toHaveLength(100);
		expect(await session.control.requests()).toHaveLength(2);
	});

	it('sends the summary filters in the service form', async () => {
		const rows = await listStackSummaries({ limit: 5, stackId: null, published: false, isFeatured: true });
		expect(rows).toEqual([]);
		expect((await session.control.requests())[0].query).toEqual({ view: 'summary', limit: '5', stack_id: '', published: '0', is_featured: '1' });
		expect((await listSpaces()).map((space) => space.id)).toEqual([fixtureIds.space]);
	});
});

describe('account progress', () => {
	const ada = { id: fixtureIds.ada } as Account;
	const grace = { id: fixtureIds.grace } as Account;

	it('shares one request within five seconds and keeps values per account', async () => {
		accountProgress.reset();
		recordStores.session.account = ada;
		await Promise.all([accountProgress.load(), accountProgress.load()]);
		await accountProgress.load();
		expect(await session.control.requests()).toHaveLength(1);
		expect(accountProgress.current).toMatchObject({ accountId: fixtureIds.ada, storiesInWork: 1 });
		recordStores.session.account = grace;
		expect(accountProgress.current).toBeUndefined();
		await accountProgress.load(true);
		expect((await session.control.requests()).length).toBe(2);
	});

	it('drops a result that arrives after the account changed', async () => {
		accountProgress.reset();
		recordStores.session.account = ada;
		await session.control.failNext({ pathPattern: '^/api/account/progress$', delayMs: 150 });
		const late = accountProgress.load();
		recordStores.session.account = grace;
		await late;
		recordStores.session.account = ada;
		expect(accountProgress.current).toBeUndefined();
	});

	it('forgets everything with no signed-in account and swallows errors', async () => {
		recordStores.session.account = ada;
		await session.control.failNext({ pathPattern: '^/api/account/progress$', status: 500 });
		await expect(accountProgress.load(true)).resolves.toBeUndefined();
		recordStores.session.account = null;
		await accountProgress.load();
		expect(accountProgress.current).toBeUndefined();
	});
});
