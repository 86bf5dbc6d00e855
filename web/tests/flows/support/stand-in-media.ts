// Media records for seeding the stand-in, as the service stores a processed photo.

import { mediaRenditions } from '../../../stand-in/routes/uploads';
import { fixtureIds, type ServiceRecord } from '../../../stand-in/state';

/**
 * A ready photo of Ada's with the stand-in's renditions, 1600 × 1067 unless `fields` say
 * otherwise; `fields` (the owning stack, EXIF data in `meta`, …) are laid over the record.
 */
export function readyPhoto(apiOrigin: string, id: string, fields: Record<string, unknown> = {}): ServiceRecord {
	const width = typeof fields.width === 'number' ? fields.width : 1600;
	const height = typeof fields.height === 'number' ? fields.height : 1067;
	const now = Date.now();
	return {
		id,
		uid: fixtureIds.ada,
		type: 'image',
		isReady: true,
		filename: `${id}.jpg`,
		width,
		height,
		meta: { width, height },
		formats: mediaRenditions(apiOrigin, id),
		createdAt: now,
		updatedAt: now,
		expiresAt: null,
		...fields
	};
}
