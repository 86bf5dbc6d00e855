/** Key presses for the editor's tests: a plain key on the stage, outside any field. Test code only. */
import type { KeyPress } from './editor-rules';

export function keyPress(fields: Partial<KeyPress> = {}): KeyPress {
	return { key: 'z', metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, repeat: false, isComposing: false, inField: false, inStage: true, ...fields };
}
