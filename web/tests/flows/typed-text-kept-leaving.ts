// Every kind of text input of the app, typed into on its real page, when the window reloads
// and when an in-app link leaves the page (see typed-text/inputs-and-roads.ts).

import { runFlows } from './support/flow-runner';
import { testsAlong } from './typed-text/inputs-and-roads';

await runFlows('typed text kept when leaving', testsAlong(['reload', 'leaving by an in-app link']));
