// The context through which shop components reach the interface: its controls, text
// editors, service client, toasts, record stores, uploads, realtime watchers, error
// classes and translate function. `ShopHost` provides it; a shop component reads it
// with `shopHostAdapter()` and fails loudly without it, so a missing host shows up at
// once instead of as a half-working panel. Page thread only.

import { getContext, hasContext, setContext, type Component } from 'svelte';
import { getRealtimeClient, realtimeEvents, type RealtimeHandler } from '$lib/api/realtime';

export const shopHostContextKey = 'shop-host-adapter';
export const missingShopHostMessage = 'Shop components need a ShopHostAdapter context from the host route';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = Component<any>;

export interface ShopHostAdapter {
	ui: Record<
		| 'Button'
		| 'Card'
		| 'FileButton'
		| 'Kanban'
		| 'Spinner'
		| 'ToastContainer'
		| 'DragAndDropList'
		| 'FormCheckbox'
		| 'FormItem'
		| 'FormSelect'
		| 'FormTextBox'
		| 'LayerButton'
		| 'SlugOutput'
		| 'SettingsLayer'
		| 'FullScreenLayer'
		| 'LayerContent'
		| 'LayerHeader',
		AnyComponent
	>;
	editors: Record<'TipTap' | 'TipTapHeading' | 'TipTapRich', AnyComponent>;
	api: {
		apiModelRequest: <T = unknown>(path: string, init?: RequestInit) => Promise<T>;
		apiCollectionRequest: <T = unknown>(path: string, init?: RequestInit) => Promise<T>;
	};
	toasts: {
		push: (toast: { message: string; type?: 'info' | 'success' | 'error' | 'warning' | 'progress'; delay?: number }) => string;
		success: (message: string) => string;
		error: (message: string) => string;
	};
	topBar: { registerItem: (...args: never[]) => unknown };
	data: {
		auth: { readonly account: { id?: string; url?: unknown; currency?: unknown; [key: string]: unknown } | null };
		media: Record<string, Record<string, unknown>>;
		product: Record<string, Record<string, unknown>>;
		upload: Record<string, Record<string, unknown>>;
		fileUpload: { uploadDrafts: { get(id: string): { name?: string; uploadDraft?: { mediaId?: string | null; status?: string } } | undefined } };
	};
	uploads: {
		uploadSelectedFiles: (files: readonly File[], options?: Record<string, unknown>) => Promise<{ uploads: Array<{ id: string }> }>;
	};
	watch: {
		media: () => () => void;
		uploads: () => () => void;
		productImports: (handler: RealtimeHandler) => () => void;
	};
	errors: {
		HttpError: abstract new (...args: never[]) => Error;
		ValidationException: abstract new (...args: never[]) => Error & { errors: Array<{ field: string; message: string }>; first(): string | undefined };
	};
	t: (key: string, values?: Record<string, unknown>) => string;
}

export function provideShopHostAdapter(adapter: ShopHostAdapter): void {
	setContext(shopHostContextKey, adapter);
}

/** The adapter of the surrounding `ShopHost`; throws when there is none. */
export function shopHostAdapter(): ShopHostAdapter {
	if (!hasContext(shopHostContextKey)) throw new Error(missingShopHostMessage);
	return getContext<ShopHostAdapter>(shopHostContextKey);
}

interface RealtimeLike {
	on(event: string, handler: RealtimeHandler): void;
	off(event: string, handler: RealtimeHandler): void;
}

/**
 * Runs `handler` on every product import update and on every (re)connection, when
 * missed updates must be read again. Returns the unsubscribe function.
 */
export function watchProductImports(handler: RealtimeHandler, client: RealtimeLike = getRealtimeClient()): () => void {
	client.on(realtimeEvents.productImportUpdate, handler);
	client.on('connect', handler);
	return () => {
		client.off(realtimeEvents.productImportUpdate, handler);
		client.off('connect', handler);
	};
}
