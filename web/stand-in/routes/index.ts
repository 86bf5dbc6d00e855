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
import { creationTimeRoutes } from './creation-time';
import { editorRoutes } from './editor';
import { mediaRoutes, productRoutes, uploadRoutes } from './media';
import { notificationRoutes } from './notifications';
import { publishingRoutes } from './publishing';
import { siteRoutes } from './site';
import { stackRoutes } from './stacks';
import { uploadTransferRoutes } from './uploads';

export const apiRouteTables: Route[][] = [
	// Before the board and stack tables: their "/board/:id" and generic "/stack" would take these paths.
	boardPageRoutes,
	boardRoutes,
	// Before the account table: its generic "/account/:id" would take these paths.
	siteRoutes,
	accountRoutes,
	actionRoutes,
	stackRoutes,
	editorRoutes,
	mediaRoutes,
	productRoutes,
	uploadRoutes,
	uploadTransferRoutes,
	audienceRoutes,
	notificationRoutes,
	annotationRoutes,
	carouselRoutes,
	creationTimeRoutes,
	publishingRoutes
];
