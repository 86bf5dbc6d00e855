// Error values of the service clients. The repository client throws `ApiRequestError`;
// the application client throws `HttpError`, or `ValidationException` for field errors;
// the remote repositories throw `NotFoundError` when a required record is missing.
// Plain classes, usable from any module and any test environment.

export interface FieldError {
	field: string;
	message: string;
}

/** Failure of the repository client: the message is already fit to show. */
export class ApiRequestError extends Error {
	readonly status: number;
	readonly code: string | undefined;

	constructor(message: string, status: number, code?: string) {
		super(message);
		this.name = 'ApiRequestError';
		this.status = status;
		this.code = code;
	}
}

/** Failure status of the application client. */
export class HttpError extends Error {
	readonly status: number;
	readonly code: string | undefined;
	readonly details: unknown;

	constructor(status: number, message: string, code?: string, details?: unknown) {
		super(message);
		this.name = 'HttpError';
		this.status = status;
		this.code = code;
		this.details = details;
	}

	override toString(): string {
		return `${this.status} ${this.message}`;
	}
}

/** A 422 reply that named the fields it refused. */
export class ValidationException extends Error {
	readonly status = 422;
	readonly errors: FieldError[];

	constructor(errors: FieldError[]) {
		super('Validation failed');
		this.name = 'ValidationException';
		this.errors = errors;
	}

	/** The first error's message, or undefined when the reply listed none. */
	first(): string | undefined {
		return this.errors[0]?.message;
	}

	override toString(): string {
		return this.errors.map((error) => `${error.field}: ${error.message}`).join('\n');
	}
}

/** A successful reply whose body is not JSON: the service's answer could not be read. */
export class UnreadableReplyError extends Error {
	readonly status: number;

	constructor(status: number) {
		super('The service’s answer could not be read.');
		this.name = 'UnreadableReplyError';
		this.status = status;
	}
}

/** A record that a repository was asked to deliver does not exist. */
export class NotFoundError extends Error {
	constructor(message: string) {
		super(message);
		this.name = 'NotFoundError';
	}
}

/** The failure of `uploadMultipart`: a plain record, as callers read `status` and `message`. */
export interface UploadFailure {
	status: number;
	message: string;
}
