/**
 * The HTML that components may put on screen. Stored rich text comes from the
 * service and other clients, so cleaning on write protects only this client's
 * own edits; every view therefore renders stored HTML through these helpers,
 * never as it was stored. Pure; components import this module lazily because
 * it pulls in the sanitiser.
 */
import { embedFacadeHtml, embedFromProperties } from './embeds';
import { sanitizeHeadlineHtml, sanitizeRichText, type MediaResolver } from './rich-text';

/** Stored rich text made safe to show. */
export function renderRichText(html: unknown, resolveMedia?: MediaResolver): string {
	return sanitizeRichText(html, resolveMedia);
}

/** A stored headline made safe to show (headings keep only strong tags). */
export function renderHeadline(text: unknown): string {
	return sanitizeHeadlineHtml(text);
}

/** The facade of an embed slot, or "" when its properties hold no valid item. */
export function renderEmbed(properties: Record<string, unknown> | null | undefined, asLink = false, spriteUrl?: string): string {
	const item = embedFromProperties(properties);
	return item ? embedFacadeHtml(properties, item, asLink, spriteUrl) : '';
}
