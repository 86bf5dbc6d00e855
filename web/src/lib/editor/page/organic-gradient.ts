/**
 * The organic gradient's parameters and their limits, apart from the drawing, so the
 * clamps hold whatever a caller passes. Pure; the canvas component uses them.
 */
export interface GradientPalette {
	mint: string;
	taupe: string;
	pink: string;
	green: string;
}

export const defaultPalette: GradientPalette = { mint: '#a4c1b4', taupe: '#858477', pink: '#bf8caf', green: '#356a3e' };

export interface GradientParameters {
	seed: number;
	grain: number;
	motion: number;
	maxDevicePixelRatio: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const finite = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

export function gradientParameters(given: Partial<GradientParameters> = {}): GradientParameters {
	const seed = finite(given.seed, 7.3) % 10000;
	return {
		seed: seed < 0 ? seed + 10000 : seed,
		grain: clamp(finite(given.grain, 0.095), 0, 0.25),
		motion: clamp(finite(given.motion, 0), 0, 4),
		maxDevicePixelRatio: clamp(finite(given.maxDevicePixelRatio, 2), 1, 4)
	};
}

/** A colour as three channels in 0..1; throws for anything but "#rgb" or "#rrggbb". */
export function colourChannels(colour: string): [number, number, number] {
	const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(colour);
	const long = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
	const parts = short ? short.slice(1).map((part) => part + part) : long ? long.slice(1) : null;
	if (!parts) throw new Error(`Invalid colour: ${colour}`);
	return parts.map((part) => parseInt(part, 16) / 255) as [number, number, number];
}

/** The drawing buffer size: the canvas's size (else 545 × 432) times the capped pixel ratio. */
export function drawingBufferSize(width: number, height: number, devicePixelRatio: number, maxRatio: number): { width: number; height: number } {
	const ratio = Math.min(Math.max(1, devicePixelRatio || 1), maxRatio);
	const w = width > 0 ? width : 545;
	const h = height > 0 ? height : 432;
	return { width: Math.max(1, Math.round(w * ratio)), height: Math.max(1, Math.round(h * ratio)) };
}

export const noWebGl2Message = 'This artwork requires WebGL 2, but the browser did not provide a WebGL2RenderingContext.';
export const gradientFailureLog = 'Could not render the organic gradient placeholder';
