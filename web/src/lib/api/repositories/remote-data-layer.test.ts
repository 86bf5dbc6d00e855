// The REST repositories against the stand-in: 404 read as none, the kinds' own calls,
// path encoding and the operations that writes report.

import { describe, expect, it } from 'vitest';
import { fixtureIds } from '../../../../stand-in/state';
import { serverFailureMessage } from '../api-client';
import { ApiRequestError, NotFoundError } from '../errors';
import { useStandIn } from '../stand-in.test-support';
import { registerTestActions } from '../../content/engine-fakes.test-support';
import { remoteDataLayer } from './remote-data-layer';

registerTestActions();

const session = useStandIn();
const lastRequest = async () => (await session.control.requests()).at(-1);

describe('remote repositories', () => {
	it('reads an unknown record as null and fails docOrFail with NotFoundError', async () => {
		await expect(remoteDataLayer.stack.doc('no-such-stack')).resolves.toBeNull();
		const error = await remoteDataLayer.stack.docOrFail('no-such-stack').catch((caught: unknown) => caught);
		expect(error).toBeInstanceOf(NotFoundError);
		expect((error as Error).message).toBe('stack not found: no-such-stack');
		await expect(remoteDataLayer.account.docOrFail('nobody')).rejects.toThrow('Account with id nobody not found');
	});

	it('encodes ids as path segments, so an id cannot reach another route', async () => {
		await expect(remoteDataLayer.stack.doc('../account/acc-grace')).resolves.toBeNull();
		expect((await lastRequest())?.path).toBe('/api/stack/..%2Faccount%2Facc-grace');
		await expect(remoteDataLayer.account.getByEmail('ada@example.test')).resolves.toMatchObject({ id: fixtureIds.ada });
		await expect(remoteDataLayer.account.getByUsername('no body')).resolves.toBeNull();
	});

	it('passes other failures on as ApiRequestError', async () => {
		await session.control.failNext({ pathPattern: '^/api/media/', status: 502 });
		const error = await remoteDataLayer.media.doc(fixtureIds.media[0]).catch((caught: unknown) => caught);
		expect(error).toBeInstanceOf(ApiRequestError);
		expect(error).toMatchObject({ status: 502, message: serverFailureMessage });
	});

	it('creates, updates, expires, restores and deletes with the operations it did', async () => {
		const { stack } = remoteDataLayer;
		const created = await stack.create({ id: 'story-new', type: 'story', title: 'New' });
		expect(created).toMatchObject({ type: 'create', targetId: 'story-new', targetType: 'stack' });
		expect(await stack.update('story-new', { title: 'Renamed' })).toEqual({
			type: 'update',
			targetId: 'story-new',
			targetType: 'stack',
			data: { title: 'Renamed' }
		});
		await stack.expire('story-new');
		await expect(stack.doc('story-new')).resolves.toBeNull();
		await expect(stack.doc('story-new', true)).resolves.toMatchObject({ title: 'Renamed' });
		expect((await stack.expired()).map((record) => record.id)).toEqual(['story-new']);
		await stack.restore('story-new');
		await expect(stack.doc('story-new')).resolves.toMatchObject({ expiresAt: null });
		expect(await stack.delete('story-new')).toMatchObject({ type: 'delete', targetId: 'story-new' });
		await expect(stack.doc('story-new', true)).resolves.toBeNull();
	});

	it('upserts by creating when the id is unknown', async () => {
		const operation = await remoteDataLayer.media.upsert({ id: 'media-new', type: 'image' });
		expect(operation).toMatchObject({ type: 'create', targetId: 'media-new' });
		expect(await remoteDataLayer.media.upsert({ id: 'media-new', type: 'video' })).toMatchObject({ type: 'update' });
		await expect(remoteDataLayer.media.doc('media-new')).resolves.toMatchObject({ type: 'video' });
	});

	it('reads many records in one request, accounts in a batch, and asks nothing for no ids', async () => {
		const media = await remoteDataLayer.media.multipleDocs([fixtureIds.media[1], 'missing', fixtureIds.media[0]]);
		expect(media.map((record) => record.id)).toEqual([fixtureIds.media[1], fixtureIds.media[0]]);
		expect((await lastRequest())?.query).toEqual({ ids: `${fixtureIds.media[1]},missing,${fixtureIds.media[0]}` });
		await session.control.clearRequests();
		await expect(remoteDataLayer.account.multipleDocs([])).resolves.toEqual([]);
		expect(await session.control.requests()).toEqual([]);
		const accounts = await remoteDataLayer.account.multipleDocs([fixtureIds.grace]);
		expect(accounts.map((account) => account.name)).toEqual(['Grace Hopper']);
	});

	it('sends after_version even when it is 0, and processes and reverts actions', async () => {
		const { action } = remoteDataLayer;
		await expect(action.list({ stackId: fixtureIds.story, afterVersion: 0 })).resolves.toEqual([]);
		expect((await lastRequest())?.query).toEqual({ stack_id: fixtureIds.story, after_version: '0' });
		const processed = await action.process({ id: 'act-1', name: 'test.addBlock', objectId: fixtureIds.story, payload: { blockId: 'b-new' }, senderId: 's1' });
		expect(processed).toMatchObject({ id: 'act-1', objectType: 'stack', isProcessed: true, version: 2 });
		const reverted = await action.revert('act-1', { revertActionId: 'rev-1', senderId: 's1' });
		expect(reverted).toMatchObject({ id: 'rev-1', version: 3 });
		await expect(action.revert('act-1', { revertActionId: 'rev-2', senderId: 's1' })).rejects.toMatchObject({ status: 409 });
		expect((await action.list({ stackId: fixtureIds.story, afterVersion: 2 })).map((record) => record.id)).toEqual(['rev-1']);
	});

	it('lists stacks with the service filters and refuses to set versions', async () => {
		const topLevel = await remoteDataLayer.stack.list({ stackId: null });
		expect(topLevel.map((stack) => stack.id)).toEqual([fixtureIds.space]);
		expect((await lastRequest())?.query).toEqual({ stack_id: '' });
		const published = await remoteDataLayer.stack.list({ type: 'story', published: true, visibility: ['public', 'unlisted'] });
		expect(published.map((stack) => stack.id)).toEqual([fixtureIds.story, fixtureIds.secondStory]);
		expect((await lastRequest())?.query).toMatchObject({ published: '1', visibility: 'public,unlisted' });
		await expect(remoteDataLayer.stack.bySlug(fixtureIds.ada, 'nothing')).resolves.toBeNull();
		await expect(remoteDataLayer.stack.increaseVersion(fixtureIds.story)).resolves.toBe(2);
		await expect(remoteDataLayer.stack.setVersion()).rejects.toThrow('Stack versions are server-managed');
	});

	it('answers the per-kind reads of media, products and uploads', async () => {
		expect((await remoteDataLayer.media.forStack(fixtureIds.story)).map((media) => media.id)).toEqual([...fixtureIds.media]);
		await expect(remoteDataLayer.product.bySlug(fixtureIds.ada, 'harbour-print')).resolves.toMatchObject({ id: fixtureIds.product });
		expect((await lastRequest())?.path).toBe('/api/products/by-slug');
		expect(await remoteDataLayer.upload.forStack(fixtureIds.story, fixtureIds.ada)).toHaveLength(1);
		await session.control.clearRequests();
		await expect(remoteDataLayer.upload.forStack(null)).resolves.toEqual([]);
		expect(await session.control.requests()).toEqual([]);
	});

	it('never shows another account’s records', async () => {
		await expect(remoteDataLayer.stack.doc(fixtureIds.graceStory)).resolves.toBeNull();
		await expect(remoteDataLayer.stack.update(fixtureIds.graceStory, { title: 'Mine now' })).rejects.toMatchObject({ status: 404 });
		await expect(remoteDataLayer.account.update(fixtureIds.grace, { name: 'Mine now' })).rejects.toMatchObject({ status: 404 });
	});
});
