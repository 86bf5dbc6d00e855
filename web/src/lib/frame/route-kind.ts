// Which routes count as editor routes: those of the "(editor)" group. Pure.

export function isEditorRoute(routeId: string | null | undefined): boolean {
	return routeId?.startsWith('/(editor)') ?? false;
}
