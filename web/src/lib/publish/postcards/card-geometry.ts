// Where everything sits on the printed A6 card, in points (1/72 inch), so the preview
// breaks lines exactly where the printer will. Sizes come from the print template in
// millimetres and are converted once here. Pure.

export const pointsPerMillimetre = 72 / 25.4;

export const mm = (value: number): number => value * pointsPerMillimetre;

export interface Box {
	x: number;
	y: number;
	width: number;
	height: number;
}

/** The trimmed card, landscape. */
export const cardTrim = { width: mm(148), height: mm(105), bleed: mm(1) };

export const messageBox: Box = { x: mm(8), y: mm(9), width: mm(54), height: mm(80) };
export const messageFont = { family: 'Postcard Message', size: 10, lineHeight: 13.23046875, baselineOffset: 7.8125 };

export const addressBox: Box = { x: mm(82), y: mm(42), width: mm(57), height: mm(40) };
export const addressFont = { family: 'Postcard Address', size: 9, lineHeight: 11.52 + mm(0.4), baselineOffset: 8.964 };

export const separatorLine = { x: mm(74), top: mm(42), bottom: mm(82), width: mm(0.15), colour: '#A3A6A1' };

/** The logo's own proportions are 630 × 200; it is at most 13 mm wide and 4.5 mm high. */
export const backLogo = (() => {
	const width = Math.min(mm(13), (mm(4.5) * 630) / 200);
	const height = (width * 200) / 630;
	const bottom = mm(89);
	return { x: cardTrim.width - mm(7) - width, y: bottom - height, width, height };
})();

export const textColour = '#292A28';
export const creditColour = '#676A64';
export const creditFontSize = 6.5;
/** The credit runs rotated along the separator's line, from this height upwards. */
export const creditCentreY = mm(37);

/**
 * The host of the web application's address without a leading "www" label, for the
 * "Postcard by …" credit; "" when the address cannot be read.
 */
export function creditDomain(appUrl: string): string {
	try {
		return new URL(appUrl).hostname.replace(/^www\./i, '');
	} catch {
		return '';
	}
}

/** Top of the first address line: the lines stack upwards from the separator's bottom. */
export function addressTop(lineCount: number): number {
	return separatorLine.bottom - lineCount * addressFont.lineHeight;
}
