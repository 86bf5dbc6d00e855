// Every route table of the API origin ("/api"). A feature adds its calls in a file of
// its own and lists its table here.

import type { Route } from '../http-kit';
import { accountRoutes } from './accounts';
import { actionRoutes } from './actions';
import { annotationRoutes } from './annotation';
import { audienceRoutes } from './audience';
import { boardPageRoutes } from './board-pages';
import { boardRoutes } from './boards';
import { carouselRoutes } from './carousel';
import { coverRoutes } from './cover';
import { creationTimeRoutes } from './creation-time';
import { editorRoutes } from './editor';
import { mediaRoutes, productRoutes, uploadRoutes } from './media';
import { notificationRoutes } from './notifications';
import { postcardRoutes } from './postcards';
import { proofreadRoutes } from './proofread';
import { paywallRoutes } from './paywall';
import { publishingRoutes } from './publishing';
import { spaceEditorRoutes } from './space-editor';
import { stackSettingsRoutes } from './stack-settings';
import { shopRoutes } from './shop';
import { stackCreateRoutes } from './stack-create';
import { siteRoutes } from './site';
import { stackRoutes } from './stacks';
import { uploadTransferRoutes } from './uploads';
import { zineReplacementRoutes } from './zine-replacements';

export const apiRouteTables: Route[][] = [
	// Before the board and stack tables: their "/board/:id" and generic "/stack" would take these paths.
	stackCreateRoutes,
	boardPageRoutes,
	boardRoutes,
	// Before the settings table: a removed story stays restorable; spaces go on to the settings' removal.
	spaceEditorRoutes,
	// Before the generic stack table, whose DELETE of "/stack/:id" would remove a space that still holds stories.
	stackSettingsRoutes,
	// Before the account table: its generic "/account/:id" would take these paths.
	siteRoutes,
	accountRoutes,
	actionRoutes,
	stackRoutes,
	editorRoutes,
	mediaRoutes,
	productRoutes,
	shopRoutes,
	uploadRoutes,
	uploadTransferRoutes,
	audienceRoutes,
	notificationRoutes,
	annotationRoutes,
	carouselRoutes,
	paywallRoutes,
	creationTimeRoutes,
	publishingRoutes,
	postcardRoutes,
	zineReplacementRoutes,
	coverRoutes,
	proofreadRoutes
];
