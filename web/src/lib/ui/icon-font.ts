// Whether the interface's icon font is ready to draw. Pure over the document's font set.

const iconFontFamily = 'Material Symbols Sharp';

/**
 * True once a face of the icon font has loaded. A font set without such a face (the font
 * service's style sheet never arrived) is not ready: `FontFaceSet.check` would answer true for a
 * family it does not know, so the faces are looked at one by one.
 */
export function iconFontLoaded(fonts: Iterable<Pick<FontFace, 'family' | 'status'>> | undefined): boolean {
	if (!fonts) return false;
	for (const face of fonts) {
		if (face.family.replace(/^["']|["']$/g, '') === iconFontFamily && face.status === 'loaded') return true;
	}
	return false;
}
