// Bundles the entry scripts into self-contained IIFE scripts for the client's
// script engine (Qt's QJSEngine: ES2016, no \p{...} in regular expressions).
// Usage: node build.mjs <folder holding node_modules> <output folder>
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [modulesRoot, outDir] = process.argv.slice(2);
if (!modulesRoot || !outDir) {
  console.error('usage: node build.mjs <modules root> <output folder>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(path.resolve(modulesRoot), 'package.json'));
const esbuild = require('esbuild');

// Letters outside ASCII, as character-class ranges: stands in for \p{L} and
// XID_Start. It is wider than the Unicode sets (some symbols count as
// letters), which only lets an identifier run a little further.
const LETTERS = '\\u00AA\\u00B5\\u00BA\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02FF\\u0370-\\u1FFF' +
  '\\u2070-\\u218F\\u2C00-\\u2FEF\\u3040-\\uD7FF\\uF900-\\uFDCF\\uFDF0-\\uFEFE\\uFF21-\\uFF3A' +
  '\\uFF41-\\uFF5A\\uFF66-\\uFFDC';
const MARKS = '\\u0300-\\u036F\\u203F\\u2040';

// The engine does not know Unicode property escapes: it silently treats them
// as no match. Each rewrite must apply, so an upgrade that moves them fails
// here instead of leaving a grammar that matches nothing.
const rewrites = {
  // The engine takes "__proto__: null" in an object literal as an ordinary
  // property: the freezing loop would then freeze null and the merge would
  // give highlight.js a null prototype.
  'core.js': [['  __proto__: null,\n', '']],
  'python.js': [
    ['/[\\p{XID_Start}_]\\p{XID_Continue}*/u', `/[A-Za-z_${LETTERS}][A-Za-z0-9_${LETTERS}${MARKS}]*/`],
    ['unicodeRegex: true', 'unicodeRegex: false'],
  ],
  'xml.js': [
    ['/[\\p{L}_]/u', `/[A-Za-z_${LETTERS}]/`],
    ['/[\\p{L}0-9_.-]*:/u', `/[A-Za-z0-9_.${LETTERS}-]*:/`],
    ['/[\\p{L}0-9_.-]*/u', `/[A-Za-z0-9_.${LETTERS}-]*/`],
    ['/[\\p{L}0-9._:-]+/u', `/[A-Za-z0-9._:${LETTERS}-]+/`],
    ['unicodeRegex: true', 'unicodeRegex: false'],
  ],
};

const propertyEscapes = {
  name: 'property-escapes',
  setup(build) {
    build.onLoad({ filter: /highlight\.js[\\/]lib[\\/](languages[\\/])?[a-z0-9_-]+\.js$/ }, async (args) => {
      const fs = await import('node:fs/promises');
      let text = await fs.readFile(args.path, 'utf8');
      const name = path.basename(args.path);
      for (const [from, to] of rewrites[name] || []) {
        if (!text.includes(from)) throw new Error(`${name}: expected pattern not found: ${from}`);
        text = text.split(from).join(to);
      }
      if (/\\p\{/.test(text)) throw new Error(`${name}: Unicode property escape left in the grammar`);
      return { contents: text, loader: 'js' };
    });
  },
};

const prelude = readFileSync(path.join(here, 'src', 'prelude.js'), 'utf8');

const common = {
  banner: { js: prelude },
  bundle: true,
  format: 'iife',
  target: 'es2016',
  platform: 'neutral',
  mainFields: ['main', 'module'],
  charset: 'utf8',
  legalComments: 'eof',
  minify: process.env.BUNDLE_DEBUG ? false : true,
  logLevel: 'warning',
  nodePaths: [path.join(path.resolve(modulesRoot), 'node_modules')],
  plugins: [propertyEscapes],
};

await esbuild.build({
  ...common,
  entryPoints: [path.join(here, 'src', 'highlight.js')],
  globalName: 'OrvaneHighlight',
  outfile: path.join(outDir, 'highlight.js'),
});
await esbuild.build({
  ...common,
  entryPoints: [path.join(here, 'src', 'tex.js')],
  globalName: 'OrvaneTex',
  outfile: path.join(outDir, 'tex.js'),
});
