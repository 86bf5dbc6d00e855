// Exposes the zine renderer and export to a flow, which drives them with page.evaluate.
import { loadPrintFont } from '../../../src/lib/zine/print-fonts';
import { downloadPdf, exportZine, ZinePageRenderer } from '../../../src/lib/zine/zine-renderer';
import { layoutText } from '../../../src/lib/zine/text-layout';
import { zineFileName } from '../../../src/lib/zine/zine-print';

const api = { exportZine, downloadPdf, layoutText, loadPrintFont, ZinePageRenderer, zineFileName };
export type ZineHarness = typeof api;
(window as unknown as { zineExport: ZineHarness }).zineExport = api;
document.body.dataset.ready = 'true';
