// The letter avatar's letter and colour: the first character of the trimmed name in
// upper case on one of ten colours picked by a hash of the name. Pure.

const palette = ['#9b3a46', '#6d4aa1', '#345c8c', '#2f6b62', '#526b3f', '#8a4f2d', '#3f647a', '#7c466c', '#6b5a32', '#4d5e8c'];
export const emptyNameColor = '#6b7280';

export function avatarLetter(name: string | null | undefined): string {
	const first = Array.from((name ?? '').trim())[0];
	return first ? first.toUpperCase() : '?';
}

/** h = h × 31 + code point over the name, as an unsigned 32-bit value; entry h mod 10. */
export function avatarColor(name: string | null | undefined): string {
	if (!name) return emptyNameColor;
	let hash = 0;
	for (const character of name) hash = (Math.imul(hash, 31) + character.codePointAt(0)!) >>> 0;
	return palette[hash % palette.length];
}
