// Every kind of text input of the app, typed into on its real page, when the app quits: at
// once, and while the service holds the save (see typed-text/inputs-and-roads.ts).

import { runFlows } from './support/flow-runner';
import { testsAlong } from './typed-text/inputs-and-roads';

await runFlows('typed text kept at quit', testsAlong(['quit at once', 'quit with the save held']));
