// TeX typesetting with MathJax (TeX input, SVG output, no DOM), run inside the
// client's script engine. typeset() answers one self-contained <svg> element:
// glyphs are inline paths (no <use> references), colours are "currentColor".
// Only the base and AMS packages are loaded: nothing is fetched or required at
// run time, and definitions (\def, \newcommand) are not available, so one
// formula cannot change how the next one renders.
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import 'mathjax-full/js/input/tex/base/BaseConfiguration.js';
import 'mathjax-full/js/input/tex/ams/AmsConfiguration.js';

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

const tex = new TeX({
  packages: ['base', 'ams'],
  // A TeX error must reach the caller instead of being drawn as red text.
  formatError(jax, error) {
    throw error;
  },
});
const svg = new SVG({ fontCache: 'none' });
const doc = mathjax.document('', { InputJax: tex, OutputJax: svg });

export function typeset(source, display) {
  const node = doc.convert(String(source), {
    display: !!display,
    em: 16,
    ex: 8,
    containerWidth: 1280,
  });
  const svgNode = adaptor.firstChild(node);
  if (!svgNode || adaptor.kind(svgNode) !== 'svg') throw new Error('no SVG produced');
  return adaptor.outerHTML(svgNode);
}
