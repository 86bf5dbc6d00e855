// The editors' status line: one message with a style class and an icon. A locked line
// keeps its message until it is unlocked. Data only. Page thread only.

class StatusLine {
	cls = $state('');
	icon = $state('');
	text = $state('');
	locked = $state(false);

	setStatus(cls: string, icon: string, text: string, locked = false): void {
		if (this.locked) return;
		this.cls = cls;
		this.icon = icon;
		this.text = text;
		this.locked = locked;
	}

	clearStatus(): void {
		if (this.locked) return;
		this.cls = '';
		this.icon = '';
		this.text = '';
	}

	lockStatus(): void {
		this.locked = true;
	}

	unlockStatus(): void {
		this.locked = false;
	}

	/** Empties the line even when locked: the page it belonged to is gone. */
	reset(): void {
		this.locked = false;
		this.clearStatus();
	}
}

export const statusLine = new StatusLine();
