// The annotation calls of the library: a contact sheet to proposals, tag counts, a caption
// rewrite, and the caption-style settings. Each goes through `annotationClient` (its signed
// fetch refreshes once on 401/403). Errors are thrown with the service's message.
// Page thread only.

import { annotationClient } from './annotation-client';
import { readAnnotation, type Annotation, type GridItem } from './annotation-core';

export type RewriteMode = 'improve' | 'simplify' | 'shorten' | 'lengthen';

export interface CaptionStyle {
	id: string;
	label: string;
	description: string;
	captionStructure: string;
	generalPrompt: string;
}

export interface AnnotationServiceSettings {
	exifLanguage?: string;
	defaults?: { exifLanguage?: string; captionStyle?: string };
	captionStyle?: string;
	styles?: CaptionStyle[];
}

const json = (body: unknown): RequestInit => ({
	method: 'POST',
	headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
	body: JSON.stringify(body)
});

/** Sends one sheet with its items; resolves with the proposals. */
export async function annotateGrid(pageIndex: number, context: string, items: readonly GridItem[], sheet: Blob): Promise<Annotation[]> {
	const form = new FormData();
	form.set('pageIndex', String(pageIndex));
	form.set('context', context);
	form.set('items', JSON.stringify(items.map(({ path: _path, ...item }) => item)));
	form.set('gridImage', sheet, `grid-page-${pageIndex + 1}.jpg`);
	form.set('idempotencyKey', crypto.randomUUID());
	const reply = await annotationClient.requestJson<{ annotations?: unknown[] }>('/annotation/annotate-grid', {
		method: 'POST',
		headers: { Accept: 'application/json' },
		body: form
	});
	return (reply?.annotations ?? []).map(readAnnotation).filter((entry): entry is Annotation => entry !== null);
}

export async function fetchTagCounts(limit = 100, tags?: string[]): Promise<Record<string, number>> {
	const reply = await annotationClient.requestJson<{ tagCounts?: Record<string, number> }>('/annotation/tag-counts', json(tags ? { tags, limit } : { limit }));
	return reply?.tagCounts ?? {};
}

export async function rewriteCaption(input: {
	mode: RewriteMode;
	caption: string;
	selection?: { start: number; end: number; text: string };
	context: string;
}): Promise<string> {
	const reply = await annotationClient.requestJson<{ caption?: string }>(
		'/annotation/rewrite-caption',
		json({ ...input, idempotencyKey: crypto.randomUUID() })
	);
	if (typeof reply?.caption !== 'string') throw new Error('Could not rewrite this caption.');
	return reply.caption;
}

export function loadAnnotationServiceSettings(): Promise<AnnotationServiceSettings> {
	return annotationClient.requestJson<AnnotationServiceSettings>('/annotation/annotation-settings', { headers: { Accept: 'application/json' } });
}

export async function saveCaptionStyle(captionStyle: string): Promise<void> {
	await annotationClient.request('/annotation/annotation-settings', json({ captionStyle }));
}
