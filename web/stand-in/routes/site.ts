// The account's site: the contact record its footer shows, its branding (site footer and
// the subscribe button's place), and page assets (logos of logo lists): batch reads by
// id, uploads of PNG or SVG only, and the stored bytes served back. Failures come from
// the control API's `failNext` rules like everywhere else.

import { bodyRecord, fail, notFound, ok, type MultipartBody, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord, ServiceState } from '../state';
import { newId } from './collection';
import { persistedPart } from '../persistence';

const contactKeys = ['city', 'timezone', 'email', 'website', 'phone', 'address', 'instagram', 'x', 'linkedin', 'vimeo'] as const;
const assetTypes: Record<string, string> = { png: 'image/png', svg: 'image/svg+xml' };

/** Asset bytes live beside the records, which go out as JSON. */
const assetBytes = new WeakMap<ServiceState, Map<string, { bytes: Uint8Array; type: string }>>();

function bytesOf(state: ServiceState): Map<string, { bytes: Uint8Array; type: string }> {
	let map = assetBytes.get(state);
	if (!map) assetBytes.set(state, (map = new Map()));
	return map;
}

persistedPart('asset-bytes', {
	dump: (state) => bytesOf(state),
	restore: (state, value) => {
		const kept = bytesOf(state);
		kept.clear();
		for (const [id, entry] of value as Map<string, { bytes: Uint8Array; type: string }>) kept.set(id, entry);
	}
});

function ownAccount(context: RequestContext): ServiceRecord | undefined {
	return context.state.collection('account').get(context.account!.id);
}

const propertiesOf = (account: ServiceRecord) => bodyRecord(account.properties);

export const siteRoutes: Route[] = [
	{
		method: 'PUT',
		path: '/account/contact',
		handler: (context) => {
			const account = ownAccount(context);
			if (!account) return notFound('Account not found');
			const given = bodyRecord(context.body);
			const unknown = Object.keys(given).filter((key) => !(contactKeys as readonly string[]).includes(key));
			if (unknown.length > 0) return fail(422, `Unknown contact fields: ${unknown.join(', ')}`);
			if (Object.values(given).some((value) => typeof value !== 'string')) return fail(422, 'Contact fields must be text');
			account.properties = { ...propertiesOf(account), contact: { ...given } };
			account.updatedAt = Date.now();
			return ok(account.properties);
		}
	},
	{
		method: 'POST',
		path: '/account/branding',
		handler: (context) => {
			const account = ownAccount(context);
			if (!account) return notFound('Account not found');
			const { footer, subscribePlacement, customColors } = bodyRecord(context.body);
			const branding = { ...bodyRecord(propertiesOf(account).branding) };
			if (customColors !== undefined) {
				if (!Array.isArray(customColors) || !customColors.every((color) => typeof color === 'string' && /^#[0-9a-f]{6}$/i.test(color))) {
					return fail(422, 'customColors must be a list of #rrggbb colours');
				}
				branding.customColors = customColors;
			}
			if (footer !== undefined) branding.footer = bodyRecord(footer);
			if (subscribePlacement !== undefined) {
				if (!['none', 'header', 'footer'].includes(String(subscribePlacement))) return fail(422, 'Invalid subscribe placement');
				branding.subscribePlacement = subscribePlacement;
			}
			account.properties = { ...propertiesOf(account), branding };
			account.updatedAt = Date.now();
			return ok(account);
		}
	},
	{
		method: 'GET',
		path: '/asset',
		handler: (context) => {
			const ids = new Set(context.query.getAll('id'));
			const assets = context.state.collection('asset');
			return ok([...ids].map((id) => assets.get(id)).filter((asset) => asset && asset.uid === context.account!.id));
		}
	},
	{
		method: 'POST',
		path: '/asset',
		handler: (context) => {
			const body = context.body as MultipartBody | undefined;
			const file = body?.files?.find((entry) => entry.field === 'file');
			if (!file) return fail(422, 'Validation failed', 'validation_failed', [{ field: 'file', message: 'A file is required' }]);
			const extension = /\.([a-z0-9]+)$/i.exec(file.name)?.[1]?.toLowerCase();
			const mimeType = extension ? assetTypes[extension] : Object.values(assetTypes).find((type) => type === file.type);
			if (!mimeType) return fail(422, 'Only PNG or SVG assets are accepted');
			const fields = bodyRecord(body?.fields);
			const id = newId();
			const record = {
				id,
				uid: context.account!.id,
				name: fields.name ?? file.name,
				type: fields.type ?? 'logo',
				filename: file.name,
				mimeType,
				size: file.size,
				url: `http://${context.headers.host ?? '127.0.0.1'}/api/asset/${id}/file`
			};
			context.state.collection('asset').set(id, record);
			bytesOf(context.state).set(id, { bytes: file.bytes, type: mimeType });
			return ok(record);
		}
	},
	{
		method: 'GET',
		path: '/asset/:id/file',
		auth: 'none',
		handler: (context) => {
			const stored = bytesOf(context.state).get(context.params.id);
			if (!stored) return notFound('No such asset');
			// An SVG is only ever drawn through <img>; the header keeps it inert if opened directly.
			return { status: 200, raw: stored.bytes, contentType: stored.type, headers: { 'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'" } };
		}
	}
];

/** What page-list actions ask about assets: a logo of the same account is usable. */
export function assetRepositoryOf(state: ServiceState) {
	return {
		async isOwnedLogo(assetId: string, uid: string) {
			const asset = state.collection('asset').get(assetId);
			return Boolean(asset && asset.uid === uid && asset.type === 'logo');
		},
		async attach() {},
		async releaseIfUnreferenced() {}
	};
}
