/**
 * The action catalogue: every class of the content editors, keyed by action
 * name, and the one call that puts them into the action registry. The board
 * classes register themselves with their own module; the print zine's save
 * lives with the zine model but is listed here, so the page and the stand-in
 * both apply it. The names without a class stay unregistered. Callable anywhere;
 * registering twice is harmless.
 */
import { registerActions, type ActionClass } from '../action';
import { blockActionClasses } from './block-actions';
import { galleryActionClasses } from './gallery-actions';
import { mediaActionClasses } from './media-actions';
import { pageListActionClasses } from './page-list-actions';
import { slotActionClasses } from './slot-actions';
import { stackActionClasses } from './stack-actions';
import { documentActionClasses } from './document-actions';
import { SavePrintZineAction } from '../../zine/save-print-zine-action';

export const catalogueActionClasses: Readonly<Record<string, ActionClass>> = {
	...mediaActionClasses,
	...slotActionClasses,
	...galleryActionClasses,
	...blockActionClasses,
	...pageListActionClasses,
	...stackActionClasses,
	...documentActionClasses,
	'stack.save-print-zine': SavePrintZineAction
};

export function registerCatalogueActions(): void {
	registerActions(catalogueActionClasses);
}

export { actionNames, allActionNames, namesWithoutClass, type ActionName } from './action-names';
