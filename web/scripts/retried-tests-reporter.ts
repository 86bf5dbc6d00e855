// A Vitest reporter that names every test that ran more than once (a `retry` option let it
// try again after a failure), and how it ended: a test that passes only on a second try
// must not pass unseen. With VELMORA_VITEST_RETRIES set, the lines are also written to that
// file, for the summary of tools/test.sh.

import { writeFileSync } from 'node:fs';
import type { Reporter, TestModule } from 'vitest/node';

export default class RetriedTestsReporter implements Reporter {
	onTestRunEnd(testModules: ReadonlyArray<TestModule>): void {
		const lines: string[] = [];
		for (const testModule of testModules) {
			for (const test of testModule.children.allTests()) {
				const retries = test.diagnostic()?.retryCount ?? 0;
				if (retries === 0) continue;
				const outcome = test.result().state === 'passed' ? `passed after ${retries} failed ${retries === 1 ? 'try' : 'tries'}` : 'failed every try';
				lines.push(`vitest: ${testModule.relativeModuleId} > ${test.fullName}: ${outcome}`);
			}
		}
		if (lines.length > 0) console.log(`\nTests that ran more than once:\n  ${lines.join('\n  ')}`);
		const file = process.env.VELMORA_VITEST_RETRIES;
		if (file) writeFileSync(file, lines.map((line) => `${line}\n`).join(''));
	}
}
