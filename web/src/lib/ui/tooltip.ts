// `tooltip`: an element behaviour (`use:tooltip`) that shows a floating tip beside its
// element on hover and keyboard focus, placed by @floating-ui/dom so it stays in the
// window and follows the element. The text is always shown as plain text: tips carry
// file names and titles, and this page can reach native commands. Main thread only.

import './tooltip.css';
import { arrow, autoUpdate, computePosition, flip, offset, shift, type Placement } from '@floating-ui/dom';

export interface TooltipOptions {
	text: string;
	placement?: Placement;
	offsetPx?: number;
	noArrow?: boolean;
	/** Shows the tip all the time, not only on hover and focus. */
	open?: boolean;
}

export type TooltipParameter = TooltipOptions | string | null | undefined;

let tooltipCounter = 0;

function normalise(parameter: TooltipParameter): TooltipOptions {
	if (typeof parameter === 'string') return { text: parameter };
	return parameter ?? { text: '' };
}

export function tooltip(element: HTMLElement, parameter: TooltipParameter) {
	let options = normalise(parameter);
	let tip: HTMLDivElement | null = null;
	let arrowElement: HTMLDivElement | null = null;
	let stopFollowing: (() => void) | null = null;
	let hovered = false;
	let focused = false;
	const id = `vl-tooltip-${tooltipCounter++}`;

	function place() {
		if (!tip) return;
		const currentTip = tip;
		const middleware = [offset(options.offsetPx ?? 8), flip(), shift({ padding: 4 })];
		if (arrowElement) middleware.push(arrow({ element: arrowElement }));
		computePosition(element, currentTip, { placement: options.placement ?? 'top', strategy: 'fixed', middleware }).then(
			({ x, y, placement, middlewareData }) => {
				if (tip !== currentTip) return;
				Object.assign(currentTip.style, { left: `${x}px`, top: `${y}px` });
				currentTip.dataset.placement = placement;
				const arrowData = middlewareData.arrow;
				if (arrowElement && arrowData) {
					const side = placement.split('-')[0];
					const opposite = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' }[side] ?? 'bottom';
					Object.assign(arrowElement.style, {
						left: arrowData.x != null ? `${arrowData.x}px` : '',
						top: arrowData.y != null ? `${arrowData.y}px` : '',
						[opposite]: '-4px'
					});
				}
			}
		);
	}

	function show() {
		if (!options.text) return hide();
		if (!tip) {
			tip = document.createElement('div');
			tip.id = id;
			tip.className = 'vl-tooltip';
			tip.setAttribute('role', 'tooltip');
			Object.assign(tip.style, { position: 'fixed', left: '0px', top: '0px' });
			const label = document.createElement('span');
			tip.append(label);
			document.body.append(tip);
			element.setAttribute('aria-describedby', id);
			stopFollowing = autoUpdate(element, tip, place);
		}
		tip.firstElementChild!.textContent = options.text;
		if (!options.noArrow && !arrowElement) {
			arrowElement = document.createElement('div');
			arrowElement.className = 'vl-tooltip__arrow';
			tip.append(arrowElement);
		} else if (options.noArrow && arrowElement) {
			arrowElement.remove();
			arrowElement = null;
		}
		place();
	}

	function hide() {
		stopFollowing?.();
		stopFollowing = null;
		tip?.remove();
		tip = null;
		arrowElement = null;
		if (element.getAttribute('aria-describedby') === id) element.removeAttribute('aria-describedby');
	}

	function refresh() {
		if (options.text && (options.open || hovered || focused)) show();
		else hide();
	}

	const onEnter = () => ((hovered = true), refresh());
	const onLeave = () => ((hovered = false), refresh());
	const onFocusIn = () => ((focused = true), refresh());
	const onFocusOut = () => ((focused = false), refresh());
	// Escape dismisses a tip without moving the focus, so it never hides what it covers.
	const onKeyDown = (event: KeyboardEvent) => {
		if (event.key === 'Escape' && tip && !options.open) {
			hovered = focused = false;
			hide();
		}
	};

	element.addEventListener('mouseenter', onEnter);
	element.addEventListener('mouseleave', onLeave);
	element.addEventListener('focusin', onFocusIn);
	element.addEventListener('focusout', onFocusOut);
	element.addEventListener('keydown', onKeyDown);
	refresh();

	return {
		update(next: TooltipParameter) {
			options = normalise(next);
			refresh();
		},
		destroy() {
			element.removeEventListener('mouseenter', onEnter);
			element.removeEventListener('mouseleave', onLeave);
			element.removeEventListener('focusin', onFocusIn);
			element.removeEventListener('focusout', onFocusOut);
			element.removeEventListener('keydown', onKeyDown);
			hide();
		}
	};
}
