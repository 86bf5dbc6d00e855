// `localPreviews`: the object URLs of image files while they upload into a moment, by
// upload id, so the strip and the preview card show a photo at once. The strip that
// made a preview releases it when it goes. Page thread only.

export class LocalPreviews {
	#urls = $state<Record<string, string>>({});
	readonly #create: (file: Blob) => string;
	readonly #revoke: (url: string) => void;

	constructor(create: (file: Blob) => string = (file) => URL.createObjectURL(file), revoke: (url: string) => void = (url) => URL.revokeObjectURL(url)) {
		this.#create = create;
		this.#revoke = revoke;
	}

	/** Makes the preview of an image file; other files get none. */
	add(uploadId: string, file: Blob): void {
		if (!file.type.startsWith('image/') || this.#urls[uploadId]) return;
		this.#urls[uploadId] = this.#create(file);
	}

	get(uploadId: string): string | undefined {
		return this.#urls[uploadId];
	}

	release(uploadIds: readonly string[]): void {
		for (const id of uploadIds) {
			const url = this.#urls[id];
			if (url === undefined) continue;
			this.#revoke(url);
			delete this.#urls[id];
		}
	}
}

export const localPreviews = new LocalPreviews();
